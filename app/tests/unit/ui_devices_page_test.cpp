// The devices page's model over an in-memory controller, with the account calls scripted: the
// account check, the order and texts of the list, signing another device out, its failures, and a
// list that arrives for an account that is no longer the current one.
#include <gtest/gtest.h>

#include "controller/accelerator_controller.h"
#include "core/failures.h"
#include "support/memory_stores.h"
#include "support/memory_tunnel_bridge.h"
#include "support/offline_controller.h"
#include "support/run_task.h"
#include "ui/texts/app_texts.h"
#include "ui/view_models/devices_page_view_model.h"

// GoogleTest finds this by argument-dependent lookup, so it has to stand in QString's own
// namespace, the global one, and not inside tervane. It makes failed comparisons show the text in
// readable form.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << text.toStdString();
}

namespace tervane::app {
namespace {

using testing::runTask;
using testing::waitFor;

// The first sign-in is the same for all devices, so the order in the tests can come only from the
// last sign-in and the current flag.
LoginDevice device(const char* id, const char* name, const char* type, const char* last,
                   bool current = false) {
  return LoginDevice{QString::fromUtf8(id),   QString::fromUtf8(name),
                     QString::fromUtf8(type), QStringLiteral("2024-01-01 08:00"),
                     QString::fromUtf8(last), current};
}

// The service's devices: listed in the order given; signing out removes one, or fails.
struct ScriptedDevices {
  QList<LoginDevice> listed;
  int listings = 0;
  QStringList removed;
  std::optional<QString> removeFailure;
  // When set, a listing stops after it was counted and goes on once release is woken, which lets a
  // test act while the answer is on its way.
  bool holdListing = false;
  Wakeup release;

  // The calls refer to this object, so it must outlive the page that holds them; the fixture
  // declares it before page_ for that reason.
  DeviceCalls calls() {
    DeviceCalls made;
    made.devices = [this](AccountSession) -> QCoro::Task<QList<LoginDevice>> {
      ++listings;
      if (holdListing) co_await release.wait();
      // A copy: GCC 12 moves from a member named in co_return.
      QList<LoginDevice> answer = listed;
      co_return answer;
    };
    // Done before the task is made: the task itself has nothing left to do.
    made.removeDevice = [this](AccountSession, QString id) {
      // Thrown while the call is being made, before any task exists, so the page has to catch
      // failures around the call itself as well as around the waiting.
      if (removeFailure) throw ApiFailure(*removeFailure, 1);
      removed << id;
      QList<LoginDevice> kept;
      for (const LoginDevice& entry : listed) {
        if (entry.deviceId != id) kept << entry;
      }
      listed = kept;
      // The inner lambda captures nothing. A coroutine lambda with captures would lose them here,
      // as the temporary is gone once the statement ends.
      return []() -> QCoro::Task<void> { co_return; }();
    };
    return made;
  }
};

class DevicesPageTest : public ::testing::Test {
 protected:
  ~DevicesPageTest() override {
    // The page goes before the controller it refers to. The controller is then given time to
    // finish its work; it is null when a test ended before start().
    page_.reset();
    if (controller_) waitFor([this] { return !controller_->busy(); });
  }

  void start(bool signedIn) {
    if (signedIn) {
      // Stored before the controller is made, because the store is moved into it below and init()
      // reads the session from there. For the same reason start() can run just once in a test.
      stores_.storeSession(
          AccountSession(QStringLiteral("li@example.test"), QStringLiteral("https://127.0.0.1:9"),
                         QStringLiteral("token-1"), false, QStringLiteral("10086")));
    }
    controller_ = std::make_unique<AcceleratorController>(
        std::move(stores_.store), std::make_unique<testing::MemoryTunnelBridge>(),
        testing::offlineControllerOptions());
    runTask(controller_->init());
    page_ = std::make_unique<DevicesPageViewModel>(*controller_, service_.calls());
  }

  // Reads the rows as the page shows them, so order and placeholder names are part of the result.
  QStringList names() const {
    QStringList names;
    for (const QVariant& row : page_->deviceRows()) {
      names << row.toMap().value(QStringLiteral("name")).toString();
    }
    return names;
  }

  testing::MemoryLocalStore stores_;
  ScriptedDevices service_;
  std::unique_ptr<AcceleratorController> controller_;
  std::unique_ptr<DevicesPageViewModel> page_;
};

TEST_F(DevicesPageTest, WithoutAnAccountNothingIsAskedAndTheReloadIsOffered) {
  start(false);
  EXPECT_TRUE(page_->loading()) << "a page starts loading";
  runTask(page_->runLoad());
  EXPECT_EQ(page_->error(), QStringLiteral("当前账号尚未就绪，请稍后重试"));
  EXPECT_EQ(page_->reloadText(), QStringLiteral("重新加载"));
  EXPECT_FALSE(page_->loading());
  EXPECT_FALSE(page_->emptyVisible());
  // The account is checked first: the service must not have been asked even once.
  EXPECT_EQ(service_.listings, 0);
}

TEST_F(DevicesPageTest, TheCurrentDeviceComesFirstThenTheLatestSignIn) {
  start(true);
  // The current device c has the oldest sign-in and still comes first; b (May) then precedes a
  // (March). The input has none of this order, so an unsorted list would fail.
  service_.listed = {device("a", "Office PC", "Windows", "2024-03-01 10:00"),
                     device("b", "", "Windows", "2024-05-01 10:00"),
                     device("c", "张三的电脑", "Windows", "2024-01-01 10:00", true)};
  runTask(page_->runLoad());
  EXPECT_EQ(names(), (QStringList{QStringLiteral("张三的电脑"), QStringLiteral("未命名设备"),
                                  QStringLiteral("Office PC")}));
  const QVariantMap first = page_->deviceRows().first().toMap();
  EXPECT_TRUE(first.value(QStringLiteral("current")).toBool());
  EXPECT_EQ(first.value(QStringLiteral("currentText")).toString(), QStringLiteral("本机"));
  EXPECT_EQ(first.value(QStringLiteral("times")).toString(),
            QStringLiteral("最近登录  2024-01-01 10:00\n首次登录  2024-01-01 08:00"));
  // An unnamed device is asked about by its type.
  EXPECT_TRUE(page_->confirmBody(QStringLiteral("b")).startsWith(QStringLiteral("Windows")));
  EXPECT_EQ(page_->confirmBody(QStringLiteral("a")),
            QStringLiteral("Office PC 将失去此账号的登录权限，本机不受影响。"));
  // The rows and the question change language without another load.
  controller_->setLanguage(AppLanguage::en);
  EXPECT_EQ(names().at(1), QStringLiteral("Unnamed Device"));
  EXPECT_EQ(
      page_->confirmBody(QStringLiteral("a")),
      QStringLiteral("Office PC will lose access to this account. This device is unaffected."));
}

TEST_F(DevicesPageTest, SigningOutRemovesTheOtherDeviceButNeverThisOne) {
  start(true);
  service_.listed = {device("me", "Laptop", "Linux", "2024-05-01", true),
                     device("other", "Office PC", "Windows", "2024-04-01")};
  runTask(page_->runLoad());
  ASSERT_EQ(names().size(), 2) << page_->error().toStdString();
  // Neither this device's own id nor one missing from the list may reach the service, whatever the
  // buttons on the page allow.
  runTask(page_->runSignOut(QStringLiteral("me")));
  runTask(page_->runSignOut(QStringLiteral("unknown")));
  EXPECT_TRUE(service_.removed.isEmpty());

  runTask(page_->runSignOut(QStringLiteral("other")));
  EXPECT_EQ(service_.removed, QStringList{QStringLiteral("other")});
  EXPECT_EQ(names(), QStringList{QStringLiteral("Laptop")});
  // One listing from runLoad() and one after the removal; the two refused attempts cause none.
  EXPECT_EQ(service_.listings, 2) << "the list is loaded again";
  EXPECT_FALSE(page_->removing());
}

TEST_F(DevicesPageTest, AFailedSignOutShowsTheServicesMessageAndKeepsTheDevice) {
  start(true);
  service_.listed = {device("me", "Laptop", "Linux", "2024-05-01", true),
                     device("other", "Office PC", "Windows", "2024-04-01")};
  runTask(page_->runLoad());
  // Set after the list has loaded, so the page has a device to lose and must keep it.
  service_.removeFailure = QStringLiteral("设备不存在");
  runTask(page_->runSignOut(QStringLiteral("other")));
  EXPECT_EQ(page_->error(), QStringLiteral("设备不存在"));
  EXPECT_EQ(names().size(), 2);
  // The failure must not leave the page locked, so that the user can try again.
  EXPECT_TRUE(page_->signOutEnabled());
}

TEST_F(DevicesPageTest, AListForAnEarlierAccountIsNotShown) {
  start(true);
  service_.listed = {device("me", "Laptop", "Linux", "2024-05-01", true)};
  service_.holdListing = true;
  // Starts the load without waiting for it, unlike runLoad() under runTask(), which would not
  // return while the listing is held.
  page_->load();
  // The account goes away while the list is on its way.
  try {
    // Signing out may throw without a service to answer. What matters is checked next: the session
    // is gone or has another token.
    runTask(controller_->logout());
  } catch (...) {
  }
  ASSERT_NE(controller_->session().value_or(AccountSession({}, {}, {}, false, {})).token(),
            QStringLiteral("token-1"));
  // The old account's list, with one device in it, arrives only now.
  service_.release.wake();
  // The load has to end even though its answer is dropped, or the page would go on loading for
  // good.
  ASSERT_TRUE(waitFor([this] { return !page_->loading(); }));
  EXPECT_TRUE(page_->devices().isEmpty());
}

}  // namespace
}  // namespace tervane::app
