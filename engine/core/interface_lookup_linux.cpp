#include <net/if.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/interface_lookup.h"

namespace tervane {

Fault lookupInterface(std::string_view name) {
  const std::string text(name);
  if (::if_nametoindex(text.c_str()) != 0) return std::nullopt;
  return Failure(std::strerror(errno));
}

}  // namespace tervane
