// The subscriptions page without its view: the two route sources, reloading the app routes, and
// importing, updating and removing the link subscription. The page only asks the controller and
// shows the outcome; every text and enabled state is a property here.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace tervane::app {

class AcceleratorController;
class S;

// What kind of failure the page shows.
enum class PageFailure { other, format, timedOut, network };

class SubscriptionsPageViewModel : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(SubscriptionsPageModel)
  Q_PROPERTY(bool working READ working NOTIFY changed)
  Q_PROPERTY(QString error READ errorText NOTIFY changed)
  Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
  Q_PROPERTY(bool locked READ locked NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString sourceHeading READ sourceHeading NOTIFY changed)
  Q_PROPERTY(QString appRoutesTitle READ appRoutesTitle NOTIFY changed)
  Q_PROPERTY(QString appRoutesSubtitle READ appRoutesSubtitle NOTIFY changed)
  Q_PROPERTY(bool appRoutesActive READ appRoutesActive NOTIFY changed)
  Q_PROPERTY(QString reloadText READ reloadText NOTIFY changed)
  Q_PROPERTY(bool reloadEnabled READ reloadEnabled NOTIFY changed)
  Q_PROPERTY(QString routesMessage READ routesMessage NOTIFY changed)
  Q_PROPERTY(bool hasLink READ hasLink NOTIFY changed)
  Q_PROPERTY(QString linkTitle READ linkTitle NOTIFY changed)
  Q_PROPERTY(QString linkSubtitle READ linkSubtitle NOTIFY changed)
  Q_PROPERTY(bool linkActive READ linkActive NOTIFY changed)
  Q_PROPERTY(QString updateText READ updateText NOTIFY changed)
  Q_PROPERTY(QString removeText READ removeText NOTIFY changed)
  Q_PROPERTY(QString importHeading READ importHeading NOTIFY changed)
  Q_PROPERTY(QString addressLabel READ addressLabel NOTIFY changed)
  Q_PROPERTY(QString addressHint READ addressHint NOTIFY changed)
  Q_PROPERTY(QString importText READ importText NOTIFY changed)
  Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
  Q_PROPERTY(QString supportedNote READ supportedNote NOTIFY changed)

 public:
  // `controller` must outlive the page.
  explicit SubscriptionsPageViewModel(AcceleratorController& controller, QObject* parent = nullptr);
  // The page of the scene, over the controller the host installed.
  explicit SubscriptionsPageViewModel(QObject* parent = nullptr);

  bool working() const { return working_; }
  // The text under the import button; empty when none.
  QString errorText() const;
  const QString& address() const { return address_; }
  void setAddress(const QString& address);

  // No control of the page may act: its own action, a connection change or source switch, an
  // account operation, a tunnel transition or an import is running.
  bool locked() const;

  QString title() const;
  QString sourceHeading() const;
  QString appRoutesTitle() const;
  QString appRoutesSubtitle() const;
  bool appRoutesActive() const;
  QString reloadText() const;
  bool reloadEnabled() const;
  // The outcome of the last app-routes refresh; empty when none.
  QString routesMessage() const;
  bool hasLink() const;
  QString linkTitle() const;
  // The address's host, the separator and the node count; empty without a link subscription.
  QString linkSubtitle() const;
  bool linkActive() const;
  QString updateText() const;
  QString removeText() const;
  QString importHeading() const;
  QString addressLabel() const;
  QString addressHint() const;
  QString importText() const;
  QString explanation() const;
  QString supportedNote() const;

  // The page's actions; each does nothing while the page is locked.
  Q_INVOKABLE void useAppRoutes();
  Q_INVOKABLE void useLink();
  Q_INVOKABLE void reload();
  Q_INVOKABLE void importAddress();
  Q_INVOKABLE void update();
  Q_INVOKABLE void remove();

  // The one wrapper of every action: working and no error while it runs; on success the address
  // field is emptied; on failure the page shows the generic format text for any format failure,
  // else the failure's user text. Never fails; the model may be gone by the time `action` ends.
  QCoro::Task<void> run(std::function<QCoro::Task<void>()> action);

 signals:
  void changed();
  void addressChanged();

 private:
  const S& texts() const;
  void start(std::function<QCoro::Task<void>()> action);

  AcceleratorController& controller_;
  bool working_ = false;
  std::optional<QString> error_;  // the failure's user text
  // Failures of these kinds read in the interface's language; others as the core words them.
  PageFailure failureKind_ = PageFailure::other;
  QString address_;
};

}  // namespace tervane::app
