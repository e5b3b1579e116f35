#include <cstring>

#include "platform/system_error_text.h"

namespace tervane {

std::string SystemErrorText(int code) {
  // The GNU strerror_r: thread-safe, returns either the buffer or a static text.
  char buffer[256];
  return ::strerror_r(code, buffer, sizeof buffer);
}

}  // namespace tervane
