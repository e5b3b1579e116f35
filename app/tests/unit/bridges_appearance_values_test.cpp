/*
 * Checks how raw desktop settings become a yes, a no or an empty optional for dark colours and
 * reduced motion. The tables for portal settings go through checkTable(), which repeats each value
 * bare and inside one and two D-Bus variants and expects the same answer each time. The
 * AppsUseLightTheme values and the palettes are compared without wrapping.
 */
#include <gtest/gtest.h>

#include <QDBusVariant>
#include <QPalette>
#include <optional>

#include "bridges/system_appearance/appearance_values.h"

namespace tervane::app {
namespace {

// With 0 layers the value comes back as it is; with 2 it sits in a variant inside a variant.
QVariant wrapped(const QVariant& value, int layers) {
  QVariant result = value;
  for (int i = 0; i < layers; ++i) result = QVariant::fromValue(QDBusVariant(result));
  return result;
}

// `name` only labels a failure.
struct Case {
  const char* name;
  QVariant value;
  std::optional<bool> expected;
};

// Every value is also checked as ReadOne (one variant layer), Read (two) and bare.
void checkTable(std::optional<bool> (*map)(const QVariant&), const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    for (int layers = 0; layers <= 2; ++layers) {
      EXPECT_EQ(map(wrapped(c.value, layers)), c.expected) << c.name << ", layers " << layers;
    }
  }
}

TEST(AppearanceValues, ColorScheme) {
  // The type counts as well as the number: unsigned 1 means dark, but signed 1, true and "1" give
  // no answer.
  checkTable(darkFromColorScheme, {
                                      {"1 prefers dark", QVariant(1U), true},
                                      {"2 prefers light", QVariant(2U), false},
                                      {"0 no preference", QVariant(0U), std::nullopt},
                                      {"unknown number", QVariant(3U), std::nullopt},
                                      {"signed number", QVariant(1), std::nullopt},
                                      {"boolean", QVariant(true), std::nullopt},
                                      {"text", QVariant(QStringLiteral("1")), std::nullopt},
                                      {"nothing", QVariant(), std::nullopt},
                                  });
}

TEST(AppearanceValues, ReducedMotion) {
  // Here 0 is a real answer, false, whereas for the colour scheme 0 gives none.
  checkTable(reducedMotionFromReducedMotion, {
                                                 {"1 reduce", QVariant(1U), true},
                                                 {"0 no preference", QVariant(0U), false},
                                                 {"unknown number", QVariant(2U), std::nullopt},
                                                 {"boolean", QVariant(true), std::nullopt},
                                                 {"nothing", QVariant(), std::nullopt},
                                             });
}

TEST(AppearanceValues, EnableAnimations) {
  // The meaning is turned round: animations off is reduced motion on.
  checkTable(reducedMotionFromEnableAnimations, {
                                                    {"off", QVariant(false), true},
                                                    {"on", QVariant(true), false},
                                                    {"number", QVariant(0U), std::nullopt},
                                                    {"nothing", QVariant(), std::nullopt},
                                                });
}

TEST(AppearanceValues, AppsUseLightTheme) {
  // Integers of different widths are accepted, and 0 alone means dark. The value 1 << 32 has only
  // zeros in its low 32 bits, so cutting it down to 32 bits would wrongly read it as dark.
  const Case cases[] = {
      {"0 dark", QVariant(0), true},
      {"1 light", QVariant(1), false},
      {"other number light", QVariant(2), false},
      {"unsigned 0", QVariant(0U), true},
      {"64-bit 0", QVariant(qint64{0}), true},
      {"64-bit light", QVariant(qint64{1} << 32), false},
      {"missing", QVariant(), std::nullopt},
      {"text", QVariant(QStringLiteral("0")), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(darkFromAppsUseLightTheme(c.value), c.expected) << c.name;
}

TEST(AppearanceValues, UnwrapLeavesPlainValuesAlone) {
  // Three layers, one more than the tables use, show that unwrapping does not stop at two.
  EXPECT_EQ(unwrapPortalValue(wrapped(QVariant(7U), 3)), QVariant(7U));
  EXPECT_EQ(unwrapPortalValue(QVariant(QStringLiteral("x"))), QVariant(QStringLiteral("x")));
  EXPECT_FALSE(unwrapPortalValue(wrapped(QVariant(), 1)).isValid());
}

TEST(AppearanceValues, PaletteWithWindowDarkerThanTextIsDark) {
  struct PaletteCase {
    QColor window;
    QColor text;
    bool dark;
  };
  // The comparison is strict and has no threshold: 0x80 against 0x82 is already dark, equal
  // colours are not.
  const PaletteCase cases[] = {
      {QColor(0xEF, 0xEF, 0xEF), Qt::black, false},
      {QColor(0x2A, 0x2E, 0x32), QColor(0xFC, 0xFC, 0xFC), true},
      {Qt::white, Qt::white, false},  // equal: not darker
      {QColor(0x80, 0x80, 0x80), QColor(0x82, 0x82, 0x82), true},
      {QColor(0x00, 0x00, 0x80), QColor(0xFF, 0xFF, 0x00), true},  // hue does not matter
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paletteIsDark(c.window, c.text), c.dark) << c.window.name().toStdString();
    QPalette palette;
    // Without a group, setColor() sets the role for all colour groups, so the result does not hang
    // on which group is current.
    palette.setColor(QPalette::Window, c.window);
    palette.setColor(QPalette::WindowText, c.text);
    EXPECT_EQ(paletteIsDark(palette), c.dark) << c.window.name().toStdString();
  }
}

}  // namespace
}  // namespace tervane::app
