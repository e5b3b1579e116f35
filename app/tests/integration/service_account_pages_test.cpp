// The login screen, the devices page, the profile page's deletion and the update row against the
// sandbox's service, over a controller whose tunnel is in memory: every call goes the whole way
// (envelope, HTTPS, the service's accounts), and verification codes are read from the service's
// admin interface as a user would read them from the e-mail.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridges/http/network_http_client.h"
#include "controller/accelerator_controller.h"
#include "service/account/account_api.h"
#include "service/api_identity/api_identity.h"
#include "service/service_client.h"
#include "support/memory_stores.h"
#include "support/memory_tunnel_bridge.h"
#include "support/run_task.h"
#include "support/sandbox_service.h"
#include "ui/upgrades/app_upgrades.h"
#include "ui/view_models/devices_page_view_model.h"
#include "ui/view_models/login_page_view_model.h"
#include "ui/view_models/profile_page_view_model.h"

inline void PrintTo(const QString& text, std::ostream* out) {
  *out << text.toStdString();
}

namespace tervane::app {
namespace {

using namespace std::chrono_literals;
using testing::runTask;
using testing::waitFor;

const QString kApi = QStringLiteral("api.tervane.test");

ApiIdentityProvider identityOf(const char* machine, QString name) {
  return [machine, name]() -> QCoro::Task<QString> {
    co_return identityText(deviceIdCandidate(QString::fromUtf8(machine)), name,
                           PackageInfo::builtIn());
  };
}

class AccountPagesTest : public testing::SandboxServiceTest {
 protected:
  void SetUp() override {
    SandboxServiceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    options_.service.defaultOrigin = service().url(kApi);
    options_.service.resolvers.clear();
    options_.identity = identityOf("pages-laptop", QStringLiteral("张三的电脑"));
    options_.latencyProbe = [](QString, int) -> QCoro::Task<std::optional<int>> { co_return 40; };
    options_.systemLocale = [] { return QStringLiteral("zh_CN"); };
    options_.httpClients = [](HttpProxyChoice) -> std::shared_ptr<HttpClient> {
      return std::make_shared<NetworkHttpClient>(HttpProxyChoice::direct());
    };
    options_.tunnelPoll = 20ms;
    options_.quotaWaitLimit = 3s;
    controller_ = std::make_unique<AcceleratorController>(
        std::move(stores_.store), std::make_unique<testing::MemoryTunnelBridge>(), options_);
    runTask(controller_->init());
    runTask(controller_->reloadAppRoutes());
    ASSERT_TRUE(controller_->session());
  }

  void TearDown() override {
    if (controller_) waitFor([this] { return !controller_->busy(); });
  }

  void addUser(const QString& email, const char* password) const {
    service().admin("POST", "/users", {{"email", email.toStdString()}, {"password", password}});
  }

  QString codeFor(const QString& email) const {
    return QString::fromStdString(
        service().admin("GET", "/codes").at(email.toLower().toStdString()).at("code"));
  }

  // The same service as seen from another computer.
  AccountApi otherComputer(const char* machine, QString name) {
    other_ = makeServiceClient(std::make_shared<NetworkHttpClient>(HttpProxyChoice::direct()),
                               preferences_, options_.service);
    return AccountApi(other_.api, options_.service.defaultOrigin, identityOf(machine, name));
  }

  std::unique_ptr<LoginPageViewModel> loginScreen(AccountFormMode mode) {
    auto screen = std::make_unique<LoginPageViewModel>(*controller_, mode);
    QObject::connect(screen.get(), &LoginPageViewModel::closeRequested,
                     [this](bool result) { closes_ << result; });
    QObject::connect(screen.get(), &LoginPageViewModel::confirmationRequested,
                     [screen = screen.get()] { screen->answerConfirmation(true); });
    return screen;
  }

  testing::MemoryLocalStore stores_;
  testing::MemoryPreferenceStore preferences_;
  ControllerOptions options_;
  ServiceClient other_;
  std::unique_ptr<AcceleratorController> controller_;
  QList<bool> closes_;
};

TEST_F(AccountPagesTest, BindThenResetThePasswordAndSignInWithIt) {
  const QString email = QStringLiteral("pages.bind@example.test");
  const auto deviceUser = controller_->session()->userId();

  // Bind: the code of a "register" e-mail.
  auto bind = loginScreen(AccountFormMode::bind);
  bind->setEmail(email);
  runTask(bind->runSendCode());
  ASSERT_EQ(bind->error(), QString());
  EXPECT_EQ(bind->secondsLeft(), 60);
  bind->setPassword(QStringLiteral("first-pw"));
  bind->setCode(codeFor(email));
  runTask(bind->runSubmit());
  ASSERT_EQ(bind->error(), QString());
  EXPECT_EQ(closes_, QList<bool>{true});
  EXPECT_EQ(controller_->session()->email(), email);
  EXPECT_EQ(controller_->session()->userId(), deviceUser) << "the account and its plan stay";

  // Binding again is refused: the account has its e-mail.
  auto again = loginScreen(AccountFormMode::bind);
  again->setEmail(QStringLiteral("other@example.test"));
  again->setPassword(QStringLiteral("pw"));
  again->setCode(QStringLiteral("123456"));
  runTask(again->runSubmit());
  EXPECT_EQ(again->error(), QStringLiteral("当前账号已绑定邮箱，请使用切换账号"));

  // Reset: the code of a "findpass" e-mail; the screen stays for the sign-in.
  closes_.clear();
  auto reset = loginScreen(AccountFormMode::switchAccount);
  reset->changeMode(LoginPageViewModel::Reset);
  runTask(reset->runSendCode());
  ASSERT_EQ(reset->error(), QString());
  reset->setPassword(QStringLiteral("second-pw"));
  reset->setCode(codeFor(email));
  runTask(reset->runSubmit());
  ASSERT_EQ(reset->error(), QString());
  EXPECT_EQ(reset->mode(), AccountFormMode::switchAccount);
  EXPECT_TRUE(closes_.isEmpty());

  // The old password is wrong now; the new one signs in.
  reset->setPassword(QStringLiteral("first-pw"));
  runTask(reset->runSubmit());
  EXPECT_EQ(reset->error(), QStringLiteral("邮箱或密码不正确"));
  reset->setPassword(QStringLiteral("second-pw"));
  runTask(reset->runSubmit());
  EXPECT_EQ(reset->error(), QString());
  EXPECT_EQ(closes_, QList<bool>{true});
}

TEST_F(AccountPagesTest, SignInListTheDevicesSignOneOutThenDeleteTheAccount) {
  const QString email = QStringLiteral("pages.devices@example.test");
  addUser(email, "Passw0rd!");
  auto signIn = loginScreen(AccountFormMode::switchAccount);
  signIn->setEmail(QStringLiteral("  ") + email);
  signIn->setPassword(QStringLiteral("Passw0rd!"));
  runTask(signIn->runSubmit());  // from a device account: asked, and continued
  ASSERT_EQ(signIn->error(), QString());
  ASSERT_EQ(controller_->session()->email(), email);

  AccountApi office = otherComputer("pages-office", QStringLiteral("Office PC"));
  runTask(office.login(email, QStringLiteral("Passw0rd!")));

  DevicesPageViewModel devices(*controller_);
  runTask(devices.runLoad());
  ASSERT_EQ(devices.error(), QString());
  ASSERT_EQ(devices.devices().size(), 2);
  EXPECT_TRUE(devices.devices().first().isCurrent);
  EXPECT_EQ(devices.devices().first().deviceName, QStringLiteral("张三的电脑"));
  EXPECT_EQ(devices.devices().at(1).deviceName, QStringLiteral("Office PC"));
  runTask(devices.runSignOut(devices.devices().at(1).deviceId));
  EXPECT_EQ(devices.error(), QString());
  ASSERT_EQ(devices.devices().size(), 1);
  EXPECT_TRUE(devices.devices().first().isCurrent);

  // Deleting with the account's password: the app is back on a new device account.
  ProfilePageViewModel profile(*controller_, nullptr);
  profile.deleteAccount(QStringLiteral("Passw0rd!"));
  ASSERT_TRUE(waitFor([this] {
    return !controller_->busy() && !controller_->switchingAccount() && controller_->session() &&
           controller_->session()->email().isEmpty();
  })) << controller_->errorText().toStdString();
  EXPECT_EQ(controller_->errorText(), QString());
  EXPECT_THROW(runTask(office.login(email, QStringLiteral("Passw0rd!"))), ApiFailure);
}

TEST_F(AccountPagesTest, AWrongDeletionPasswordKeepsTheAccount) {
  const QString email = QStringLiteral("pages.keep@example.test");
  addUser(email, "Passw0rd!");
  runTask(controller_->login(email, QStringLiteral("Passw0rd!")));
  ProfilePageViewModel profile(*controller_, nullptr);
  profile.deleteAccount(QStringLiteral("wrong"));
  ASSERT_TRUE(waitFor([this] { return !controller_->errorText().isEmpty(); }));
  EXPECT_EQ(controller_->session()->email(), email);
}

// Records what the update row's check shows; every dialog is put off.
class RecordingScreen : public UpgradePresenter {
 public:
  QStringList messages;
  std::vector<AppUpdateInfo> dialogs;
  bool screenShown() const override { return true; }
  void showMessage(QString text) override { messages << text; }
  QCoro::Task<bool> showDialog(AppUpdateInfo update, QString) override {
    dialogs.push_back(std::move(update));
    co_return false;
  }
};

TEST_F(AccountPagesTest, TheUpdateRowOffersForcedAndOptionalBuilds) {
  AppUpgrades upgrades(PackageInfo::builtIn(), QStringLiteral("linux"),
                       updateCheckOf(controller_->updateApi()));
  auto screen = std::make_shared<RecordingScreen>();
  upgrades.setPresenter(screen);
  ProfilePageViewModel profile(*controller_, &upgrades);

  runTask(upgrades.rowCheck());
  EXPECT_EQ(screen->messages, QStringList{QStringLiteral("当前已是最新版本")});

  struct Case {
    const char* name;
    nlohmann::json force;
    bool forced;
  };
  const Case cases[] = {
      {"optional", 0, false}, {"forced as text", "1", true}, {"forced", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen->dialogs.clear();
    service().set({{"update",
                    {{"versionNum", "99999"},
                     {"version", "9.9.9"},
                     {"downUrl", "https://download.tervane.test/tervane.exe"},
                     {"forceUpdate", c.force}}}});
    profile.checkForUpdates();
    EXPECT_TRUE(profile.checkingUpdates());
    EXPECT_EQ(profile.updateTitle(), QStringLiteral("正在检查更新…"));
    ASSERT_TRUE(waitFor([&] { return !profile.checkingUpdates(); }));
    ASSERT_EQ(screen->dialogs.size(), 1u);
    EXPECT_EQ(screen->dialogs.front().force, c.forced);
    // Put off: the automatic check stays silent about an optional build, never about a forced
    // one.
    runTask(upgrades.check(false));
    EXPECT_EQ(screen->dialogs.size(), c.forced ? 2u : 1u);
  }

  // An http link fails the check.
  service().set(
      {{"update", {{"versionNum", "99999"}, {"downUrl", "http://download.tervane.test/t.exe"}}}});
  screen->messages.clear();
  runTask(upgrades.rowCheck());
  EXPECT_EQ(screen->messages, QStringList{QStringLiteral("检查更新失败：升级链接无效")});
}

}  // namespace
}  // namespace tervane::app
