// The account, subscription and update calls through the whole API stack (envelope, failover,
// HTTPS) against the sandbox's own service, which checks each request's shape as the real service
// would: a call that sends the wrong path, method, header or body fails here.
#include <gtest/gtest.h>

#include <QDateTime>
#include <nlohmann/json.hpp>

#include "bridges/http/network_http_client.h"
#include "core/failures.h"
#include "service/account/account_api.h"
#include "service/api_identity/api_identity.h"
#include "service/service_client.h"
#include "service/subscription/subscription_api.h"
#include "service/updates/update_api.h"
#include "support/memory_stores.h"
#include "support/run_task.h"
#include "support/sandbox_service.h"

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the global
// namespace with QString. Moved into tervane::app it would not be picked up, and a failed
// comparison would no longer show its strings as plain text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << text.toStdString();
}

namespace tervane::app {
namespace {

using nlohmann::json;
using testing::runTask;

const QString kApi = QStringLiteral("api.tervane.test");

// An identity of its own per simulated device.
ApiIdentityProvider deviceIdentity(const QString& machine, const QString& name) {
  // The captures live in the lambda object and not in the coroutine's frame. That works here
  // because a QCoro task runs at once and this body never suspends. With a co_await ahead of the
  // co_return, the provider would have to outlive the task.
  return [machine, name]() -> QCoro::Task<QString> {
    co_return identityText(deviceIdCandidate(machine), name, PackageInfo::builtIn());
  };
}

class ServiceAccountTest : public testing::SandboxServiceTest {
 protected:
  void SetUp() override {
    SandboxServiceTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it is checked
    // again here before service() is used.
    if (IsSkipped() || HasFatalFailure()) return;
    ApiEndpointsSettings settings = ApiEndpointsSettings::builtIn();
    settings.defaultOrigin = service().url(kApi);
    // The built-in settings stay as they are except for the origin, now the sandbox's, and the
    // resolvers, emptied so that none of the built-in ones reaches the client.
    settings.resolvers.clear();
    client_ = makeServiceClient(std::make_shared<NetworkHttpClient>(HttpProxyChoice::direct()),
                                preferences_, settings);
  }

  AccountApi accounts(const ApiIdentityProvider& identity) const {
    return AccountApi(client_.api, service().url(kApi), identity);
  }

  // The sandbox keys its codes by lower-case address, hence toLower(). at() throws when the
  // address has no code, so sendVerification must have finished before this is called.
  QString codeFor(const QString& email) const {
    return QString::fromStdString(
        service().admin("GET", "/codes").at(email.toLower().toStdString()).at("code"));
  }

  // The exact message and code come back as a pair for one comparison. A task that succeeds gives
  // the marker text and no code, so it can't match an expected 7. An exception of another type is
  // not caught and fails the test.
  template <typename T>
  static std::pair<QString, std::optional<int>> apiFailureOf(QCoro::Task<T> task) {
    try {
      runTask(std::move(task));
    } catch (const ApiFailure& failure) {
      return {failure.message(), failure.code()};
    }
    return {QStringLiteral("(no API failure)"), std::nullopt};
  }

  // Declared before client_, which is built with it, so it is destroyed after the client.
  testing::MemoryPreferenceStore preferences_;
  ServiceClient client_;
  // The non-ASCII name has to come back unchanged in the device list. The two machine strings
  // differ, so the service sees two devices.
  ApiIdentityProvider laptop_ = deviceIdentity("laptop-machine", QStringLiteral("张三的电脑"));
  ApiIdentityProvider desktop_ = deviceIdentity("desktop-machine", QStringLiteral("Office PC"));
};

TEST_F(ServiceAccountTest, DeviceAccountBecomesAnEmailAccount) {
  auto api = accounts(laptop_);
  const AccountSession device = runTask(api.deviceLogin());
  EXPECT_TRUE(device.email().isEmpty());
  ASSERT_TRUE(device.userId());
  EXPECT_EQ(runTask(api.deviceLogin()).userId(), device.userId()) << "one account per device";

  const QString email = QStringLiteral("zhang@example.test");
  runTask(api.sendVerification(email, false));
  // Binding adds the e-mail to the existing device account, so the user id must stay the one from
  // deviceLogin().
  const AccountSession bound =
      runTask(api.bindAccount(device, email, QStringLiteral("secret-1"), codeFor(email)));
  EXPECT_EQ(bound.email(), email);
  EXPECT_EQ(bound.userId(), device.userId());
  EXPECT_EQ(runTask(api.profile(bound)).email(), email);

  // Signing in from a second device with the password; a wrong one is code 7.
  auto other = accounts(desktop_);
  const AccountSession second = runTask(other.login(email, QStringLiteral("secret-1")));
  EXPECT_EQ(second.userId(), device.userId());
  // Code 7 also stands for an ended session further down, so the message is compared here as well.
  EXPECT_EQ(apiFailureOf(other.login(email, QStringLiteral("wrong"))),
            std::pair(QStringLiteral("邮箱或密码不正确"), std::optional<int>(7)));

  // Devices: the caller's own first.
  const auto seen = runTask(other.devices(second));
  // The two entries are the laptop, which bound the account, and the desktop, which signed in. The
  // list is asked for with the desktop's session, so index 1 is the laptop, the one removed below.
  ASSERT_EQ(seen.size(), 2);
  EXPECT_TRUE(seen[0].isCurrent);
  EXPECT_EQ(seen[1].deviceName, QStringLiteral("张三的电脑"));

  // Removing the laptop ends its session.
  runTask(other.removeDevice(second, seen[1].deviceId));
  EXPECT_EQ(apiFailureOf(api.profile(bound)).second, std::optional<int>(7));

  // A new password through the reset e-mail, then the account is deleted.
  runTask(other.sendVerification(email, true));
  runTask(other.resetPassword(email, QStringLiteral("secret-2"), codeFor(email)));
  const AccountSession renewed = runTask(other.login(email, QStringLiteral("secret-2")));
  runTask(other.deleteAccount(renewed, QStringLiteral("secret-2")));
  // The same address and password signed in two steps earlier, so code 7 can only come from the
  // deletion.
  EXPECT_EQ(apiFailureOf(other.login(email, QStringLiteral("secret-2"))).second,
            std::optional<int>(7));
}

TEST_F(ServiceAccountTest, OfficialSubscriptionAndQuota) {
  const AccountSession session = runTask(accounts(laptop_).deviceLogin());
  SubscriptionApi subscriptions(client_.api, laptop_);
  const QString origin = service().url(kApi).toString();

  const OfficialSubscription official = runTask(subscriptions.fetch(origin, session.token()));
  ASSERT_EQ(official.nodes().size(), 2) << "the non-REALITY entry is dropped";
  for (const auto& node : official.nodes()) EXPECT_TRUE(node.isReality());
  ASSERT_TRUE(official.quota());
  // 100 × 2^30 is 107,374,182,400, too large for a 32-bit int, so the shift needs the LL suffix.
  EXPECT_EQ(official.quota()->limit(), 100LL << 30);

  const AccountQuota quota = runTask(subscriptions.accountQuota(origin, session.token()));
  EXPECT_EQ(quota.limit(), 100LL << 30);
  EXPECT_EQ(quota.remaining(), official.quota()->remaining());

  // An expired login is code 7 on the subscription.
  service().admin("POST", "/expire-tokens", json::object());
  try {
    runTask(subscriptions.fetch(origin, session.token()));
    FAIL() << "no failure";
  } catch (const ApiFailure& failure) {
    EXPECT_EQ(failure.code(), std::optional<int>(7));
  }
}

TEST_F(ServiceAccountTest, UpdateCheck) {
  UpdateApi updates(client_.api, service().url(kApi), laptop_);
  const PackageInfo package = PackageInfo::builtIn();
  // Both checks send the same arguments, so a different second answer comes from the update
  // published in between.
  const auto check = [&] {
    return runTask(updates.check(package.buildNumber.toLongLong(), package.name,
                                 QStringLiteral("linux"), package.version));
  };
  EXPECT_FALSE(check()) << "no update published";

  const QString digest(64, QChar('a'));
  // The service sends versionNum as a string and forceUpdate as a number; the client must turn
  // them into the integer 9999 and true. The digest has 64 characters, the length of a SHA-256 in
  // hex, and travels in the address's fragment.
  service().set(
      {{"update",
        {{"versionNum", "9999"},
         {"version", "9.9.9"},
         {"downUrl", ("https://download.tervane.test/t.exe#sha256=" + digest).toStdString()},
         {"forceUpdate", 1}}}});
  const auto update = check();
  ASSERT_TRUE(update);
  EXPECT_EQ(update->versionNum, 9999);
  EXPECT_TRUE(update->force);
  const auto logged = service().requests();
  ASSERT_FALSE(logged.empty());
  // The check was the last call made, so back() is its request; another call placed before this
  // line would break that. A request logged without a body parses as JSON null, on which value()
  // throws.
  EXPECT_EQ(json::parse(logged.back().value("body", "null")).value("platform", ""), "linux");
}

}  // namespace
}  // namespace tervane::app
