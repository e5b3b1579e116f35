/*
 * Start reports decoding and validation failures first; a profile that passes both still ends in a
 * fixed failure.
 */
#include "cmd/idle_engine.h"

#include "config/profile.h"

namespace tervane {

Fault IdleSession::Start(std::string_view profileText) {
  auto profile = DecodeProfile(profileText);
  if (!profile) return profile.failure();
  if (auto invalid = validate(profile.value())) return invalid;
  return Failure("此版本的加速引擎暂不支持建立连接");
}

}  // namespace tervane
