#include "ui/drawings/drawing_items.h"

#include <QPainter>

#include "controller/accelerator_controller.h"
#include "ui/drawings/journey_stream_drawing.h"
#include "ui/drawings/portal_drawings.h"
#include "ui/drawings/traffic_chart_drawing.h"
#include "ui/qml_types/ui_context.h"

namespace tervane::app {
namespace {

void prepare(QQuickPaintedItem& item) {
  item.setAcceptedMouseButtons(Qt::NoButton);
  item.setAntialiasing(true);
}

// Sets `member` and announces and repaints when the value is new.
template <typename Value, typename Announce>
void assign(QQuickPaintedItem& item, Value& member, const Value& value, Announce announce) {
  if (member == value) return;
  member = value;
  announce();
  item.update();
}

}  // namespace

// --- OrbitDrawing

OrbitDrawing::OrbitDrawing(QQuickItem* parent) : QQuickPaintedItem(parent) {
  prepare(*this);
}

void OrbitDrawing::paint(QPainter* painter) {
  paintOrbit(*painter, orbitGeometry(size(), connected_, color_));
}

void OrbitDrawing::setConnected(bool connected) {
  assign(*this, connected_, connected, [this] { emit connectedChanged(); });
}

void OrbitDrawing::setColor(const QColor& color) {
  assign(*this, color_, color, [this] { emit colorChanged(); });
}

// --- PulseDrawing

PulseDrawing::PulseDrawing(QQuickItem* parent) : QQuickPaintedItem(parent) {
  prepare(*this);
}

void PulseDrawing::paint(QPainter* painter) {
  paintPulse(*painter, pulseGeometry(size(), phase_, color_));
}

void PulseDrawing::setPhase(double phase) {
  assign(*this, phase_, phase, [this] { emit phaseChanged(); });
}

void PulseDrawing::setColor(const QColor& color) {
  assign(*this, color_, color, [this] { emit colorChanged(); });
}

double PulseDrawing::bob() const {
  return pulseBob(phase_);
}

// --- ExhaustDrawing

ExhaustDrawing::ExhaustDrawing(QQuickItem* parent) : QQuickPaintedItem(parent) {
  prepare(*this);
}

void ExhaustDrawing::paint(QPainter* painter) {
  if (frameSize_.isEmpty()) return;
  const QPointF centre(frameSize_.width() / 2, frameSize_.height() / 2);
  painter->translate(-reach_.topLeft());
  painter->translate(centre);
  painter->rotate(turn_);
  painter->translate(-centre);
  paintExhaust(*painter, exhaustGeometry(frameSize_, phase_));
}

void ExhaustDrawing::setPhase(double phase) {
  assign(*this, phase_, phase, [this] { emit phaseChanged(); });
}

void ExhaustDrawing::setTurn(double turn) {
  assign(*this, turn_, turn, [this] {
    updateReach();
    emit turnChanged();
  });
}

void ExhaustDrawing::setFrameSize(const QSizeF& size) {
  assign(*this, frameSize_, size, [this] {
    updateReach();
    emit frameSizeChanged();
  });
}

void ExhaustDrawing::updateReach() {
  const QRectF reach = frameSize_.isEmpty() ? QRectF() : exhaustReach(frameSize_, turn_);
  if (reach == reach_) return;
  reach_ = reach;
  emit reachChanged();
}

// --- ProgressRingDrawing

ProgressRingDrawing::ProgressRingDrawing(QQuickItem* parent) : QQuickPaintedItem(parent) {
  prepare(*this);
}

void ProgressRingDrawing::paint(QPainter* painter) {
  paintProgressRing(*painter, progressRingGeometry(size(), phase_, color_));
}

void ProgressRingDrawing::setPhase(double phase) {
  assign(*this, phase_, phase, [this] { emit phaseChanged(); });
}

void ProgressRingDrawing::setColor(const QColor& color) {
  assign(*this, color_, color, [this] { emit colorChanged(); });
}

// --- TrafficChartDrawing

TrafficChartDrawing::TrafficChartDrawing(QQuickItem* parent) : QQuickPaintedItem(parent) {
  prepare(*this);
  if (AcceleratorController* controller = uiContext().controller) {
    connect(controller, &AcceleratorController::changed, this,
            &TrafficChartDrawing::repaintWhenChanged);
  }
}

void TrafficChartDrawing::repaintWhenChanged() {
  const AcceleratorController* controller = uiContext().controller;
  const TrafficChartContent now =
      trafficChartContent(series(), controller != nullptr && controller->isEnglish());
  if (now == drawn_) return;
  drawn_ = now;
  update();
}

void TrafficChartDrawing::paint(QPainter* painter) {
  const TrafficChartColors colors{downColor_, upColor_, gridColor_, labelColor_};
  // The controller announces a language change, which repaints the item.
  const AcceleratorController* controller = uiContext().controller;
  const bool english = controller != nullptr && controller->isEnglish();
  drawn_ = trafficChartContent(series(), english);
  paintTrafficChart(*painter, trafficChartGeometry(size(), series(), colors, english));
}

void TrafficChartDrawing::setDownColor(const QColor& color) {
  setColorMember(downColor_, color);
}

void TrafficChartDrawing::setUpColor(const QColor& color) {
  setColorMember(upColor_, color);
}

void TrafficChartDrawing::setGridColor(const QColor& color) {
  setColorMember(gridColor_, color);
}

void TrafficChartDrawing::setLabelColor(const QColor& color) {
  setColorMember(labelColor_, color);
}

void TrafficChartDrawing::setColorMember(QColor& member, const QColor& color) {
  assign(*this, member, color, [this] { emit colorsChanged(); });
}

void TrafficChartDrawing::setSeries(const TrafficSeries* series) {
  series_ = series;
  update();
}

const TrafficSeries* TrafficChartDrawing::series() const {
  if (series_) return series_;
  if (const AcceleratorController* controller = uiContext().controller) {
    return &controller->traffic();
  }
  return nullptr;
}

// --- JourneyStreamDrawing

JourneyStreamDrawing::JourneyStreamDrawing(QQuickItem* parent) : QQuickPaintedItem(parent) {
  prepare(*this);
}

void JourneyStreamDrawing::paint(QPainter* painter) {
  paintJourneyStream(*painter, journeyStreamGeometry(size(), phase_, upward_, color_));
}

void JourneyStreamDrawing::setPhase(double phase) {
  assign(*this, phase_, phase, [this] { emit phaseChanged(); });
}

void JourneyStreamDrawing::setColor(const QColor& color) {
  assign(*this, color_, color, [this] { emit colorChanged(); });
}

void JourneyStreamDrawing::setUpward(bool upward) {
  assign(*this, upward_, upward, [this] { emit upwardChanged(); });
}

}  // namespace tervane::app
