// The values of the app's one theme, in its light and dark variant. Sizes are in logical units;
// weights on the 100…900 scale of font weights.
#pragma once

#include <QColor>
#include <QMarginsF>
#include <QSizeF>

#include "core/domain/enums.h"
#include "ui/theme/palette.h"

namespace tervane::app {

namespace fontWeight {
inline constexpr int semiBold = 600;
inline constexpr int bold = 700;
inline constexpr int extraBold = 800;
}  // namespace fontWeight

struct TextStyle {
  double size = 14;
  int weight = 400;
  QColor color;
  double letterSpacing = 0;
};

struct GlacierTheme {
  Brightness brightness = Brightness::light;

  // Colour scheme; the roles not named here come from the toolkit's scheme for `seed`.
  QColor seed;
  QColor primary;
  QColor onPrimary;
  QColor surface;
  QColor onSurface;
  QColor outlineVariant;
  QColor text;  // body and display text

  QColor pageBackground;
  QColor divider;

  struct AppBar {
    QColor background;
    QColor foreground;
    double elevation = 0;  // also while content scrolls beneath it
    bool centerTitle = true;
    TextStyle title;
  } appBar;

  struct TextField {
    QColor fill;
    double padding = 18;  // every side
    double radius = 18;
    QColor border;
    double borderWidth = 1;
    QColor focusedBorder;
    double focusedBorderWidth = 1.5;
    double defaultRadius = 14;
    QColor defaultBorder;
  } textField;

  struct FilledButton {
    QColor text;
    QSizeF minimumSize{48, 54};
    TextStyle label;
    double radius = 18;
  } filledButton;

  struct Segments {
    TextStyle label;  // without colour: it depends on the selection
    QColor selectedBackground;
    QColor selectedText;
    QColor background;
    QColor textColor;
    QColor side;
    double paddingHorizontal = 8;
    double paddingVertical = 14;
  } segments;

  struct NavigationBar {
    double height = 50;
    QColor background;
    double elevation = 0;
    bool selectionIndicator = false;
  } navigationBar;
};

GlacierTheme glacierTheme(Brightness brightness = Brightness::light);

// Secondary text: 12 units in the muted colour.
TextStyle mutedStyle(Brightness brightness);

// The variant shown for the user's theme choice; `system` follows the operating system.
Brightness brightnessFor(ThemeChoice choice, Brightness systemBrightness);

// A change of variant is animated over this long.
inline constexpr int themeChangeMilliseconds = 200;

}  // namespace tervane::app
