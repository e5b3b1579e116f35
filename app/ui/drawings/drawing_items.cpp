/*
 * Connects QML properties to the drawing functions: a setter stores an input, announces it and
 * schedules a repaint, and `paint` then builds the geometry afresh from the current inputs and
 * hands it to the matching paint function. Most setters go through `assign`, which drops unchanged
 * values. Two items do more than that. The traffic chart also listens to the installed controller
 * and compares content before repainting, and the speed gauge runs its own timer to move the drawn
 * value towards the one that was set.
 */
#include "ui/drawings/drawing_items.h"

#include <QPainter>
#include <cmath>

#include "controller/accelerator_controller.h"
#include "ui/drawings/journey_stream_drawing.h"
#include "ui/drawings/portal_drawings.h"
#include "ui/drawings/speed_gauge_drawing.h"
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
  // Setting the same value again, as a re-evaluated binding may do, costs neither a signal nor a
  // repaint.
  if (member == value) return;
  // Stored before the announcement, so a handler that reads the property back gets the new value.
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

// Derived from the phase alone, so it needs no field and shares `phaseChanged` as its
// notification.
double PulseDrawing::bob() const {
  return pulseBob(phase_);
}

// --- ExhaustDrawing

ExhaustDrawing::ExhaustDrawing(QQuickItem* parent) : QQuickPaintedItem(parent) {
  prepare(*this);
}

void ExhaustDrawing::paint(QPainter* painter) {
  // With a width or height of zero or less there is no rocket to draw for, and `updateReach`
  // leaves the reach empty as well.
  if (frameSize_.isEmpty()) return;
  const QPointF centre(frameSize_.width() / 2, frameSize_.height() / 2);
  // Painter transforms reach a point in reverse order of these calls: it is turned about the
  // frame's centre first and shifted into the item last. In a 100 by 200 frame turned by 90
  // degrees, the point (50, 180) lies 80 below the centre and lands 80 to its left, at (-30, 100).
  // If the reach starts at (-40, 60), it is painted at (10, 40).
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
    // Comes before `turnChanged`, so handlers of that signal already see the reach that belongs to
    // the new turn. `assign` schedules the repaint afterwards.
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

// Depends on frame size and turn but not on the phase, so an animation that only advances the
// phase leaves the item's place alone. An unchanged reach is not announced.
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
  // The connection is made only here, so a controller has to be installed before the item is built
  // for its announcements to repaint the chart.
  if (AcceleratorController* controller = uiContext().controller) {
    connect(controller, &AcceleratorController::changed, this,
            &TrafficChartDrawing::repaintWhenChanged);
  }
}

// Compares what the chart would show now with what was last drawn or scheduled, so announcements
// about other matters cause no repaint.
void TrafficChartDrawing::repaintWhenChanged() {
  const AcceleratorController* controller = uiContext().controller;
  const TrafficChartContent now =
      trafficChartContent(series(), controller != nullptr && controller->isEnglish());
  if (now == drawn_) return;
  // Recorded before the paint happens, so further announcements with the same content do not
  // schedule it again.
  drawn_ = now;
  update();
}

void TrafficChartDrawing::paint(QPainter* painter) {
  const TrafficChartColors colors{downColor_, upColor_, gridColor_, labelColor_};
  // The controller announces a language change, which repaints the item.
  const AcceleratorController* controller = uiContext().controller;
  const bool english = controller != nullptr && controller->isEnglish();
  // Recorded here too, because a resize, a colour change or a new series repaints without passing
  // through `repaintWhenChanged`.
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

// The four colours share one signal, so a change to one makes bindings on the others re-evaluate
// as well.
void TrafficChartDrawing::setColorMember(QColor& member, const QColor& color) {
  assign(*this, member, color, [this] { emit colorsChanged(); });
}

void TrafficChartDrawing::setSeries(const TrafficSeries* series) {
  // The pointer is borrowed. The repaint is unconditional, and `paint` brings `drawn_` up to date
  // with the new series.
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

// --- SpeedGaugeDrawing

SpeedGaugeDrawing::SpeedGaugeDrawing(QQuickItem* parent) : QQuickPaintedItem(parent) {
  prepare(*this);
  // 33 ms gives about 30 steps a second. The timer starts only when the needle has somewhere to
  // go.
  stepper_.setInterval(33);
  stepper_.setTimerType(Qt::CoarseTimer);
  connect(&stepper_, &QTimer::timeout, this, &SpeedGaugeDrawing::step);
}

void SpeedGaugeDrawing::paint(QPainter* painter) {
  const SpeedGaugeColors colors{trackColor_, valueColor_, needleColor_, labelColor_};
  // Draws `shown_`, not `value_`, so the gauge can lag behind the value it was given.
  paintSpeedGauge(*painter, speedGaugeGeometry(size(), shown_, colors));
}

// Does not use `assign`, because a new target alone changes nothing on screen; the repaint comes
// from `setShown`. If a move is under way, the timer keeps its rhythm and the needle heads for the
// new target from where it stands.
void SpeedGaugeDrawing::setValue(double value) {
  if (value == value_) return;
  value_ = value;
  emit valueChanged();
  if (running_) {
    if (!stepper_.isActive()) stepper_.start();
  } else {
    setShown(value_);
  }
}

void SpeedGaugeDrawing::setRunning(bool running) {
  if (running == running_) return;
  running_ = running;
  emit runningChanged();
  if (running_) {
    // While not running, `setValue` moves the needle at once, so there is usually no gap here and
    // the timer waits for the next value.
    if (shown_ != value_) stepper_.start();
  } else {
    // Hidden: no steps; the needle is where it belongs when the gauge shows again.
    stepper_.stop();
    setShown(value_);
  }
}

void SpeedGaugeDrawing::step() {
  // A third of the way each frame: most of a move in a quarter of a second, slowing as it lands.
  const double gap = value_ - shown_;
  // Thirds alone would leave an ever smaller gap, so the needle snaps once within 0.5% of the
  // target. From 0 to 90 it goes to 30, 50, 63.3 and so on; after 14 steps the gap is about 0.31,
  // under the limit of 0.45, and the fifteenth tick lands it. The floor of 1.0 matters for a
  // target of 0, where the limit would otherwise be 0 and the timer would never stop.
  if (std::abs(gap) < 0.005 * std::max(1.0, std::abs(value_))) {
    stepper_.stop();
    setShown(value_);
    return;
  }
  setShown(shown_ + gap / 3);
}

// Every move of the needle passes through here, whether a step or a jump, so `shownValue` bindings
// and the picture stay together.
void SpeedGaugeDrawing::setShown(double shown) {
  assign(*this, shown_, shown, [this] { emit shownValueChanged(); });
}

void SpeedGaugeDrawing::setTrackColor(const QColor& color) {
  setColorMember(trackColor_, color);
}

void SpeedGaugeDrawing::setValueColor(const QColor& color) {
  setColorMember(valueColor_, color);
}

void SpeedGaugeDrawing::setNeedleColor(const QColor& color) {
  setColorMember(needleColor_, color);
}

void SpeedGaugeDrawing::setLabelColor(const QColor& color) {
  setColorMember(labelColor_, color);
}

// Recolouring repaints the gauge at its present needle position and leaves the timer as it is.
void SpeedGaugeDrawing::setColorMember(QColor& member, const QColor& color) {
  assign(*this, member, color, [this] { emit colorsChanged(); });
}

}  // namespace tervane::app
