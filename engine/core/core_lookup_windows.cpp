/*
 * Accepts any regular file; a failed lookup reads as false instead of throwing.
 */
#include <system_error>

#include "core/core_lookup.h"

namespace tervane {

bool IsExecutableFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace tervane
