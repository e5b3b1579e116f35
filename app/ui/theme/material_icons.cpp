/*
 * Maps icon names to single characters of the icon font through one constant table, which both the
 * lookup and the name list walk, so an added entry shows up in both.
 */
#include "ui/theme/material_icons.h"

#include <utility>

namespace tervane::app {
namespace {

// Code points from the font's own table (fonts-material-design-icons-iconfont 6.7).
constexpr std::pair<std::u16string_view, char16_t> kIcons[] = {
    {u"rocket", 0xEBA5},
    {u"speed", 0xE9E4},
    {u"person", 0xE7FD},
    {u"close", 0xE5CD},
    {u"chevron_right", 0xE5CC},
    {u"devices", 0xE1B1},
    {u"hourglass_empty", 0xE88B},
    {u"stop", 0xE047},
    {u"replay", 0xE042},
    {u"power_settings_new", 0xE8AC},
    {u"bolt", 0xEA0B},
    {u"dns", 0xE875},
    {u"arrow_downward", 0xE5DB},
    {u"arrow_upward", 0xE5D8},
    {u"arrow_back", 0xE5C4},
    {u"refresh", 0xE5D5},
    {u"check", 0xE5CA},
    {u"check_circle", 0xE86C},
    {u"explore", 0xE87A},
    {u"route", 0xEACD},
    {u"link", 0xE157},
    {u"cloud", 0xE2BD},
    {u"cloud_off", 0xE2C1},
    {u"mail", 0xE158},
    {u"login", 0xEA77},
    {u"logout", 0xE9BA},
    {u"person_remove", 0xEF66},
    {u"palette", 0xE40A},
    {u"language", 0xE894},
    {u"history", 0xE889},
    {u"privacy_tip", 0xF0DC},
    {u"description", 0xE873},
    {u"system_update", 0xE62A},
    {u"light_mode", 0xE518},
    {u"dark_mode", 0xE51C},
    {u"brightness_auto", 0xE1AB},
    {u"visibility", 0xE8F4},
    {u"visibility_off", 0xE8F5},
    {u"warning_amber", 0xF083},
};

}  // namespace

// A linear scan with an exact, case-sensitive match: "close" gives the one-character string
// U+E5CD, while "Close" matches no entry and gives an empty string.
QString materialIcon(QStringView name) {
  for (const auto& [iconName, codePoint] : kIcons) {
    if (name == QStringView(iconName.data(), static_cast<qsizetype>(iconName.size()))) {
      // One `QChar` is enough because the table holds `char16_t` values; a code point above U+FFFF
      // would need a surrogate pair.
      return QString(QChar(codePoint));
    }
  }
  return {};
}

QStringList materialIconNames() {
  QStringList names;
  for (const auto& entry : kIcons) {
    // The length is passed because a view promises no terminator; names come out in table order.
    names << QString::fromUtf16(entry.first.data(), static_cast<qsizetype>(entry.first.size()));
  }
  return names;
}

}  // namespace tervane::app
