// The engine's session and core before tunnelling is wired in: the session decodes and validates a
// profile and then declines to connect; the core never runs.
#pragma once

#include "cmd/control_api.h"

namespace tervane {

class IdleCore final : public CoreControl {
 public:
  bool Running() const override { return false; }
  int HTTPPort() const override { return 0; }
  std::string Traffic() const override { return R"({"up":0,"down":0})"; }
  std::string Observation() const override { return R"({"current":"","delays":{}})"; }
};

class IdleSession final : public SessionControl {
 public:
  Fault Start(std::string_view profileText) override;
  Fault Stop() override { return std::nullopt; }
  StatusRecord Status() const override { return StatusRecord{}; }
};

}  // namespace tervane
