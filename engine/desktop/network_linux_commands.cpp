#include "desktop/network_linux_commands.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace tervane {
namespace {

const std::string kTun(kTunName);
const std::string kTable = std::to_string(kEngineRouteTable);
const std::string kMark = std::to_string(kEngineSocketMark);
const std::string kSuppressPriority = std::to_string(kEngineRulePriority);
const std::string kUnmarkedPriority = std::to_string(kEngineRulePriority + 1);

constexpr std::string_view kResolverHeader =
    "# Written by tervane-engine while connected; the previous content follows in \"#~ \" lines "
    "and is put back on disconnect.\n";
const std::string kResolverServer = "nameserver " + tun::AddressText(tun::kAdapter.dns) + "\n";
constexpr std::string_view kKeptLinePrefix = "#~ ";

Command Ip(std::vector<std::string> args) {
  return Command{"ip", std::move(args), ""};
}

// The default route of the engine's table for one family ("-4" or "-6"), with its removal.
Step TableRoute(const std::string& family) {
  return Step{Ip({family, "route", "add", "default", "dev", kTun, "table", kTable}),
              Ip({family, "route", "del", "default", "dev", kTun, "table", kTable})};
}

// The main table answers first but without its default route, so local networks stay direct.
std::vector<std::string> SuppressRule(const std::string& family, const std::string& action) {
  return {
      family, "rule", action, "pref", kSuppressPriority, "table", "main", "suppress_prefixlength",
      "0"};
}

// Everything without the engine's mark is looked up in the engine's table.
std::vector<std::string> UnmarkedRule(const std::string& family, const std::string& action) {
  return {family, "rule",   action, "pref",  kUnmarkedPriority,
          "not",  "fwmark", kMark,  "table", kTable};
}

Step Rule(std::vector<std::string> (*rule)(const std::string&, const std::string&),
          const std::string& family) {
  return Step{Ip(rule(family, "add")), Ip(rule(family, "del"))};
}

Step ResolverFileStep(const DnsSetup& dns) {
  const std::string path(kResolverPath);
  // tee rewrites the file in place: through a symbolic link to its target, and onto a bind mount
  // (as `ip netns exec` places one over it) where replacing the file would fail.
  Command restore =
      dns.fileExisted ? Command{"tee", {path}, dns.original} : Command{"rm", {"-f", path}, ""};
  return Step{Command{"tee", {path}, ResolverFileContent(dns.original)}, std::move(restore)};
}

}  // namespace

bool Ipv6Usable(const Ipv6Settings& read) {
  const auto on = [](const std::optional<std::string>& setting) {
    return setting && TrimSpace(*setting) == "0";
  };
  if (!read.all) return false;
  if (read.device) return on(read.device);
  return on(read.all) && on(read.defaults);
}

AdapterPlan LinuxAdapterPlan(const DnsSetup& dns, bool ipv6) {
  std::vector<std::string> families{"-4"};
  if (ipv6) families.push_back("-6");
  AdapterPlan plan;
  for (const std::string family : {"-4", "-6"}) {
    plan.cleanup.push_back(Ip(UnmarkedRule(family, "del")));
    plan.cleanup.push_back(Ip(SuppressRule(family, "del")));
  }
  plan.settings.push_back(
      Ip({"-4", "address", "add", tun::NetworkText(tun::kAdapter.ipv4), "dev", kTun}));
  if (ipv6) {
    // No duplicate address detection: the address is usable at once, not "tentative".
    plan.settings.push_back(
        Ip({"-6", "address", "add", tun::NetworkText(tun::kAdapter.ipv6), "dev", kTun, "nodad"}));
  }
  plan.settings.push_back(
      Ip({"link", "set", "dev", kTun, "mtu", std::to_string(tun::kAdapter.mtu), "up"}));
  if (dns.kind == DnsSetup::Kind::Resolved) {
    plan.settings.push_back(
        Command{"resolvectl", {"dns", kTun, tun::AddressText(tun::kAdapter.dns)}, ""});
    plan.settings.push_back(Command{"resolvectl", {"domain", kTun, "~."}, ""});
  } else {
    plan.steps.push_back(ResolverFileStep(dns));
  }
  for (const auto& family : families) plan.steps.push_back(TableRoute(family));
  for (const auto& family : families) {
    plan.steps.push_back(Rule(SuppressRule, family));
    plan.steps.push_back(Rule(UnmarkedRule, family));
  }
  return plan;
}

bool IsResolverRestore(const Command& down) {
  const std::string path(kResolverPath);
  if (down.Name == "tee") return down.Args == std::vector<std::string>{path};
  return down.Name == "rm" && down.Args == std::vector<std::string>{"-f", path} &&
         down.Input.empty();
}

bool IsLinuxUndo(const Command& down) {
  if (IsResolverRestore(down)) return true;
  for (const auto& step : LinuxAdapterPlan(DnsSetup{}, true).steps) {
    if (step.Down == down) return true;
  }
  return false;
}

bool ResolverStillOurs(std::string_view current, const Command& down) {
  // A file that was missing is put back as missing; the step wrote it from an empty original.
  return IsResolverRestore(down) && current == ResolverFileContent(down.Input);
}

std::string ResolverFileContent(std::string_view original) {
  std::string content(kResolverHeader);
  content += kResolverServer;
  // Every piece between line feeds becomes one kept line, the last (possibly empty) one too, so
  // that a missing final line feed survives the round trip.
  std::size_t start = 0;
  for (;;) {
    const auto end = original.find('\n', start);
    content += kKeptLinePrefix;
    content += original.substr(start, end == std::string_view::npos ? end : end - start);
    content += '\n';
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return content;
}

std::string RecoverResolverOriginal(std::string_view current) {
  const std::string ours = std::string(kResolverHeader) + kResolverServer;
  if (current.substr(0, ours.size()) != ours || current.back() != '\n') return std::string(current);
  std::string original;
  std::string_view rest = current.substr(ours.size());
  bool first = true;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // A line we did not write: the file was edited, so it is kept as it is.
    if (line.substr(0, kKeptLinePrefix.size()) != kKeptLinePrefix) return std::string(current);
    if (!first) original += '\n';
    original += line.substr(kKeptLinePrefix.size());
    first = false;
    rest.remove_prefix(end + 1);
  }
  if (first) return std::string(current);
  return original;
}

std::optional<Command> LeftoverResolverRestore(std::string_view current) {
  std::string original = RecoverResolverOriginal(current);
  if (original == current) return std::nullopt;
  return Command{"tee", {std::string(kResolverPath)}, std::move(original)};
}

Command RouteGetCommand(std::uint32_t mark) {
  if (mark == 0) return Ip({"-j", "route", "get", "1.1.1.1"});
  return Ip({"-j", "route", "get", "1.1.1.1", "mark", std::to_string(mark)});
}

Result<std::string> DecodeRouteDevice(std::string_view output) {
  const auto routes = nlohmann::json::parse(output, nullptr, false);
  if (!routes.is_array() || routes.empty() || !routes[0].is_object()) {
    return Failure(std::string(kNoDefaultInterface));
  }
  const auto dev = routes[0].find("dev");
  if (dev == routes[0].end() || !dev->is_string() || dev->get<std::string>().empty()) {
    return Failure(std::string(kEmptyInterfaceName));
  }
  return dev->get<std::string>();
}

Result<std::string> LinuxPhysicalInterface(const Executor& run, std::uint32_t mark) {
  const auto output = run(RouteGetCommand(mark));
  if (!output) {
    // The kernel's own answer (unreachable, no route) means there is no such interface; anything
    // else (ip missing, time-out) is reported as it is.
    if (output.failure().text().find("RTNETLINK answers:") != std::string::npos) {
      return Failure(std::string(kNoDefaultInterface));
    }
    return output.failure();
  }
  return DecodeRouteDevice(*output);
}

std::string CommandLineText(const Command& c) {
  std::string line = c.Name;
  for (const auto& arg : c.Args) line += " " + arg;
  return line;
}

Executor Described(Executor run) {
  return [run = std::move(run)](const Command& c) -> Result<std::string> {
    auto result = run(c);
    if (!result) return Wrap(CommandLineText(c), result.failure());
    return result;
  };
}

}  // namespace tervane
