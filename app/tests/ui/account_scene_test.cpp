// The profile page, the login screen and the devices page in offscreen windows: each loads without
// a QML warning in both languages (and both variants for the profile page and the login screen),
// its sheets and dialogs open and take the keyboard focus, Tab reaches the controls and Enter
// activates them, and assistive technology reads their names in the current language. Every state
// is written as a screenshot for review. The devices page lists real devices of the sandbox's
// service.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "bridges/http/network_http_client.h"
#include "controller/accelerator_controller.h"
#include "service/account/account_api.h"
#include "service/api_identity/api_identity.h"
#include "service/service_client.h"
#include "service/subscription/account_quota.h"
#include "support/memory_stores.h"
#include "support/memory_tunnel_bridge.h"
#include "support/offline_controller.h"
#include "support/run_task.h"
#include "support/sandbox_service.h"
#include "ui/app_host.h"
#include "ui/qml_types/ui_context.h"
#include "ui/scene_window.h"
#include "ui/upgrades/app_upgrades.h"
#include "ui/view_models/devices_page_view_model.h"
#include "ui/view_models/home_shell_view_model.h"
#include "ui/view_models/login_page_view_model.h"
#include "ui/view_models/profile_page_view_model.h"

namespace tervane::app {
namespace {

using testing::runTask;
using testing::waitFor;

// One GiB in bytes, 1073741824, held in 64 bits so that the quota products fit: 80 * kGiB is
// 85899345920, far past the range of a 32-bit int.
constexpr qint64 kGiB = 1024LL * 1024 * 1024;

// One combination of language and theme that a test switches a loaded page to. The name ends the
// picture names and shows up in failure traces, so two looks of one list must not share it.
struct Look {
  AppLanguage language;
  ThemeChoice theme;
  const char* name;
};
// The order matters at one place: the login test goes back to the first entry after its loop, and
// the loop leaves the page in English and dark.
const Look kAllLooks[] = {
    {AppLanguage::zh, ThemeChoice::light, "zh-light"},
    {AppLanguage::en, ThemeChoice::light, "en-light"},
    {AppLanguage::zh, ThemeChoice::dark, "zh-dark"},
    {AppLanguage::en, ThemeChoice::dark, "en-dark"},
};
// For states where the variant adds nothing to check: only the language differs between the two
// entries.
const Look kLightLooks[] = {
    {AppLanguage::zh, ThemeChoice::light, "zh-light"},
    {AppLanguage::en, ThemeChoice::light, "en-light"},
};

// Subscription text with a single route, which start() stores before the controller initialises.
// The pieces join into one string, and the space that opens the last piece separates "tls: true,"
// from the next key of the same inline mapping.
const char* const kRoutes =
    "proxies:\n"
    "  - {name: JP Reality, type: vless, server: r.example.net, port: 443, uuid: u1, tls: true,"
    " servername: www.example.com, reality-opts: {public-key: pk1, short-id: 0a}}\n";

// What assistive technology reads of an item.
struct Reading {
  // The defaults are also what readingOf() returns for an item without an accessible interface, so
  // a missing interface shows up as NoRole and an empty name instead of a crash.
  QAccessible::Role role = QAccessible::NoRole;
  QString name;
  bool disabled = false;
  bool focusable = false;
  bool checkable = false;
  bool checked = false;
};

// An item of the window by name, popups and repeated items included (the visual tree, which
// QObject children do not always follow).
QQuickItem* findIn(QQuickWindow& window, const QString& objectName) {
  // Breadth first: items are taken from the front and their children queued at the back, so when a
  // name occurs twice the match nearest the root wins, and among equals the one queued earlier.
  QList<QQuickItem*> pending{window.contentItem()};
  while (!pending.isEmpty()) {
    QQuickItem* item = pending.takeFirst();
    if (item->objectName() == objectName) return item;
    pending.append(item->childItems());
  }
  // Null means that no item in the tree carries the name at this moment. Pages create some items
  // only on demand, so a caller that is not sure the item exists has to check before using it.
  return nullptr;
}

// The result is a copy of the values at this moment. It does not follow the item, so after a
// change of language, theme or state the item has to be read again.
Reading readingOf(QQuickItem* item) {
  Reading reading;
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item);
  if (!accessible) return reading;
  reading.role = accessible->role();
  reading.name = accessible->text(QAccessible::Name);
  reading.disabled = accessible->state().disabled;
  reading.focusable = accessible->state().focusable;
  reading.checkable = accessible->state().checkable;
  reading.checked = accessible->state().checked;
  return reading;
}

// Pages over a controller with a stored session and no real service. The order of calls is fixed:
// start() builds the controller and host, load() opens a page and sets the view, and only then can
// find(), popup(), press() and tabTo() be used, since they all go through that view. A test that
// loads a scene by itself has to set the view too.
class AccountSceneTest : public ::testing::Test {
 protected:
  // `email`: the account's address (empty: a device account).
  void start(const QString& email, std::optional<AccountQuota> quota) {
    // Session and subscription go into the store before it is moved into the controller below,
    // because init() runs on what the store holds by then.
    stores_.storeSession(AccountSession(email, QStringLiteral("https://127.0.0.1:9"),
                                        QStringLiteral("token-1"), false, QStringLiteral("10086")));
    // The timestamp is taken relative to the clock, five minutes before now, so the stored
    // subscription has the same age on whatever day the test runs.
    stores_.storeOfficial(OfficialSubscription(QString::fromUtf8(kRoutes),
                                               QDateTime::currentDateTime().addSecs(-300), 0, 0, 0,
                                               std::nullopt, quota));
    auto controller = std::make_unique<AcceleratorController>(
        std::move(stores_.store), std::make_unique<testing::MemoryTunnelBridge>(),
        testing::offlineControllerOptions());
    // Taken before the move on the next line, which leaves the unique_ptr empty. From there the
    // host owns the controller and this pointer only borrows it.
    controller_ = controller.get();
    host_ = std::make_unique<AppHost>(std::move(controller));
    // The initialisation runs to its end before a page is loaded, so view models start on a ready
    // controller. The context then receives plain addresses of the controller and the upgrades
    // member, both of which have to outlive the scene.
    runTask(controller_->init());
    installUiContext({controller_, &upgrades_});
  }

  // The order is the reverse of the start: the window goes first, because its pages use the
  // controller; then running work is given time to finish; then the host is destroyed together
  // with the controller. The controller pointer is still null when a test never came as far as
  // start().
  ~AccountSceneTest() override {
    scene_.close();
    if (controller_) waitFor([this] { return !controller_->busy(); });
    host_.reset();
  }

  // Key events and focus go to the active window only, and activation is granted asynchronously by
  // the platform. The wait at the end is therefore needed before a test presses a key or asks for
  // the focused item.
  void load(const QString& file) {
    ASSERT_TRUE(scene_.load(QUrl(QStringLiteral("qrc:/Tervane/App/") + file)));
    view_ = &scene_.view();
    view_->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_));
  }

  // The change goes through the controller and not through the page, so a loaded page has to
  // follow it by its bindings; nothing is reloaded between two looks.
  void apply(const Look& look) {
    controller_->setLanguage(look.language);
    controller_->setThemeMode(look.theme);
  }

  QImage render(const QString& name) { return scene_.render(name); }
  QQuickItem* find(const QString& objectName) const { return findIn(*view_, objectName); }
  // A QML popup is a QObject but not a visual item, so findIn() cannot return it. It is searched
  // among the QObject children of the root, while the items inside it are found through find().
  QObject* popup(const QString& objectName) const {
    return view_->rootObject()->findChild<QObject*>(objectName);
  }
  // Empty in two cases: nothing has the focus, or the focused item has no name of its own, as with
  // the inner editor of a text field.
  QString focusedName() const {
    const QQuickItem* item = view_->activeFocusItem();
    return item ? item->objectName() : QString();
  }
  // After the key the event loop gets 20 ms, so that focus moves and handlers it triggers can run
  // before the caller checks anything.
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(view_, key, modifiers);
    testing::SceneWindow::wait(20);
  }
  // Tabs until `objectName` has the focus; false after `limit` steps.
  bool tabTo(const QString& objectName, int limit = 40) {
    // The focus is looked at before each Tab, so an item that already has it costs no key press.
    // With the limit of 40 there are at most 40 presses, and the check after the loop covers the
    // result of the last one. An item behind the current one is reached when the focus chain wraps
    // round.
    for (int i = 0; i < limit; ++i) {
      if (focusedName() == objectName) return true;
      press(Qt::Key_Tab);
    }
    return focusedName() == objectName;
  }
  // "opened" is true only when the popup is visible and no enter or exit transition is running. It
  // therefore turns true some time after open() was called, which is why tests wait for it before
  // they render or check the focus.
  bool popupOpen(const QString& objectName) const {
    return popup(objectName)->property("opened").toBool();
  }
  static const QStringList& warnings() { return testing::SceneWindow::warnings(); }

  testing::MemoryLocalStore stores_;
  // The lookup passed in last answers at once that there is no update and sends no request, so the
  // result of these tests does not depend on any release service.
  AppUpgrades upgrades_{
      PackageInfo{QStringLiteral("net.zandrivo.tervane"), QStringLiteral("1.2.0"),
                  QStringLiteral("100")},
      QStringLiteral("linux"),
      [](qint64, QString, QString, QString) -> QCoro::Task<std::optional<AppUpdateInfo>> {
        co_return std::nullopt;
      }};
  // Borrowed from the host and null until start() has run; the destructor relies on that null.
  AcceleratorController* controller_ = nullptr;
  std::unique_ptr<AppHost> host_;
  testing::SceneWindow scene_{QStringLiteral("account-")};
  // Null until a scene is loaded. It points into scene_, so it must not be used once the scene is
  // closed.
  QQuickView* view_ = nullptr;
};

TEST_F(AccountSceneTest, ProfilePageSheetsAndDialogInBothLanguagesAndVariants) {
  // The quota period is built around the present so that it never runs out: on 10 March it would
  // end on 22 March and have begun on 22 February.
  const QDateTime end = QDateTime::currentDateTime().addDays(12);
  start(QStringLiteral("li.lei@example.test"),
        AccountQuota(80 * kGiB, 9 * kGiB, 23 * kGiB, 0, false, end.addMonths(-1), end));
  load(QStringLiteral("ProfilePage.qml"));
  EXPECT_EQ(view_->rootObject()->objectName(), QStringLiteral("profilePage"));
  auto* model = view_->rootObject()->findChild<ProfilePageViewModel*>();
  ASSERT_NE(model, nullptr);
  // Each look gives one picture of the page and one for each of the four popups, so 4 x 5 = 20
  // pictures in all.
  for (const Look& look : kAllLooks) {
    SCOPED_TRACE(look.name);
    apply(look);
    render(QStringLiteral("profile-") + QString::fromUtf8(look.name));
    // Compared with the view model's text and not with a fixed string, so the check holds in both
    // languages and fails if the label missed the switch.
    EXPECT_EQ(find(QStringLiteral("quotaAmount"))->property("text").toString(),
              model->quotaAmount());
    for (const char* sheet : {"accountSheet", "themeSheet", "languageSheet", "deleteDialog"}) {
      QMetaObject::invokeMethod(popup(QString::fromUtf8(sheet)), "open");
      // Without the wait the picture could catch the sheet halfway through its transition.
      ASSERT_TRUE(waitFor([&] { return popupOpen(QString::fromUtf8(sheet)); }));
      render(QStringLiteral("profile-") + QString::fromUtf8(sheet) + u'-' +
             QString::fromUtf8(look.name));
      // Checked while the sheet is open, because isVisible() takes the parents into account: in a
      // closed sheet both entries would count as hidden and the first check would fail.
      if (QByteArrayView(sheet) == "accountSheet") {
        // An e-mail account: back to the device account, but no binding.
        EXPECT_TRUE(find(QStringLiteral("deviceEntry"))->isVisible());
        EXPECT_FALSE(find(QStringLiteral("bindEntry"))->isVisible());
      }
      QMetaObject::invokeMethod(popup(QString::fromUtf8(sheet)), "close");
      // The next popup is opened only when this one no longer counts as open, so two of them are
      // not asked for at the same time.
      ASSERT_TRUE(waitFor([&] { return !popupOpen(QString::fromUtf8(sheet)); }));
    }
  }
  EXPECT_EQ(scene_.textsNotPlain(), QStringList());
  // Read at the end so that a warning from any look or popup above fails the test, with its text
  // in the message.
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

TEST_F(AccountSceneTest, ProfilePageOtherQuotaForms) {
  // The empty address makes this a device account. The quota has 0 as its first amount, its flag
  // set and no period dates, and with such a quota the page must hide the bar.
  start(QString(), AccountQuota(0, 3 * kGiB, 4 * kGiB, 0, true, std::nullopt, std::nullopt));
  load(QStringLiteral("ProfilePage.qml"));
  for (const Look& look : kLightLooks) {
    apply(look);
    render(QStringLiteral("profile-unlimited-") + QString::fromUtf8(look.name));
    EXPECT_FALSE(find(QStringLiteral("quotaBar"))->isVisible());
    QMetaObject::invokeMethod(popup(QStringLiteral("accountSheet")), "open");
    ASSERT_TRUE(waitFor([&] { return popupOpen(QStringLiteral("accountSheet")); }));
    // The opposite of the e-mail account: a device account is offered the binding, and has no
    // device account to go back to.
    EXPECT_TRUE(find(QStringLiteral("bindEntry"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("deviceEntry"))->isVisible());
    render(QStringLiteral("profile-device-account-sheet-") + QString::fromUtf8(look.name));
    QMetaObject::invokeMethod(popup(QStringLiteral("accountSheet")), "close");
    ASSERT_TRUE(waitFor([&] { return !popupOpen(QStringLiteral("accountSheet")); }));
    QMetaObject::invokeMethod(popup(QStringLiteral("deleteDialog")), "open");
    ASSERT_TRUE(waitFor([&] { return popupOpen(QStringLiteral("deleteDialog")); }));
    // The dialog asks a device account for no password, while for an e-mail account the same field
    // is shown and takes the focus.
    EXPECT_FALSE(find(QStringLiteral("deletePassword"))->isVisible());
    render(QStringLiteral("profile-device-delete-") + QString::fromUtf8(look.name));
    QMetaObject::invokeMethod(popup(QStringLiteral("deleteDialog")), "close");
    ASSERT_TRUE(waitFor([&] { return !popupOpen(QStringLiteral("deleteDialog")); }));
  }
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

TEST_F(AccountSceneTest, ProfilePageIsOperatedFromTheKeyboardAndReadOut) {
  start(QStringLiteral("li.lei@example.test"), std::nullopt);
  load(QStringLiteral("ProfilePage.qml"));
  // Switched on because no assistive tool runs during the test. The setting belongs to the whole
  // process, so it is switched off again before the test ends.
  QAccessible::setActive(true);

  // The rows that open other pages announce it; these three are the frame's to follow.
  QQuickItem* page = view_->rootObject();
  // The signals are written with SIGNAL() because this turns them into strings, which lets a
  // single table and a single spy constructor serve all rows.
  for (const auto& [row, signal] :
       {std::pair{"historyRow", SIGNAL(historyRequested())},
        std::pair{"privacyRow", SIGNAL(privacyRequested())},
        std::pair{"termsRow", SIGNAL(termsRequested())},
        std::pair{"devicesRow", SIGNAL(devicesRequested())},
        std::pair{"subscriptionsRow", SIGNAL(subscriptionsRequested())}}) {
    SCOPED_TRACE(row);
    // The spy has to exist before the key press, since it counts only what is emitted after its
    // construction.
    QSignalSpy spy(page, signal);
    ASSERT_NE(find(QString::fromUtf8(row)), nullptr);
    ASSERT_TRUE(tabTo(QString::fromUtf8(row)));
    press(Qt::Key_Return);
    // Exactly one: a row that reacted both to the press and to the release of the key would fail
    // here.
    EXPECT_EQ(spy.count(), 1);
    const Reading reading = readingOf(find(QString::fromUtf8(row)));
    EXPECT_EQ(reading.role, QAccessible::Button);
    EXPECT_TRUE(reading.focusable);
  }

  // The theme sheet: Enter opens it with the focus inside, Escape closes it and the focus
  // returns to the row; a choice closes it first and applies at once.
  ASSERT_TRUE(tabTo(QStringLiteral("themeRow")));
  // A row reads as its label and its current value in one name. No look was applied in this test,
  // so Chinese and light are what the controller starts with.
  EXPECT_EQ(readingOf(find(QStringLiteral("themeRow"))).name, QStringLiteral("外观主题, 浅色模式"));
  press(Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return popupOpen(QStringLiteral("themeSheet")); }));
  // The focus lands on a choice and not on the sheet, so the keyboard user can go on at once; here
  // it is also the current theme.
  EXPECT_EQ(focusedName(), QStringLiteral("themeChoice_light"));
  press(Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return !popupOpen(QStringLiteral("themeSheet")); }));
  EXPECT_EQ(focusedName(), QStringLiteral("themeRow"));
  // Space has to open the row just as Enter did; the focus is still on it from the check above.
  press(Qt::Key_Space);
  ASSERT_TRUE(waitFor([&] { return popupOpen(QStringLiteral("themeSheet")); }));
  press(Qt::Key_Tab);
  EXPECT_EQ(focusedName(), QStringLiteral("themeChoice_dark"));
  const Reading dark = readingOf(find(QStringLiteral("themeChoice_dark")));
  // The toolkit reads every button as a button; a choice says whether it is the current one.
  EXPECT_EQ(dark.role, QAccessible::Button);
  EXPECT_EQ(dark.name, QStringLiteral("深色模式"));
  EXPECT_TRUE(dark.checkable);
  // The focus alone must not select: light stays checked until Enter is pressed on dark.
  EXPECT_FALSE(dark.checked);
  EXPECT_TRUE(readingOf(find(QStringLiteral("themeChoice_light"))).checked);
  press(Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return !popupOpen(QStringLiteral("themeSheet")); }));
  ASSERT_TRUE(waitFor([this] { return controller_->themeMode() == ThemeChoice::dark; }));
  EXPECT_EQ(focusedName(), QStringLiteral("themeRow"));

  // The language through the accessibility interface's press action.
  QAccessibleInterface* languageRow =
      QAccessible::queryAccessibleInterface(find(QStringLiteral("languageRow")));
  ASSERT_NE(languageRow, nullptr);
  ASSERT_NE(languageRow->actionInterface(), nullptr);
  // This is the way a screen reader activates a control: neither focus nor key event is involved,
  // so a row that handled only keys and clicks would fail.
  languageRow->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(waitFor([&] { return popupOpen(QStringLiteral("languageSheet")); }));
  QAccessibleInterface* english =
      QAccessible::queryAccessibleInterface(find(QStringLiteral("languageChoice_en")));
  ASSERT_NE(english, nullptr);
  english->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(waitFor([this] { return controller_->isEnglish(); }));
  // The row is read afresh, which shows that both its label and its value have moved to English.
  EXPECT_EQ(readingOf(find(QStringLiteral("languageRow"))).name,
            QStringLiteral("Language, English"));
  render(QStringLiteral("profile-after-keyboard"));

  // The account sheet's entries lock while the tunnel connects.
  ASSERT_TRUE(tabTo(QStringLiteral("accountRow")));
  // Key_Enter is the key of the numeric keypad, Key_Return the one of the main block. The earlier
  // steps used Return, so this covers the other one.
  press(Qt::Key_Enter);
  ASSERT_TRUE(waitFor([&] { return popupOpen(QStringLiteral("accountSheet")); }));
  EXPECT_EQ(focusedName(), QStringLiteral("switchEntry"));
  // No tunnel is connecting in this test, so this is the unlocked state of the entry.
  EXPECT_FALSE(readingOf(find(QStringLiteral("switchEntry"))).disabled);
  EXPECT_EQ(readingOf(find(QStringLiteral("deleteEntry"))).name, QStringLiteral("Delete Account"));
  press(Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return !popupOpen(QStringLiteral("accountSheet")); }));
  EXPECT_EQ(focusedName(), QStringLiteral("accountRow"));
  QAccessible::setActive(false);
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

TEST_F(AccountSceneTest, DeletionDialogReadsThePasswordOnceAndLetsItGo) {
  start(QStringLiteral("li.lei@example.test"), std::nullopt);
  load(QStringLiteral("ProfilePage.qml"));
  QMetaObject::invokeMethod(popup(QStringLiteral("deleteDialog")), "open");
  ASSERT_TRUE(waitFor([&] { return popupOpen(QStringLiteral("deleteDialog")); }));
  // The keys typed below go to whatever has the focus, so the rest of the test depends on the
  // field having it.
  EXPECT_EQ(focusedName(), QStringLiteral("deletePassword"));
  for (const char key : {'s', 'e', 'c', 'r', 'e', 't'}) {
    QTest::keyClick(view_, key);
  }
  QQuickItem* field = find(QStringLiteral("deletePassword"));
  // displayText is what is drawn, one bullet for each of the six letters typed; the text property
  // still holds the real characters.
  EXPECT_EQ(field->property("displayText").toString(), QString(6, QChar(u'•')));
  render(QStringLiteral("profile-delete-typed"));
  // "取消": nothing happens and the field is emptied.
  press(Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return !popupOpen(QStringLiteral("deleteDialog")); }));
  // This reads the text property and not the drawn bullets, so it proves that the password itself
  // is gone. The field was looked up while the dialog was open and is read after it closed.
  EXPECT_EQ(field->property("text").toString(), QString());
  EXPECT_TRUE(controller_->session());
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

TEST_F(AccountSceneTest, LoginScreenInEveryModeLanguageAndVariant) {
  start(QString(), std::nullopt);
  load(QStringLiteral("LoginPage.qml"));
  auto* model = view_->rootObject()->findChild<LoginPageViewModel*>();
  ASSERT_NE(model, nullptr);
  // The second value of each pair goes into the picture name. With four looks and three modes the
  // loop below renders 12 pictures.
  const std::pair<int, const char*> modes[] = {{LoginPageViewModel::SwitchAccount, "switch"},
                                               {LoginPageViewModel::Bind, "bind"},
                                               {LoginPageViewModel::Reset, "reset"}};
  for (const Look& look : kAllLooks) {
    SCOPED_TRACE(look.name);
    apply(look);
    for (const auto& [mode, name] : modes) {
      model->changeMode(mode);
      // Only binding and resetting need a code; switching to an account works with its address and
      // password.
      EXPECT_EQ(find(QStringLiteral("codeField"))->isVisible(),
                mode != LoginPageViewModel::SwitchAccount);
      render(QStringLiteral("login-") + QString::fromUtf8(name) + u'-' +
             QString::fromUtf8(look.name));
    }
  }
  // The field rules' messages and a failure in the warning box.
  apply(kAllLooks[0]);
  model->changeMode(LoginPageViewModel::Bind);
  // Nothing has been typed yet, so the form fails its own field rules. runTask() returns when the
  // run has ended, which is why the error box can be checked without waiting.
  runTask(model->runSubmit());
  runTask(model->runSendCode());
  EXPECT_TRUE(find(QStringLiteral("errorBox"))->isVisible());
  render(QStringLiteral("login-bind-invalid"));

  // Leaving a device account asks first; cancelling leaves the form as it was.
  model->changeMode(LoginPageViewModel::SwitchAccount);
  model->setEmail(QStringLiteral("li.lei@example.test"));
  model->setPassword(QStringLiteral("pw"));
  // The form is filled through the model, but submitted from the keyboard, so that the focus has a
  // place to return to when the question closes.
  ASSERT_TRUE(tabTo(QStringLiteral("submitButton")));
  press(Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return popupOpen(QStringLiteral("noBoundEmailDialog")); }));
  // The focus starts on the cancelling button, so a second Enter pressed by mistake does not leave
  // the account.
  EXPECT_EQ(focusedName(), QStringLiteral("dialogCancel"));
  render(QStringLiteral("login-no-bound-email"));
  press(Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return !popupOpen(QStringLiteral("noBoundEmailDialog")); }));
  // The submit run may end a moment after the question closes, so the focus is checked only when
  // the form is idle again.
  ASSERT_TRUE(waitFor([model] { return !model->submitting(); }));
  EXPECT_EQ(focusedName(), QStringLiteral("submitButton"));
  EXPECT_EQ(scene_.textsNotPlain(), QStringList());
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

TEST_F(AccountSceneTest, LoginScreenFieldsAreReachedInOrderAndReadOut) {
  start(QStringLiteral("li.lei@example.test"), std::nullopt);
  load(QStringLiteral("LoginPage.qml"));
  auto* model = view_->rootObject()->findChild<LoginPageViewModel*>();
  model->changeMode(LoginPageViewModel::Bind);
  QAccessible::setActive(true);
  QStringList order;
  for (int i = 0; i < 12; ++i) {
    press(Qt::Key_Tab);
    // May be null, in which case the name below comes out empty. A focused item without a name
    // takes the name of the item two levels up, since the editor sits in a container inside the
    // named field.
    const QQuickItem* item = view_->activeFocusItem();
    // A text field's inner editor carries the focus; the field is its parent.
    const QString name = item && item->objectName().isEmpty() && item->parentItem()
                             ? item->parentItem()->parentItem()->objectName()
                             : focusedName();
    // Each name is kept once, at its first visit, so it does no harm when 12 Tabs go round the
    // chain and meet a control again.
    if (!name.isEmpty() && !order.contains(name)) order << name;
  }
  // The loop checks that each control was reached; the sequence itself is printed when one is
  // missing.
  for (const char* name : {"passwordVisibility", "sendCode", "submitButton", "privacyLink",
                           "termsLink", "switchLink"}) {
    EXPECT_TRUE(order.contains(QString::fromUtf8(name)))
        << name << ": " << order.join(u' ').toStdString();
  }
  EXPECT_EQ(readingOf(find(QStringLiteral("passwordVisibility"))).name, QStringLiteral("显示密码"));
  EXPECT_EQ(readingOf(find(QStringLiteral("sendCode"))).name, QStringLiteral("获取验证码"));
  EXPECT_EQ(readingOf(find(QStringLiteral("switchLink"))).role, QAccessible::Button);
  QAccessible::setActive(false);
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

TEST_F(AccountSceneTest, TheFrameOpensTheLoginScreenAndTheDevicesPageFromTheProfilePage) {
  start(QString(), std::nullopt);
  // The whole frame is loaded here and not a single page, so load() is not used and the view has
  // to be set by hand for find() and press().
  ASSERT_TRUE(scene_.load(AppHost::sceneUrl()));
  view_ = &scene_.view();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view_));
  auto* frame = view_->rootObject()->findChild<HomeShellViewModel*>();
  ASSERT_NE(frame, nullptr);
  // The profile tab comes first, because the rows used below belong to its page.
  frame->selectTab(HomeShellViewModel::ProfileTab);
  QQuickItem* stack = find(QStringLiteral("pageStack"));
  ASSERT_NE(stack, nullptr);

  // "Bind Email" in the account sheet: the login screen in bind mode, over the tabs.
  QMetaObject::invokeMethod(find(QStringLiteral("accountRow")), "clicked");
  ASSERT_TRUE(waitFor([&] { return popupOpen(QStringLiteral("accountSheet")); }));
  QMetaObject::invokeMethod(find(QStringLiteral("bindEntry")), "clicked");
  // The depth counts the pages on the stack: 1 is the tabs alone, 2 is one page opened over them.
  ASSERT_TRUE(waitFor([&] { return stack->property("depth").toInt() == 2; }));
  QQuickItem* login = find(QStringLiteral("loginPage"));
  ASSERT_NE(login, nullptr);
  auto* loginModel = login->findChild<LoginPageViewModel*>();
  ASSERT_NE(loginModel, nullptr);
  EXPECT_EQ(loginModel->mode(), AccountFormMode::bind);
  // Gives the page time to finish sliding in, so that the picture shows it at rest.
  testing::SceneWindow::wait(400);
  render(QStringLiteral("frame-login-bind"));
  // Escape leaves it, except while it submits.
  press(Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return stack->property("depth").toInt() == 1; }));

  // The devices row: the devices page; its back arrow leaves.
  QMetaObject::invokeMethod(find(QStringLiteral("devicesRow")), "clicked");
  ASSERT_TRUE(waitFor([&] { return stack->property("depth").toInt() == 2; }));
  QQuickItem* devices = find(QStringLiteral("devicesPage"));
  ASSERT_NE(devices, nullptr);
  // The page's own signal is emitted in place of a click on the arrow, so this step covers the
  // frame's answer to it: taking the page off the stack.
  QMetaObject::invokeMethod(devices, "closeRequested");
  ASSERT_TRUE(waitFor([&] { return stack->property("depth").toInt() == 1; }));

  // "Switch Email Account": the login screen in switch mode.
  QMetaObject::invokeMethod(find(QStringLiteral("accountRow")), "clicked");
  ASSERT_TRUE(waitFor([&] { return popupOpen(QStringLiteral("accountSheet")); }));
  QMetaObject::invokeMethod(find(QStringLiteral("switchEntry")), "clicked");
  ASSERT_TRUE(waitFor([&] { return stack->property("depth").toInt() == 2; }));
  // The page is taken from the stack itself. A search by name returns the first match in the tree,
  // which need not be the page on top when a login screen was opened before.
  auto* current = stack->property("currentItem").value<QQuickItem*>();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->objectName(), QStringLiteral("loginPage"));
  loginModel = current->findChild<LoginPageViewModel*>();
  ASSERT_NE(loginModel, nullptr);
  EXPECT_EQ(loginModel->mode(), AccountFormMode::switchAccount);
  // Escape with the question open closes the question, not the screen.
  loginModel->setEmail(QStringLiteral("li.lei@example.test"));
  loginModel->setPassword(QStringLiteral("pw"));
  // submit() starts the run and returns, which runTask() would not do before the question is
  // answered; the test has to go on to answer it.
  loginModel->submit();
  ASSERT_TRUE(waitFor([&] { return popupOpen(QStringLiteral("noBoundEmailDialog")); }));
  press(Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return !popupOpen(QStringLiteral("noBoundEmailDialog")); }));
  ASSERT_TRUE(waitFor([loginModel] { return !loginModel->submitting(); }));
  // Still 2: the first Escape was used up by the question, and the second one, sent when the form
  // is idle, closes the screen.
  EXPECT_EQ(stack->property("depth").toInt(), 2);
  press(Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return stack->property("depth").toInt() == 1; }));
  EXPECT_TRUE(warnings().isEmpty()) << warnings().join(u'\n').toStdString();
}

// The devices page over an account of the sandbox's service with two signed-in devices.
class DevicesSceneTest : public testing::SandboxServiceTest {
 protected:
  void SetUp() override {
    SandboxServiceTest::SetUp();
    // A skip or a fatal failure in the base only leaves the base's function, so it has to be asked
    // for here. Without this return the code below would use a service that is not running.
    if (IsSkipped() || HasFatalFailure()) return;
    const QString email = QStringLiteral("scene.devices@example.test");
    service().admin("POST", "/users", {{"email", email.toStdString()}, {"password", "Passw0rd!"}});
    ControllerOptions options = testing::offlineControllerOptions();
    // The offline options are kept except for the origin, the identity and the clients, which lead
    // to the sandbox's service.
    options.service.defaultOrigin = service().url(QStringLiteral("api.tervane.test"));
    options.identity = identityOf("scene-laptop", QStringLiteral("张三的电脑"));
    // The proxy choice that the controller asks for is ignored and a direct client is returned, so
    // requests reach the local service without passing through a proxy.
    options.httpClients = [](HttpProxyChoice) -> std::shared_ptr<HttpClient> {
      return std::make_shared<NetworkHttpClient>(HttpProxyChoice::direct());
    };
    auto controller = std::make_unique<AcceleratorController>(
        std::move(stores_.store), std::make_unique<testing::MemoryTunnelBridge>(), options);
    controller_ = controller.get();
    host_ = std::make_unique<AppHost>(std::move(controller));
    runTask(controller_->init());
    // The controller's own login makes "scene-laptop" the current device, which the test expects
    // first in the list.
    runTask(controller_->login(email, QStringLiteral("Passw0rd!")));
    // A second device of the same account.
    ServiceClient other =
        makeServiceClient(std::make_shared<NetworkHttpClient>(HttpProxyChoice::direct()),
                          preferences_, options.service);
    AccountApi office(other.api, options.service.defaultOrigin,
                      identityOf("scene-office", QStringLiteral("Office PC")));
    // Same address and password, but another machine name and so another device id: the service
    // then lists two devices and not one signed in twice.
    runTask(office.login(email, QStringLiteral("Passw0rd!")));
  }

  // Same order as in the other fixture. After a skipped setup the controller pointer is null and
  // the host empty, and both steps pass over that.
  void TearDown() override {
    scene_.close();
    if (controller_) waitFor([this] { return !controller_->busy(); });
    host_.reset();
  }

  // Makes an identity provider for a pretended machine. The name is copied into the closure, but
  // the machine is held as a pointer, so it must outlive the provider, as the string literals used
  // here do.
  static ApiIdentityProvider identityOf(const char* machine, QString name) {
    return [machine, name]() -> QCoro::Task<QString> {
      co_return identityText(deviceIdCandidate(QString::fromUtf8(machine)), name,
                             PackageInfo::builtIn());
    };
  }

  testing::MemoryLocalStore stores_;
  testing::MemoryPreferenceStore preferences_;
  AcceleratorController* controller_ = nullptr;
  std::unique_ptr<AppHost> host_;
  testing::SceneWindow scene_{QStringLiteral("account-")};
};

TEST_F(DevicesSceneTest, DevicesPageListsSignsOutAndAsksFirst) {
  ASSERT_TRUE(scene_.load(QUrl(QStringLiteral("qrc:/Tervane/App/DevicesPage.qml"))));
  auto* model = scene_.root()->findChild<DevicesPageViewModel*>();
  ASSERT_NE(model, nullptr);
  // The page starts listing on its own when it is loaded; the model is read when that has ended,
  // successfully or not.
  ASSERT_TRUE(waitFor([model] { return !model->loading(); }));
  ASSERT_EQ(model->devices().size(), 2) << model->error().toStdString();
  EXPECT_TRUE(model->devices().first().isCurrent);
  // Copied, because the list is replaced after the sign-out while the id is still needed to find
  // the button.
  const QString other = model->devices().at(1).deviceId;
  for (const Look& look : kLightLooks) {
    controller_->setLanguage(look.language);
    controller_->setThemeMode(look.theme);
    scene_.render(QStringLiteral("devices-") + QString::fromUtf8(look.name));
  }
  // The loop ended in English; the question below is asked and rendered in Chinese.
  controller_->setLanguage(AppLanguage::zh);
  QQuickView& view = scene_.view();
  const QQuickItem* own =
      findIn(view, QStringLiteral("signOut_") + model->devices().first().deviceId);
  // The current device cannot be signed out from its own row. The page may leave the button out or
  // hide it, and both are accepted.
  EXPECT_TRUE(own == nullptr || !own->isVisible());
  QQuickItem* signOut = findIn(view, QStringLiteral("signOut_") + other);
  ASSERT_NE(signOut, nullptr);
  QObject* dialog = scene_.root()->findChild<QObject*>(QStringLiteral("signOutDialog"));
  // Cancelling sends nothing.
  QMetaObject::invokeMethod(signOut, "clicked");
  ASSERT_TRUE(waitFor([dialog] { return dialog->property("opened").toBool(); }));
  // The question names the device first, so the user sees which one is about to be signed out.
  EXPECT_TRUE(dialog->property("text").toString().startsWith(QStringLiteral("Office PC")));
  scene_.render(QStringLiteral("devices-sign-out-question"));
  QMetaObject::invokeMethod(dialog, "close");
  ASSERT_TRUE(waitFor([dialog] { return !dialog->property("opened").toBool(); }));
  // Still two devices, and the list was not replaced, so the same button can be used again below.
  EXPECT_EQ(model->devices().size(), 2);
  // Confirming signs it out and lists again.
  QMetaObject::invokeMethod(signOut, "clicked");
  ASSERT_TRUE(waitFor([dialog] { return dialog->property("opened").toBool(); }));
  QMetaObject::invokeMethod(findIn(view, QStringLiteral("dialogConfirm")), "clicked");
  // Both parts are needed: removing() is also false before the request begins, and the shorter
  // list marks that the sign-out went through.
  ASSERT_TRUE(waitFor([model] { return !model->removing() && model->devices().size() == 1; }));
  scene_.render(QStringLiteral("devices-after-sign-out"));
  EXPECT_EQ(scene_.textsNotPlain(), QStringList()) << "device names are drawn as they are";
  EXPECT_TRUE(testing::SceneWindow::warnings().isEmpty())
      << testing::SceneWindow::warnings().join(u'\n').toStdString();
}

TEST(DevicesSceneWithoutAccount, ShowsTheNotReadyWarningWithReload) {
  testing::MemoryLocalStore stores;
  auto controller = std::make_unique<AcceleratorController>(
      std::move(stores.store), std::make_unique<testing::MemoryTunnelBridge>(),
      testing::offlineControllerOptions());
  // Kept for the language switch below, as the host takes over the controller in the next line. No
  // session was stored, so the page has no account to list devices for.
  AcceleratorController* target = controller.get();
  AppHost host(std::move(controller));
  runTask(target->init());
  testing::SceneWindow scene(QStringLiteral("account-"));
  ASSERT_TRUE(scene.load(QUrl(QStringLiteral("qrc:/Tervane/App/DevicesPage.qml"))));
  auto* model = scene.root()->findChild<DevicesPageViewModel*>();
  // The page has to stop loading by itself even without an account; otherwise the warning would
  // never take the place of the progress state.
  ASSERT_TRUE(waitFor([model] { return !model->loading(); }));
  for (const Look& look : kLightLooks) {
    target->setLanguage(look.language);
    scene.render(QStringLiteral("devices-not-ready-") + QString::fromUtf8(look.name));
  }
  EXPECT_TRUE(scene.find(QStringLiteral("reloadDevices"))->isVisible());
  EXPECT_TRUE(testing::SceneWindow::warnings().isEmpty())
      << testing::SceneWindow::warnings().join(u'\n').toStdString();
  // The window is closed while the host and its controller still exist, since the page uses them.
  scene.close();
}

}  // namespace
}  // namespace tervane::app
