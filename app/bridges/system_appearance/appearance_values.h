// What the desktop's setting values mean for the app's appearance: pure functions, shared by the
// platform implementations. "No answer" (std::nullopt) means the value says nothing usable and the
// caller falls back to its next source.
#pragma once

#include <QColor>
#include <QVariant>
#include <optional>

class QPalette;

namespace tervane::app {

// The value inside any number of D-Bus variant layers: the portal's ReadOne answers one layer,
// the older Read two, and a SettingChanged signal carries one.
QVariant unwrapPortalValue(QVariant value);

// The portal's "org.freedesktop.appearance" "color-scheme" (uint32): 1 prefers dark, 2 prefers
// light; 0 (no preference), unknown numbers and other types give no answer.
std::optional<bool> darkFromColorScheme(const QVariant& value);

// The portal's "org.freedesktop.appearance" "reduced-motion" (uint32): 1 asks for reduced
// motion, 0 does not; anything else gives no answer.
std::optional<bool> reducedMotionFromReducedMotion(const QVariant& value);

// GNOME's "org.gnome.desktop.interface" "enable-animations" (boolean), read through the portal:
// animations off means reduced motion.
std::optional<bool> reducedMotionFromEnableAnimations(const QVariant& value);

// Windows' "AppsUseLightTheme" (a registry number): 0 means dark, any other number light; a
// missing value or one that is not a number gives no answer.
std::optional<bool> darkFromAppsUseLightTheme(const QVariant& value);

// The fallback when the desktop states no preference: a palette whose window colour is darker
// than its text colour is a dark one.
bool paletteIsDark(const QColor& window, const QColor& windowText);
bool paletteIsDark(const QPalette& palette);

}  // namespace tervane::app
