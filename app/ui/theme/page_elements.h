// Geometry and colours of the building blocks shared by pages: the panel card, the page heading,
// the icon badge and the page whose header stays while its list scrolls.
#pragma once

#include <QColor>
#include <QMarginsF>
#include <QPointF>

#include "ui/theme/glacier_theme.h"
#include "ui/theme/palette.h"

namespace tervane::app {

// A full-width card. Callers usually pass the surface and outline colours; a selected item passes
// its own pair.
struct PanelStyle {
  static constexpr double borderWidth = 1;
  static constexpr double radius = 24;
  static constexpr QRgb shadowColor = 0x051C3766;
  static constexpr QPointF shadowOffset{0, 6};
  static constexpr double shadowBlur = 20;
  static constexpr double bottomMargin = 12;
};

struct PanelColors {
  QColor background;
  QColor border;
};

PanelColors panelColors(Brightness brightness, QRgb background = palette::surface,
                        QRgb border = palette::outline);

// Title, subtitle in the muted style, and the devices badge at the right.
struct PageHeadingStyle {
  static constexpr double titleSize = 26;
  static constexpr int titleWeight = fontWeight::extraBold;
  static constexpr double titleLetterSpacing = -0.8;
  static constexpr double subtitleGap = 5;
  static constexpr double spaceAbove = 12;
  static constexpr double spaceBelow = 24;
};

// An icon in primary blue on a rounded square of the badge fill colour (adapted).
struct IconBadgeStyle {
  static constexpr double iconSize = 22;
  static constexpr double radius = 16;
  static constexpr double padding = 11;
  static constexpr QRgb iconColor = palette::primaryBlue;
  static constexpr QRgb fill = palette::badgeFill;
};

// Margins are (left, top, right, bottom).
struct FixedHeaderPageStyle {
  static constexpr QMarginsF headerPadding{20, 8, 20, 12};
  static constexpr QMarginsF listPadding{20, 0, 20, 20};
};

}  // namespace tervane::app
