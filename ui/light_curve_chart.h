// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <optional>
#include <vector>

#include "ui/light_curve.h"

namespace tessivar::ui {

class BinOverlay;

struct ErrorBar {
  double phase, low, high;  // magnitude -+ one standard error
};

// How many cycles the phase axis shows and where it starts: one cycle from 0
// as the run lists it (copies lighter), or two, from 0 or from -0.5, with
// every observation and bin drawn in both.
struct CycleView {
  int cycles = 1;      // 1 or 2
  double start = 0.0;  // 0 or -0.5; with one cycle always 0
};

// The round time a chart against time counts its axis from (0: none), so
// that Julian dates keep whole labels: JD 2456800..2458300 is drawn as
// 6800..8300 on an axis titled "JD - 2450000".
double time_axis_offset(const LightCurve& curve);

// The colour-blind-safe colours bands take in turn.
QColor band_colour(std::size_t index);

// The phased light curve: every observation as a point, the wrap-around copies
// lighter, the bin magnitudes as markers joined by a line that breaks over
// empty bins, and +-1 standard error where a bin has two observations or more.
// Bright is up. Drag a rectangle to zoom; double-click or Escape goes back.
// The window and the headless plot program both draw with it.
class LightCurveChart : public QChartView {
  Q_OBJECT
 public:
  explicit LightCurveChart(QWidget* parent = nullptr);
  ~LightCurveChart() override;

  void setLightCurve(const LightCurve& curve);
  void clear();  // no points, no title: nothing that could pass for a result
  bool isEmpty() const {
    return bins_.empty() && observations_->count() == 0 && bandSeries_.empty();
  }

  QXYSeries* observationSeries() const { return observations_; }
  QXYSeries* copySeries() const { return copies_; }
  QScatterSeries* binSeries() const { return binMarkers_; }
  // One line per run of consecutive non-empty bins.
  std::vector<std::vector<QPointF>> binLines() const;
  // The combined view's bands: one points series each, named for the legend.
  const std::vector<QLineSeries*>& bandSeries() const { return bandSeries_; }
  QLineSeries* modelSeries() const { return model_; }
  // The observations' own error bars, as drawn (empty when hidden or none).
  std::vector<ErrorBar> pointErrorBars() const;
  // The fainter-than carets, as drawn: (x, limit).
  std::vector<QPointF> upperLimits() const;

  void setCycleView(CycleView view);
  CycleView cycleView() const { return cycles_; }
  void setPointErrorsShown(bool shown);
  bool pointErrorsShown() const { return pointErrors_; }

  QValueAxis* phaseAxis() const { return phaseAxis_; }
  // What the x axis counts from against time (0 in a fold).
  double timeOffset() const { return timeOffset_; }
  QValueAxis* magnitudeAxis() const { return magnitudeAxis_; }
  std::vector<ErrorBar> errorBars() const;

  // The tooltip of the bin marker nearest to phase.
  QString binToolTip(double phase) const;
  // The tooltip of the observation drawn nearest to at in a series: of the
  // single curve (series 0 without bands) or of band `series`. It gives its
  // row, time, magnitude, error and band where the curve knows them.
  QString observationToolTip(std::size_t series, const QPointF& at) const;

  // Writes the chart as it stands, at the view's size, as PNG, SVG or PDF by
  // the file name's extension. All or nothing: a failed write leaves no file
  // behind and returns why; success returns an empty string.
  QString writeImage(const QString& path) const;
  // The chart drawn as a whole file of the format named by its extension
  // ("png", "svg" or "pdf"); nothing when it cannot be drawn.
  std::optional<QByteArray> imageData(const QString& format) const;

  static bool isImageFormat(const QString& path);

  // For print: a PNG of dpi dots per inch, the chart laid out at its size in
  // pixels of 1/96 inch and drawn dpi/96 times as many pixels each way (SVG
  // and PDF are vector, their size unchanged); every text of the chart at
  // pointSize points.
  void setImageDpi(int dpi) { imageDpi_ = dpi; }
  int imageDpi() const { return imageDpi_; }
  void setFontPointSize(qreal pointSize);

  // The hollow points drawn: the observations left out.
  std::vector<QPointF> excludedPoints() const;
  // The lines of the observations (kept or left out) drawn within a
  // rectangle of the chart's values, or, for a rectangle too small to hold
  // any, of the one drawn nearest its centre within a few pixels.
  std::vector<long> rowsWithin(const QRectF& values) const;

 signals:
  // Shift and a drag (or a click) over points: the observer asks to leave
  // them out, or to take them back; the lines of the rows, in order.
  void exclusionToggled(const std::vector<long>& rows);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void showBinToolTip(const QPointF& point, bool state);
  void showObservationToolTip(std::size_t series, const QPointF& point, bool state);
  void rebuild();
  QLineSeries* addPoints(const QString& name, const QColor& colour);

  QChart* chart_;
  QValueAxis* phaseAxis_;
  QValueAxis* magnitudeAxis_;
  QLineSeries* observations_ = nullptr;  // points only: see the constructor
  QLineSeries* copies_ = nullptr;
  QScatterSeries* binMarkers_;
  BinOverlay* overlay_;
  QLineSeries* model_;
  std::vector<QLineSeries*> bandSeries_;
  std::vector<LightCurveBin> bins_;  // the non-empty ones, as the markers hold them
  LightCurve curve_;
  // Per points series drawn, the curve's observation each point shows.
  std::vector<std::vector<std::size_t>> drawnFrom_;
  // Every point drawn that has a line in its file, where it is drawn.
  std::vector<std::pair<QPointF, long>> selectable_;
  class QRubberBand* exclusionBand_ = nullptr;
  QPoint exclusionOrigin_;
  CycleView cycles_;
  double timeOffset_ = 0.0;  // subtracted from every time drawn
  int imageDpi_ = 96;
  bool pointErrors_ = true;
  double phaseTicks_ = 10;  // ticks across the x axis
  double magnitudeTicks() const;
};

}  // namespace tessivar::ui
