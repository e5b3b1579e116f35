/*
 * Pairs a panel's background and border, each adapted from its light value to the requested
 * variant.
 */
#include "ui/theme/page_elements.h"

namespace tervane::app {

PanelColors panelColors(Brightness brightness, QRgb background, QRgb border) {
  return {QColor::fromRgba(adaptiveColor(background, brightness)),
          QColor::fromRgba(adaptiveColor(border, brightness))};
}

}  // namespace tervane::app
