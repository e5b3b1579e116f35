#include "cmd/bootstrap.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "common/json_message.h"
#include "common/path_text.h"

namespace tervane {
namespace {

using nlohmann::json;

}  // namespace

Result<Bootstrap> DecodeBootstrap(std::string_view text) {
  json document;
  try {
    document = json::parse(text.begin(), text.end());
  } catch (const json::exception& error) {
    return Failure(JsonMessage(error.what()));
  }
  Bootstrap bootstrap;
  if (document.is_null()) return bootstrap;
  if (!document.is_object()) return Failure("bootstrap: the file does not hold a JSON object");

  if (const auto it = document.find("token"); it != document.end() && !it->is_null()) {
    if (!it->is_string()) return Failure("bootstrap: \"token\" is not a string");
    bootstrap.token = it->get<std::string>();
  }
  for (auto [key, out] : {std::pair{"port", &bootstrap.port}, {"parent", &bootstrap.parent}}) {
    const auto it = document.find(key);
    if (it == document.end() || it->is_null()) continue;
    if (it->is_number_unsigned()) {
      // The parser stores integers without a minus sign as unsigned. One too large for int64_t,
      // such as 9223372036854775808, becomes -1 rather than wrapping, and the range check then
      // refuses it.
      const auto value = it->get<std::uint64_t>();
      *out = value > static_cast<std::uint64_t>(INT64_MAX) ? -1 : static_cast<std::int64_t>(value);
    } else if (it->is_number_integer()) {
      *out = it->get<std::int64_t>();
    } else {
      return Failure(std::string("bootstrap: \"") + key + "\" is not an integer");
    }
  }
  return bootstrap;
}

Fault CheckBootstrapValues(const Bootstrap& bootstrap) {
  // Only the length of the token is tested, not its characters. Both ends of the port range, 1024
  // and 65535, pass.
  if (bootstrap.token.size() != 64 || bootstrap.port < 1024 || bootstrap.port > 65535 ||
      bootstrap.parent < 2) {
    return Failure("invalid bootstrap values");
  }
  return std::nullopt;
}

Result<Bootstrap> LoadBootstrap(const std::filesystem::path& path,
                                const std::function<bool(std::int64_t)>& parentAlive,
                                const BootstrapTrust& trusted) {
  namespace fs = std::filesystem;
  if (path.empty()) return Failure("missing private bootstrap file");
  const std::string shown = Utf8FromPath(path);

  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec) return Failure("lstat " + shown + ": " + ec.message());
  if (!fs::is_regular_file(status)) return Failure("invalid bootstrap file");
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return Failure("stat " + shown + ": " + ec.message());
  if (size > kBootstrapMaxBytes) return Failure("invalid bootstrap file");

  // Read at most one byte past the limit, so a file that grew after the check is still refused.
  std::ifstream in(path, std::ios::binary);
  if (!in) return Failure("open " + shown + ": cannot read the file");
  std::string text(kBootstrapMaxBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return Failure("read " + shown + ": cannot read the file");
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kBootstrapMaxBytes) return Failure("invalid bootstrap file");
  in.close();

  auto decoded = DecodeBootstrap(text);
  if (!decoded) return decoded.failure();
  if (auto bad = CheckBootstrapValues(decoded.value())) return *bad;
  if (!parentAlive(decoded->parent)) return Failure("parent app no longer exists");
  if (auto untrusted = trusted(path, decoded->parent)) return *untrusted;

  if (!fs::remove(path, ec) || ec) {
    return Failure("remove " + shown + ": " + (ec ? ec.message() : "the file vanished"));
  }
  return decoded;
}

}  // namespace tervane
