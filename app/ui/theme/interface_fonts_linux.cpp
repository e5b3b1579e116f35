#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

#include "ui/theme/interface_fonts.h"

namespace tervane::app {

// Drawn from Debian's Noto Sans CJK collections, the interface's text touches glyphs scattered
// over two 20 MB files, and the kernel maps a 64 KiB run of the file around each one (some
// 12 MiB at start); the subset's glyphs lie together in a few hundred kilobytes.
void installInterfaceFonts() {
  static const bool installed = [] {
    QFont font = QGuiApplication::font();
    const QString drawnFamily = QFontInfo(font).family();
    QString family;
    for (const QString& weight : {QStringLiteral("Regular"), QStringLiteral("Bold")}) {
      const int id =
          addResourceFont(QStringLiteral(":/Tervane/fonts/TervaneSansCJK-%1.otf").arg(weight));
      const QStringList families = QFontDatabase::applicationFontFamilies(id);
      if (!families.isEmpty()) family = families.first();
    }
    if (family.isEmpty()) return false;
    font.setFamilies(interfaceFontFamilies(drawnFamily, family));
    QGuiApplication::setFont(font);
    return true;
  }();
  static_cast<void>(installed);
}

}  // namespace tervane::app
