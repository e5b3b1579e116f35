// Writes packets into the device on a thread of its own, in the order they were handed over. The
// forwarder's event loop hands over the large segments of bulk transfers: writing one into the
// TUN is where the kernel does that segment's receive work, which then overlaps with relaying the
// next. Small packets are written at once by the loop itself, but only while nothing waits here,
// so that no packet overtakes one handed over before it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "common/failure.h"
#include "desktop/tun/device.h"

namespace tervane::tun {

class PacketWriter {
 public:
  // Room for one packet of any size (kLargestPacket bytes).
  using Buffer = std::unique_ptr<std::uint8_t[]>;

  explicit PacketWriter(PacketDevice& device) : device_(device) {}
  ~PacketWriter() { Stop(); }
  PacketWriter(const PacketWriter&) = delete;
  PacketWriter& operator=(const PacketWriter&) = delete;

  Fault Start();
  // Drops what still waits and joins the thread. Idempotent.
  void Stop();

  // True while packets handed over have not all been written yet.
  bool Busy() const;
  // An unused buffer, recycled from written packets where possible.
  Buffer Take();
  // Hands over the packet in the first `size` bytes of `buffer`. Waits while the queue is full:
  // a writer that falls behind slows the reading down instead of losing packets.
  void Write(Buffer buffer, std::size_t size, const PacketOffload& offload);

 private:
  struct Item {
    Buffer buffer;
    std::size_t size = 0;
    PacketOffload offload;
  };
  void Run();

  PacketDevice& device_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;   // the writer: work or stop
  std::condition_variable space_;  // the event loop: room in the queue
  std::deque<Item> queue_;
  std::vector<Buffer> spare_;
  std::size_t writing_ = 0;  // taken off the queue, not written yet
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tervane::tun
