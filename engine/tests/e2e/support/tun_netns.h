// A small world of network namespaces for the TUN forwarder's end-to-end tests:
//
//   client (TervaneTUN, v2ray "socks-in", the forwarder, the test's sockets)
//     └ veth 10.77.0.1/24, fd77::1/64 ── veth 10.77.0.2/24, fd77::2/64 ┐
//   net (destinations 192.0.2.80 and 2001:db8::80: TCP/UDP echo on 7, HTTP on 80) ┘
//
// In the client, everything (0.0.0.0/1, 128.0.0.0/1, ::/1, 8000::/1) is routed into the TUN,
// except sockets carrying mark 0x77 (v2ray's direct outbound), which a rule sends to the veth.
// Names carry the test process's id and a random suffix; everything is removed on destruction,
// and namespaces left by a test process that died are removed on the next run.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tervane::tun::testing {

inline constexpr int kDirectMark = 0x77;

class TunNetwork {
 public:
  // Why the tests cannot run here (empty when they can): not root, no /dev/net/tun, no tools.
  static std::string MissingPrerequisite();

  TunNetwork();
  ~TunNetwork();
  TunNetwork(const TunNetwork&) = delete;
  TunNetwork& operator=(const TunNetwork&) = delete;

  // Empty when the namespaces, the veth pair and the servers are ready; otherwise what failed.
  const std::string& failure() const { return failure_; }
  const std::string& client() const { return client_; }
  const std::string& net() const { return net_; }

  // Gives the TUN named `device` (already created in the client) its addresses and routes.
  bool RouteIntoTun(const std::string& device);

  // Runs a command inside namespace `ns`; its exit status.
  static int RunIn(const std::string& ns, std::vector<std::string> argv);

 private:
  bool Step(std::vector<std::string> argv);

  std::string client_;
  std::string net_;
  std::string failure_;
  std::string scriptPath_;
  struct Servers;
  std::unique_ptr<Servers> servers_;
};

// Moves the calling thread into a namespace until the scope ends. Sockets and threads created
// meanwhile belong to that namespace for good.
class InNamespace {
 public:
  explicit InNamespace(const std::string& name);
  ~InNamespace();
  InNamespace(const InNamespace&) = delete;
  InNamespace& operator=(const InNamespace&) = delete;
  bool ok() const { return ok_; }

 private:
  int home_ = -1;
  bool ok_ = false;
};

}  // namespace tervane::tun::testing
