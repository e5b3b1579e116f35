#include "ui/theme/interface_fonts.h"

namespace tervane::app {

QStringList interfaceFontFamilies(const QString& drawnFamily, const QString& cjkFamily) {
  if (drawnFamily == cjkFamily) return {cjkFamily};
  if (drawnFamily == QLatin1String(kInterfaceCjkOrigin)) return {cjkFamily, drawnFamily};
  return {drawnFamily, cjkFamily};
}

}  // namespace tervane::app
