#include "desktop/tun/packet_writer.h"

#include <system_error>

namespace tervane::tun {

namespace {

// Packets waiting at most: about 2 MiB of large segments, as much as a few windows in flight.
constexpr std::size_t kMaxQueued = 32;
// Written buffers kept for reuse; the rest are freed, so an idle forwarder stays small.
constexpr std::size_t kMaxSpare = 8;

}  // namespace

Fault PacketWriter::Start() {
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error& error) {
    return Failure(std::string("start TUN writer thread: ") + error.what());
  }
  return std::nullopt;
}

void PacketWriter::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  space_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool PacketWriter::Busy() const {
  std::lock_guard lock(mutex_);
  return !queue_.empty() || writing_ != 0;
}

PacketWriter::Buffer PacketWriter::Take() {
  {
    std::lock_guard lock(mutex_);
    if (!spare_.empty()) {
      Buffer buffer = std::move(spare_.back());
      spare_.pop_back();
      return buffer;
    }
  }
  return Buffer(new std::uint8_t[kLargestPacket]);
}

void PacketWriter::Write(Buffer buffer, std::size_t size, const PacketOffload& offload) {
  {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [this] { return stopping_ || queue_.size() < kMaxQueued; });
    if (stopping_) return;
    queue_.push_back({std::move(buffer), size, offload});
  }
  wake_.notify_one();
}

void PacketWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Item item = std::move(queue_.front());
    queue_.pop_front();
    ++writing_;
    lock.unlock();
    space_.notify_one();
    // A packet the device cannot take is lost, as on a congested link.
    (void)device_.Send({item.buffer.get(), item.size}, item.offload);
    lock.lock();
    --writing_;
    if (spare_.size() < kMaxSpare) spare_.push_back(std::move(item.buffer));
  }
}

}  // namespace tervane::tun
