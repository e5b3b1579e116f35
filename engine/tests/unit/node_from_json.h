// Test helper: a Node (or Profile) written as JSON, read by the engine's own profile decoder.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/profile.h"

namespace tervane {

inline Profile ProfileFromJson(const nlohmann::json& profile) {
  auto decoded = DecodeProfile(profile.dump());
  EXPECT_TRUE(decoded.ok()) << decoded.failure().text();
  return decoded.ok() ? decoded.value() : Profile{};
}

inline Node NodeFromJson(const nlohmann::json& node) {
  const Profile profile = ProfileFromJson({{"nodes", nlohmann::json::array({node})}});
  return profile.nodes.empty() ? Node{} : profile.nodes.front();
}

}  // namespace tervane
