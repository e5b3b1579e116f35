// Linux network changes: iproute2 policy routing (an own table and rules, as wg-quick does it),
// and DNS through systemd-resolved or the resolver file.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "desktop/network.h"
#include "desktop/network_linux_commands.h"
#include "desktop/network_undo.h"
#include "platform/system_error_text.h"

namespace tervane {
namespace {

Result<std::string> ExecuteWithLimit(const Command& c) {
  return Execute(c);
}

std::string NetworkNamespaceOf(const std::filesystem::path& proc) {
  std::error_code error;
  return std::filesystem::read_symlink(proc / "ns" / "net", error).string();
}

// systemd-resolved only serves links of its own network namespace, so it counts only when it
// runs in ours (in a namespace of `ip netns exec`, the resolver file is the one that applies).
bool ResolvedRunsHere() {
  const std::string ours = NetworkNamespaceOf("/proc/thread-self");
  if (ours.empty()) return false;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name != "systemd-resolve") continue;
    if (NetworkNamespaceOf(entry.path()) == ours) return true;
  }
  return false;
}

Result<DnsSetup> ProbeDns() {
  if (ResolvedRunsHere()) return DnsSetup{DnsSetup::Kind::Resolved, true, ""};
  const std::string path(kResolverPath);
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0) {
    if (errno == ENOENT) return DnsSetup{DnsSetup::Kind::ResolverFile, false, ""};
    return Failure(Format("读取 %s: %s", {path, SystemErrorText(errno)}));
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    // A link to a missing file: writing would create a file the undo could not remove.
    if (S_ISLNK(link.st_mode)) return Failure(Format("%s 指向的文件不存在", {path}));
    return Failure(Format("读取 %s: %s", {path, SystemErrorText(errno)}));
  }
  std::ostringstream content;
  content << file.rdbuf();
  if (file.bad()) return Failure(Format("读取 %s 失败", {path}));
  return DnsSetup{DnsSetup::Kind::ResolverFile, true, RecoverResolverOriginal(content.str())};
}

std::optional<std::string> ReadSetting(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::string value;
  if (!file || !std::getline(file, value)) return std::nullopt;
  return value;
}

// Read in the calling thread's network namespace, after the adapter was created (its own setting
// starts as the defaults were then).
Ipv6Settings ReadIpv6Settings() {
  const std::filesystem::path folder(kIpv6SettingsFolder);
  const auto setting = [&](std::string_view which) {
    return ReadSetting(folder / which / "disable_ipv6");
  };
  return Ipv6Settings{setting("all"), setting("default"), setting(kTunName)};
}

}  // namespace

Network NewNetwork() {
  return Network(RunNetworkCommand, NetworkUndoRecorder());
}

Result<std::string> RunNetworkCommand(const Command& c) {
  static const Executor described = Described(ExecuteWithLimit);
  return described(c);
}

bool ReplayableUndo(const Command& down) {
  if (!IsLinuxUndo(down)) return false;
  if (!IsResolverRestore(down)) return true;
  std::ifstream file(std::string(kResolverPath), std::ios::binary);
  if (!file) return false;
  std::ostringstream content;
  content << file.rdbuf();
  return !file.bad() && ResolverStillOurs(content.str(), down);
}

Fault RestoreUnloggedChanges() {
  std::ifstream file(std::string(kResolverPath), std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream content;
  content << file.rdbuf();
  if (file.bad()) return std::nullopt;
  const auto restore = LeftoverResolverRestore(content.str());
  if (!restore) return std::nullopt;
  return RunNetworkCommand(*restore).fault();
}

Result<std::string> PhysicalInterface() {
  return LinuxPhysicalInterface(ExecuteWithLimit);
}

Fault Network::Apply(std::string_view name) {
  if (name != kTunName) return Failure(std::string(kInvalidTunName));
  const auto dns = ProbeDns();
  if (!dns) return dns.failure();
  return Configure(LinuxAdapterPlan(*dns, Ipv6Usable(ReadIpv6Settings())));
}

// The forwarder's listener is reachable without any firewall change here.
Fault Network::AllowListener() {
  return std::nullopt;
}

}  // namespace tervane
