#include "ui/theme/palette.h"

#include <utility>

namespace tervane::app {
namespace {

// Light value → dark value. Besides the palette roles, the tints some screens use.
constexpr std::pair<QRgb, QRgb> darkCounterparts[] = {
    {0xFF172744, 0xFFE6EDF8}, {0xFF244DA8, 0xFFA4BEFF}, {0xFF633806, 0xFFFFD698},
    {0xFF75839B, 0xFFA4B2C7}, {0xFFD2DDFA, 0xFF243552}, {0xFFEAF0FF, 0xFF243552},
    {0xFFD8E3FF, 0xFF314056}, {0xFFDCE6F0, 0xFF314056}, {0xFFE6EBF4, 0xFF314056},
    {0xFFDCE6FC, 0xFF354B6D}, {0xFFE9F0FF, 0xFF142239}, {0xFFF0F5FF, 0xFF1B2A43},
    {0xFFF5F7FC, 0xFF101722}, {0xFFF5F8FF, 0xFF1C2C45}, {0xFFFAEEDA, 0xFF3A2C19},
    {0xFFFFFFFF, 0xFF1A2433},
};

}  // namespace

QRgb adaptiveColor(QRgb colour, Brightness brightness) {
  if (brightness == Brightness::light) return colour;
  for (const auto& [light, dark] : darkCounterparts) {
    if (light == colour) return dark;
  }
  return colour;
}

QColor adaptiveColor(const QColor& colour, Brightness brightness) {
  if (!colour.isValid()) return colour;
  const QRgb value = colour.rgba();
  const QRgb adapted = adaptiveColor(value, brightness);
  // Unmapped colours come back as given, without rounding to 8 bits per channel.
  return adapted == value ? colour : QColor::fromRgba(adapted);
}

}  // namespace tervane::app
