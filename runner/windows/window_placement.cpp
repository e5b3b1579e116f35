#include "window_placement.h"

namespace tervane::runner {

namespace {

constexpr long long kBaseDpi = 96;

// Integer arithmetic, so that exact products such as 430 × 1.5 never come out as 644.999….
int scaled(int value, unsigned dpi) {
  return static_cast<int>(static_cast<long long>(value) * dpi / kBaseDpi);
}

}  // namespace

WindowPlacement scalePlacement(const WindowPlacement& logical, unsigned dpi) {
  return {scaled(logical.x, dpi), scaled(logical.y, dpi), scaled(logical.width, dpi),
          scaled(logical.height, dpi)};
}

WindowPlacement mainWindowPlacement(unsigned dpi) {
  return scalePlacement(kLogicalWindowPlacement, dpi);
}

}  // namespace tervane::runner
