#include "desktop/tun/device_wait.h"

namespace tervane::tun {

// Wintun's read event could join an event loop too; until then a thread waits in Receive.
std::unique_ptr<DeviceWait> WaitInEventLoop(boost::asio::io_context&, PacketDevice&) {
  return nullptr;
}

}  // namespace tervane::tun
