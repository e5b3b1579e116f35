// The page drawings as QML types: each item holds the inputs of one drawing and paints its
// geometry; it owns no timer (the page animates `phase`) and ignores pointer input.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QQuickPaintedItem>
#include <QTimer>

#include "ui/drawings/traffic_chart_drawing.h"
#include "ui/theme/palette.h"

namespace tervane::app {

class TrafficSeries;

// The orbit ellipses and sparkles behind the rocket.
class OrbitDrawing : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool connected READ connected WRITE setConnected NOTIFY connectedChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

 public:
  explicit OrbitDrawing(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

  bool connected() const { return connected_; }
  void setConnected(bool connected);
  QColor color() const { return color_; }
  void setColor(const QColor& color);

 signals:
  void connectedChanged();
  void colorChanged();

 private:
  bool connected_ = false;
  QColor color_{palette::primaryBlue};
};

// The two widening rings around the rocket; `bob` is the rocket's vertical offset at the phase.
class PulseDrawing : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double phase READ phase WRITE setPhase NOTIFY phaseChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  Q_PROPERTY(double bob READ bob NOTIFY phaseChanged)

 public:
  explicit PulseDrawing(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

  double phase() const { return phase_; }
  void setPhase(double phase);
  QColor color() const { return color_; }
  void setColor(const QColor& color);
  double bob() const;

 signals:
  void phaseChanged();
  void colorChanged();

 private:
  double phase_ = 0;
  QColor color_{palette::primaryBlue};
};

// The flickering flame behind the rocket, drawn for a rocket of `frameSize` turned by `turn`
// degrees clockwise about its centre. The item covers only `reach`, the part of the rocket's box
// the flame gets to (the page places it there), and stays upright: the turn is painted into its
// image, so each step repaints a small, unturned image.
class ExhaustDrawing : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double phase READ phase WRITE setPhase NOTIFY phaseChanged)
  Q_PROPERTY(double turn READ turn WRITE setTurn NOTIFY turnChanged)
  Q_PROPERTY(QSizeF frameSize READ frameSize WRITE setFrameSize NOTIFY frameSizeChanged)
  Q_PROPERTY(QRectF reach READ reach NOTIFY reachChanged)

 public:
  explicit ExhaustDrawing(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

  double phase() const { return phase_; }
  void setPhase(double phase);
  double turn() const { return turn_; }
  void setTurn(double turn);
  QSizeF frameSize() const { return frameSize_; }
  void setFrameSize(const QSizeF& size);
  QRectF reach() const { return reach_; }

 signals:
  void phaseChanged();
  void turnChanged();
  void frameSizeChanged();
  void reachChanged();

 private:
  void updateReach();

  double phase_ = 0;
  double turn_ = 0;
  QSizeF frameSize_;
  QRectF reach_;
};

// A thin turning arc while something is in progress; the page sets its opacity.
class ProgressRingDrawing : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double phase READ phase WRITE setPhase NOTIFY phaseChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

 public:
  explicit ProgressRingDrawing(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

  double phase() const { return phase_; }
  void setPhase(double phase);
  QColor color() const { return color_; }
  void setColor(const QColor& color);

 signals:
  void phaseChanged();
  void colorChanged();

 private:
  double phase_ = 0;
  QColor color_{palette::primaryBlue};
};

// The live traffic chart of the installed controller's series, repainted when a controller
// announcement changes what it shows (a poll a second while connected).
class TrafficChartDrawing : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor downColor READ downColor WRITE setDownColor NOTIFY colorsChanged)
  Q_PROPERTY(QColor upColor READ upColor WRITE setUpColor NOTIFY colorsChanged)
  Q_PROPERTY(QColor gridColor READ gridColor WRITE setGridColor NOTIFY colorsChanged)
  Q_PROPERTY(QColor labelColor READ labelColor WRITE setLabelColor NOTIFY colorsChanged)

 public:
  explicit TrafficChartDrawing(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

  QColor downColor() const { return downColor_; }
  void setDownColor(const QColor& color);
  QColor upColor() const { return upColor_; }
  void setUpColor(const QColor& color);
  QColor gridColor() const { return gridColor_; }
  void setGridColor(const QColor& color);
  QColor labelColor() const { return labelColor_; }
  void setLabelColor(const QColor& color);

  // Draws `series` (it must outlive the item or be replaced) instead of the controller's; null
  // goes back to the controller's.
  void setSeries(const TrafficSeries* series);
  // What the item draws: the series set, else the installed controller's, else none.
  const TrafficSeries* series() const;

 signals:
  void colorsChanged();

 private:
  void setColorMember(QColor& member, const QColor& color);
  void repaintWhenChanged();

  QColor downColor_{palette::primaryBlue};
  QColor upColor_{palette::teal};
  QColor gridColor_{palette::outline};
  QColor labelColor_{palette::muted};
  const TrafficSeries* series_ = nullptr;
  TrafficChartContent drawn_;
};

// One stream of the journey flow.
class JourneyStreamDrawing : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double phase READ phase WRITE setPhase NOTIFY phaseChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  Q_PROPERTY(bool upward READ upward WRITE setUpward NOTIFY upwardChanged)

 public:
  explicit JourneyStreamDrawing(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

  double phase() const { return phase_; }
  void setPhase(double phase);
  QColor color() const { return color_; }
  void setColor(const QColor& color);
  bool upward() const { return upward_; }
  void setUpward(bool upward);

 signals:
  void phaseChanged();
  void colorChanged();
  void upwardChanged();

 private:
  double phase_ = 0;
  QColor color_{palette::primaryBlue};
  bool upward_ = false;
};

// The speed gauge. The needle moves to a new `value` in short steps at about 30 frames a second
// while `running`; otherwise, and once it has arrived, it stands still and nothing is redrawn.
class SpeedGaugeDrawing : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
  Q_PROPERTY(double shownValue READ shownValue NOTIFY shownValueChanged)
  Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
  Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY colorsChanged)
  Q_PROPERTY(QColor valueColor READ valueColor WRITE setValueColor NOTIFY colorsChanged)
  Q_PROPERTY(QColor needleColor READ needleColor WRITE setNeedleColor NOTIFY colorsChanged)
  Q_PROPERTY(QColor labelColor READ labelColor WRITE setLabelColor NOTIFY colorsChanged)

 public:
  explicit SpeedGaugeDrawing(QQuickItem* parent = nullptr);
  void paint(QPainter* painter) override;

  double value() const { return value_; }
  void setValue(double value);
  // Where the needle stands now, on its way to `value`.
  double shownValue() const { return shown_; }
  bool running() const { return running_; }
  void setRunning(bool running);
  QColor trackColor() const { return trackColor_; }
  void setTrackColor(const QColor& color);
  QColor valueColor() const { return valueColor_; }
  void setValueColor(const QColor& color);
  QColor needleColor() const { return needleColor_; }
  void setNeedleColor(const QColor& color);
  QColor labelColor() const { return labelColor_; }
  void setLabelColor(const QColor& color);

 signals:
  void valueChanged();
  void shownValueChanged();
  void runningChanged();
  void colorsChanged();

 private:
  void setColorMember(QColor& member, const QColor& color);
  void setShown(double shown);
  void step();

  double value_ = 0;
  double shown_ = 0;
  bool running_ = false;
  QTimer stepper_;
  QColor trackColor_{palette::outline};
  QColor valueColor_{palette::primaryBlue};
  QColor needleColor_{palette::ink};
  QColor labelColor_{palette::muted};
};

}  // namespace tervane::app
