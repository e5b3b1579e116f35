/*
 * Lets a coroutine on the event loop sleep until the device's descriptor can be read, without
 * reading a byte itself. The descriptor is only borrowed: Asio watches it until Close lets go of
 * it.
 */
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "desktop/tun/device_wait.h"

namespace tervane::tun {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

class DescriptorWait final : public DeviceWait {
 public:
  DescriptorWait(asio::io_context& io, int descriptor) : descriptor_(io, descriptor) {}
  ~DescriptorWait() override { Close(); }

  asio::awaitable<error_code> Readable() override {
    error_code ec;
    // After Close the descriptor is no longer open, so later calls fail here at once.
    if (!descriptor_.is_open()) co_return asio::error::operation_aborted;
    co_await descriptor_.async_wait(asio::posix::stream_descriptor::wait_read,
                                    asio::redirect_error(asio::use_awaitable, ec));
    co_return ec;
  }

  void Close() override {
    if (!descriptor_.is_open()) return;
    error_code ignored;
    // A wait in progress ends with operation_aborted, which Readable returns to its caller.
    descriptor_.cancel(ignored);
    // The device owns the descriptor and closes it itself.
    (void)descriptor_.release();
  }

 private:
  asio::posix::stream_descriptor descriptor_;
};

}  // namespace

std::unique_ptr<DeviceWait> WaitInEventLoop(asio::io_context& io, PacketDevice& device) {
  const int descriptor = device.ReadableDescriptor();
  if (descriptor < 0) return nullptr;
  return std::make_unique<DescriptorWait>(io, descriptor);
}

}  // namespace tervane::tun
