#include <gtest/gtest.h>

#include <vector>

#include "desktop/tun/spin_window.h"

namespace tervane::tun {
namespace {

using std::chrono::microseconds;

// Each case: the idle times the loop slept through, one after another, and the window after each.
struct Case {
  const char* name;
  microseconds longest;
  std::vector<std::pair<microseconds, microseconds>> sleptThenWindow;
};

TEST(TunSpinWindow, WidensForQuickWorkAndNarrowsForWorkFarApart) {
  const Case cases[] = {
      {"work soon after idling opens the window at an eighth, then doubles it up to the longest",
       microseconds(200),
       {{microseconds(120), microseconds(25)},
        {microseconds(150), microseconds(50)},
        {microseconds(90), microseconds(100)},
        {microseconds(190), microseconds(200)},
        {microseconds(200), microseconds(200)}}},
      {"work far apart halves the window, and below an eighth closes it",
       microseconds(200),
       {{microseconds(10), microseconds(25)},
        {microseconds(10), microseconds(50)},
        {microseconds(10), microseconds(100)},
        {microseconds(5000), microseconds(50)},
        {microseconds(201), microseconds(25)},
        {microseconds(900), microseconds(0)},
        {microseconds(900), microseconds(0)}}},
      {"quick and slow work in turn keep the window small",
       microseconds(200),
       {{microseconds(50), microseconds(25)},
        {microseconds(20000), microseconds(0)},
        {microseconds(50), microseconds(25)},
        {microseconds(20000), microseconds(0)}}},
      {"a longest window of zero never polls",
       microseconds(0),
       {{microseconds(0), microseconds(0)}, {microseconds(50), microseconds(0)}}},
  };
  for (const auto& c : cases) {
    SpinWindow window(c.longest);
    EXPECT_EQ(window.Current(), microseconds(0)) << c.name;
    int step = 0;
    for (const auto& [slept, want] : c.sleptThenWindow) {
      window.Slept(slept);
      EXPECT_EQ(window.Current(), want) << c.name << ", step " << step;
      ++step;
    }
  }
}

}  // namespace
}  // namespace tervane::tun
