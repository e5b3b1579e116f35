/*
 * Reads a region out of a node's name and prepares names for display. regionOf walks the keyword
 * table with containsKeyword and falls back on the node's direction; regionFlag looks a region up
 * in the same table, so both share one spelling.
 */
#include "core/domain/node_naming.h"

#include <QRegularExpression>
#include <array>
#include <initializer_list>

namespace tervane::app {
namespace {

struct Region {
  const char16_t* name;
  const char16_t* flag;
  std::initializer_list<const char16_t*> keywords;
};

// Order matters: the first row, and within it the first keyword, that matches wins.
const std::array<Region, 8> kRegions{{
    {u"香港", u"🇭🇰", {u"香港", u"HK", u"Hong Kong"}},
    {u"台湾", u"🇹🇼", {u"台湾", u"台北", u"TW", u"Taiwan"}},
    {u"日本", u"🇯🇵", {u"日本", u"东京", u"大阪", u"JP", u"Japan", u"Tokyo"}},
    {u"新加坡", u"🇸🇬", {u"新加坡", u"狮城", u"SG", u"Singapore"}},
    {u"韩国", u"🇰🇷", {u"韩国", u"首尔", u"KR", u"Korea"}},
    {u"美国", u"🇺🇸", {u"美国", u"洛杉矶", u"硅谷", u"纽约", u"西雅图", u"US", u"United States"}},
    {u"英国", u"🇬🇧", {u"英国", u"伦敦", u"UK", u"London"}},
    {u"德国", u"🇩🇪", {u"德国", u"法兰克福", u"DE", u"Germany"}},
}};

bool isAsciiLetter(QChar c) {
  const auto u = c.unicode();
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

// Short keywords ("US", "香港") would match inside longer words ("USA"), so they count only
// where no ASCII letter touches them; longer keywords match anywhere.
bool containsKeyword(QStringView name, QStringView keyword) {
  if (keyword.size() > 2) return name.contains(keyword);
  // Matching is case-sensitive. In "USA-US1" the hit at 0 is refused because of the A after it,
  // while the one at 4 stands between "-" and "1" and counts.
  for (qsizetype at = name.indexOf(keyword); at >= 0; at = name.indexOf(keyword, at + 1)) {
    const auto end = at + keyword.size();
    const bool freeBefore = at == 0 || !isAsciiLetter(name[at - 1]);
    const bool freeAfter = end == name.size() || !isAsciiLetter(name[end]);
    if (freeBefore && freeAfter) return true;
  }
  return false;
}

bool isDirectionControl(QChar c) {
  const auto u = c.unicode();
  return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

}  // namespace

QString withoutDirectionControls(QString text) {
  text.removeIf(isDirectionControl);
  return text;
}

// Table order beats position in the name: "US via HK" gives 香港, whose row comes first.
QString regionOf(const QString& name, Direction direction) {
  for (const auto& region : kRegions) {
    for (const auto* keyword : region.keywords) {
      if (containsKeyword(name, QStringView(keyword))) return QString::fromUtf16(region.name);
    }
  }
  return direction == Direction::home ? QStringLiteral("中国") : QStringLiteral("其他");
}

QString regionFlag(const QString& region) {
  // Has no row in the table, since regionOf gives it without a keyword.
  if (region == u"中国") return QStringLiteral("🇨🇳");
  for (const auto& row : kRegions) {
    if (region == QStringView(row.name)) return QString::fromUtf16(row.flag);
  }
  return QStringLiteral("🌐");
}

QString nodeDisplayName(const QString& name) {
  // REALITY is the one required word, so a name with only VLESS keeps it. "香港 VLESS + REALITY +
  // Vision 01" becomes "香港 稳定线路 01"; trimming removes the space left in front when the words open
  // the name.
  static const QRegularExpression protocolWords(
      QStringLiteral(R"(\s*(?:VLESS\s*\+?\s*)?REALITY(?:\s*\+?\s*Vision)?)"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
  return QString(name).replace(protocolWords, QStringLiteral(" 稳定线路")).trimmed();
}

}  // namespace tervane::app
