#include "ui/theme/interface_fonts.h"

namespace tervane::app {

// Windows draws CJK text from its own fonts through DirectWrite; there is nothing to carry.
void installInterfaceFonts() {}

}  // namespace tervane::app
