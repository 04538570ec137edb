// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include "ui/light_curve_chart.h"

namespace tessivar::ui {

// The light curve in a window of its own, beside the classic form, so the
// form keeps its size and every control at its place.
class LightCurveWindow : public QWidget {
  Q_OBJECT
 public:
  explicit LightCurveWindow(QWidget* parent = nullptr);

  LightCurveChart* chart() const { return chart_; }

 private:
  LightCurveChart* chart_;
};

}  // namespace tessivar::ui
