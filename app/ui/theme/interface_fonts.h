// The fonts the interface's text is drawn with, beyond the platform's default font.
#pragma once

#include <QString>
#include <QStringList>

namespace tervane::app {

// The interface's own CJK font (Linux, in the resources): Noto Sans CJK SC cut down at build time
// to printable ASCII and the characters of the app's texts, under a family of its own.
inline constexpr char kInterfaceCjkFamily[] = "Tervane Sans CJK";
inline constexpr char kInterfaceCjkOrigin[] = "Noto Sans CJK SC";

// The application font's families, given the family its default font is drawn with
// (`drawnFamily`: the platform's choice behind an alias such as "Sans Serif"): the interface's CJK
// font first when it was cut from that family (a Chinese desktop), otherwise after it, in place of
// the system's fallback for Chinese characters (on other desktops the first CJK face that
// fontconfig lists, often the Japanese one). Characters it lacks go on to the families after it
// and the system's fallback, as before.
QStringList interfaceFontFamilies(const QString& drawnFamily, const QString& cjkFamily);

// Registers the font at `resourcePath` (stored uncompressed) as an application font over the
// resource's own bytes; the id of QFontDatabase::addApplicationFont. Added by its path instead, a
// font is read into memory twice: when added and again when its face is first loaded.
int addResourceFont(const QString& resourcePath);

// Linux: registers the interface's CJK font and gives the application font its families.
// Elsewhere nothing changes. Idempotent; call it before the scene is made.
void installInterfaceFonts();

}  // namespace tervane::app
