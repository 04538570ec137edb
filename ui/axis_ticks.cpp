// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/axis_ticks.h"

#include <algorithm>
#include <cmath>

namespace tessivar::ui {

void round_ticks(QValueAxis* axis, double min, double max, double count) {
  if (!(max > min)) return;
  const double raw = (max - min) / count;
  const double decade = std::pow(10.0, std::floor(std::log10(raw)));
  const double step = raw / decade < 2.0   ? decade
                      : raw / decade < 5.0 ? 2.0 * decade
                                           : 5.0 * decade;
  // Anchored at 0 when it is in view, so the tick there is exactly 0, never
  // a rounding of it that prints as "-0.0".
  axis->setTickAnchor(min <= 0.0 && max >= 0.0 ? 0.0 : std::floor(min / step) * step);
  axis->setTickInterval(step);
  const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  axis->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
}

void use_round_ticks(QValueAxis* axis, double count) {
  round_ticks(axis, axis->min(), axis->max(), count);
  // Dynamic ticks with a zero interval draw no labels at all.
  if (!(axis->tickInterval() > 0)) round_ticks(axis, 0.0, 1.0, count);
  axis->setTickType(QValueAxis::TicksDynamic);
}

void set_round_range(QValueAxis* axis, double min, double max, double count) {
  round_ticks(axis, min, max, count);
  axis->setRange(min, max);
}

}  // namespace tessivar::ui
