/*
 * Orders the application font's families and registers a font from resource bytes, unpacking them
 * first if they are stored compressed.
 */
#include "ui/theme/interface_fonts.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QResource>

namespace tervane::app {

QStringList interfaceFontFamilies(const QString& drawnFamily, const QString& cjkFamily) {
  if (drawnFamily == cjkFamily) return {cjkFamily};
  if (drawnFamily == QLatin1String(kInterfaceCjkOrigin)) return {cjkFamily, drawnFamily};
  return {drawnFamily, cjkFamily};
}

int addResourceFont(const QString& resourcePath) {
  const QResource resource(resourcePath);
  if (!resource.isValid()) return -1;
  if (resource.compressionAlgorithm() != QResource::NoCompression) {
    return QFontDatabase::addApplicationFontFromData(resource.uncompressedData());
  }
  // The array only points at the bytes; they belong to the registered resource data, not to
  // `resource`, and must stay registered while the font is used.
  return QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
      reinterpret_cast<const char*>(resource.data()), static_cast<qsizetype>(resource.size())));
}

}  // namespace tervane::app
