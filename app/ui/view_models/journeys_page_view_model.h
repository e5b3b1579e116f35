// The history page without its view: the journeys as they were when the page opened, newest
// first, each as its title, start time and duration in the current language.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include "core/domain/journey.h"

namespace tervane::app {

class AcceleratorController;

struct JourneyLine {
  QString title;     // the direction, " · " and the node's display name
  QString subtitle;  // the start as "M-D HH:mm"
  QString duration;  // "HH:MM:SS"
  bool operator==(const JourneyLine&) const = default;
};

JourneyLine journeyLine(const Journey& journey, bool english);

class JourneysPageViewModel : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(JourneysPageModel)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool empty READ empty CONSTANT)
  Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
  Q_PROPERTY(QString emptyHint READ emptyHint NOTIFY changed)
  // Each entry: "title", "subtitle" and "duration".
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

 public:
  // Keeps `controller`'s journeys of this moment; the controller must outlive the page.
  explicit JourneysPageViewModel(AcceleratorController& controller, QObject* parent = nullptr);
  explicit JourneysPageViewModel(QObject* parent = nullptr);

  QString title() const;
  bool empty() const { return journeys_.isEmpty(); }
  QString emptyTitle() const;
  QString emptyHint() const;
  QList<JourneyLine> lines() const;
  QVariantList rows() const;

 signals:
  // The language changed.
  void changed();

 private:
  bool english() const;

  AcceleratorController& controller_;
  const QList<Journey> journeys_;
};

}  // namespace tervane::app
