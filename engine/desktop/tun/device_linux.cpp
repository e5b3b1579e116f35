// Linux TUN: /dev/net/tun in IFF_TUN | IFF_NO_PI | IFF_VNET_HDR mode, so every read and write is
// one IP packet behind the offload header. Checksum and TCP segmentation offloads are turned on:
// the kernel then passes whole TCP segments of up to 64 KiB instead of one packet per 1,500 bytes.
// The descriptor is non-blocking; Receive waits in poll() together with an eventfd that Interrupt
// signals, or the forwarder waits for the descriptor in its own event loop and calls TryReceive.
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "desktop/tun/device.h"
#include "platform/system_error_text.h"

namespace tervane::tun {

namespace {

// How long Send waits for room before dropping a packet (a socketpair peer that reads slowly).
constexpr int kSendWaitMs = 50;

Failure SystemFailure(std::string_view what, int error) {
  return Failure(std::string(what) + ": " + SystemErrorText(error));
}

class DescriptorDevice final : public TunDevice {
 public:
  DescriptorDevice(int fd, int wake, std::string name, bool offloadHeaders)
      : fd_(fd), wake_(wake), name_(std::move(name)), offloadHeaders_(offloadHeaders) {}
  ~DescriptorDevice() override { Close(); }

  std::string Name() const override { return name_; }

  Result<std::size_t> Receive(std::span<std::uint8_t> buffer, PacketOffload& offload) override {
    std::shared_lock lock(use_);
    while (!interrupted_.load(std::memory_order_acquire) && fd_ >= 0) {
      const ssize_t n = ReadPacket(buffer, offload);
      if (n >= 0) return static_cast<std::size_t>(n);  // 0: the far end of a socketpair closed
      if (errno != EAGAIN && errno != EWOULDBLOCK) return SystemFailure("read TUN", errno);
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return SystemFailure("poll TUN", errno);
      if (fds[0].revents & (POLLHUP | POLLERR)) return std::size_t{0};
    }
    return std::size_t{0};
  }

  int ReadableDescriptor() const override { return fd_; }

  std::optional<std::size_t> TryReceive(std::span<std::uint8_t> buffer,
                                        PacketOffload& offload) override {
    std::shared_lock lock(use_);
    if (interrupted_.load(std::memory_order_acquire) || fd_ < 0) return std::size_t{0};
    const ssize_t n = ReadPacket(buffer, offload);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
    return std::size_t{0};
  }

  void Interrupt() override {
    interrupted_.store(true, std::memory_order_release);
    const std::uint64_t one = 1;
    if (wake_ >= 0) {
      [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    }
  }

  Fault Send(std::span<const std::uint8_t> packet, const PacketOffload& offload) override {
    std::shared_lock lock(use_);
    if (fd_ < 0) return Failure("TUN closed");
    std::uint8_t header[kOffloadHeaderSize];
    EncodeOffloadHeader(offload, header);
    iovec parts[2] = {{header, sizeof header},
                      {const_cast<std::uint8_t*>(packet.data()), packet.size()}};
    const int first = offloadHeaders_ ? 0 : 1;
    for (int attempt = 0; attempt < 2; ++attempt) {
      const ssize_t n = ::writev(fd_, parts + first, 2 - first);
      if (n >= 0) return std::nullopt;
      if (errno == EINTR) {
        --attempt;
        continue;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK) return SystemFailure("write TUN", errno);
      pollfd out{fd_, POLLOUT, 0};
      ::poll(&out, 1, kSendWaitMs);
    }
    return Failure("write TUN: device busy, packet dropped");
  }

  void Close() override {
    Interrupt();
    std::unique_lock lock(use_);
    if (fd_ >= 0) ::close(fd_);
    if (wake_ >= 0) ::close(wake_);
    fd_ = wake_ = -1;
  }

 private:
  // One packet without waiting (the caller holds `use_`): its size, 0 when the far end closed, or
  // -1 with errno set (EAGAIN: none waiting). Packets without a whole or valid offload header
  // are skipped.
  ssize_t ReadPacket(std::span<std::uint8_t> buffer, PacketOffload& offload) {
    std::uint8_t header[kOffloadHeaderSize];
    iovec parts[2] = {{header, sizeof header}, {buffer.data(), buffer.size()}};
    const int first = offloadHeaders_ ? 0 : 1;
    for (;;) {
      const ssize_t n = ::readv(fd_, parts + first, 2 - first);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n;
      if (!offloadHeaders_) {
        offload = {};
        return n;
      }
      if (static_cast<std::size_t>(n) <= sizeof header) continue;
      const auto decoded = DecodeOffloadHeader(header);
      if (!decoded) continue;
      offload = *decoded;
      return n - static_cast<ssize_t>(sizeof header);
    }
  }

  std::shared_mutex use_;  // Close waits for Receive and Send in progress
  std::atomic<bool> interrupted_{false};
  int fd_;
  int wake_;
  std::string name_;
  bool offloadHeaders_;
};

Result<std::shared_ptr<TunDevice>> WrapDescriptor(int fd, std::string name, bool offloadHeaders) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    const int error = errno;
    ::close(fd);
    return SystemFailure("TUN non-blocking mode", error);
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    const int error = errno;
    ::close(fd);
    return SystemFailure("eventfd", error);
  }
  return std::shared_ptr<TunDevice>(
      std::make_shared<DescriptorDevice>(fd, wake, std::move(name), offloadHeaders));
}

// Sets the MTU and the "up" flag through an ordinary socket of the current network namespace.
Fault ConfigureLink(const std::string& name, int mtu) {
  const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (control < 0) return SystemFailure("socket", errno);
  ifreq request{};
  std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
  request.ifr_mtu = mtu;
  Fault fault;
  if (::ioctl(control, SIOCSIFMTU, &request) < 0) {
    fault = SystemFailure("set MTU of " + name, errno);
  } else if (::ioctl(control, SIOCGIFFLAGS, &request) < 0) {
    fault = SystemFailure("read flags of " + name, errno);
  } else {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (::ioctl(control, SIOCSIFFLAGS, &request) < 0) {
      fault = SystemFailure("bring up " + name, errno);
    }
  }
  ::close(control);
  return fault;
}

// The header is little-endian whatever the machine; the kernel segments and checksums what we
// cannot take whole. Without the offloads (an old kernel) headers still come, all zero.
Fault EnableOffloads(int fd) {
  int littleEndian = 1;
  if (::ioctl(fd, TUNSETVNETLE, &littleEndian) < 0 && std::endian::native != std::endian::little) {
    return SystemFailure("TUN offload header byte order", errno);
  }
  const unsigned offloads = TUN_F_CSUM | TUN_F_TSO4 | TUN_F_TSO6 | TUN_F_TSO_ECN;
  if (::ioctl(fd, TUNSETOFFLOAD, offloads) < 0) ::ioctl(fd, TUNSETOFFLOAD, 0u);
  return std::nullopt;
}

}  // namespace

Result<std::shared_ptr<TunDevice>> OpenTun(std::string_view name, int mtu) {
  if (name.empty() || name.size() >= IFNAMSIZ) {
    return Failure("invalid TUN name \"" + std::string(name) + "\"");
  }
  const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) return SystemFailure("open /dev/net/tun", errno);
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI | IFF_VNET_HDR;
  std::memcpy(request.ifr_name, name.data(), name.size());
  if (::ioctl(fd, TUNSETIFF, &request) < 0) {
    const int error = errno;
    ::close(fd);
    return SystemFailure("create TUN " + std::string(name), error);
  }
  const std::string actual(request.ifr_name);
  if (auto fault = EnableOffloads(fd)) {
    ::close(fd);
    return *fault;
  }
  if (auto fault = ConfigureLink(actual, mtu)) {
    ::close(fd);
    return *fault;
  }
  return WrapDescriptor(fd, actual, true);
}

std::shared_ptr<TunDevice> PacketDeviceFromDescriptor(int fd, std::string name,
                                                      bool offloadHeaders) {
  auto device = WrapDescriptor(fd, std::move(name), offloadHeaders);
  return device.ok() ? device.value() : nullptr;
}

}  // namespace tervane::tun
