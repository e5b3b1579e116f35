/*
 * Checks mainWindowPlacement against exact physical positions and sizes at four monitor DPIs.
 */
#include "window_placement.h"

#include <gtest/gtest.h>

namespace tervane::runner {
namespace {

TEST(WindowPlacement, ScalesTheLogicalWindowByTheMonitorDpi) {
  struct Case {
    unsigned dpi;
    WindowPlacement expected;
  };
  // At 120 DPI, 10 * 120 / 96 = 12.5 becomes 12 and 430 gives 537.5, so 537. The other rows divide
  // evenly.
  const Case cases[] = {
      {96, {10, 10, 430, 890}},
      {120, {12, 12, 537, 1112}},  // 125 %: halves are cut off
      {144, {15, 15, 645, 1335}},
      {192, {20, 20, 860, 1780}},
  };
  for (const Case& c : cases) {
    const WindowPlacement placement = mainWindowPlacement(c.dpi);
    EXPECT_EQ(placement, c.expected) << c.dpi << " dpi: (" << placement.x << ", " << placement.y
                                     << ") " << placement.width << " x " << placement.height;
  }
}

}  // namespace
}  // namespace tervane::runner
