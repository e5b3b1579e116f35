#include <gtest/gtest.h>

#include <QStringList>

#include "ui/theme/interface_fonts.h"

namespace tervane::app {
namespace {

TEST(InterfaceFontFamilies, TheCarriedFontLeadsOnlyWhereItWasCutFromTheDefault) {
  const QString carried = QString::fromLatin1(kInterfaceCjkFamily);
  struct Case {
    const char* drawnFamily;
    QStringList families;
  };
  const Case cases[] = {
      // A Chinese desktop: fontconfig draws everything from Noto Sans CJK SC.
      {"Noto Sans CJK SC", {carried, QStringLiteral("Noto Sans CJK SC")}},
      // Elsewhere the default keeps its Latin; Chinese comes from the carried font.
      {"DejaVu Sans", {QStringLiteral("DejaVu Sans"), carried}},
      // Another face of the collection is not the one the subset matches.
      {"Noto Sans CJK TC", {QStringLiteral("Noto Sans CJK TC"), carried}},
      {"Tervane Sans CJK", {carried}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(interfaceFontFamilies(QString::fromUtf8(c.drawnFamily), carried), c.families)
        << c.drawnFamily;
  }
}

}  // namespace
}  // namespace tervane::app
