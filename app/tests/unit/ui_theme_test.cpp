/*
 * Checks how light colours turn into their dark counterparts and how a stored theme choice ends in
 * one of two brightnesses. adaptiveColor swaps single colour values, and the panel and theme tests
 * expect the same pairs to come out of the finished styles. brightnessFor picks the variant from
 * the choice and the system's brightness. The expected values are mostly literals, so a changed
 * dark colour has to be entered here too, often in several tables.
 */
#include <gtest/gtest.h>

#include "core/domain/enums.h"
#include "ui/theme/glacier_theme.h"
#include "ui/theme/page_elements.h"
#include "ui/theme/palette.h"

namespace tervane::app {
namespace {

TEST(Palette, DarkVariantMapsExactValuesOnly) {
  struct Case {
    QRgb light;
    QRgb dark;
  };
  // The mapping cannot be inverted: 0xFFD8E3FF and 0xFFDCE6F0 both become 0xFF314056.
  const Case cases[] = {
      {palette::ink, 0xFFE6EDF8},
      {palette::muted, 0xFFA4B2C7},
      {palette::outline, 0xFF314056},
      {palette::pageBackground, 0xFF101722},
      {palette::surface, 0xFF1A2433},
      {palette::badgeFill, 0xFF243552},
      {0xFFD2DDFA, 0xFF243552},
      {0xFFD8E3FF, 0xFF314056},
      {0xFFDCE6F0, 0xFF314056},
      {0xFF244DA8, 0xFFA4BEFF},
      {0xFF633806, 0xFFFFD698},
      {0xFFDCE6FC, 0xFF354B6D},
      {0xFFE9F0FF, 0xFF142239},
      {0xFFF0F5FF, 0xFF1B2A43},
      {0xFFF5F8FF, 0xFF1C2C45},
      {0xFFFAEEDA, 0xFF3A2C19},
      // Accents, other colours and mapped colours at another alpha keep their value.
      {palette::primaryBlue, palette::primaryBlue},
      {palette::teal, palette::teal},
      {0xFF000000, 0xFF000000},
      {0x00000000, 0x00000000},
      {0x80172744, 0x80172744},
      {0x00FFFFFF, 0x00FFFFFF},
      {0xFFE6EDF8, 0xFFE6EDF8},  // a dark value is not mapped back
  };
  for (const auto& c : cases) {
    EXPECT_EQ(adaptiveColor(c.light, Brightness::light), c.light) << std::hex << c.light;
    EXPECT_EQ(adaptiveColor(c.light, Brightness::dark), c.dark) << std::hex << c.light;
  }
}

// Ink at half alpha has to come back as the same colour. It is compared as a whole QColor, which
// holds alpha more finely than the 8 bits of a QRgb. An invalid colour has to stay invalid; its
// rgba() reads as opaque black, so a plain conversion there and back would make it valid.
TEST(Palette, ColourObjectsMatchOnTheirRoundedValue) {
  EXPECT_EQ(adaptiveColor(QColor::fromRgba(palette::ink), Brightness::dark).rgba(), 0xFFE6EDF8);
  QColor halfInk = QColor::fromRgba(palette::ink);
  halfInk.setAlphaF(0.5F);
  for (const auto brightness : {Brightness::light, Brightness::dark}) {
    EXPECT_EQ(adaptiveColor(halfInk, brightness), halfInk);
    EXPECT_FALSE(adaptiveColor(QColor(), brightness).isValid());
  }
}

TEST(Theme, PanelOfSurfaceAndOutline) {
  const auto light = panelColors(Brightness::light);
  const auto dark = panelColors(Brightness::dark);
  EXPECT_EQ(light.background.rgba(), 0xFFFFFFFF);
  EXPECT_EQ(light.border.rgba(), 0xFFE6EBF4);
  EXPECT_EQ(dark.background.rgba(), 0xFF1A2433);
  EXPECT_EQ(dark.border.rgba(), 0xFF314056);
  // Fill and border are given as light values even for the dark panel and are mapped on the way:
  // 0xFFF0F5FF becomes 0xFF1B2A43.
  const auto selected = panelColors(Brightness::dark, 0xFFF0F5FF, 0xFFD8E3FF);
  EXPECT_EQ(selected.background.rgba(), 0xFF1B2A43);
  EXPECT_EQ(selected.border.rgba(), 0xFF314056);
}

TEST(Theme, VariantsAdaptTheirColours) {
  struct Case {
    const char* what;
    QColor (*pick)(const GlacierTheme&);
    QRgb light;
    QRgb dark;
  };
  // The selected segment keeps 0xFF3869ED in both variants, although primary starts from the same
  // light value and turns into 0xFF89ADFF in the dark one.
  const Case cases[] = {
      {"primary", [](const GlacierTheme& t) { return t.primary; }, 0xFF3869ED, 0xFF89ADFF},
      {"onPrimary", [](const GlacierTheme& t) { return t.onPrimary; }, 0xFFFFFFFF, 0xFF132746},
      {"surface", [](const GlacierTheme& t) { return t.surface; }, 0xFFFFFFFF, 0xFF1A2433},
      {"onSurface", [](const GlacierTheme& t) { return t.onSurface; }, 0xFF172744, 0xFFE6EDF8},
      {"pageBackground", [](const GlacierTheme& t) { return t.pageBackground; }, 0xFFF5F7FC,
       0xFF101722},
      {"appBar", [](const GlacierTheme& t) { return t.appBar.background; }, 0xFFF5F7FC, 0xFF101722},
      {"focusedBorder", [](const GlacierTheme& t) { return t.textField.focusedBorder; }, 0xFF3869ED,
       0xFF89ADFF},
      {"selectedSegment", [](const GlacierTheme& t) { return t.segments.selectedBackground; },
       0xFF3869ED, 0xFF3869ED},
      {"segmentText", [](const GlacierTheme& t) { return t.segments.textColor; }, 0xFF75839B,
       0xFFA4B2C7},
      {"navigationBar", [](const GlacierTheme& t) { return t.navigationBar.background; },
       0xFFFFFFFF, 0xFF1A2433},
  };
  const GlacierTheme light = glacierTheme();
  const GlacierTheme dark = glacierTheme(Brightness::dark);
  for (const auto& c : cases) {
    EXPECT_EQ(c.pick(light).rgba(), c.light) << c.what;
    EXPECT_EQ(c.pick(dark).rgba(), c.dark) << c.what;
  }
  EXPECT_EQ(mutedStyle(Brightness::dark).color.rgba(), 0xFFA4B2C7);
}

TEST(Theme, ModeChoosesTheVariant) {
  struct Case {
    const char16_t* stored;
    Brightness system;
    Brightness shown;
  };
  // In the rows with a fixed choice the system has the opposite brightness, so the result cannot
  // come from it. An unknown name such as "sepia" gives light even on a dark system; it does not
  // follow the system.
  const Case cases[] = {
      {u"light", Brightness::dark, Brightness::light},
      {u"dark", Brightness::light, Brightness::dark},
      {u"system", Brightness::dark, Brightness::dark},
      {u"system", Brightness::light, Brightness::light},
      {u"sepia", Brightness::dark, Brightness::light},
      {u"", Brightness::dark, Brightness::light},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(brightnessFor(enumFromName<ThemeChoice>(c.stored), c.system), c.shown)
        << QString::fromUtf16(c.stored).toStdString();
  }
}

}  // namespace
}  // namespace tervane::app
