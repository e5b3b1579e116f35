/*
 * Builds the full set of theme values for one variant. Most colours start as light palette values
 * and pass through adaptiveColor, which swaps in the dark counterpart; the primary pair is picked
 * here by hand, and a few values are the same in both variants. The result is a plain value with
 * no tie to its input, so showing another variant means building it again.
 */
#include "ui/theme/glacier_theme.h"

namespace tervane::app {

GlacierTheme glacierTheme(Brightness brightness) {
  const bool dark = brightness == Brightness::dark;
  // Takes the light value: ink 0xFF172744 comes out as 0xFFE6EDF8 in the dark variant and
  // unchanged in the light one.
  const auto adapted = [brightness](QRgb light) {
    return QColor::fromRgba(adaptiveColor(light, brightness));
  };
  const QColor white = QColor::fromRgba(0xFFFFFFFF);

  GlacierTheme t;
  t.brightness = brightness;
  t.seed = QColor::fromRgba(palette::primaryBlue);
  // The primary pair has its own dark values: the accent is lightened for dark surfaces.
  t.primary = QColor::fromRgba(dark ? 0xFF89ADFF : palette::primaryBlue);
  t.onPrimary = dark ? QColor::fromRgba(0xFF132746) : white;
  t.surface = adapted(palette::surface);
  t.onSurface = adapted(palette::ink);
  t.outlineVariant = adapted(palette::outline);
  t.text = adapted(palette::ink);

  t.pageBackground = adapted(palette::pageBackground);
  t.divider = adapted(palette::outline);

  t.appBar.background = adapted(palette::pageBackground);
  t.appBar.foreground = adapted(palette::ink);
  t.appBar.title = {18, fontWeight::bold, adapted(palette::ink)};

  t.textField.fill = adapted(palette::surface);
  t.textField.border = adapted(palette::outline);
  // Reads t.primary, so it has to stay below that assignment; an earlier read would give an
  // invalid colour.
  t.textField.focusedBorder = t.primary;
  t.textField.defaultBorder = adapted(palette::outline);

  t.filledButton.text = white;
  t.filledButton.label = {15, fontWeight::bold, white};

  t.segments.label = {13, fontWeight::semiBold, QColor()};
  t.segments.selectedBackground = QColor::fromRgba(palette::primaryBlue);
  t.segments.selectedText = white;
  t.segments.background = adapted(palette::surface);
  t.segments.textColor = adapted(palette::muted);
  t.segments.side = adapted(palette::outline);

  t.navigationBar.background = adapted(palette::surface);
  return t;
}

TextStyle mutedStyle(Brightness brightness) {
  return {12, 400, QColor::fromRgba(adaptiveColor(palette::muted, brightness))};
}

Brightness brightnessFor(ThemeChoice choice, Brightness systemBrightness) {
  switch (choice) {
    case ThemeChoice::light:
      return Brightness::light;
    case ThemeChoice::dark:
      return Brightness::dark;
    case ThemeChoice::system:
      // Leaves the switch for the return below it.
      break;
  }
  return systemBrightness;
}

}  // namespace tervane::app
