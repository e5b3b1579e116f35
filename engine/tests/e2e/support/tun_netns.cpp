/*
 * Builds a two-namespace network by running ip commands in a fixed order, with failure_ serving as
 * both the error text and the switch that turns later steps into no-ops. The constructor ignores
 * each step's result, so a caller must check failure() before using the network. RouteIntoTun
 * comes later, once the TUN device exists, and reports through the same field. InNamespace moves
 * the calling thread, where RunIn starts a child process; the constructor uses it to probe the
 * servers from inside their namespace.
 */
#include "e2e/support/tun_netns.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "integration/support/tun_v2ray.h"

namespace tervane::tun::testing {

namespace {

// The process id must come directly after this prefix in a namespace name, because RemoveAbandoned
// reads it from there.
constexpr const char* kPrefix = "tvtun-";

// The destinations' servers, in Python so that they share nothing with the engine's code.
constexpr const char* kServersScript = R"PY(
import http.server, socket, socketserver, sys, threading

class DualStack:
    address_family = socket.AF_INET6
    allow_reuse_address = True
    daemon_threads = True
    def server_bind(self):
        self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        super().server_bind()

class Echo(socketserver.BaseRequestHandler):
    def handle(self):
        while True:
            data = self.request.recv(65536)
            if not data:
                return
            self.request.sendall(data)

class EchoServer(DualStack, socketserver.ThreadingTCPServer):
    request_queue_size = 512

class Web(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/whoami":
            body = self.client_address[0].encode()
        else:
            body = bytes(i % 251 for i in range(1 << 20))
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass

class WebServer(DualStack, http.server.ThreadingHTTPServer):
    pass

def udp_echo():
    s = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
    s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
    s.bind(("::", 7))
    while True:
        data, peer = s.recvfrom(65536)
        s.sendto(data, peer)

threading.Thread(target=udp_echo, daemon=True).start()
threading.Thread(target=WebServer(("::", 80), Web).serve_forever, daemon=True).start()
EchoServer(("::", 7), Echo).serve_forever()
)PY";

bool ProcessAlive(long pid) {
  return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// Removes namespaces of earlier test processes that died before cleaning up.
void RemoveAbandoned() {
  std::error_code ec;
  // With the error code passed in, a missing /run/netns yields an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kPrefix, 0) != 0) continue;
    // Parsing stops at the first non-digit, so "tvtun-4321-77-c" gives 4321. A name without digits
    // gives 0, which must not reach kill(), where 0 means the caller's own process group.
    const long pid = std::strtol(name.c_str() + std::strlen(kPrefix), nullptr, 10);
    if (pid > 0 && !ProcessAlive(pid)) RunCommand({"ip", "netns", "del", name});
  }
}

}  // namespace

// Defined here so that the header needs only the declaration; the destructor must stay in this
// file too, since unique_ptr needs the complete type.
struct TunNetwork::Servers {
  ChildProcess process;
};

std::string TunNetwork::MissingPrerequisite() {
  if (::geteuid() != 0) return "needs root for network namespaces and TUN devices";
  if (::access("/dev/net/tun", R_OK | W_OK) != 0) return "/dev/net/tun is not available";
  for (const char* tool : {"/usr/sbin/ip", "/usr/bin/v2ray", "/usr/bin/python3", "/usr/bin/curl"}) {
    if (!HaveProgram(tool)) return std::string(tool) + " is not installed";
  }
  return {};
}

// Leaves failure_ alone, being static, so the constructor records a failed sysctl itself.
int TunNetwork::RunIn(const std::string& ns, std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"ip", "netns", "exec", ns});
  return RunCommand(argv);
}

bool TunNetwork::Step(std::vector<std::string> argv) {
  // Keeps the first failure as the reported one: later commands would mostly fail as a consequence
  // of it.
  if (!failure_.empty()) return false;
  if (RunCommand(argv) == 0) return true;
  failure_ = "command failed:";
  for (const auto& a : argv) failure_ += " " + a;
  return false;
}

TunNetwork::TunNetwork() {
  RemoveAbandoned();
  std::random_device random;
  const std::string suffix = std::to_string(::getpid()) + "-" + std::to_string(random() % 100000);
  client_ = kPrefix + suffix + "-c";
  net_ = kPrefix + suffix + "-n";
  Step({"ip", "netns", "add", client_});
  Step({"ip", "netns", "add", net_});
  for (const auto& ns : {client_, net_}) {
    Step({"ip", "-n", ns, "link", "set", "lo", "up"});
    // The replies of the direct outbound come in on the veth while their source is routed into
    // the TUN: loose reverse-path checks, whatever the host's defaults.
    if (failure_.empty() && RunIn(ns, {"sysctl", "-q", "-w", "net.ipv4.conf.all.rp_filter=0",
                                       "net.ipv4.conf.default.rp_filter=0"}) != 0) {
      failure_ = "sysctl rp_filter in " + ns;
    }
  }
  // The veth pair is created inside the namespaces; the machine's own namespace never sees it.
  Step({"ip", "-n", client_, "link", "add", "vc", "type", "veth", "peer", "name", "vn", "netns",
        net_});
  Step({"ip", "-n", client_, "addr", "add", "10.77.0.1/24", "dev", "vc"});
  // Without nodad the address would stay tentative during duplicate address detection and could
  // not be used at once.
  Step({"ip", "-n", client_, "-6", "addr", "add", "fd77::1/64", "dev", "vc", "nodad"});
  Step({"ip", "-n", client_, "link", "set", "vc", "up"});
  Step({"ip", "-n", net_, "addr", "add", "10.77.0.2/24", "dev", "vn"});
  Step({"ip", "-n", net_, "-6", "addr", "add", "fd77::2/64", "dev", "vn", "nodad"});
  Step({"ip", "-n", net_, "link", "set", "vn", "up"});
  // The destinations lie outside the veth subnets, so the client reaches them only through an
  // added route.
  Step({"ip", "-n", net_, "addr", "add", "192.0.2.80/32", "dev", "lo"});
  Step({"ip", "-n", net_, "-6", "addr", "add", "2001:db8::80/128", "dev", "lo"});
  const std::string mark = std::to_string(kDirectMark);
  // A rule added without a preference goes ahead of the main table's, so marked packets find table
  // 100 before the TUN routes.
  Step({"ip", "-n", client_, "rule", "add", "fwmark", mark, "lookup", "100"});
  Step({"ip", "-n", client_, "route", "add", "default", "via", "10.77.0.2", "table", "100"});
  Step({"ip", "-n", client_, "-6", "rule", "add", "fwmark", mark, "lookup", "100"});
  Step({"ip", "-n", client_, "-6", "route", "add", "default", "via", "fd77::2", "table", "100"});
  if (!failure_.empty()) return;

  scriptPath_ = "/tmp/" + net_ + "-servers.py";
  // The temporary stream closes at the end of this statement, so the script is complete before
  // Python opens it.
  std::ofstream(scriptPath_) << kServersScript;
  servers_ = std::make_unique<Servers>();
  servers_->process =
      ChildProcess({"ip", "netns", "exec", net_, "/usr/bin/python3", scriptPath_}, "");
  InNamespace inNet(net_);
  // The script opens TCP port 7 last, after port 80 is listening, so one probe covers both.
  if (!inNet.ok() || !WaitForTcpPort(7, std::chrono::seconds(10))) {
    failure_ = "the destination servers did not start";
  }
}

TunNetwork::~TunNetwork() {
  // The servers go first, since a process inside a namespace keeps it alive after its name is
  // deleted.
  servers_.reset();
  if (!scriptPath_.empty()) std::filesystem::remove(scriptPath_);
  // Calls RunCommand directly because Step would skip the deletion after an earlier failure.
  RunCommand({"ip", "netns", "del", client_});
  RunCommand({"ip", "netns", "del", net_});
}

bool TunNetwork::RouteIntoTun(const std::string& device) {
  Step({"ip", "-n", client_, "addr", "add", "198.18.0.1/24", "dev", device});
  Step({"ip", "-n", client_, "-6", "addr", "add", "fdfe:7465:7276::1/64", "dev", device, "nodad"});
  for (const char* half : {"0.0.0.0/1", "128.0.0.0/1"}) {
    Step({"ip", "-n", client_, "route", "add", half, "dev", device});
  }
  for (const char* half : {"::/1", "8000::/1"}) {
    Step({"ip", "-n", client_, "-6", "route", "add", half, "dev", device});
  }
  return failure_.empty();
}

InNamespace::InNamespace(const std::string& name) {
  // Namespaces belong to threads, and /proc/self would show the main thread's.
  home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  const int target = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  // Moves only when the way home is open too; otherwise the thread could not return.
  ok_ = home_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
  if (target >= 0) ::close(target);
}

InNamespace::~InNamespace() {
  if (home_ < 0) return;
  // Acts on the calling thread, so the object must be destroyed on the thread that created it.
  if (ok_) ::setns(home_, CLONE_NEWNET);
  ::close(home_);
}

}  // namespace tervane::tun::testing
