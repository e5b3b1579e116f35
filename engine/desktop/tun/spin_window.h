// How long the forwarder's event loop keeps polling once it runs out of work before it sleeps.
// Waking a sleeping thread costs tens of microseconds where idle processors halt (virtual machines
// especially), and a relayed round trip wakes the loop twice, once each way. Polling on for a
// short while catches the next packet of a quick exchange without that cost; the window adapts
// the way the kernel's halt polling does, so that a loop whose work comes far apart never polls.
#pragma once

#include <chrono>

namespace tervane::tun {

class SpinWindow {
 public:
  using Duration = std::chrono::nanoseconds;

  // `longest` 0: never polls.
  explicit SpinWindow(Duration longest) : longest_(longest) {}

  // How long to poll the next time the loop runs out of work.
  Duration Current() const { return current_; }
  // The loop polled for Current() without finding work, slept, and its next work came `idle`
  // after it had run out. Work within the longest window widens the window (doubling, from an
  // eighth of the longest); work later than that narrows it (halving, down to none).
  void Slept(Duration idle);

 private:
  Duration longest_;
  Duration current_{0};
};

}  // namespace tervane::tun
