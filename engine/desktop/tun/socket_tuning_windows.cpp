#include "desktop/tun/socket_tuning.h"

namespace tervane::tun {

// Windows cannot bind to an address that is not assigned yet; the forwarder retries instead.
void AllowBindBeforeAddress(boost::asio::ip::tcp::acceptor&, IpFamily) {}

// Windows has no per-process socket limit to raise.
void RaiseDescriptorLimit() {}

}  // namespace tervane::tun
