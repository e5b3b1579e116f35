#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tervane::test_support {

// CI=true: every test must run, so a missing prerequisite is a failure there.
inline bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

}  // namespace tervane::test_support

// Skips the current test when `missing` (a reason) is not empty; in CI, fails it instead.
#define TERVANE_REQUIRE(missing)                                                             \
  do {                                                                                       \
    const std::string tervane_missing_ = (missing);                                          \
    if (!tervane_missing_.empty()) {                                                         \
      if (::tervane::test_support::InCi()) FAIL() << "must run in CI: " << tervane_missing_; \
      GTEST_SKIP() << tervane_missing_;                                                      \
    }                                                                                        \
  } while (false)
