// Which core program we are dealing with, read from its version output, and what follows from
// that: its command line and whether it can carry a given document.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "config/profile.h"

namespace tervane {

enum class CoreFlavour { Xray, V2Ray };

struct CoreVersion {
  CoreFlavour flavour = CoreFlavour::Xray;
  int major = 0;
  int minor = 0;
  int patch = 0;

  bool AtLeast(int wantMajor, int wantMinor, int wantPatch) const;
  bool operator==(const CoreVersion&) const = default;
};

// Reads the first line of `<core> -version`, e.g. "Xray 25.3.6 (Xray, Penetrates Everything.) …"
// or "V2Ray 4.34.0 (user) 20230518-074445 (go1.19.8 linux/amd64)".
Result<CoreVersion> ParseCoreVersion(std::string_view output);

// The arguments that make the core read its JSON document from standard input.
std::vector<std::string> CoreRunArguments(CoreFlavour flavour);

// Whether the core serves its metrics on a listener of its own ("metrics"."listen").
bool SupportsMetricsListen(const CoreVersion& version);

// Refuses a document that needs what the core lacks, instead of letting the core quietly run it
// in a weaker form (V2Ray reads REALITY as no encryption at all). Outbound tags "node-<i>" name
// nodes[i] in the messages.
Fault CheckCoreSupports(const CoreVersion& version, const nlohmann::json& document,
                        const std::vector<Node>& nodes);

}  // namespace tervane
