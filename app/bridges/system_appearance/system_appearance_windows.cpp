// Windows: the "apps use light theme" choice from the current user's registry and the client-area
// animation switch from the system parameters, read again whenever Qt reports a palette or theme
// change. Without the registry value (older Windows) the application palette decides.
#include <qt_windows.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QSettings>

#include "bridges/system_appearance/appearance_values.h"
#include "bridges/system_appearance/system_appearance.h"

namespace tervane::app {

namespace {

bool animationsOff() {
  BOOL enabled = TRUE;
  if (!SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &enabled, 0)) return false;
  return enabled == FALSE;
}

class RegistryAppearance final : public SystemAppearance {
 public:
  RegistryAppearance() {
    QCoreApplication::instance()->installEventFilter(this);
    refresh();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // A theme change is sent to each window, a palette change to the application.
    if (event->type() == QEvent::ThemeChange || event->type() == QEvent::ApplicationPaletteChange) {
      refresh();
    }
    return false;
  }

 private:
  void refresh() {
    const QSettings personalize(
        QStringLiteral(
            "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    const auto dark =
        darkFromAppsUseLightTheme(personalize.value(QStringLiteral("AppsUseLightTheme")));
    bool fallback = false;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
      fallback = paletteIsDark(QGuiApplication::palette());
    }
    setValues(dark.value_or(fallback), animationsOff());
  }
};

}  // namespace

std::unique_ptr<SystemAppearance> createSystemAppearance() {
  return std::make_unique<RegistryAppearance>();
}

}  // namespace tervane::app
