/*
 * Gives end-to-end tests their view of a sandbox: Load reads its description, and the other
 * functions act on a network namespace or on the host. Work enters a namespace in two ways, as a
 * child process behind `ip netns exec` (RunIn) or as a short-lived thread that calls setns
 * (OnThreadIn). The leftover check and the host snapshot parse or collect what `ip` prints through
 * RunProgram, while core processes are found through /proc. Load, RunProgram and QueryA hand
 * failures back as text, so a test can print the reason.
 */
#include "support/session_world.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace tervane::e2e {

namespace fs = std::filesystem;

namespace {

// The engine's own markers, written out again here so that a change on the engine's side cannot
// silently change what the tests look for.
constexpr const char* kTun = "TervaneTUN";
constexpr const char* kTable = "29814";
// The colon ends the number, so "29810:" cannot match a rule whose preference is 298101.
constexpr const char* kRulePrefs[] = {"29810:", "29811:"};

// Blank text returns early because the length sum below needs two real positions. For " a b\n",
// first is 1 and last is 3, giving the three characters "a b".
std::string Trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Trimming only decides whether a line is blank. The line itself is kept as printed, so a match at
// position 0 still means the start of the line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!Trimmed(line).empty()) lines.push_back(line);
  }
  return lines;
}

// Must be called right after the failing call, before another one can overwrite errno.
std::string ErrnoText() {
  return std::strerror(errno);
}

}  // namespace

// Returns a world only if its JSON parses, it is marked ready and its client namespace still
// exists; otherwise `why` says which check failed.
std::optional<SandboxWorld> SandboxWorld::Load(std::string& why) {
  const char* state = std::getenv("TERVANE_SANDBOX_STATE");
  if (state == nullptr || *state == '\0') {
    why = "TERVANE_SANDBOX_STATE is not set (run through ctest, or point it at a world.env)";
    return std::nullopt;
  }
  fs::path json = state;
  // The variable names the .env file, but the values are read from its sibling: world.env leads to
  // world.json.
  json.replace_extension(".json");
  std::ifstream in(json);
  if (!in) {
    why = "the sandbox is not up (" + json.string() + " missing)";
    return std::nullopt;
  }
  SandboxWorld world;
  try {
    const nlohmann::json values = nlohmann::json::parse(in);
    for (const auto& [key, value] : values.items()) {
      // Values that are not strings are stored as their JSON text, so WORLD_READY passes the check
      // below as either 1 or "1".
      world.values_[key] = value.is_string() ? value.get<std::string>() : value.dump();
    }
  } catch (const nlohmann::json::exception& error) {
    why = json.string() + ": " + error.what();
    return std::nullopt;
  }
  world.client_ = world["NS_CLIENT"];
  if (world["WORLD_READY"] != "1" || world.client_.empty()) {
    why = "the sandbox named by " + json.string() + " is not ready";
    return std::nullopt;
  }
  // The state file can outlive the sandbox, so the namespace's entry under /run/netns is checked
  // as well.
  if (!fs::exists("/run/netns/" + world.client_)) {
    why = "the sandbox's client namespace " + world.client_ + " is gone";
    return std::nullopt;
  }
  return world;
}

// A missing key reads as an empty string and, unlike std::map's own operator, adds nothing.
std::string SandboxWorld::operator[](const std::string& key) const {
  const auto it = values_.find(key);
  return it == values_.end() ? std::string() : it->second;
}

// Runs argv, which must not be empty, with no input and with standard output and error merged in
// order into one pipe. `code` is set only when the program ends by itself; after a pipe error, a
// failed start or a timeout, `output` holds the reason.
Ran RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  Ran ran;
  int pipeFds[2];
  // Close-on-exec keeps the original descriptors out of the child. The copies made by dup2 below
  // lack the flag and survive as its outputs 1 and 2.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    ran.output = "pipe: " + ErrnoText();
    return ran;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // killed as a group at the limit
  // Group 0 means a new group whose id is the child's own pid, which the kill of -pid below relies
  // on.
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  // The spawn call is done with these. The parent's write end is closed next, because the read
  // loop would never see end of file while it stayed open.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    // posix_spawnp returns the error number instead of setting errno, so ErrnoText would not fit
    // here.
    ran.output = argv[0] + ": " + std::strerror(spawned);
    return ran;
  }

  const auto until = std::chrono::steady_clock::now() + limit;
  bool late = false;
  for (;;) {
    // Recomputed on each pass, so a program that keeps printing cannot stretch the limit. Less
    // than a whole millisecond left rounds down to 0 and counts as late.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      late = true;
      break;
    }
    pollfd p{pipeFds[0], POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the deadline decides.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[8192];
    const auto n = ::read(pipeFds[0], chunk, sizeof chunk);
    // Zero is end of file, which comes once every process holding the write end has closed it,
    // including children the program started.
    if (n <= 0) break;
    ran.output.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  // The negative pid signals the whole group, so a program started by `ip` dies too. It has to
  // come before waitpid, which would otherwise wait for a program that is still running.
  if (late) ::kill(-pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (late) {
    ran.output += "\n(killed at the time limit)";
    return ran;
  }
  // Death by signal is reported the way shells do it: SIGKILL, signal 9, gives 137.
  ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ran;
}

// argv is taken by value so the prefix can be put in front: {"ip", "link"} runs as `ip netns exec
// <ns> ip link`.
Ran RunIn(const std::string& ns, std::vector<std::string> argv, std::chrono::milliseconds limit) {
  argv.insert(argv.begin(), {"ip", "netns", "exec", ns});
  return RunProgram(argv, limit);
}

// setns moves only the calling thread, so the test's own thread stays where it was. The join makes
// it fine for `work` to capture the caller's locals by reference. True means `work` ran, not that
// it succeeded; it reports its own result through its captures.
bool OnThreadIn(const std::string& ns, const std::function<void()>& work, std::string& why) {
  bool entered = false;
  std::thread worker([&] {
    const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      why = "open /run/netns/" + ns + ": " + ErrnoText();
      return;
    }
    // Only this thread moves; the thread ends with the work, so it never runs anything else.
    const int joined = ::setns(fd, CLONE_NEWNET);
    // Saved before close, which may change errno.
    const std::string joinError = joined == 0 ? "" : ErrnoText();
    ::close(fd);
    if (joined != 0) {
      why = "setns " + ns + ": " + joinError;
      return;
    }
    entered = true;
    work();
  });
  worker.join();
  return entered;
}

// Returns 0 on failure. The socket is closed before returning, so the port is only known to have
// been free at that moment and is not reserved.
std::uint16_t FreeLoopbackPortIn(const std::string& ns) {
  std::uint16_t port = 0;
  std::string why;
  OnThreadIn(
      ns,
      [&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // sin_port is still 0, which lets the kernel choose a free port; getsockname then reads
        // the choice back.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
          port = ntohs(address.sin_port);
        }
        ::close(fd);
      },
      why);
  return port;
}

namespace {

// Builds a 12-byte header with one question, then the name as length-prefixed labels: "a.example"
// becomes 1 'a' 7 'example' 0. Labels must be 1 to 63 bytes long, since the top two bits of a
// length byte mark a compression pointer.
std::vector<std::uint8_t> BuildQuery(std::uint16_t id, const std::string& name) {
  std::vector<std::uint8_t> query = {static_cast<std::uint8_t>(id >> 8),
                                     static_cast<std::uint8_t>(id & 0xff),
                                     0x01,  // recursion desired
                                     0x00,
                                     0x00,
                                     0x01,
                                     0x00,
                                     0x00,
                                     0x00,
                                     0x00,
                                     0x00,
                                     0x00};
  std::istringstream labels(name);
  for (std::string label; std::getline(labels, label, '.');) {
    query.push_back(static_cast<std::uint8_t>(label.size()));
    query.insert(query.end(), label.begin(), label.end());
  }
  query.insert(query.end(), {0x00, 0x00, 0x01, 0x00, 0x01});  // root, type A, class IN
  return query;
}

// Skips a (possibly compressed) name; false when it runs past the end.
bool SkipName(const std::vector<std::uint8_t>& m, std::size_t& at) {
  while (at < m.size()) {
    const std::uint8_t length = m[at];
    if (length == 0) {
      ++at;
      return true;
    }
    // Two set top bits mark a two-byte pointer, which always ends a name. It is stepped over, not
    // followed, so a pointer loop cannot trap the parser.
    if ((length & 0xc0) == 0xc0) {
      at += 2;
      return at <= m.size();
    }
    // One length byte plus the label: a 3-byte "www" moves `at` by 4.
    at += 1 + length;
  }
  return false;
}

// Network order, high byte first: 0x01 0x2c gives 300. The caller must have checked that at + 1 is
// inside the message.
std::uint16_t Word(const std::vector<std::uint8_t>& m, std::size_t at) {
  return static_cast<std::uint16_t>(m[at] << 8 | m[at + 1]);
}

DnsAnswer ParseAnswer(std::uint16_t id, const std::vector<std::uint8_t>& m) {
  DnsAnswer answer;
  // The size test comes first because the header reads after it are unchecked. The 0x80 bit tells
  // a response from a query.
  if (m.size() < 12 || Word(m, 0) != id || (m[2] & 0x80) == 0) {
    answer.failure = "not an answer to our query";
    return answer;
  }
  // The low four bits are the response code; 3, for example, means the name does not exist.
  if ((m[3] & 0x0f) != 0) {
    answer.failure = "answer code " + std::to_string(m[3] & 0x0f);
    return answer;
  }
  std::size_t at = 12;
  for (int q = 0; q < Word(m, 4); ++q) {
    if (!SkipName(m, at)) break;
    // Skips the question's type and class. If this passes the end, the next SkipName returns false
    // and the loop stops.
    at += 4;
  }
  for (int a = 0; a < Word(m, 6); ++a) {
    // Ten fixed bytes follow the name: type 2, class 2, time to live 4, data length 2. That puts
    // the length at offset 8.
    if (!SkipName(m, at) || at + 10 > m.size()) break;
    const std::uint16_t type = Word(m, at);
    const std::uint16_t length = Word(m, at + 8);
    at += 10;
    if (at + length > m.size()) break;
    // Other records, such as a CNAME ahead of the address, are passed over by their length.
    if (type == 1 && length == 4) {
      answer.addresses.push_back(std::to_string(m[at]) + "." + std::to_string(m[at + 1]) + "." +
                                 std::to_string(m[at + 2]) + "." + std::to_string(m[at + 3]));
    }
    at += length;
  }
  // A message cut short still yields the addresses read before the break; it fails only when there
  // are none.
  if (answer.addresses.empty()) answer.failure = "no A record in the answer";
  return answer;
}

}  // namespace

// Asks `server`, given as IPv4 text, over UDP from inside `ns`. Up to three tries with a 3-second
// receive timeout each mean a silent server costs about 9 seconds.
DnsAnswer QueryA(const std::string& ns, const std::string& server, const std::string& name) {
  DnsAnswer answer;
  std::string why;
  const bool entered = OnThreadIn(
      ns,
      [&] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        timeval wait{3, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(53);
        ::inet_pton(AF_INET, server.c_str(), &to.sin_addr);
        std::mt19937 random(std::random_device{}());
        // Stands as the result when no try gets a reply.
        answer.failure = "no answer from " + server;
        for (int attempt = 0; attempt < 3; ++attempt) {
          const auto id = static_cast<std::uint16_t>(random());
          const auto query = BuildQuery(id, name);
          if (::sendto(fd, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&to),
                       sizeof to) < 0) {
            answer.failure = "send to " + server + ": " + ErrnoText();
            continue;
          }
          std::vector<std::uint8_t> reply(1500);
          const auto n = ::recv(fd, reply.data(), reply.size(), 0);
          if (n <= 0) continue;
          reply.resize(static_cast<std::size_t>(n));
          // The first datagram to arrive settles the result, whatever ParseAnswer makes of it;
          // only silence or a send error leads to another try.
          answer = ParseAnswer(id, reply);
          break;
        }
        ::close(fd);
      },
      why);
  // `work` never ran in this case, so the reason has to come from OnThreadIn.
  if (!entered) answer.failure = why;
  return answer;
}

namespace {

// The inode that identifies a network namespace, as /proc/<pid>/ns/net names it.
std::string NamespaceId(const std::string& ns) {
  struct stat info {};
  if (::stat(("/run/netns/" + ns).c_str(), &info) != 0) return "";
  return "net:[" + std::to_string(info.st_ino) + "]";
}

// The proxy core processes running in `ns`, with their names.
std::vector<std::pair<pid_t, std::string>> CoresIn(const std::string& ns) {
  std::vector<std::pair<pid_t, std::string>> found;
  const std::string id = NamespaceId(ns);
  // An unreadable namespace link below gives an empty path, which would equal an empty id and
  // match unrelated processes.
  if (id.empty()) return found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    // Only the all-digit entries of /proc are processes.
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    // A process may exit during the scan; its comm then cannot be read and it is skipped.
    if (!std::getline(comm, name) || (name != "v2ray" && name != "xray")) continue;
    std::error_code linkError;
    if (fs::read_symlink(entry.path() / "ns" / "net", linkError).string() == id) {
      found.emplace_back(static_cast<pid_t>(std::stol(pid)), name);
    }
  }
  return found;
}

std::vector<std::string> CoreProcessesIn(const std::string& ns) {
  std::vector<std::string> found;
  for (const auto& [pid, name] : CoresIn(ns)) {
    found.push_back("proxy core process " + std::to_string(pid) + " (" + name + ")");
  }
  return found;
}

}  // namespace

// An empty result means nothing was found and the checks ran: a failed `ip` command is added as an
// entry of its own, so it cannot pass for a clean namespace.
std::vector<std::string> EngineLeftovers(const std::string& ns) {
  std::vector<std::string> left;
  const Ran links = RunIn(ns, {"ip", "-o", "link", "show"});
  if (links.code != 0) left.push_back("ip link show failed: " + links.output);
  for (const auto& line : Lines(links.output)) {
    if (line.find(kTun) != std::string::npos) left.push_back("interface: " + line);
  }
  for (const char* family : {"-4", "-6"}) {
    const Ran rules = RunIn(ns, {"ip", family, "rule", "show"});
    if (rules.code != 0) left.push_back("ip rule show failed: " + rules.output);
    for (const auto& line : Lines(rules.output)) {
      // Either sign is enough. A rule with preference 29810 that points to another table still
      // counts, as does a rule with any preference that names the table.
      bool ours = line.find(kTable) != std::string::npos;
      for (const char* pref : kRulePrefs) ours = ours || line.rfind(pref, 0) == 0;
      if (ours) left.push_back(std::string("rule ") + family + ": " + line);
    }
    const Ran routes = RunIn(ns, {"ip", family, "route", "show", "table", kTable});
    if (routes.code != 0) {
      // An IPv4 table that never held a route does not exist at all; that is clean too.
      if (routes.output.find("table does not exist") == std::string::npos) {
        left.push_back("ip route show table failed: " + routes.output);
      }
      // The output here is an error message, which must not be listed as routes.
      continue;
    }
    for (const auto& line : Lines(routes.output)) {
      left.push_back(std::string("route ") + family + " table " + kTable + ": " + line);
    }
  }
  for (auto& process : CoreProcessesIn(ns)) left.push_back(std::move(process));
  return left;
}

std::vector<pid_t> CoreProcessIds(const std::string& ns) {
  std::vector<pid_t> ids;
  for (const auto& [pid, name] : CoresIn(ns)) ids.push_back(pid);
  return ids;
}

// Meant to be compared as text with another snapshot. It uses RunProgram rather than RunIn, so it
// describes the namespace the test itself runs in.
std::string HostNetworkSnapshot() {
  std::string snapshot;
  for (const char* family : {"-4", "-6"}) {
    snapshot += RunProgram({"ip", family, "rule", "show"}).output;
    snapshot += RunProgram({"ip", family, "route", "show", "table", kTable}).output;
  }
  const Ran tun = RunProgram({"ip", "-o", "link", "show", "dev", kTun});
  // Reduced to present or absent, so changing link details do not make two snapshots differ.
  snapshot += tun.code == 0 ? "TUN present\n" : "no TUN\n";
  snapshot += "resolv.conf:\n" + ReadFileBytes("/etc/resolv.conf");
  return snapshot;
}

// A file that cannot be opened reads as empty, the same as an empty one.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Returns an empty string on success or when the world has no IPv6. `replace` adds or overwrites,
// so calling it again does no harm.
std::string RestoreUplinkIpv6(const SandboxWorld& world) {
  if (world["CLIENT_ADDR6"].empty()) return {};  // a world without IPv6
  const std::string& ns = world.client();
  // The address goes first because its prefix is what makes the gateway reachable for the default
  // route. `nodad` skips duplicate address detection, so the address is usable at once.
  const Ran address =
      RunIn(ns, {"ip", "-6", "address", "replace",
                 world["CLIENT_ADDR6"] + "/" + world["CLIENT_PREFIX6"], "dev", "eth0", "nodad"});
  if (address.code != 0) return "ip -6 address replace: " + address.output;
  const Ran route = RunIn(
      ns, {"ip", "-6", "route", "replace", "default", "via", world["CLIENT_GW6"], "dev", "eth0"});
  if (route.code != 0) return "ip -6 route replace default: " + route.output;
  return {};
}

}  // namespace tervane::e2e
