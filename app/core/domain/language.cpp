/*
 * Decides between English and Chinese. A fixed setting answers directly, while the system setting
 * reduces the locale name to a bare language code and compares that with "zh".
 */
#include "core/domain/language.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

namespace tervane::app {
namespace {

// The language part of a locale name, lowercase, with retired ISO 639 codes replaced.
QString canonicalLanguageCode(const QString& localeName) {
  // Cuts at the first separator, so "zh_CN.UTF-8" and "zh-Hant-TW" both give "zh"; a name without
  // one, such as "C", is used whole.
  const qsizetype end = localeName.indexOf(QRegularExpression(QStringLiteral("[-_.@]")));
  QString code = (end < 0 ? localeName : localeName.left(end)).toLower();
  // Codes withdrawn from ISO 639 that systems still report.
  static const QHash<QString, QString> replaced{
      {QStringLiteral("iw"), QStringLiteral("he")},  {QStringLiteral("in"), QStringLiteral("id")},
      {QStringLiteral("ji"), QStringLiteral("yi")},  {QStringLiteral("jw"), QStringLiteral("jv")},
      {QStringLiteral("mo"), QStringLiteral("ro")},  {QStringLiteral("tl"), QStringLiteral("fil")},
      {QStringLiteral("chi"), QStringLiteral("zh")}, {QStringLiteral("zho"), QStringLiteral("zh")},
      {QStringLiteral("cmn"), QStringLiteral("zh")}};
  // Codes outside the table pass through unchanged; "cmn-Hans" has become "cmn" and leaves as
  // "zh".
  return replaced.value(code, code);
}

}  // namespace

bool isEnglishFor(AppLanguage language, const QString& systemLocaleName) {
  switch (language) {
    case AppLanguage::en:
      return true;
    case AppLanguage::zh:
      return false;
    case AppLanguage::system:
      return canonicalLanguageCode(systemLocaleName) != QStringLiteral("zh");
  }
  // Reached only by a value outside the enumeration.
  return false;
}

QString systemLocaleName() {
  return QLocale::system().name();
}

}  // namespace tervane::app
