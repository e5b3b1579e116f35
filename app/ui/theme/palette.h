// The app's named colours and the one mapping that gives each its dark counterpart: screens name
// the light colour and adapt it, so the dark variant needs no colours chosen screen by screen.
#pragma once

#include <QColor>

namespace tervane::app {

enum class Brightness { light, dark };

namespace palette {
inline constexpr QRgb primaryBlue = 0xFF3869ED;
inline constexpr QRgb teal = 0xFF32A9B5;
inline constexpr QRgb ink = 0xFF172744;
inline constexpr QRgb muted = 0xFF75839B;
inline constexpr QRgb outline = 0xFFE6EBF4;
inline constexpr QRgb pageBackground = 0xFFF5F7FC;
inline constexpr QRgb surface = 0xFFFFFFFF;
inline constexpr QRgb badgeFill = 0xFFEAF0FF;
}  // namespace palette

// In the dark variant a colour of the mapping (matched on all 32 bits, alpha included) becomes its
// dark counterpart; every other colour, and every colour in the light variant, stays.
QRgb adaptiveColor(QRgb colour, Brightness brightness);
QColor adaptiveColor(const QColor& colour, Brightness brightness);

}  // namespace tervane::app
