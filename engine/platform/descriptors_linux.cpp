#include <fcntl.h>
#include <sys/resource.h>

#include <vector>

#include "platform/descriptors.h"
#include "platform/unique_fd.h"

namespace tervane {

void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

struct DescriptorReserve::Slots {
  std::vector<UniqueFd> held;
};

DescriptorReserve::DescriptorReserve(std::size_t count)
    : count_(count), slots_(std::make_unique<Slots>()) {
  Refill();
}

DescriptorReserve::~DescriptorReserve() = default;

void DescriptorReserve::Release() {
  slots_->held.clear();
}

void DescriptorReserve::Refill() {
  while (slots_->held.size() < count_) {
    UniqueFd slot(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!slot.Valid()) return;
    slots_->held.push_back(std::move(slot));
  }
}

std::size_t DescriptorReserve::Held() const {
  return slots_->held.size();
}

}  // namespace tervane
