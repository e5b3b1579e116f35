#include "ui/drawings/stepped_phase.h"

#include <algorithm>

namespace tervane::app {

double steppedPhase(std::chrono::milliseconds elapsed, std::chrono::milliseconds duration,
                    std::chrono::milliseconds step, double from, double to) {
  if (duration.count() <= 0) return from;
  auto counted = std::max(elapsed, std::chrono::milliseconds(0));
  if (step.count() > 0) counted -= counted % step;
  const double fraction =
      static_cast<double>((counted % duration).count()) / static_cast<double>(duration.count());
  return from + (to - from) * fraction;
}

std::chrono::milliseconds phaseStep(int stepsPerSecond) {
  const int steps = std::clamp(stepsPerSecond, 1, 60);
  return std::chrono::milliseconds((1000 + steps / 2) / steps);
}

SteppedPhase::SteppedPhase(QObject* parent) : QObject(parent) {
  // Even steps: a coarse timer's slack would now and then land a tick before the step it is for.
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(phaseStep(stepsPerSecond_));
  connect(&timer_, &QTimer::timeout, this,
          [this] { advanceTo(std::chrono::milliseconds(clock_.elapsed())); });
}

void SteppedPhase::setRunning(bool running) {
  if (running_ == running) return;
  running_ = running;
  if (running_) {
    clock_.start();
    timer_.start();
  } else {
    timer_.stop();
  }
  rest();
  emit runningChanged();
}

void SteppedPhase::setFrom(double from) {
  if (from_ == from) return;
  from_ = from;
  if (!running_) rest();
  emit rangeChanged();
}

void SteppedPhase::setTo(double to) {
  if (to_ == to) return;
  to_ = to;
  emit rangeChanged();
}

void SteppedPhase::setDuration(int duration) {
  if (duration_ == duration) return;
  duration_ = duration;
  emit rangeChanged();
}

void SteppedPhase::setStepsPerSecond(int stepsPerSecond) {
  if (stepsPerSecond_ == stepsPerSecond) return;
  stepsPerSecond_ = stepsPerSecond;
  timer_.setInterval(phaseStep(stepsPerSecond_));
  emit stepsPerSecondChanged();
}

void SteppedPhase::advanceTo(std::chrono::milliseconds elapsed) {
  setPhase(steppedPhase(elapsed, std::chrono::milliseconds(duration_), phaseStep(stepsPerSecond_),
                        from_, to_));
}

void SteppedPhase::setPhase(double phase) {
  if (phase_ == phase) return;
  phase_ = phase;
  emit phaseChanged();
}

void SteppedPhase::rest() {
  setPhase(from_);
}

}  // namespace tervane::app
