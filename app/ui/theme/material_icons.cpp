#include "ui/theme/material_icons.h"

#include <utility>

namespace tervane::app {
namespace {

// Code points from the font's own table (fonts-material-design-icons-iconfont 6.7).
constexpr std::pair<std::u16string_view, char16_t> kIcons[] = {
    {u"rocket", 0xEBA5},        {u"speed", 0xE9E4},   {u"person", 0xE7FD},     {u"close", 0xE5CD},
    {u"chevron_right", 0xE5CC}, {u"devices", 0xE1B1}, {u"arrow_back", 0xE5C4}, {u"refresh", 0xE5D5},
    {u"check_circle", 0xE86C},  {u"bolt", 0xEA0B},    {u"link", 0xE157},       {u"cloud", 0xE2BD},
};

}  // namespace

QString materialIcon(QStringView name) {
  for (const auto& [iconName, codePoint] : kIcons) {
    if (name == QStringView(iconName.data(), static_cast<qsizetype>(iconName.size()))) {
      return QString(QChar(codePoint));
    }
  }
  return {};
}

}  // namespace tervane::app
