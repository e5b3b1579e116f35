/*
 * Resolves the running program's path through the kernel's /proc/self/exe link.
 */
#include <system_error>

#include "platform/own_program.h"
#include "platform/system_error_text.h"

namespace tervane {

Result<std::filesystem::path> OwnProgramPath() {
  std::error_code error;
  // Passing `error` makes a failed read set it instead of throwing.
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Failure("读取引擎程序路径: " + SystemErrorText(error.value()));
  return self;
}

}  // namespace tervane
