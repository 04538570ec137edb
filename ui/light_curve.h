// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointF>
#include <QString>
#include <cmath>
#include <vector>

namespace tessivar {
class PhaseBinAnalysis;
}

namespace tessivar::ui {

// One bin as the plot shows it.
struct LightCurveBin {
  double phase = 0.0;
  double magnitude = NAN;  // NaN when no observation reached the bin
  long count = 0;
  double std_error = NAN;  // NaN when the bin holds fewer than two observations
};

// What the light-curve chart draws: plain data, so the window, the headless
// plot program and the tests fill it alike.
struct LightCurve {
  QString title;
  std::vector<QPointF> observations;  // (phase, magnitude) as read, in file order
  std::vector<QPointF> copies;        // the wrap-around copies at phase + 1
  std::vector<LightCurveBin> bins;    // bins 0..K in order
  double range_end = 1.0;
};

// The light curve of the analysis' last run: the observations it read, the
// copies it made and its bins. The run must have kept statistics.
LightCurve light_curve_of(const PhaseBinAnalysis& analysis, const QString& title);

}  // namespace tessivar::ui
