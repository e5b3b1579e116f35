// Asking the operating system whether a network interface exists.
#pragma once

#include <string_view>

#include "common/failure.h"

namespace tervane {

// Nothing when the system knows an interface named `name`; otherwise the system's lookup error
// text. (Linux: the kernel's interface name; Windows: the adapter's alias.)
Fault LookupInterface(std::string_view name);

}  // namespace tervane
