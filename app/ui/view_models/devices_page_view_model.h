// The devices page without its view: the devices signed in to the current account (this one
// first), signing another one out after a confirmation, and the failure texts. A list that
// arrives after the account changed is dropped.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

#include "core/domain/account_session.h"
#include "service/account/account_api.h"

namespace tervane::app {

class AcceleratorController;
class S;

// The calls the page makes; by default the account API's.
struct DeviceCalls {
  std::function<QCoro::Task<QList<LoginDevice>>(AccountSession session)> devices;
  std::function<QCoro::Task<void>(AccountSession session, QString deviceId)> removeDevice;

  static DeviceCalls of(AcceleratorController& controller);
};

// The name a device is shown by in the list, and the one its sign-out question uses.
QString deviceListName(const LoginDevice& device, const S& texts);
QString deviceQuestionName(const LoginDevice& device);

class DevicesPageViewModel : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(DevicesPageModel)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString heading READ heading NOTIFY changed)
  Q_PROPERTY(QString headingLine READ headingLine NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(QString reloadText READ reloadText NOTIFY changed)
  Q_PROPERTY(bool emptyVisible READ emptyVisible NOTIFY changed)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
  // {"id", "name", "type", "current", "currentText", "times" (one line each), "signOutText"}.
  Q_PROPERTY(QVariantList devices READ deviceRows NOTIFY changed)
  Q_PROPERTY(bool signOutEnabled READ signOutEnabled NOTIFY changed)
  Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY changed)
  Q_PROPERTY(QString cancelText READ cancelText NOTIFY changed)
  Q_PROPERTY(QString confirmText READ confirmText NOTIFY changed)
  Q_PROPERTY(QString backText READ backText NOTIFY changed)

 public:
  DevicesPageViewModel(AcceleratorController& controller,
                       std::optional<DeviceCalls> calls = std::nullopt, QObject* parent = nullptr);
  explicit DevicesPageViewModel(QObject* parent = nullptr);

  QString title() const;
  QString heading() const;
  QString headingLine() const;
  bool loading() const { return loading_; }
  QString error() const { return error_.value_or(QString()); }
  QString reloadText() const;
  bool emptyVisible() const { return !loading_ && !error_ && devices_.isEmpty(); }
  QString emptyText() const;
  const QList<LoginDevice>& devices() const { return devices_; }
  QVariantList deviceRows() const;
  const std::optional<QString>& removing() const { return removing_; }
  bool signOutEnabled() const { return !removing_; }
  QString confirmTitle() const;
  QString cancelText() const;
  QString confirmText() const;
  QString backText() const;
  // The question's text for one device of the list.
  Q_INVOKABLE QString confirmBody(const QString& deviceId) const;

  Q_INVOKABLE void load();
  // After the user confirmed signing `deviceId` out.
  Q_INVOKABLE void signOut(const QString& deviceId);

  // For tests that wait. Never fail.
  QCoro::Task<void> runLoad();
  QCoro::Task<void> runSignOut(QString deviceId);

 signals:
  void changed();

 private:
  const S& texts() const;
  bool accountReady() const;
  std::optional<LoginDevice> deviceById(const QString& id) const;
  DeviceCalls& calls();

  AcceleratorController& controller_;
  std::optional<DeviceCalls> calls_;
  QList<LoginDevice> devices_;
  bool loading_ = true;
  std::optional<QString> error_;
  std::optional<QString> removing_;
};

}  // namespace tervane::app
