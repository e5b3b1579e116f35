/*
 * Grows or shrinks the polling window by how soon work came, never beyond `longest_`.
 */
#include "desktop/tun/spin_window.h"

#include <algorithm>

namespace tervane::tun {

void SpinWindow::Slept(Duration idle) {
  const Duration first = longest_ / 8;
  if (idle <= longest_) {
    // Doubling alone could never leave zero, so growth starts at `first`.
    current_ = current_ < first ? first : std::min(current_ * 2, longest_);
  } else {
    current_ /= 2;
    if (current_ < first) current_ = Duration::zero();
  }
}

}  // namespace tervane::tun
