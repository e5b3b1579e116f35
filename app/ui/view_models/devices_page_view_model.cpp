#include "ui/view_models/devices_page_view_model.h"

#include <QPointer>
#include <QVariantMap>
#include <exception>

#include "controller/accelerator_controller.h"
#include "controller/user_message.h"
#include "core/failures.h"
#include "ui/qml_types/ui_context.h"
#include "ui/texts/app_texts.h"

namespace tervane::app {

DeviceCalls DeviceCalls::of(AcceleratorController& controller) {
  AcceleratorController* target = &controller;
  DeviceCalls calls;
  calls.devices = [target](AccountSession session) {
    return target->accounts().devices(std::move(session));
  };
  calls.removeDevice = [target](AccountSession session, QString deviceId) {
    return target->accounts().removeDevice(std::move(session), std::move(deviceId));
  };
  return calls;
}

QString deviceListName(const LoginDevice& device, const S& texts) {
  return device.deviceName.isEmpty() ? texts.unnamedDevice() : device.deviceName;
}

QString deviceQuestionName(const LoginDevice& device) {
  return device.deviceName.isEmpty() ? device.deviceType : device.deviceName;
}

DevicesPageViewModel::DevicesPageViewModel(AcceleratorController& controller,
                                           std::optional<DeviceCalls> calls, QObject* parent)
    : QObject(parent), controller_(controller), calls_(std::move(calls)) {
  QObject::connect(&controller_, &AcceleratorController::changed, this,
                   &DevicesPageViewModel::changed);
}

DevicesPageViewModel::DevicesPageViewModel(QObject* parent)
    : DevicesPageViewModel(contextController(), std::nullopt, parent) {}

DeviceCalls& DevicesPageViewModel::calls() {
  if (!calls_) calls_ = DeviceCalls::of(controller_);
  return *calls_;
}

const S& DevicesPageViewModel::texts() const {
  return S::of(controller_.isEnglish());
}

bool DevicesPageViewModel::accountReady() const {
  return controller_.session() && !controller_.needsLogin();
}

QString DevicesPageViewModel::title() const {
  return texts().devicesPageTitle();
}
QString DevicesPageViewModel::heading() const {
  return texts().devicesHeading();
}
QString DevicesPageViewModel::headingLine() const {
  return texts().devicesHeadingLine();
}
QString DevicesPageViewModel::reloadText() const {
  return texts().reloadLink();
}
QString DevicesPageViewModel::emptyText() const {
  return texts().noDevices();
}
QString DevicesPageViewModel::confirmTitle() const {
  return texts().signOutDeviceTitle();
}
QString DevicesPageViewModel::cancelText() const {
  return texts().cancel();
}
QString DevicesPageViewModel::confirmText() const {
  return texts().signOutDevice();
}
QString DevicesPageViewModel::backText() const {
  return texts().close();
}

std::optional<LoginDevice> DevicesPageViewModel::deviceById(const QString& id) const {
  for (const LoginDevice& device : devices_) {
    if (device.deviceId == id) return device;
  }
  return std::nullopt;
}

QString DevicesPageViewModel::confirmBody(const QString& deviceId) const {
  const auto device = deviceById(deviceId);
  return device ? texts().signOutDeviceBody(deviceQuestionName(*device)) : QString();
}

QVariantList DevicesPageViewModel::deviceRows() const {
  QVariantList rows;
  for (const LoginDevice& device : devices_) {
    QStringList times;
    if (!device.lastLogin.isEmpty()) times << texts().lastLoginPrefix() + device.lastLogin;
    if (!device.firstLogin.isEmpty()) times << texts().firstLoginPrefix() + device.firstLogin;
    const bool signingOut = removing_ == device.deviceId;
    rows.append(QVariantMap{{QStringLiteral("id"), device.deviceId},
                            {QStringLiteral("name"), deviceListName(device, texts())},
                            {QStringLiteral("type"), device.deviceType},
                            {QStringLiteral("current"), device.isCurrent},
                            {QStringLiteral("currentText"), texts().currentDeviceMarker()},
                            {QStringLiteral("times"), times.join(u'\n')},
                            {QStringLiteral("signOutText"),
                             signingOut ? texts().signingOutDevice() : texts().signOutDevice()}});
  }
  return rows;
}

void DevicesPageViewModel::load() {
  runLoad();
}

QCoro::Task<void> DevicesPageViewModel::runLoad() {
  const QPointer<DevicesPageViewModel> page(this);
  loading_ = true;
  error_.reset();
  emit changed();
  std::exception_ptr failure;
  try {
    if (!accountReady()) throw StateFailure(texts().accountNotReady());
    const AccountSession session = *controller_.session();
    auto listing = calls().devices(session);
    QList<LoginDevice> listed = co_await std::move(listing);
    // A list for an account that is no longer the current one is not this page's.
    if (page && controller_.session() && controller_.session()->token() == session.token()) {
      sortLoginDevices(listed);
      devices_ = std::move(listed);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!page) co_return;
  if (failure) error_ = userMessage(failure);
  loading_ = false;
  emit changed();
}

void DevicesPageViewModel::signOut(const QString& deviceId) {
  runSignOut(deviceId);
}

QCoro::Task<void> DevicesPageViewModel::runSignOut(QString deviceId) {
  const auto device = deviceById(deviceId);
  if (!device || device->isCurrent || removing_) co_return;
  if (!accountReady()) {
    error_ = texts().sessionExpiredSwitchAccount();
    emit changed();
    co_return;
  }
  const QPointer<DevicesPageViewModel> page(this);
  removing_ = deviceId;
  error_.reset();
  emit changed();
  std::exception_ptr failure;
  try {
    auto removal = calls().removeDevice(*controller_.session(), deviceId);
    co_await std::move(removal);
    if (page) {
      auto reload = runLoad();
      co_await std::move(reload);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!page) co_return;
  if (failure) error_ = userMessage(failure);
  removing_.reset();
  emit changed();
}

}  // namespace tervane::app
