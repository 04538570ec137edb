// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/light_curve_window.h"

#include <QVBoxLayout>

#include "ui/icon.h"

namespace tessivar::ui {

// Builds a separate top-level window that holds one chart and nothing else: with no layout margins
// the chart fills the window and follows its size, and Qt deletes it with the window.
LightCurveWindow::LightCurveWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), chart_(new LightCurveChart(this)) {
  setObjectName(QStringLiteral("LightCurveWindow"));
  setWindowTitle(tr("Tessivar light curve"));
  setWindowIcon(tessivar_icon());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(chart_);
  setMinimumSize(320, 240);
  resize(760, 520);
}

}  // namespace tessivar::ui
