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
  bool isEmpty() const { return bins_.empty() && observations_->count() == 0; }

  QXYSeries* observationSeries() const { return observations_; }
  QXYSeries* copySeries() const { return copies_; }
  QScatterSeries* binSeries() const { return binMarkers_; }
  // One line per run of consecutive non-empty bins.
  const std::vector<std::vector<QPointF>>& binLines() const;
  QValueAxis* phaseAxis() const { return phaseAxis_; }
  QValueAxis* magnitudeAxis() const { return magnitudeAxis_; }
  const std::vector<ErrorBar>& errorBars() const;

  // The tooltip of the bin marker nearest to phase.
  QString binToolTip(double phase) const;

  // Writes the chart as it stands, at the view's size, as PNG, SVG or PDF by
  // the file name's extension. All or nothing: a failed write leaves no file
  // behind and returns why; success returns an empty string.
  QString writeImage(const QString& path) const;
  // The chart drawn as a whole file of the format named by its extension
  // ("png", "svg" or "pdf"); nothing when it cannot be drawn.
  std::optional<QByteArray> imageData(const QString& format) const;

  static bool isImageFormat(const QString& path);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void showBinToolTip(const QPointF& point, bool state);

  QChart* chart_;
  QValueAxis* phaseAxis_;
  QValueAxis* magnitudeAxis_;
  QLineSeries* observations_;  // points only: see the constructor
  QLineSeries* copies_;
  QScatterSeries* binMarkers_;
  BinOverlay* overlay_;
  std::vector<LightCurveBin> bins_;  // the non-empty ones, as the markers hold them
};

}  // namespace tessivar::ui
