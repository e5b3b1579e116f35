/*
 * Interprets loosely typed setting values strictly: portal values lose their D-Bus wrapping, then
 * their exact type is checked, and only recognised values yield an answer. The Windows number is
 * read without unwrapping, and the palette test compares two colours without any setting.
 */
#include "bridges/system_appearance/appearance_values.h"

#include <QDBusVariant>
#include <QPalette>

namespace tervane::app {

namespace {

std::optional<uint> portalNumber(const QVariant& value) {
  const QVariant inner = unwrapPortalValue(value);
  // The type must match exactly: a signed 1 or the text "1" could be converted by toUInt, yet
  // gives no answer.
  if (inner.metaType() != QMetaType::fromType<uint>()) return std::nullopt;
  return inner.toUInt();
}

}  // namespace

QVariant unwrapPortalValue(QVariant value) {
  while (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
    value = qvariant_cast<QDBusVariant>(value).variant();
  }
  return value;
}

std::optional<bool> darkFromColorScheme(const QVariant& value) {
  const auto scheme = portalNumber(value);
  // An empty optional equals no number, so a value portalNumber refused falls through to the last
  // return.
  if (scheme == 1U) return true;
  if (scheme == 2U) return false;
  return std::nullopt;
}

std::optional<bool> reducedMotionFromReducedMotion(const QVariant& value) {
  const auto setting = portalNumber(value);
  if (setting == 0U) return false;
  if (setting == 1U) return true;
  return std::nullopt;
}

std::optional<bool> reducedMotionFromEnableAnimations(const QVariant& value) {
  const QVariant inner = unwrapPortalValue(value);
  if (inner.metaType() != QMetaType::fromType<bool>()) return std::nullopt;
  // The sense is inverted: true (animations on) becomes false (no reduced motion).
  return !inner.toBool();
}

std::optional<bool> darkFromAppsUseLightTheme(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return value.toLongLong() == 0;
    default:
      return std::nullopt;
  }
}

bool paletteIsDark(const QColor& window, const QColor& windowText) {
  // Equal lightness counts as light.
  return window.lightness() < windowText.lightness();
}

bool paletteIsDark(const QPalette& palette) {
  return paletteIsDark(palette.color(QPalette::Window), palette.color(QPalette::WindowText));
}

}  // namespace tervane::app
