/*
 * Holds the theme shown to QML and rebuilds it when the variant changes. Two sources lead to that
 * variant: the controller's theme mode and the system's dark preference, which create() feeds in
 * from the system appearance. Both end in follow(), which replaces the whole theme before it
 * signals, so a binding that rereads a colour gets the new variant. Reduced motion shares the same
 * signal but leaves the theme untouched.
 */
#include "ui/theme/theme_object.h"

#include <QFontDatabase>
#include <QStringList>

#include "bridges/system_appearance/system_appearance.h"
#include "controller/accelerator_controller.h"
#include "ui/qml_types/ui_context.h"
#include "ui/theme/interface_fonts.h"
#include "ui/theme/material_icons.h"

namespace tervane::app {
namespace {

QString loadIconFont() {
  // The static makes the font load once per process; later calls return the same family, or an
  // empty string if loading gave none.
  static const QString family = [] {
    const int id = addResourceFont(QString::fromLatin1(kIconFontResource));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QString() : families.first();
  }();
  return family;
}

}  // namespace

ThemeObject::ThemeObject(AcceleratorController& controller, QObject* parent)
    : QObject(parent), controller_(&controller), iconFont_(loadIconFont()) {
  theme_ = glacierTheme(brightnessFor(controller.themeMode(), Brightness::light));
  QObject::connect(&controller, &AcceleratorController::changed, this, &ThemeObject::follow);
}

ThemeObject* ThemeObject::create(QQmlEngine*, QJSEngine*) {
  auto* theme = new ThemeObject(contextController());
  if (SystemAppearance* appearance = uiContext().appearance) {
    const auto follow = [theme, appearance] {
      theme->setSystemDark(appearance->prefersDark());
      theme->setReducedMotion(appearance->reducedMotion());
    };
    // Run once by hand, since the signal reports only later changes.
    follow();
    QObject::connect(appearance, &SystemAppearance::changed, theme, follow);
  }
  return theme;
}

void ThemeObject::setSystemDark(bool dark) {
  if (dark == systemDark_) return;
  systemDark_ = dark;
  follow();
}

void ThemeObject::setReducedMotion(bool reduced) {
  if (reduced == reducedMotion_) return;
  reducedMotion_ = reduced;
  emit changed();
}

QColor ThemeObject::adapt(const QColor& colour, bool dark) const {
  return adaptiveColor(colour, dark ? Brightness::dark : Brightness::light);
}

QString ThemeObject::icon(const QString& name) const {
  return materialIcon(name);
}

void ThemeObject::follow() {
  if (!controller_) return;
  const Brightness system = systemDark_ ? Brightness::dark : Brightness::light;
  const Brightness shown = brightnessFor(controller_->themeMode(), system);
  // A controller change that leaves the brightness as it was ends here, without a signal.
  if (shown == theme_.brightness) return;
  theme_ = glacierTheme(shown);
  emit changed();
}

}  // namespace tervane::app
