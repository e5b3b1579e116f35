/*
 * Presents the controller's nodes for one browsed direction as a sorted list model, along with an
 * automatic choice and a measuring action. The page keeps little data of its own: each change of
 * the controller runs refresh(), which rebuilds the rows, while the getters compute their values
 * from the controller when read. Browsing another direction leaves the controller's direction
 * alone until something is selected, when the browsed direction goes along with the choice. User
 * actions pass through run(), which shows a failure or, after a selection, asks the view to close.
 */
#include "ui/view_models/nodes_page_view_model.h"

#include <QPointer>
#include <QTimer>
#include <exception>

#include "controller/accelerator_controller.h"
#include "controller/connection_rules.h"
#include "core/domain/node_naming.h"
#include "core/failures.h"
#include "ui/qml_types/ui_context.h"
#include "ui/texts/app_texts.h"
#include "ui/view_models/node_list_rules.h"

namespace tervane::app {

// ---- Rows ----

int NodeRowsModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant NodeRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const Row& row = rows_.at(index.row());
  switch (role) {
    case NodeIdRole:
      return row.nodeId;
    case FlagRole:
      return row.flag;
    case NameRole:
      return row.name;
    case SelectedRole:
      return row.selected;
    case HasLatencyRole:
      return row.hasLatency;
    case LatencyTextRole:
      return row.latencyText;
    case LatencyWarmRole:
      return row.latencyWarm;
    default:
      return {};
  }
}

// QML delegates find the roles by these names, so renaming one breaks them without a C++ compile
// error.
QHash<int, QByteArray> NodeRowsModel::roleNames() const {
  return {{NodeIdRole, "nodeId"},
          {FlagRole, "flag"},
          {NameRole, "name"},
          {SelectedRole, "selected"},
          {HasLatencyRole, "hasLatency"},
          {LatencyTextRole, "latencyText"},
          {LatencyWarmRole, "latencyWarm"}};
}

// With the same node ids in the same order, only rows that differ are updated, so a view can keep
// its delegates and scroll position. Anything else resets the model, including a mere change of
// order: [a, b] to [b, a] is a reset.
void NodeRowsModel::setRows(QList<Row> rows) {
  bool sameNodes = rows.size() == rows_.size();
  for (qsizetype i = 0; sameNodes && i < rows.size(); ++i) {
    sameNodes = rows[i].nodeId == rows_[i].nodeId;
  }
  if (!sameNodes) {
    // Qt requires the replacement to happen between these two calls, so that views drop the
    // indexes they hold.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    return;
  }
  for (qsizetype i = 0; i < rows.size(); ++i) {
    if (rows[i] == rows_[i]) continue;
    rows_[i] = std::move(rows[i]);
    const QModelIndex changed = index(static_cast<int>(i));
    // Without a list of roles, the signal tells views that any role of the row may have changed.
    emit dataChanged(changed, changed);
  }
}

// ---- Page ----

NodesPageViewModel::NodesPageViewModel(AcceleratorController& controller, QObject* parent)
    : QObject(parent), controller_(controller), browseDirection_(controller.direction()) {
  QObject::connect(&controller_, &AcceleratorController::changed, this,
                   &NodesPageViewModel::refresh);
  // The connection above covers later changes only, so the first rows are built here.
  refresh();
  if (!connected()) {
    const LatencyMap& latencies = controller_.latencies();
    for (const ProxyNode& node : controller_.nodes()) {
      // One node without an entry is enough to start a measurement with no direction given, and
      // the search ends there. An entry that holds no value counts as measured, so a timeout alone
      // does not start another.
      if (!latencies.contains(node.id())) {
        measureInBackground(std::nullopt);
        break;
      }
    }
  }
}

NodesPageViewModel::NodesPageViewModel(QObject* parent)
    : NodesPageViewModel(contextController(), parent) {}

const S& NodesPageViewModel::texts() const {
  return S::of(controller_.isEnglish());
}

bool NodesPageViewModel::connected() const {
  return controller_.state() == TunnelState::connected;
}

// An established connection does not rule out a choice; a transition of the tunnel, a busy
// controller or an account switch does.
bool NodesPageViewModel::choiceAllowed() const {
  const TunnelState state = controller_.state();
  return !controller_.busy() && !controller_.switchingAccount() &&
         state != TunnelState::connecting && state != TunnelState::disconnecting;
}

// The controller is a parameter of the lambda, not a capture. Parameters are copied into the
// coroutine frame, whereas captures would vanish with the temporary lambda while the coroutine is
// still suspended.
void NodesPageViewModel::measureInBackground(std::optional<Direction> direction) {
  // Started, not awaited; the controller outlives the page and a measurement never fails.
  [](AcceleratorController* controller, std::optional<Direction> which) -> QCoro::Task<void> {
    try {
      auto measuring = controller->measureNodes(which);
      co_await std::move(measuring);
    } catch (...) {
    }
  }(&controller_, direction);
}

void NodesPageViewModel::setBrowseDirection(Direction direction) {
  // Choosing the current direction again is not skipped: it clears the error and, unless
  // connected, asks for another measurement.
  browseDirection_ = direction;
  error_.reset();
  refresh();
  if (!connected()) measureInBackground(direction);
}

// A name that fits neither direction leaves the page as it is.
void NodesPageViewModel::setBrowseDirection(const QString& name) {
  if (name == enumName(Direction::out)) {
    setBrowseDirection(Direction::out);
  } else if (name == enumName(Direction::home)) {
    setBrowseDirection(Direction::home);
  }
}

QList<ProxyNode> NodesPageViewModel::listedNodes() const {
  return nodesInDirection(controller_.sourceNodes(), browseDirection_);
}

QList<ProxyNode> NodesPageViewModel::sortedNodes() const {
  return sortedByLatency(listedNodes(), controller_.latencies());
}

bool NodesPageViewModel::isSelected(const QString& nodeId) const {
  // The selection belongs to the controller's direction. While that is home, browsing out marks
  // nothing, neither a node nor the automatic choice.
  return browseDirection_ == controller_.direction() && controller_.selection() == nodeId;
}

bool NodesPageViewModel::autoSelected() const {
  return isSelected(kAutoSelection);
}

QString NodesPageViewModel::title() const {
  return texts().nodesPageTitle();
}

QString NodesPageViewModel::subscribeText() const {
  return texts().subscribeAction();
}

QString NodesPageViewModel::pingText() const {
  return texts().pingAction();
}

bool NodesPageViewModel::pingEnabled() const {
  return !controller_.measuring() && !connected();
}

bool NodesPageViewModel::measuring() const {
  return controller_.measuring();
}

QString NodesPageViewModel::summary() const {
  return texts().nodesSummary(controller_.linkEnabled(), static_cast<int>(listedNodes().size()));
}

QString NodesPageViewModel::outLabel() const {
  return texts().directionLabel(Direction::out);
}

QString NodesPageViewModel::homeLabel() const {
  return texts().directionLabel(Direction::home);
}

QString NodesPageViewModel::connectedNote() const {
  return connected() ? texts().directionFilterNote() : QString();
}

QString NodesPageViewModel::autoTitle() const {
  return texts().autoSelect();
}

// Empty unless the automatic choice is active in the browsed direction and the controller has a
// node to display.
std::optional<QString> NodesPageViewModel::autoCurrentNode() const {
  if (!autoSelected()) return std::nullopt;
  const auto node = controller_.displayNode();
  if (!node) return std::nullopt;
  return node->displayName();
}

QString NodesPageViewModel::autoSubtitle() const {
  return texts().autoSelectSubtitle(autoCurrentNode());
}

QString NodesPageViewModel::autoDescription() const {
  return texts().autoSelectSubtitle(std::nullopt);
}

QString NodesPageViewModel::autoCurrent() const {
  const auto node = autoCurrentNode();
  return node ? texts().autoSelectCurrent(*node) : QString();
}

bool NodesPageViewModel::autoEnabled() const {
  return choiceAllowed() && !listedNodes().isEmpty();
}

QString NodesPageViewModel::manualHeading() const {
  return texts().orChooseManually();
}

QString NodesPageViewModel::emptyMessage() const {
  // The first reason that applies wins: a network message comes before a routes message, and the
  // text about preparing routes shows only while there is no official subscription.
  if (!listedNodes().isEmpty()) return {};
  // The messages below are about the app routes; an empty direction of the link subscription
  // simply has no routes.
  if (controller_.linkEnabled()) return texts().noRoutesInDirection();
  if (const auto& message = controller_.networkMessage()) return *message;
  if (const auto& message = controller_.routesMessage()) return *message;
  if (!controller_.officialSubscription()) return texts().nodesPreparingRoutes();
  return texts().noRoutesInDirection();
}

bool NodesPageViewModel::rowsEnabled() const {
  return choiceAllowed();
}

void NodesPageViewModel::selectAuto() {
  if (!autoEnabled()) return;
  // Captures the controller and a copy of the direction instead of this, so the action does not
  // depend on the page and keeps the direction that was browsed at the click.
  run([controller = &controller_,
       direction = browseDirection_] { return controller->select(kAutoSelection, direction); },
      true);
}

void NodesPageViewModel::selectNode(const QString& nodeId) {
  if (!rowsEnabled()) return;
  run([controller = &controller_, nodeId,
       direction = browseDirection_] { return controller->select(nodeId, direction); },
      true);
}

void NodesPageViewModel::ping() {
  if (!pingEnabled()) return;
  // Without the pop argument the page stays open after a successful measurement.
  run([controller = &controller_, direction = browseDirection_] {
    return controller->measureNodes(direction);
  });
}

// The action is taken by value so that it lives in the coroutine frame until it has finished. On
// failure the page stays open whatever pop says.
QCoro::Task<void> NodesPageViewModel::run(std::function<QCoro::Task<void>()> action, bool pop) {
  // The page may close while the action runs: nothing of it is touched once it is gone.
  const QPointer<NodesPageViewModel> page(this);
  std::exception_ptr failure;
  try {
    auto running = action();
    co_await std::move(running);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!page) co_return;
  if (failure) {
    error_ = messageOf(failure);
    emit changed();
  } else if (pop) {
    // Posted: the view's handler may destroy this model.
    QTimer::singleShot(0, page.data(), [page] { emit page->closeRequested(); });
  }
}

void NodesPageViewModel::refresh() {
  QList<NodeRowsModel::Row> rows;
  const LatencyMap& latencies = controller_.latencies();
  for (const ProxyNode& node : sortedNodes()) {
    NodeRowsModel::Row row;
    row.nodeId = node.id();
    row.flag = regionFlag(node.region());
    row.name = node.displayName();
    row.selected = isSelected(node.id());
    const auto latency = latencies.constFind(node.id());
    // Three cases: no entry leaves the row without a label, an entry without a value gives the
    // timeout label, and a value such as 12 gives "12 ms".
    row.hasLatency = latency != latencies.constEnd();
    if (row.hasLatency) {
      const LatencyPill pill = latencyPill(latency.value(), texts());
      row.latencyText = pill.text;
      row.latencyWarm = pill.warm;
    }
    rows.append(std::move(row));
  }
  // The rows are replaced before the signal, so whoever reacts to it finds rows and properties in
  // the same state.
  rows_.setRows(std::move(rows));
  emit changed();
}

}  // namespace tervane::app
