// The theme as the QML singleton `Theme`: the variant the user's choice and the system's
// preference select, its colours (already adapted), the shared page elements' measures and the
// icon font. Views animate their colours over `changeMilliseconds` when the variant changes.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include "ui/theme/glacier_theme.h"
#include "ui/theme/page_elements.h"

class QQmlEngine;
class QJSEngine;

namespace tervane::app {

class AcceleratorController;

class ThemeObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Theme)
  QML_SINGLETON
  Q_PROPERTY(bool dark READ dark NOTIFY changed)
  Q_PROPERTY(bool reducedMotion READ reducedMotion NOTIFY changed)
  Q_PROPERTY(QColor primary READ primary NOTIFY changed)
  Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY changed)
  Q_PROPERTY(QColor pageBackground READ pageBackground NOTIFY changed)
  Q_PROPERTY(QColor surface READ surface NOTIFY changed)
  Q_PROPERTY(QColor text READ text NOTIFY changed)
  Q_PROPERTY(QColor muted READ muted NOTIFY changed)
  Q_PROPERTY(QColor outline READ outline NOTIFY changed)
  Q_PROPERTY(QColor badgeFill READ badgeFill NOTIFY changed)
  Q_PROPERTY(QColor navigationBackground READ navigationBackground NOTIFY changed)
  Q_PROPERTY(QColor panelShadow READ panelShadow CONSTANT)
  Q_PROPERTY(int changeMilliseconds READ changeMilliseconds CONSTANT)
  Q_PROPERTY(double navigationHeight READ navigationHeight CONSTANT)
  Q_PROPERTY(double contentMaxWidth READ contentMaxWidth CONSTANT)
  Q_PROPERTY(double mutedSize READ mutedSize CONSTANT)
  Q_PROPERTY(QString iconFont READ iconFont CONSTANT)

 public:
  // The frame's content is at most this wide, centred.
  static constexpr double kContentMaxWidth = 520;

  explicit ThemeObject(AcceleratorController& controller, QObject* parent = nullptr);
  static ThemeObject* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

  // The operating system's preference, followed by the `system` choice.
  void setSystemDark(bool dark);
  bool systemDark() const { return systemDark_; }
  // The desktop asks for less motion: pages keep their drawings still.
  void setReducedMotion(bool reduced);
  bool reducedMotion() const { return reducedMotion_; }

  bool dark() const { return theme_.brightness == Brightness::dark; }
  const GlacierTheme& theme() const { return theme_; }
  QColor primary() const { return theme_.primary; }
  QColor onPrimary() const { return theme_.onPrimary; }
  QColor pageBackground() const { return theme_.pageBackground; }
  QColor surface() const { return theme_.surface; }
  QColor text() const { return theme_.text; }
  QColor muted() const { return mutedStyle(theme_.brightness).color; }
  QColor outline() const { return theme_.divider; }
  QColor badgeFill() const { return adapt(QColor::fromRgba(palette::badgeFill), dark()); }
  QColor navigationBackground() const { return theme_.navigationBar.background; }
  QColor panelShadow() const { return QColor::fromRgba(PanelStyle::shadowColor); }
  int changeMilliseconds() const { return themeChangeMilliseconds; }
  double navigationHeight() const { return theme_.navigationBar.height; }
  double contentMaxWidth() const { return kContentMaxWidth; }
  double mutedSize() const { return mutedStyle(theme_.brightness).size; }
  QString iconFont() const { return iconFont_; }

  // `colour` in the dark or the light variant. Views pass `dark` so that their bindings follow
  // a change of variant.
  Q_INVOKABLE QColor adapt(const QColor& colour, bool dark) const;
  Q_INVOKABLE QString icon(const QString& name) const;

 signals:
  void changed();

 private:
  void follow();

  QPointer<AcceleratorController> controller_;
  bool systemDark_ = false;
  bool reducedMotion_ = false;
  GlacierTheme theme_;
  QString iconFont_;
};

}  // namespace tervane::app
