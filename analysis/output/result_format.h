// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/series/provenance.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/compute_run.h"

namespace tessivar {

// The machine-readable forms of a run's results, byte for byte the same in
// every host (command line, window, batch, Python). Lines end in LF. A number
// is the shortest text that reads back as the same double; an undefined value
// is an empty CSV field or a JSON null.

// "phase,magnitude,count,std_dev,std_error,min,max", then one row per bin,
// empty bins included (count 0, the rest empty). The phase is written as the
// listing writes it ("0.010000").
std::string bins_csv(const std::vector<BinStatistics>& bins);

// {"range_end": R, "file": NAME, "bins": [{the same seven keys}, ...]}, indented,
// with a final LF. The phase is the number the listing's phase text spells
// (0.3, not the sweep's accumulated 0.30000000000000004).
// With series (a folded time series), a "series" object after "file" says
// where the observations came from: source, columns, band, period, epoch,
// time system, counts and skipped rows.
std::string bins_json(const std::vector<BinStatistics>& bins, double range_end,
                      std::string_view file_name, const SeriesProvenance* series = nullptr);

// The echo: "phase,magnitude", then one row per observation read.
std::string observations_csv(std::span<const double> phase, std::span<const double> mag);

// {"range_end": R, "file": NAME, "observations": [{"phase": P, "magnitude": M}, ...]}.
std::string observations_json(std::span<const double> phase, std::span<const double> mag,
                              double range_end, std::string_view file_name,
                              const SeriesProvenance* series = nullptr);

// The observations a run read (raw slots 1..observations_read()), in order.
struct RunObservations {
  std::vector<double> phase;
  std::vector<double> mag;
};
RunObservations run_observations(const PhaseBinAnalysis& analysis);

// A phased data file: "PHASE MAGNITUDE" a line, LF. The classic reader reads
// it back to the same doubles.
std::string phased_file_text(std::span<const double> phase, std::span<const double> mag);

// The name of a phased file folded from NAME: NAME-phased.dat, or with a band
// chosen NAME-BAND-phased.dat, so that the bands of one star keep apart. A
// slash or a control character in the band becomes '_'.
std::string phased_file_name(std::string_view name, std::string_view band);

// The listing's phase text of a bin ("0.010000").
std::string listing_phase_text(double phase);

}  // namespace tessivar
