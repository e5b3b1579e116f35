// The glyphs of the Material Design icon font that pages use, by the font's own icon names.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace tervane::app {

// The family name the font registers under once loaded from the resources.
inline constexpr char kIconFontResource[] = ":/Tervane/fonts/MaterialIcons-Regular.ttf";

// The glyph of icon `name` as text; an unknown name gives empty text.
QString materialIcon(QStringView name);
// Every name `materialIcon` knows.
QStringList materialIconNames();

}  // namespace tervane::app
