// The nodes page without its view: the direction being browsed, the list of that direction's
// nodes sorted by latency, what is selected, which actions are possible, and the page's error.
// Every text the page shows is a property here; the view only binds to them.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "core/domain/enums.h"
#include "core/domain/proxy_node.h"

namespace tervane::app {

class AcceleratorController;
class S;

// The rows of the node list. A refresh with the same nodes in the same order updates rows in
// place, so the view keeps its items while latencies or the selection change.
class NodeRowsModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  enum Role {
    NodeIdRole = Qt::UserRole + 1,
    FlagRole,
    NameRole,
    SelectedRole,
    HasLatencyRole,
    LatencyTextRole,
    LatencyWarmRole,
  };

  struct Row {
    QString nodeId;
    QString flag;
    QString name;
    bool selected = false;
    bool hasLatency = false;  // measured at least once (a time-out counts)
    QString latencyText;
    bool latencyWarm = false;

    bool operator==(const Row&) const = default;
  };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  const QList<Row>& rows() const { return rows_; }
  void setRows(QList<Row> rows);

 private:
  QList<Row> rows_;
};

class NodesPageViewModel : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(NodesPageModel)
  Q_PROPERTY(
      QString browseDirection READ browseDirectionName WRITE setBrowseDirection NOTIFY changed)
  Q_PROPERTY(QString error READ errorText NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString subscribeText READ subscribeText NOTIFY changed)
  Q_PROPERTY(QString pingText READ pingText NOTIFY changed)
  Q_PROPERTY(bool pingEnabled READ pingEnabled NOTIFY changed)
  Q_PROPERTY(bool measuring READ measuring NOTIFY changed)
  Q_PROPERTY(QString summary READ summary NOTIFY changed)
  Q_PROPERTY(QString outLabel READ outLabel NOTIFY changed)
  Q_PROPERTY(QString homeLabel READ homeLabel NOTIFY changed)
  Q_PROPERTY(bool browsingHome READ browsingHome NOTIFY changed)
  Q_PROPERTY(QString connectedNote READ connectedNote NOTIFY changed)
  Q_PROPERTY(QString autoTitle READ autoTitle NOTIFY changed)
  Q_PROPERTY(QString autoSubtitle READ autoSubtitle NOTIFY changed)
  Q_PROPERTY(QString autoDescription READ autoDescription NOTIFY changed)
  Q_PROPERTY(QString autoCurrent READ autoCurrent NOTIFY changed)
  Q_PROPERTY(bool autoSelected READ autoSelected NOTIFY changed)
  Q_PROPERTY(bool autoEnabled READ autoEnabled NOTIFY changed)
  Q_PROPERTY(QString manualHeading READ manualHeading NOTIFY changed)
  Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY changed)
  Q_PROPERTY(bool rowsEnabled READ rowsEnabled NOTIFY changed)
  Q_PROPERTY(QAbstractListModel* rows READ rows CONSTANT)

 public:
  // `controller` must outlive the page. Opening the page: the controller's direction is browsed,
  // and, unless connected, nodes never measured are measured (not awaited).
  explicit NodesPageViewModel(AcceleratorController& controller, QObject* parent = nullptr);
  // The page of the scene, over the controller the host installed.
  explicit NodesPageViewModel(QObject* parent = nullptr);

  Direction browseDirection() const { return browseDirection_; }
  QString browseDirectionName() const { return enumName(browseDirection_); }
  // Browsing never changes the controller's direction; it clears the error and, unless
  // connected, measures the newly listed nodes (not awaited).
  void setBrowseDirection(Direction direction);
  Q_INVOKABLE void setBrowseDirection(const QString& name);

  const std::optional<QString>& error() const { return error_; }
  QString errorText() const { return error_.value_or(QString()); }

  // The active source's nodes of the browsed direction, in source order, and sorted for the list.
  QList<ProxyNode> listedNodes() const;
  QList<ProxyNode> sortedNodes() const;
  // Selections count only while the controller's own direction is browsed.
  bool isSelected(const QString& nodeId) const;
  bool autoSelected() const;

  QString title() const;
  QString subscribeText() const;
  QString pingText() const;
  bool pingEnabled() const;
  bool measuring() const;
  QString summary() const;
  QString outLabel() const;
  QString homeLabel() const;
  bool browsingHome() const { return browseDirection_ == Direction::home; }
  // Empty unless connected.
  QString connectedNote() const;
  QString autoTitle() const;
  // The whole subtitle (for assistive technology); the card draws it as the description and,
  // while the automatic choice has a current node, that node's line.
  QString autoSubtitle() const;
  QString autoDescription() const;
  // Empty without a current node.
  QString autoCurrent() const;
  bool autoEnabled() const;
  QString manualHeading() const;
  // Empty while there are nodes to list.
  QString emptyMessage() const;
  bool rowsEnabled() const;
  NodeRowsModel* rows() { return &rows_; }

  Q_INVOKABLE void selectAuto();
  Q_INVOKABLE void selectNode(const QString& nodeId);
  Q_INVOKABLE void ping();

  // Waits for `action`. On success with `pop`, asks the view to close (posted, so the view may
  // destroy this model in its handler). On failure the page shows the failure's text. Never
  // fails; the model may be gone by the time `action` ends.
  QCoro::Task<void> run(std::function<QCoro::Task<void>()> action, bool pop = false);

 signals:
  void changed();
  // A choice succeeded: the page should close.
  void closeRequested();

 private:
  const S& texts() const;
  bool connected() const;
  // The controller is free for a choice (no change, account work or tunnel transition running).
  bool choiceAllowed() const;
  void measureInBackground(std::optional<Direction> direction);
  void refresh();
  // The automatic choice's current node, while it is selected.
  std::optional<QString> autoCurrentNode() const;

  AcceleratorController& controller_;
  Direction browseDirection_;
  std::optional<QString> error_;
  NodeRowsModel rows_;
};

}  // namespace tervane::app
