// Runs a fuzz target without libFuzzer: every file of the given seed folders, then mutations of
// them and plain pseudo-random buffers from a fixed seed, so a crash reproduces on every run.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " <seed folder>...\n";
    return 2;
  }
  std::vector<std::vector<std::uint8_t>> seeds;
  for (int i = 1; i < argc; ++i) {
    // A folder that is missing, unreadable or empty would quietly leave the seeds untested.
    std::error_code ec;
    std::size_t found = 0;
    // Construction and increment both report through ec instead of throwing, so a folder that
    // cannot be opened or walked ends the loop and is named in the message below it.
    for (std::filesystem::recursive_directory_iterator it(argv[i], ec), end; !ec && it != end;
         it.increment(ec)) {
      // Subfolders are walked but not counted, so a tree that holds only empty folders still ends
      // with found at 0 and is refused.
      if (!it->is_regular_file()) continue;
      std::ifstream in(it->path(), std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (!in.good() && !in.eof()) ec = std::make_error_code(std::errc::io_error);
      ++found;
    }
    if (ec || found == 0) {
      std::cerr << "seed folder " << argv[i] << ": "
                << (ec ? ec.message() : std::string("holds no files")) << "\n";
      return 1;
    }
  }
  // The unchanged seeds run first, before any random number is drawn. An empty file is passed on
  // as an input of size 0.
  for (const auto& seed : seeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());

  // The standard fixes the sequence of mt19937, and the code reduces it with % because the
  // library's distributions may give different values on different platforms.
  std::mt19937 rng(20261215);
  std::size_t runs = 0;
  for (int round = 0; round < 4000; ++round) {
    std::vector<std::uint8_t> input;
    // Rounds 0, 4, 8 and so on take the plain random branch: 1000 of the 4000 rounds, leaving 3000
    // that mutate a seed.
    if (!seeds.empty() && round % 4 != 0) {
      input = seeds[rng() % seeds.size()];
      const int edits = 1 + static_cast<int>(rng() % 8);
      for (int e = 0; e < edits; ++e) {
        const auto op = rng() % 4;
        if (op == 0 && !input.empty()) {
          input[rng() % input.size()] = static_cast<std::uint8_t>(rng());
        } else if (op == 1 && !input.empty()) {
          // The new length is 0 to size - 1, so this edit shortens the input and may empty it.
          // After that only the insertion below has an effect until a byte is back.
          input.resize(rng() % input.size());
        } else if (op == 2) {
          // The position is 0 to size - 1, so the new byte lands before an existing one. The test
          // for empty avoids a remainder by zero.
          const auto at = input.empty() ? 0 : rng() % input.size();
          input.insert(input.begin() + static_cast<std::ptrdiff_t>(at),
                       static_cast<std::uint8_t>(rng()));
        } else if (!input.empty()) {
          const auto from = rng() % input.size();
          const auto len = rng() % (input.size() - from + 1);
          input.insert(input.end(), input.begin() + static_cast<std::ptrdiff_t>(from),
                       input.begin() + static_cast<std::ptrdiff_t>(from + len));
        }
      }
    } else {
      input.resize(rng() % 512);
      for (auto& b : input) b = static_cast<std::uint8_t>(rng());
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
    ++runs;
  }
  std::cout << seeds.size() << " seeds and " << runs << " generated inputs ran without a fault\n";
  return 0;
}
