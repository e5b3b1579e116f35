// The speed page without its view: the run's phase and gauge value, the page's own last result,
// the via-proxy preference and the error text; every shown text comes from `speedView`.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "sources/speedtest/speed_tester.h"
#include "ui/view_models/speed_page_state.h"

namespace tervane::app {

class AcceleratorController;

class SpeedPageViewModel : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(SpeedPageModel)
  Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString latencyText READ latencyText NOTIFY changed)
  Q_PROPERTY(QString routeText READ routeText NOTIFY changed)
  Q_PROPERTY(QString jitterText READ jitterText NOTIFY changed)
  Q_PROPERTY(QString gaugeText READ gaugeText NOTIFY changed)
  Q_PROPERTY(double needleValue READ needleValue NOTIFY changed)
  Q_PROPERTY(QString gaugeCaption READ gaugeCaption NOTIFY changed)
  Q_PROPERTY(QString downloadText READ downloadText NOTIFY changed)
  Q_PROPERTY(QString uploadText READ uploadText NOTIFY changed)
  Q_PROPERTY(QString pingText READ pingText NOTIFY changed)
  Q_PROPERTY(QString downloadLabel READ downloadLabel NOTIFY changed)
  Q_PROPERTY(QString uploadLabel READ uploadLabel NOTIFY changed)
  Q_PROPERTY(QString pingLabel READ pingLabel NOTIFY changed)
  Q_PROPERTY(QString viaProxyLabel READ viaProxyLabel NOTIFY changed)
  Q_PROPERTY(QString directLabel READ directLabel NOTIFY changed)
  Q_PROPERTY(bool viaProxyEnabled READ viaProxyEnabled NOTIFY changed)
  Q_PROPERTY(bool viaProxyChosen READ viaProxyChosen NOTIFY changed)
  Q_PROPERTY(bool choiceEnabled READ choiceEnabled NOTIFY changed)
  Q_PROPERTY(bool running READ running NOTIFY changed)
  Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
  Q_PROPERTY(QString buttonIcon READ buttonIcon NOTIFY changed)
  Q_PROPERTY(QString hint READ hint NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
  Q_PROPERTY(QString recentHeading READ recentHeading NOTIFY changed)
  // Each entry: "title" and "figures".
  Q_PROPERTY(QVariantList recentResults READ recentResults NOTIFY recentResultsChanged)

 public:
  using TesterMaker =
      std::function<std::shared_ptr<SpeedTester>(int proxyPort, SpeedTester::Progress progress)>;

  // `controller` must outlive the page; `makeTester` builds each run's tester.
  SpeedPageViewModel(AcceleratorController& controller, TesterMaker makeTester,
                     QObject* parent = nullptr);
  // The page of the scene, over the controller the host installed, measuring the built-in host.
  explicit SpeedPageViewModel(QObject* parent = nullptr);
  // Closing the page cancels its run; the controller still records it.
  ~SpeedPageViewModel() override;

  bool shown() const { return shown_; }
  void setShown(bool shown);

  SpeedInputs inputs() const;
  SpeedView view() const { return speedView(inputs()); }
  SpeedPhase phase() const { return phase_; }
  const std::optional<SpeedResult>& ownResult() const { return ownResult_; }
  bool viaProxyPreferred() const { return viaProxyPreferred_; }

  QString title() const;
  QString latencyText() const { return view().latencyText; }
  QString routeText() const { return view().routeText; }
  QString jitterText() const { return view().jitterText; }
  QString gaugeText() const { return view().gaugeText; }
  double needleValue() const { return view().needleValue; }
  QString gaugeCaption() const { return QStringLiteral("Mbps · ") + view().phaseLabel; }
  QString downloadText() const { return view().downloadText; }
  QString uploadText() const { return view().uploadText; }
  QString pingText() const { return view().pingText; }
  QString downloadLabel() const;
  QString uploadLabel() const;
  QString pingLabel() const;
  QString viaProxyLabel() const;
  QString directLabel() const;
  bool viaProxyEnabled() const { return view().viaProxyEnabled; }
  bool viaProxyChosen() const { return view().viaProxyChosen; }
  bool choiceEnabled() const { return view().choiceEnabled; }
  bool running() const { return view().running; }
  QString buttonText() const { return view().buttonText; }
  QString buttonIcon() const { return view().buttonIcon; }
  QString hint() const { return view().hint; }
  QString error() const;
  QString recentHeading() const;
  QVariantList recentResults() const;

  // Sets the preference; ignored during a run.
  Q_INVOKABLE void chooseViaProxy(bool viaProxy);
  // Starts a run when none is in progress, else stops it.
  Q_INVOKABLE void toggle();
  Q_INVOKABLE void start();
  Q_INVOKABLE void stop();

 signals:
  void changed();
  void shownChanged();
  // Only when the listed lines differ: a run's progress does not rebuild them.
  void recentResultsChanged();

 private:
  static QCoro::Task<void> runFrom(QPointer<SpeedPageViewModel> page,
                                   AcceleratorController& controller, bool viaProxy);
  void report(SpeedPhase phase, double value);
  void finish(std::optional<SpeedResult> result, std::exception_ptr failure);

  AcceleratorController& controller_;
  TesterMaker makeTester_;
  bool shown_ = true;
  bool viaProxyPreferred_ = true;
  SpeedPhase phase_ = SpeedPhase::idle;
  double gaugeValue_ = 0;
  std::optional<SpeedResult> ownResult_;
  std::weak_ptr<SpeedTester> tester_;
  bool failed_ = false;
  QString stateMessage_;  // a refusal or store failure, shown as the controller words it
  QList<RecentResultLine> recentLines_;
};

}  // namespace tervane::app
