// The phase of a decorative animation, moved on in steps: linear from `from` to `to` over
// `duration` milliseconds, looping, at `stepsPerSecond` steps. Motion of this kind looks smooth at
// 24–30 steps a second, and each step repaints a drawing, so stepping it well below the display's
// rate is most of what such an animation costs. Steppers of one rate share one timer, so that
// the flame and the streams step in the same frame instead of one frame each; a stepper counts
// only while `running` holds, and the shared timer runs only while some stepper does. Stopped,
// the phase rests at `from`.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <chrono>

namespace tervane::app {

class StepTicker;

// The phase `elapsed` into the loop, counting only whole steps: the time is rounded down to a
// multiple of `step` (no rounding for a step of zero), then taken modulo `duration`. `from` when
// the duration is not positive.
double steppedPhase(std::chrono::milliseconds elapsed, std::chrono::milliseconds duration,
                    std::chrono::milliseconds step, double from, double to);

// The time between steps at `stepsPerSecond`, kept within 1…60 steps a second.
std::chrono::milliseconds phaseStep(int stepsPerSecond);

class SteppedPhase : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
  Q_PROPERTY(double from READ from WRITE setFrom NOTIFY rangeChanged)
  Q_PROPERTY(double to READ to WRITE setTo NOTIFY rangeChanged)
  Q_PROPERTY(int duration READ duration WRITE setDuration NOTIFY rangeChanged)
  Q_PROPERTY(
      int stepsPerSecond READ stepsPerSecond WRITE setStepsPerSecond NOTIFY stepsPerSecondChanged)
  Q_PROPERTY(double phase READ phase NOTIFY phaseChanged)

 public:
  static constexpr int kDefaultStepsPerSecond = 25;

  explicit SteppedPhase(QObject* parent = nullptr);
  ~SteppedPhase() override;

  bool running() const { return running_; }
  void setRunning(bool running);
  double from() const { return from_; }
  void setFrom(double from);
  double to() const { return to_; }
  void setTo(double to);
  int duration() const { return duration_; }
  void setDuration(int duration);
  int stepsPerSecond() const { return stepsPerSecond_; }
  void setStepsPerSecond(int stepsPerSecond);
  double phase() const { return phase_; }

  // Moves the phase to the step `elapsed` into the loop (the shared timer's work, one step a
  // tick; tests call it).
  void advanceTo(std::chrono::milliseconds elapsed);

 signals:
  void runningChanged();
  void rangeChanged();
  void stepsPerSecondChanged();
  void phaseChanged();

 private:
  void setPhase(double phase);
  void rest();
  void follow();
  void unfollow();

  bool running_ = false;
  double from_ = 0;
  double to_ = 1;
  int duration_ = 1000;
  int stepsPerSecond_ = kDefaultStepsPerSecond;
  double phase_ = 0;
  QPointer<StepTicker> ticker_;
  QMetaObject::Connection tick_;
  // Ticks since the start: the shared timer keeps its steps even on average, and steppers that
  // start together stay in step.
  int steps_ = 0;
};

}  // namespace tervane::app
