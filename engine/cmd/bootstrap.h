// The private bootstrap file the app writes before starting the engine: a secret token, the
// loopback port to serve on and the app's process id. The engine checks it and deletes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/failure.h"

namespace tervane {

struct Bootstrap {
  std::string token;
  std::int64_t port = 0;
  std::int64_t parent = 0;
};

inline constexpr std::uintmax_t kBootstrapMaxBytes = 4096;

// JSON text to record; unknown keys ignored, missing keys read as empty or 0. Fails with the
// decoder's own text.
Result<Bootstrap> DecodeBootstrap(std::string_view text);

// "invalid bootstrap values" unless the token is 64 bytes, the port 1024..65535 and the parent
// >= 2.
Fault CheckBootstrapValues(const Bootstrap& bootstrap);

using BootstrapTrust = std::function<Fault(const std::filesystem::path&, std::int64_t parent)>;

// Examines the path without following links, reads, decodes and checks the record, asks whether the
// parent lives and whether the file can only have come from it (`trusted`, normally
// CheckBootstrapTrust), and deletes the file only once everything passed. Each failure leaves the
// file.
Result<Bootstrap> LoadBootstrap(const std::filesystem::path& path,
                                const std::function<bool(std::int64_t)>& parentAlive,
                                const BootstrapTrust& trusted);

}  // namespace tervane
