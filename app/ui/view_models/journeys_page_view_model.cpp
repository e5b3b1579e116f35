#include "ui/view_models/journeys_page_view_model.h"

#include <QVariantMap>

#include "controller/accelerator_controller.h"
#include "core/domain/enums.h"
#include "core/domain/node_naming.h"
#include "ui/qml_types/ui_context.h"
#include "ui/texts/app_texts.h"

namespace tervane::app {

JourneyLine journeyLine(const Journey& journey, bool english) {
  const S& texts = S::of(english);
  const Direction direction = journey.direction == 1 ? Direction::out : Direction::home;
  return {
      texts.directionLabel(direction) + QStringLiteral(" · ") + nodeDisplayName(journey.nodeName),
      journey.started.toLocalTime().toString(QStringLiteral("M-d HH:mm")), journey.durationText()};
}

JourneysPageViewModel::JourneysPageViewModel(AcceleratorController& controller, QObject* parent)
    : QObject(parent), controller_(controller), journeys_(controller.journeys()) {
  QObject::connect(&controller_, &AcceleratorController::changed, this, [this] {
    // Only the language matters here: the list stays as it was handed over.
    emit changed();
  });
}

JourneysPageViewModel::JourneysPageViewModel(QObject* parent)
    : JourneysPageViewModel(contextController(), parent) {}

bool JourneysPageViewModel::english() const {
  return controller_.isEnglish();
}

QString JourneysPageViewModel::title() const {
  return S::of(english()).journeysPageTitle();
}

QString JourneysPageViewModel::emptyTitle() const {
  return S::of(english()).noJourneys();
}

QString JourneysPageViewModel::emptyHint() const {
  return S::of(english()).noJourneysHint();
}

QList<JourneyLine> JourneysPageViewModel::lines() const {
  QList<JourneyLine> out;
  for (const Journey& journey : journeys_) out.append(journeyLine(journey, english()));
  return out;
}

QVariantList JourneysPageViewModel::rows() const {
  QVariantList out;
  for (const JourneyLine& line : lines()) {
    out.append(QVariantMap{{QStringLiteral("title"), line.title},
                           {QStringLiteral("subtitle"), line.subtitle},
                           {QStringLiteral("duration"), line.duration}});
  }
  return out;
}

}  // namespace tervane::app
