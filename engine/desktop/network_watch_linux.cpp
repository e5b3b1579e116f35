/*
 * Listens on a netlink socket for link, address and route notifications and, separately, asks the
 * kernel which interface carries marked traffic. Notifications are not parsed: their arrival alone
 * sets the answer, and the caller then looks the interface up again.
 */
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

#include "desktop/execute.h"
#include "desktop/network.h"
#include "desktop/network_linux_commands.h"
#include "desktop/network_watch.h"
#include "platform/system_error_text.h"
#include "platform/unique_fd.h"

namespace tervane {
namespace {

class NetlinkWatch final : public NetworkChangeWatch {
 public:
  explicit NetlinkWatch(UniqueFd socket) : socket_(std::move(socket)) {}
  bool Changed() override {
    bool changed = false;
    std::array<char, 16384> buffer;
    // Drains the queue, so three waiting messages give one true and the next call gives false
    // unless more have arrived. An empty queue ends the loop through EAGAIN.
    for (;;) {
      const ssize_t got = ::recv(socket_.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (got > 0) {
        changed = true;
        continue;
      }
      // ENOBUFS: notifications were lost, which is a change as well.
      if (got < 0 && errno == ENOBUFS) {
        changed = true;
        continue;
      }
      return changed;
    }
  }

 private:
  UniqueFd socket_;
};

}  // namespace

Result<std::unique_ptr<NetworkChangeWatch>> WatchNetworkChanges() {
  UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
  if (!socket.Valid()) return Failure("netlink: " + SystemErrorText(errno));
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups =
      RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE;
  // Joining the groups happens here, so earlier changes are not reported.
  if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return Failure("netlink: " + SystemErrorText(errno));
  }
  return std::unique_ptr<NetworkChangeWatch>(std::make_unique<NetlinkWatch>(std::move(socket)));
}

Result<std::string> PhysicalInterfaceWhileConnected() {
  // The mark keeps the lookup out of the engine's table; unmarked, it would name the TUN adapter.
  return LinuxPhysicalInterface(
      [](const Command& c) { return Execute(c, std::chrono::seconds(5)); }, kCoreOutboundMark);
}

}  // namespace tervane
