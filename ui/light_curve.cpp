// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/light_curve.h"

#include "analysis/compute_run.h"

namespace tessivar::ui {

LightCurve light_curve_of(const PhaseBinAnalysis& analysis, const QString& title) {
  LightCurve curve;
  curve.title = title;
  curve.range_end = analysis.phase_max_value();
  const long read = analysis.observations_read();
  const auto filled = static_cast<long>(analysis.data_count.value());
  curve.observations.reserve(static_cast<std::size_t>(read));
  for (long j = 1; j <= read; ++j)
    curve.observations.emplace_back(analysis.raw_phase[j].value(), analysis.raw_mag[j].value());
  for (long j = read + 1; j <= filled; ++j)
    curve.copies.emplace_back(analysis.raw_phase[j].value(), analysis.raw_mag[j].value());
  for (const BinStatistics& s : analysis.statistics())
    curve.bins.push_back({s.phase, s.magnitude, s.count, s.std_error});
  return curve;
}

}  // namespace tessivar::ui
