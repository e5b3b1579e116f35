// An offscreen window over the app's scene or one of its pages, for the scene tests: it records
// every QML warning while it exists and writes renderings as screenshots into the build's
// artifacts folder.
#pragma once

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

#include "core/domain/enums.h"
#include "ui/upgrades/app_upgrades.h"

namespace tervane::app::testing {

// The languages and variants every scene is drawn in, with the page background of each.
struct Look {
  AppLanguage language;
  ThemeChoice theme;
  const char* name;
  QRgb background;
};
inline constexpr Look kLooks[] = {
    {AppLanguage::zh, ThemeChoice::light, "zh-light", 0xFFF5F7FC},
    {AppLanguage::en, ThemeChoice::dark, "en-dark", 0xFF101722},
    {AppLanguage::zh, ThemeChoice::dark, "zh-dark", 0xFF101722},
    {AppLanguage::en, ThemeChoice::light, "en-light", 0xFFF5F7FC},
};

// Update checks that offer build 200 ("2.0.0", from https://example.test/get) with `notes` to
// this build, 100.
std::unique_ptr<AppUpgrades> upgradesOffering(const char* notes);

class SceneWindow {
 public:
  // Screenshots are named "<prefix><name>.png".
  explicit SceneWindow(QString screenshotPrefix);
  ~SceneWindow();

  SceneWindow(const SceneWindow&) = delete;
  SceneWindow& operator=(const SceneWindow&) = delete;

  // Loads `url` into a new 430 × 890 window and shows it; false when the QML does not load.
  bool load(const QUrl& url);
  // Ends the window and its engine (before the objects the scene shows go).
  void close();

  QQuickView& view() { return *view_; }
  QQuickItem* root() const { return view_->rootObject(); }
  QQuickItem* find(const QString& objectName) const;
  // The first item made from the QML type `type` ("ErrorBanner"), for items without a name.
  QQuickItem* findOfType(const QString& type) const;
  // The texts of the window's text items that the toolkit may read as markup (any format but
  // plain), popups included; the toolkit's own placeholder texts of input fields are not counted.
  QStringList textsNotPlain() const;
  // A text item over the scene that draws `markup` as styled text, which fetches the images it
  // names: a probe for requests that the scene's own texts would have made before it.
  std::unique_ptr<QObject> showStyledText(const QString& markup);
  // Renders the window and writes it under `name`: once `drawn` holds for the rendering (a few
  // seconds at most, so that a check of the same image then fails), or else once two renderings
  // in a row are alike (a short while at most: a running animation never settles).
  QImage render(const QString& name, const std::function<bool(const QImage&)>& drawn = {});

  // Every warning, error or fatal message since the window was made.
  static const QStringList& warnings();
  static QString warningText() { return warnings().join(u'\n'); }
  // Lets the event loop run for `milliseconds`.
  static void wait(int milliseconds);

 private:
  QString prefix_;
  QtMessageHandler previousHandler_ = nullptr;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QQuickView> view_;
};

}  // namespace tervane::app::testing
