#include <fstream>
#include <sstream>

#include "desktop/leak_check.h"
#include "desktop/network_linux_commands.h"

namespace tervane {

// The resolver file names the tunnel's resolver while connected and keeps the previous content
// in its own comment lines.
SystemResolvers ReadSystemResolvers(std::string_view /*physical*/) {
  std::ifstream file(std::string(kResolverPath), std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  const std::string current = content.str();
  SystemResolvers resolvers;
  resolvers.current = NameserversOf(current);
  if (!current.empty()) {
    const std::string previous = RecoverResolverOriginal(current);
    if (previous != current) resolvers.previous = NameserversOf(previous);
  }
  return resolvers;
}

}  // namespace tervane
