// The desktop's appearance preferences over a real session bus (the private one that
// with_session_bus.sh starts). A stand-in desktop portal lives on a second bus connection of this
// program: it answers ReadOne (or, playing an older portal, only Read) from its table and emits
// SettingChanged, so every answer makes a round trip through the bus daemon.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMap>
#include <QPalette>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <utility>

#include "bridges/system_appearance/system_appearance.h"

namespace tervane::app {
namespace {

using namespace std::chrono_literals;

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kSync = QStringLiteral("net.zandrivo.tervane.test.Sync");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kGnome = QStringLiteral("org.gnome.desktop.interface");

using SettingKey = std::pair<QString, QString>;
const SettingKey kColorScheme{kAppearance, QStringLiteral("color-scheme")};
const SettingKey kReducedMotion{kAppearance, QStringLiteral("reduced-motion")};
const SettingKey kEnableAnimations{kGnome, QStringLiteral("enable-animations")};

// Runs the event loop until `done` holds; false when it still does not after ten seconds.
bool waitUntil(const std::function<bool()>& done) {
  const QDeadlineTimer deadline(10s);
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done() || deadline.hasExpired()) loop.quit();
  });
  poll.start(5ms);
  if (!done()) loop.exec();
  return done();
}

// One call from the app's own bus connection, waited for. Replies come back in the order the
// calls were sent, and their handlers run in that order too, so once this call's handler has run,
// so have those of every call the app sent before it.
void callAndWait(const QDBusMessage& message) {
  QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(message));
  bool finished = false;
  QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&] { finished = true; });
  ASSERT_TRUE(waitUntil([&] { return finished; }));
}

class FakePortal : public QDBusVirtualObject {
 public:
  FakePortal(std::map<SettingKey, QVariant> values, bool knowsReadOne)
      : name_(QStringLiteral("fake-portal-%1").arg(++instances_)),
        bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name_)),
        values_(std::move(values)),
        knowsReadOne_(knowsReadOne) {
    EXPECT_TRUE(bus_.registerVirtualObject(kPath, this));
    EXPECT_TRUE(bus_.registerService(kService));
  }

  ~FakePortal() override {
    bus_.unregisterService(kService);
    bus_.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(name_);
  }

  void set(const SettingKey& key, const QVariant& value) {
    values_[key] = value;
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, kSettings, QStringLiteral("SettingChanged"));
    signal << key.first << key.second << QVariant::fromValue(QDBusVariant(value));
    bus_.send(signal);
  }

  // Waits until the app has handled the answers to everything it asked so far, including the
  // Read it sends after ReadOne turns out to be unknown.
  void settle() {
    for (int round = 0; round < 2; ++round) {
      callAndWait(QDBusMessage::createMethodCall(kService, kPath, kSync, QStringLiteral("Sync")));
    }
  }

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString method = message.member();
    if (message.interface() == kSync) {
      connection.send(message.createReply());
      return true;
    }
    if (message.interface() != kSettings || (method != "ReadOne" && method != "Read")) {
      return false;
    }
    if (method == "ReadOne" && !knowsReadOne_) {
      connection.send(message.createErrorReply(QDBusError::UnknownMethod, "No such method"));
      return true;
    }
    const auto args = message.arguments();
    const auto found = values_.find({args.value(0).toString(), args.value(1).toString()});
    if (found == values_.end()) {
      connection.send(
          message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                   QStringLiteral("Requested setting not found")));
      return true;
    }
    QVariant value = QVariant::fromValue(QDBusVariant(found->second));
    if (method == "Read") value = QVariant::fromValue(QDBusVariant(value));
    connection.send(message.createReply(value));
    return true;
  }

 private:
  static inline int instances_ = 0;
  QString name_;
  QDBusConnection bus_;
  std::map<SettingKey, QVariant> values_;
  bool knowsReadOne_;
};

void setPaletteDark(bool dark) {
  QPalette palette;
  palette.setColor(QPalette::Window, dark ? QColor(0x20, 0x22, 0x26) : QColor(0xEF, 0xEF, 0xEF));
  palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
  QGuiApplication::setPalette(palette);
}

struct Observed {
  explicit Observed(std::unique_ptr<SystemAppearance> appearance) : object(std::move(appearance)) {
    QObject::connect(object.get(), &SystemAppearance::changed, [this] { ++changes; });
  }
  std::unique_ptr<SystemAppearance> object;
  int changes = 0;
};

TEST(PortalAppearance, StartsFromWhatThePortalSays) {
  struct Case {
    const char* name;
    std::map<SettingKey, QVariant> values;
    bool paletteDark;
    bool dark;
    bool reduced;
  };
  const Case cases[] = {
      {"prefers dark", {{kColorScheme, 1U}}, false, true, false},
      {"prefers light over a dark palette", {{kColorScheme, 2U}}, true, false, false},
      {"no preference: dark palette", {{kColorScheme, 0U}}, true, true, false},
      {"no preference: light palette", {{kColorScheme, 0U}}, false, false, false},
      {"a value of the wrong type", {{kColorScheme, QStringLiteral("1")}}, true, true, false},
      {"reduced motion", {{kReducedMotion, 1U}}, false, false, true},
      {"animations off", {{kEnableAnimations, false}}, false, false, true},
      {"animations on", {{kEnableAnimations, true}}, false, false, false},
      {"reduced motion says no over animations off",
       {{kReducedMotion, 0U}, {kEnableAnimations, false}},
       false,
       false,
       false},
      {"nothing set", {}, true, true, false},
  };
  for (const bool knowsReadOne : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (knowsReadOne ? ", ReadOne" : ", Read only"));
      setPaletteDark(c.paletteDark);
      FakePortal portal(c.values, knowsReadOne);
      const auto appearance = createSystemAppearance();
      portal.settle();
      EXPECT_EQ(appearance->prefersDark(), c.dark);
      EXPECT_EQ(appearance->reducedMotion(), c.reduced);
    }
  }
}

TEST(PortalAppearance, FollowsColorSchemeChanges) {
  setPaletteDark(false);
  FakePortal portal({{kColorScheme, 1U}}, true);
  Observed appearance(createSystemAppearance());
  ASSERT_TRUE(waitUntil([&] { return appearance.object->prefersDark(); }));

  const int before = appearance.changes;
  portal.set(kColorScheme, 2U);
  ASSERT_TRUE(waitUntil([&] { return !appearance.object->prefersDark(); }));
  EXPECT_GT(appearance.changes, before);

  // "No preference" hands the decision back to the palette, which is then followed.
  setPaletteDark(true);
  EXPECT_FALSE(appearance.object->prefersDark());
  portal.set(kColorScheme, 0U);
  ASSERT_TRUE(waitUntil([&] { return appearance.object->prefersDark(); }));
  setPaletteDark(false);
  EXPECT_FALSE(appearance.object->prefersDark());

  // Settings of other keys change nothing.
  const int quiet = appearance.changes;
  portal.set({kAppearance, QStringLiteral("accent-color")}, 1U);
  portal.settle();
  EXPECT_EQ(appearance.changes, quiet);
}

TEST(PortalAppearance, FollowsReducedMotionAndAnimationChanges) {
  setPaletteDark(false);
  FakePortal portal({{kEnableAnimations, false}}, true);
  Observed appearance(createSystemAppearance());
  ASSERT_TRUE(waitUntil([&] { return appearance.object->reducedMotion(); }));

  portal.set(kEnableAnimations, true);
  ASSERT_TRUE(waitUntil([&] { return !appearance.object->reducedMotion(); }));

  // Once the portal's own reduced-motion setting exists it decides.
  portal.set(kReducedMotion, 1U);
  ASSERT_TRUE(waitUntil([&] { return appearance.object->reducedMotion(); }));
  portal.set(kEnableAnimations, false);
  portal.set(kReducedMotion, 0U);
  ASSERT_TRUE(waitUntil([&] { return !appearance.object->reducedMotion(); }));
  EXPECT_FALSE(appearance.object->prefersDark());
}

// Also run without any session bus at all.
TEST(AppearanceWithoutPortal, FollowsThePalette) {
  setPaletteDark(true);
  Observed appearance(createSystemAppearance());
  EXPECT_TRUE(appearance.object->prefersDark());
  EXPECT_FALSE(appearance.object->reducedMotion());
  if (QDBusConnection::sessionBus().isConnected()) {
    // The bus daemon answers the app's questions to the missing portal before this one.
    callAndWait(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
  }
  EXPECT_TRUE(appearance.object->prefersDark());
  EXPECT_FALSE(appearance.object->reducedMotion());

  const int before = appearance.changes;
  setPaletteDark(false);
  EXPECT_FALSE(appearance.object->prefersDark());
  EXPECT_EQ(appearance.changes, before + 1);
}

}  // namespace
}  // namespace tervane::app

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
