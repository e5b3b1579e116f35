// The accelerate page's model: every value of the page, derived from the controller at each
// change (and from the clock each second while connected); the page's taps start the controller's
// operations, whose failures go to the error banner.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <functional>

#include "ui/view_models/accelerate_page_state.h"

namespace tervane::app {

// A forward declaration is enough for the references below and keeps the controller's header out
// of the files that include this one.
class AcceleratorController;

class AcceleratePageViewModel : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(AcceleratePageModel)
  // The window's height in logical pixels: low windows use the compact sizes.
  Q_PROPERTY(double windowHeight READ windowHeight WRITE setWindowHeight NOTIFY changed)
  Q_PROPERTY(bool connected READ connected NOTIFY changed)
  Q_PROPERTY(bool compact READ compact NOTIFY changed)
  Q_PROPERTY(bool ready READ ready NOTIFY changed)
  Q_PROPERTY(bool inProgress READ inProgress NOTIFY changed)
  Q_PROPERTY(QColor stateColor READ stateColor NOTIFY changed)
  Q_PROPERTY(QString stateLabel READ stateLabel NOTIFY changed)
  Q_PROPERTY(QString elapsed READ elapsed NOTIFY changed)
  Q_PROPERTY(QString leakLine READ leakLine NOTIFY changed)
  Q_PROPERTY(bool leakWarning READ leakWarning NOTIFY changed)
  Q_PROPERTY(QColor leakWarningColor READ leakWarningColor NOTIFY changed)
  Q_PROPERTY(QString detailsTitle READ detailsTitle NOTIFY changed)
  Q_PROPERTY(double detailsTitleSize READ detailsTitleSize NOTIFY changed)
  Q_PROPERTY(QString detailsHint READ detailsHint NOTIFY changed)
  Q_PROPERTY(bool portalEnabled READ portalEnabled NOTIFY changed)
  Q_PROPERTY(QString portalLabel READ portalLabel NOTIFY changed)
  Q_PROPERTY(QString portalTooltip READ portalTooltip NOTIFY changed)
  Q_PROPERTY(double portalHeight READ portalHeight NOTIFY changed)
  Q_PROPERTY(double glowSize READ glowSize NOTIFY changed)
  Q_PROPERTY(bool progressRing READ progressRing NOTIFY changed)
  Q_PROPERTY(QString badgeIcon READ badgeIcon NOTIFY changed)
  Q_PROPERTY(bool pulseActive READ pulseActive NOTIFY changed)
  Q_PROPERTY(double rocketSize READ rocketSize NOTIFY changed)
  Q_PROPERTY(double rocketOffsetX READ rocketOffsetX NOTIFY changed)
  Q_PROPERTY(double rocketOffsetY READ rocketOffsetY NOTIFY changed)
  Q_PROPERTY(double rocketTurns READ rocketTurns NOTIFY changed)
  Q_PROPERTY(double rocketOpacity READ rocketOpacity NOTIFY changed)
  Q_PROPERTY(bool exhaust READ exhaust NOTIFY changed)
  Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)
  Q_PROPERTY(QString buttonIcon READ buttonIcon NOTIFY changed)
  Q_PROPERTY(bool buttonSpinner READ buttonSpinner NOTIFY changed)
  Q_PROPERTY(bool buttonEnabled READ buttonEnabled NOTIFY changed)
  Q_PROPERTY(bool reloadLink READ reloadLink NOTIFY changed)
  Q_PROPERTY(bool unsupportedNote READ unsupportedNote NOTIFY changed)
  Q_PROPERTY(bool modeEnabled READ modeEnabled NOTIFY changed)
  Q_PROPERTY(QString nodeIcon READ nodeIcon NOTIFY changed)
  Q_PROPERTY(QString nodeTitle READ nodeTitle NOTIFY changed)
  Q_PROPERTY(QString nodeSubtitle READ nodeSubtitle NOTIFY changed)
  Q_PROPERTY(QString buttonLook READ buttonLookName NOTIFY changed)
  Q_PROPERTY(QString modeHeading READ modeHeading NOTIFY changed)
  Q_PROPERTY(QStringList modeLabels READ modeLabels NOTIFY changed)
  Q_PROPERTY(int modeIndex READ modeIndex NOTIFY changed)
  Q_PROPERTY(QString reloadText READ reloadText NOTIFY changed)
  Q_PROPERTY(QString unsupportedText READ unsupportedText NOTIFY changed)
  Q_PROPERTY(QString trafficTitle READ trafficTitle NOTIFY changed)
  Q_PROPERTY(QString trafficNote READ trafficNote NOTIFY changed)
  Q_PROPERTY(QString downloadLabel READ downloadLabel NOTIFY changed)
  Q_PROPERTY(QString uploadLabel READ uploadLabel NOTIFY changed)
  Q_PROPERTY(QString downloadRate READ downloadRate NOTIFY changed)
  Q_PROPERTY(QString uploadRate READ uploadRate NOTIFY changed)
  Q_PROPERTY(QString uploadJourneyLabel READ uploadJourneyLabel NOTIFY changed)
  Q_PROPERTY(QString downloadJourneyLabel READ downloadJourneyLabel NOTIFY changed)
  Q_PROPERTY(QString totalUp READ totalUp NOTIFY changed)
  Q_PROPERTY(QString totalDown READ totalDown NOTIFY changed)

 public:
  using Clock = std::function<QDateTime()>;

  // `controller` must outlive the model.
  explicit AcceleratePageViewModel(AcceleratorController& controller, Clock clock = {},
                                   QObject* parent = nullptr);
  // The page of the scene: over the controller the host installed.
  explicit AcceleratePageViewModel(QObject* parent = nullptr);

  // Refers to the live member, which refresh overwrites in place; copy it to compare a page before
  // and after a change.
  const AcceleratePageState& page() const { return page_; }

  double windowHeight() const { return windowHeight_; }
  // Derives the page again at once, because the compact flag and the sizes depend on the height.
  void setWindowHeight(double height);

  bool connected() const { return page_.connected; }
  bool compact() const { return page_.compact; }
  bool ready() const { return page_.ready; }
  bool inProgress() const { return page_.inProgress; }
  QColor stateColor() const { return page_.stateColor; }
  QString stateLabel() const { return page_.stateLabel; }
  QString elapsed() const { return page_.elapsed; }
  QString leakLine() const { return page_.leakLine; }
  bool leakWarning() const { return page_.leakWarning; }
  QColor leakWarningColor() const { return page_.leakWarningColor; }
  QString detailsTitle() const { return page_.detailsTitle; }
  double detailsTitleSize() const { return page_.detailsTitleSize; }
  QString detailsHint() const { return page_.detailsHint; }
  bool portalEnabled() const { return page_.portalEnabled; }
  QString portalLabel() const { return page_.portalLabel; }
  QString portalTooltip() const { return page_.portalTooltip; }
  double portalHeight() const { return page_.portalHeight; }
  double glowSize() const { return page_.glowSize; }
  bool progressRing() const { return page_.progressRing; }
  QString badgeIcon() const { return page_.badgeIcon; }
  bool pulseActive() const { return page_.pulseActive; }
  double rocketSize() const { return page_.rocketSize; }
  double rocketOffsetX() const { return page_.rocketOffsetX; }
  double rocketOffsetY() const { return page_.rocketOffsetY; }
  double rocketTurns() const { return page_.rocketTurns; }
  double rocketOpacity() const { return page_.rocketOpacity; }
  bool exhaust() const { return page_.exhaust; }
  QString buttonLabel() const { return page_.buttonLabel; }
  QString buttonIcon() const { return page_.buttonIcon; }
  bool buttonSpinner() const { return page_.buttonSpinner; }
  bool buttonEnabled() const { return page_.buttonEnabled; }
  bool reloadLink() const { return page_.reloadLink; }
  bool unsupportedNote() const { return page_.unsupportedNote; }
  bool modeEnabled() const { return page_.modeEnabled; }
  QString nodeIcon() const { return page_.nodeIcon; }
  QString nodeTitle() const { return page_.nodeTitle; }
  QString nodeSubtitle() const { return page_.nodeSubtitle; }
  QString buttonLookName() const;
  QString modeHeading() const;
  QStringList modeLabels() const;
  int modeIndex() const;
  QString reloadText() const;
  QString unsupportedText() const;
  QString trafficTitle() const;
  QString trafficNote() const;
  QString downloadLabel() const;
  QString uploadLabel() const;
  QString downloadRate() const;
  QString uploadRate() const;
  QString uploadJourneyLabel() const;
  QString downloadJourneyLabel() const;
  QString totalUp() const;
  QString totalDown() const;

  // The portal and the main button: connect or disconnect.
  Q_INVOKABLE void toggle();
  // The main button: `toggle`, or `reload` while it offers the reload.
  Q_INVOKABLE void pressMainButton();
  // The "Reload" link.
  Q_INVOKABLE void reload();
  // The mode selector's part: 0 smart, 1 global, 2 direct.
  Q_INVOKABLE void chooseMode(int index);
  // A second passed: the elapsed time moves on.
  Q_INVOKABLE void refresh();

 signals:
  // Emitted after page_ has been replaced, so a receiver that reads any getter sees the new page.
  void changed();

 private:
  // Collects the controller's members, the clock's time and the window height into one value;
  // changes nothing, so it can be called at any time after construction.
  AccelerateInputs inputs() const;

  AcceleratorController& controller_;
  // Never empty once constructed: a missing clock is replaced by the system time.
  Clock clock_;
  // Above the compact bound of 740, so the page starts with regular sizes until the window reports
  // its height.
  double windowHeight_ = 890;
  // Filled in the constructor and replaced as a whole by refresh, never edited field by field.
  AcceleratePageState page_;
};

}  // namespace tervane::app
