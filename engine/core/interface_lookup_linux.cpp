/*
 * Looks the name up with if_nametoindex, copying it first because a string_view need not be
 * null-terminated.
 */
#include <net/if.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/interface_lookup.h"
#include "platform/system_error_text.h"

namespace tervane {

Fault LookupInterface(std::string_view name) {
  const std::string text(name);
  if (::if_nametoindex(text.c_str()) != 0) return std::nullopt;
  return Failure(SystemErrorText(errno));
}

}  // namespace tervane
