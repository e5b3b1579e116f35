/*
 * Steps looping animation phases from timers shared by interval. A running SteppedPhase joins the
 * StepTicker for its step, counts its ticks, and turns that count into a phase through
 * steppedPhase; stopping, destruction or a new rate makes it leave. Each join must be paired with
 * one leave, because the follower count alone decides how long a ticker lives.
 */
#include "ui/drawings/stepped_phase.h"

#include <QTimer>
#include <algorithm>
#include <map>

namespace tervane::app {

// One timer for every running stepper of a rate; it goes with the last of them.
class StepTicker : public QObject {
  Q_OBJECT

 public:
  static StepTicker* join(std::chrono::milliseconds step) {
    // A new key yields a null entry, and the reference stores the new ticker in the map. The key
    // is the interval, not the rate: 59 and 60 steps a second both round to 17 ms and share a
    // ticker.
    StepTicker*& ticker = tickers()[step];
    if (ticker == nullptr) ticker = new StepTicker(step);
    ++ticker->followers_;
    return ticker;
  }

  void leave() {
    if (--followers_ > 0) return;
    // Removed from the map before it goes, so a join from here on makes a new ticker instead of
    // finding this one. The caller must drop its pointer after leave, which may delete the object.
    tickers().erase(step_);
    timer_.stop();
    // A follower that stops while the tick is announced is answered first; the tick ends it.
    if (!ticking_) delete this;
  }

 signals:
  void ticked();

 private:
  explicit StepTicker(std::chrono::milliseconds step) : step_(step) {
    // A step a tick: a coarse timer's slack of up to 5 % would show as uneven motion.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(step);
    connect(&timer_, &QTimer::timeout, this, [this] {
      ticking_ = true;
      emit ticked();
      ticking_ = false;
      // The timer is in its own timeout here; the event loop runs, so it can go from there.
      if (followers_ == 0) deleteLater();
    });
    timer_.start();
  }

  // No lock guards this map or the follower counts, so steppers must all be used from one thread.
  static std::map<std::chrono::milliseconds, StepTicker*>& tickers() {
    static std::map<std::chrono::milliseconds, StepTicker*> all;
    return all;
  }

  std::chrono::milliseconds step_;
  int followers_ = 0;
  bool ticking_ = false;
  QTimer timer_;
};

double steppedPhase(std::chrono::milliseconds elapsed, std::chrono::milliseconds duration,
                    std::chrono::milliseconds step, double from, double to) {
  if (duration.count() <= 0) return from;
  auto counted = std::max(elapsed, std::chrono::milliseconds(0));
  // With a step of 40 and a duration of 1000, an elapsed 1290 is cut to 1280 and wraps to 280, a
  // fraction of 0.28.
  if (step.count() > 0) counted -= counted % step;
  const double fraction =
      static_cast<double>((counted % duration).count()) / static_cast<double>(duration.count());
  return from + (to - from) * fraction;
}

std::chrono::milliseconds phaseStep(int stepsPerSecond) {
  const int steps = std::clamp(stepsPerSecond, 1, 60);
  // Adding half the divisor rounds to the nearest millisecond: 60 steps give 1030 / 60 = 17, where
  // plain division would give 16.
  return std::chrono::milliseconds((1000 + steps / 2) / steps);
}

SteppedPhase::SteppedPhase(QObject* parent) : QObject(parent) {}

SteppedPhase::~SteppedPhase() {
  unfollow();
}

void SteppedPhase::setRunning(bool running) {
  if (running_ == running) return;
  running_ = running;
  if (running_) {
    steps_ = 0;
    follow();
  } else {
    unfollow();
  }
  // Both starting and stopping return the phase to `from`, so a restart begins the loop afresh.
  // Listeners to either signal already see the new running state.
  rest();
  emit runningChanged();
}

void SteppedPhase::follow() {
  ticker_ = StepTicker::join(phaseStep(stepsPerSecond_));
  // Time is the number of ticks multiplied by the step, not a clock reading, so a late tick delays
  // the motion but skips no step.
  tick_ = connect(ticker_, &StepTicker::ticked, this,
                  [this] { advanceTo(++steps_ * phaseStep(stepsPerSecond_)); });
}

void SteppedPhase::unfollow() {
  if (!ticker_) return;
  // The connection goes first, so a tick being announced can no longer reach this stepper. A
  // second call finds no ticker and returns, which lets the destructor call this in any state.
  disconnect(tick_);
  ticker_->leave();
  ticker_ = nullptr;
}

void SteppedPhase::setFrom(double from) {
  if (from_ == from) return;
  from_ = from;
  // While running, the next tick picks up the new start; a stopped stepper gets no tick and has to
  // be moved here.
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
  if (running_) {
    unfollow();
    follow();
  }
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

#include "stepped_phase.moc"
