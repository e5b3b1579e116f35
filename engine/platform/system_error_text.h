// The system's own text for an error code, for failure messages: one form per platform, so a user
// sees the same wording whichever module reports the error.
#pragma once

#include <string>

namespace tervane {

#ifdef _WIN32
// A Windows error code (GetLastError, or a status returned directly) in the user's language as
// UTF-8, without the trailing full stop and line break; "error N" when the system has no text.
std::string SystemErrorText(unsigned long code);
#else
// An errno value as strerror words it.
std::string SystemErrorText(int code);
#endif

}  // namespace tervane
