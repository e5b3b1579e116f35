/*
 * Builds the controller over its stores and takes it through start-up in a coroutine. The UI
 * context is filled twice: by the constructor without an update checker, then by `start` once
 * `init` has ended and the checker exists, just before the scene is shown. It is given raw
 * pointers to what the host owns, so the destructor empties it before those objects go.
 */
#include "ui/app_host.h"

#include <QPointer>
#include <QQmlEngine>
#include <exception>

#include "bridges/system_appearance/system_appearance.h"
#include "bridges/tunnel_api_client/tunnel_api_client.h"
#include "controller/accelerator_controller.h"
#include "core/secure_storage/keychain_secure_store.h"
#include "core/secure_storage/large_value_secure_store.h"
#include "core/secure_storage/local_store.h"
#include "core/secure_storage/settings_preference_store.h"
#include "ui/qml_types/ui_context.h"
#include "ui/theme/interface_fonts.h"
#include "ui/upgrades/app_upgrades.h"

namespace tervane::app {

QUrl AppHost::sceneUrl() {
  return QUrl(QStringLiteral("qrc:/Tervane/App/Main.qml"));
}

void AppHost::prepareEngine(QQmlEngine& engine) {
  engine.addImportPath(QStringLiteral("qrc:/"));
  installInterfaceFonts();
}

std::unique_ptr<AcceleratorController> AppHost::createController() {
  auto preferences =
      std::make_unique<SettingsPreferenceStore>(SettingsPreferenceStore::defaultPath());
  auto secrets = std::make_unique<LargeValueSecureStore>(std::make_unique<KeychainSecureStore>(),
                                                         LargeValueSecureStore::defaultFolder());
  // Ownership nests from here: the local store takes both stores, and the controller takes the
  // local store.
  auto store = std::make_unique<LocalStore>(std::move(preferences), std::move(secrets));
  return std::make_unique<AcceleratorController>(std::move(store), createTunnelBridge());
}

AppHost::AppHost(std::unique_ptr<AcceleratorController> controller, QObject* parent)
    : QObject(parent), controller_(std::move(controller)), appearance_(createSystemAppearance()) {
  installUiContext({controller_.get(), nullptr, appearance_.get()});
}

AppHost::~AppHost() {
  installUiContext({});
  // The checker calls through the controller's update API.
  upgrades_.reset();
}

QCoro::Task<void> AppHost::start(std::function<void()> showScene) {
  QPointer<AppHost> self(this);
  AcceleratorController* controller = controller_.get();
  std::exception_ptr failure;
  try {
    auto initialising = controller->init();
    co_await std::move(initialising);
  } catch (...) {
    // Only kept for now: the host may have gone during the wait, so the controller must not be
    // touched before the check below.
    failure = std::current_exception();
  }
  // The host owns the controller, so once `self` is null the raw `controller` pointer dangles too.
  if (!self) co_return;
  if (failure) controller->fail(failure);

  upgrades_ = AppUpgrades::initialize(controller->updateApi());
  installUiContext({controller, upgrades_.get(), appearance_.get()});
  showScene();
  emit started();

  // In the background; its outcome shows on the pages.
  [](QPointer<AcceleratorController> owner) -> QCoro::Task<void> {
    // The owner arrives as a parameter because the coroutine frame keeps parameters, while a
    // capture would die with the temporary lambda at the first suspension.
    std::exception_ptr reloadFailure;
    try {
      auto reloading = owner->reloadAppRoutes();
      co_await std::move(reloading);
    } catch (...) {
      reloadFailure = std::current_exception();
    }
    if (reloadFailure && owner) owner->fail(reloadFailure);
  }(QPointer<AcceleratorController>(controller));
}

}  // namespace tervane::app
