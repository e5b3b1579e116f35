#include "platform/descriptors.h"

namespace tervane {

// Windows has no per-process limit on sockets or handles to raise or to keep slots under.
void RaiseDescriptorLimit() {}

struct DescriptorReserve::Slots {};

DescriptorReserve::DescriptorReserve(std::size_t count) : count_(count) {}
DescriptorReserve::~DescriptorReserve() = default;
void DescriptorReserve::Release() {}
void DescriptorReserve::Refill() {}
std::size_t DescriptorReserve::Held() const {
  return 0;
}

}  // namespace tervane
