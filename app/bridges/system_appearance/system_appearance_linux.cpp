// Linux: the XDG desktop portal's Settings interface on the session bus, read and then followed
// through its SettingChanged signal. Every call is asynchronous; until an answer arrives, and when
// there is no bus, no portal or no preference, the application palette decides.
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <functional>
#include <optional>

#include "bridges/system_appearance/appearance_values.h"
#include "bridges/system_appearance/system_appearance.h"

namespace tervane::app {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
const QString kReducedMotion = QStringLiteral("reduced-motion");
const QString kGnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kEnableAnimations = QStringLiteral("enable-animations");

bool applicationPaletteIsDark() {
  // Without a GUI application there is no palette to go by.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return false;
  return paletteIsDark(QGuiApplication::palette());
}

// Holds four inputs, the palette's darkness and three optional portal answers, and merges them in
// update() whenever one of them is refreshed. Signals and call answers feed the same optionals, so
// whichever arrives last counts.
class PortalAppearance final : public SystemAppearance {
  Q_OBJECT

 public:
  PortalAppearance() : bus_(QDBusConnection::sessionBus()) {
    // Palette changes are delivered as events to the application object, so the filter sits there;
    // Qt drops it when this object is destroyed.
    QCoreApplication::instance()->installEventFilter(this);
    paletteDark_ = applicationPaletteIsDark();
    // Publishes the palette's verdict before any D-Bus traffic; these values stay if there is no
    // bus and the constructor returns early.
    update();
    if (!bus_.isConnected()) return;
    // Subscribing comes before the reads, so a change made while the questions are under way is
    // still heard.
    bus_.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"),
                 this, SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(kAppearance, kColorScheme,
         [this](const QVariant& value) { colorScheme_ = darkFromColorScheme(value); });
    read(kAppearance, kReducedMotion,
         [this](const QVariant& value) { reducedMotion_ = reducedMotionFromReducedMotion(value); });
    // Asked in addition to the portal's own reduced-motion key; update() uses this answer only
    // while reducedMotion_ is empty.
    read(kGnomeInterface, kEnableAnimations, [this](const QVariant& value) {
      animationsOff_ = reducedMotionFromEnableAnimations(value);
    });
  }

  ~PortalAppearance() override {
    // bus_ is only a handle on the shared session connection, which stays open after this object,
    // so the subscription is taken back explicitly.
    if (bus_.isConnected()) {
      bus_.disconnect(kPortalService, kPortalPath, kSettingsInterface,
                      QStringLiteral("SettingChanged"), this,
                      SLOT(settingChanged(QString, QString, QDBusVariant)));
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A filter on the application object sees events for other objects too, hence the comparison
    // of watched.
    if (event->type() == QEvent::ApplicationPaletteChange &&
        watched == QCoreApplication::instance()) {
      paletteDark_ = applicationPaletteIsDark();
      update();
    }
    // Returning false lets the event travel on to its receiver.
    return false;
  }

 private slots:
  void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value) {
    // Puts the value into the same form answer() passes on, a QVariant holding a QDBusVariant, so
    // both paths share the reading functions.
    const QVariant wrapped = QVariant::fromValue(value);
    if (nameSpace == kAppearance && key == kColorScheme) {
      // An unusable value clears the earlier answer: when color-scheme goes from 1 to 0,
      // colorScheme_ becomes empty and the palette decides again.
      colorScheme_ = darkFromColorScheme(wrapped);
    } else if (nameSpace == kAppearance && key == kReducedMotion) {
      reducedMotion_ = reducedMotionFromReducedMotion(wrapped);
    } else if (nameSpace == kGnomeInterface && key == kEnableAnimations) {
      animationsOff_ = reducedMotionFromEnableAnimations(wrapped);
    } else {
      // The signal also reports settings that are not followed here; they change no input, so
      // there is nothing to merge.
      return;
    }
    update();
  }

 private:
  using Apply = std::function<void(const QVariant&)>;

  // ReadOne first; a portal older than ReadOne answers "unknown method", and then Read is asked.
  // A setting the portal does not have, or any other failure, leaves the fallback in place.
  void read(const QString& nameSpace, const QString& key, Apply apply) {
    // The texts and apply are copied into the callback, because read() has returned and its
    // reference parameters may be gone when the reply comes.
    call(QStringLiteral("ReadOne"), nameSpace, key,
         [this, nameSpace, key, apply](const QDBusPendingCall& reply) {
           if (reply.isError() && reply.error().type() == QDBusError::UnknownMethod) {
             call(QStringLiteral("Read"), nameSpace, key,
                  [this, apply](const QDBusPendingCall& old) { answer(old, apply); });
             return;
           }
           answer(reply, apply);
         });
  }

  void call(const QString& method, const QString& nameSpace, const QString& key,
            std::function<void(const QDBusPendingCall&)> done) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, method);
    message << nameSpace << key;
    // As a child of this object the watcher dies with it, so a late reply cannot run a callback on
    // a destroyed object.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, done = std::move(done)] {
      // Deletion is only scheduled for the event loop, so done can still read the reply from the
      // watcher, which is not destroyed inside its own signal.
      watcher->deleteLater();
      done(*watcher);
    });
  }

  void answer(const QDBusPendingCall& call, const Apply& apply) {
    if (call.isError()) return;
    const QDBusPendingReply<QDBusVariant> reply(call);
    // A successful reply whose content is not a single variant counts as no answer as well.
    if (!reply.isValid()) return;
    // A further variant layer inside the reply, as Read gives, is left for the reading functions
    // to strip.
    apply(QVariant::fromValue(reply.value()));
    update();
  }

  void update() {
    // A source is consulted only while the one before it is empty. With colorScheme_ false and
    // paletteDark_ true the result is light; with reducedMotion_ empty and animationsOff_ true,
    // motion is reduced.
    const bool dark = colorScheme_.value_or(paletteDark_);
    const bool reduce = reducedMotion_ ? *reducedMotion_ : animationsOff_.value_or(false);
    setValues(dark, reduce);
  }

  QDBusConnection bus_;
  bool paletteDark_ = false;
  std::optional<bool> colorScheme_;
  std::optional<bool> reducedMotion_;
  // True means animations are off, the reverse of the setting it is read from.
  std::optional<bool> animationsOff_;
};

}  // namespace

std::unique_ptr<SystemAppearance> createSystemAppearance() {
  return std::make_unique<PortalAppearance>();
}

}  // namespace tervane::app

#include "system_appearance_linux.moc"
