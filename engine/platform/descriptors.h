// The process's open-descriptor budget (Linux; Windows has no per-process limit on sockets or
// handles, so both are empty there).
#pragma once

#include <cstddef>
#include <memory>

namespace tervane {

// Raises the open-descriptor soft limit to the hard limit. Called at the engine's start and again
// by the forwarder, which holds two sockets for every carried connection.
void RaiseDescriptorLimit();

// A few descriptors held back so that, when the table is full, the work that must not fail (a
// method call opening a TUN device, pipes and sockets for the core) still finds free slots: they
// are given back before such work and taken again afterwards.
class DescriptorReserve {
 public:
  explicit DescriptorReserve(std::size_t count);
  ~DescriptorReserve();
  DescriptorReserve(const DescriptorReserve&) = delete;
  DescriptorReserve& operator=(const DescriptorReserve&) = delete;

  void Release();
  // Takes the slots again, as many as are free (best effort).
  void Refill();
  std::size_t Held() const;

 private:
  struct Slots;
  std::size_t count_;
  std::unique_ptr<Slots> slots_;
};

}  // namespace tervane
