// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/fourier/clipping.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "analysis/data_line.h"
#include "analysis/fourier/fourier_fit.h"
#include "analysis/fourier/least_squares.h"
#include "analysis/run_error.h"
#include "analysis/series/time_series.h"

namespace tessivar {
namespace {

// Finds the rows that lie too far from a model of their light curve and, on request, the offsets
// between groups of rows. clean_rows repeats a cycle: fit a model to the rows still kept, measure
// their scatter about it, drop those beyond the limit. The model is a Fourier series from
// fourier_model where a period is given, otherwise a running median from median_model, and both
// return a value for every row, dropped ones included. SeriesCleaner reads a file, runs clean_rows
// on each band and object separately and merges the results in line order. clean_series runs that
// at once, while use_series_cleaner only attaches it to the reading options.
struct Model {
  std::vector<double> value;  // at every row, the group's offset included
  std::vector<GroupOffset> offsets;
};

// The reference: the group of most rows, the first met among equals.
std::vector<GroupOffset> groups_of(const std::vector<TimeSeriesRow>& rows) {
  std::vector<GroupOffset> groups;
  for (const TimeSeriesRow& r : rows) {
    auto at = std::find_if(groups.begin(), groups.end(),
                           [&](const GroupOffset& g) { return g.group == r.group; });
    if (at == groups.end()) {
      groups.push_back({r.band, r.group, 0, 0, 1, false});
    } else {
      ++at->rows;
    }
  }
  // max_element returns the first of equal maxima, so of two groups with 3 rows each the one met
  // first becomes the reference. For no rows it returns end(), hence the test before it is used.
  auto most =
      std::max_element(groups.begin(), groups.end(),
                       [](const GroupOffset& a, const GroupOffset& b) { return a.rows < b.rows; });
  if (most != groups.end()) most->reference = true;
  return groups;
}

// Fits to the kept rows only, then evaluates at all of them. nterms is read and written: 0 asks
// for the number of harmonics to be found, and the number found goes back to the caller, so later
// passes fit the same series.
Model fourier_model(const std::vector<TimeSeriesRow>& rows, const std::vector<std::size_t>& kept,
                    const CleaningSettings& s, double epoch, std::size_t& nterms) {
  std::vector<double> time, mag, err;
  bool weighted = true;
  for (const std::size_t i : kept) {
    time.push_back(rows[i].time);
    mag.push_back(rows[i].mag);
    if (rows[i].mag_err && std::isfinite(*rows[i].mag_err) && *rows[i].mag_err > 0) {
      err.push_back(*rows[i].mag_err);
    } else {
      weighted = false;
    }
  }
  // Weights are all or nothing. One kept row without a finite, positive error makes the whole fit
  // unweighted, and err, by then shorter than time, must not be used.
  if (!weighted) err.clear();
  if (nterms == 0) {
    FourierFitOptions options;
    options.period = *s.period;
    options.epoch = epoch;
    nterms = fit_fourier(time, mag, err, options).nterms;
  }
  std::vector<TimeSeriesRow> kept_rows;
  for (const std::size_t i : kept) kept_rows.push_back(rows[i]);
  std::vector<GroupOffset> groups = s.offsets ? groups_of(kept_rows) : std::vector<GroupOffset>{};
  // A constant and two terms per harmonic, then one column for each group but the reference. A
  // column for every group would add up to the constant one and leave the fit without a unique
  // solution. With 3 harmonics and 4 groups p is 7 + 3 = 10, and at least 11 rows are needed.
  const std::size_t harmonic = 2 * nterms + 1;
  const std::size_t p = harmonic + (groups.empty() ? 0 : groups.size() - 1);
  if (kept.size() < p + 1) {
    throw RunError(ErrorNumber::period, std::to_string(kept.size()) + " rows cannot fit " +
                                            std::to_string(nterms) + " harmonics and " +
                                            std::to_string(p - harmonic) + " offsets");
  }
  // The column of each group's offset; the reference has none.
  std::map<std::string, std::size_t> column;
  for (const GroupOffset& g : groups) {
    // column.size() is read before the insertion, so the groups take consecutive columns after the
    // harmonics: 7, 8 and 9 in the case of 3 harmonics and 4 groups.
    if (!g.reference) column.emplace(g.group, harmonic + column.size());
  }
  const std::vector<double> fourier = fourier_design(time, *s.period, epoch, nterms);
  std::vector<double> design(kept.size() * p, 0.0);
  for (std::size_t r = 0; r < kept.size(); ++r) {
    // Both matrices are stored row by row, but their rows differ in width: harmonic in the source,
    // p in the design. The cells left over stay 0 unless the row's group has a column.
    std::copy_n(fourier.begin() + static_cast<long>(r * harmonic), harmonic,
                design.begin() + static_cast<long>(r * p));
    if (const auto c = column.find(kept_rows[r].group); c != column.end()) {
      design[r * p + c->second] = 1.0;
    }
  }
  std::vector<double> weight;
  for (const double e : err) weight.push_back(1 / (e * e));
  const LinearSolution fit = solve_linear(design, p, mag, weight);
  const double dof = static_cast<double>(kept.size() - p);
  // Scales the formal errors to the scatter actually seen about the fit: a chi2 of 40 with 10
  // degrees of freedom doubles them.
  const double scale = dof > 0 ? std::sqrt(fit.chi2 / dof) : 0.0;
  for (GroupOffset& g : groups) {
    if (const auto c = column.find(g.group); c != column.end()) {
      g.offset = fit.coefficients[c->second];
      g.error = std::sqrt(fit.covariance[c->second * p + c->second]) * scale;
    }
  }
  Model model;
  std::vector<double> all_time;
  for (const TimeSeriesRow& r : rows) all_time.push_back(r.time);
  const std::vector<double> every = fourier_design(all_time, *s.period, epoch, nterms);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    double v = 0;
    for (std::size_t j = 0; j < harmonic; ++j) v += every[i * harmonic + j] * fit.coefficients[j];
    // The reference has no column, nor has a group with no kept row; their rows get the series
    // alone.
    if (const auto c = column.find(rows[i].group); c != column.end())
      v += fit.coefficients[c->second];
    model.value.push_back(v);
  }
  model.offsets = std::move(groups);
  return model;
}

// The median of the kept rows nearest each row in time order: median_rows of
// them, centred on it. Near the ends the window narrows to stay centred, since
// a window to one side of a row on a slope reads it as an outlier; the first
// and last rows take their next two.
Model median_model(const std::vector<TimeSeriesRow>& rows, const std::vector<std::size_t>& kept,
                   std::size_t median_rows) {
  // kept must not be empty, since a median is taken for every row. The copy is sorted by time,
  // while the caller's list stays in row order.
  std::vector<std::size_t> order = kept;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return rows[a].time < rows[b].time; });
  std::vector<double> times;
  for (const std::size_t i : order) times.push_back(rows[i].time);
  const std::size_t m = order.size();
  const std::size_t half = std::max<std::size_t>(1, median_rows / 2);
  Model model;
  std::vector<double> window;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Where the row stands among the kept: at its own place, or between two.
    const auto at = static_cast<std::size_t>(
        std::lower_bound(times.begin(), times.end(), rows[i].time) - times.begin());
    // True where the row itself is the entry found. A dropped row, or a later one of several with
    // equal times, falls between two entries instead and gets a window of even size.
    const bool own = at < m && order[at] == i;
    // The half width is cut to the room on the shorter side. With 10 kept rows, half = 5 and a
    // kept row at place 2, w is 2 and the window is places 0 to 4.
    const std::size_t w = std::min({half, at, own ? m - 1 - at : m - at});
    std::size_t first = at - w;  // the window is [first, last)
    std::size_t last = own ? at + w + 1 : at + w;
    // With 10 kept rows the first has w = 0 and takes places 0 to 2, the last places 7 to 9. Fewer
    // than three kept rows are all taken.
    if (last - first < 3) {  // at an end: the three rows there
      first = at < m / 2 ? 0 : m - std::min<std::size_t>(m, 3);
      last = std::min(m, first + 3);
    }
    window.clear();
    for (std::size_t k = first; k < last; ++k) window.push_back(rows[order[k]].mag);
    const auto mid = window.begin() + static_cast<long>(window.size() / 2);
    // Puts the upper middle value at mid and nothing larger before it, so for an even count the
    // lower middle is the largest of the front part. 3, 1, 4, 2 gives 3 and 2, a median of 2.5.
    std::nth_element(window.begin(), mid, window.end());
    double median = *mid;
    if (window.size() % 2 == 0) median = (median + *std::max_element(window.begin(), mid)) / 2;
    model.value.push_back(median);
  }
  return model;
}

}  // namespace

Cleaning clean_rows(const std::vector<TimeSeriesRow>& rows, const CleaningSettings& s) {
  // Phrased as the negation of a valid value so that a NaN, for which every comparison is false,
  // is refused too.
  if (s.clip && !(*s.clip > 0 && std::isfinite(*s.clip))) {
    throw RunError(ErrorNumber::field, "the clipping's K must be a number above 0");
  }
  if (s.offsets && !s.period) {
    throw RunError(ErrorNumber::field,
                   "offsets between groups are fitted with a Fourier series at the period, "
                   "which is not given");
  }
  if (s.period && !(*s.period > 0 && std::isfinite(*s.period))) {
    throw RunError(ErrorNumber::period, "the period must be a number of days above 0");
  }
  Cleaning cleaning;
  if (rows.empty()) return cleaning;
  std::vector<std::size_t> kept(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) kept[i] = i;
  // Without a given epoch the first row in the order passed in sets it, which need not be the
  // earliest.
  const double epoch = s.epoch.value_or(rows.front().time);
  std::size_t nterms = s.nterms;
  for (std::size_t pass = 0;; ++pass) {
    Model model = s.period ? fourier_model(rows, kept, s, epoch, nterms)
                           : median_model(rows, kept, s.median_rows);
    cleaning.offsets = std::move(model.offsets);
    // Tested after the fit, so the model and offsets returned belong to the rows finally kept. A
    // max_iterations of 3 allows three clippings and four fits; without a clip there is one fit.
    if (!s.clip || pass == s.max_iterations) break;
    double sum = 0;
    for (const std::size_t i : kept) sum += std::pow(rows[i].mag - model.value[i], 2);
    // The scatter is the root mean square about the model over the kept rows: K = 3 and 0.02 give
    // a limit of 0.06. If every row lies exactly on the model the limit is 0, and the <= below
    // still keeps them.
    const double limit = *s.clip * std::sqrt(sum / static_cast<double>(kept.size()));
    const auto out = std::stable_partition(kept.begin(), kept.end(), [&](std::size_t i) {
      return std::abs(rows[i].mag - model.value[i]) <= limit;
    });
    if (out == kept.end()) break;
    // A small K can do this: if every residual has size 0.1, the scatter is 0.1 and K = 0.5 sets
    // the limit at 0.05. The next pass could not fit a model to no rows.
    if (out == kept.begin()) {
      throw RunError(ErrorNumber::field, "clipping at " + shortest_number(*s.clip) +
                                             " sigma leaves no row: K must be larger");
    }
    // stable_partition moves the rejected indices behind out intact, so they can still be read
    // here, before the erase.
    for (auto i = out; i != kept.end(); ++i) cleaning.clipped.add_line(rows[*i].line);
    kept.erase(out, kept.end());
  }
  cleaning.model = s.period ? "a Fourier series of " + std::to_string(nterms) +
                                  (nterms == 1 ? " harmonic" : " harmonics") + " at the period " +
                                  shortest_number(*s.period)
                            : "a running median of " + std::to_string(s.median_rows) + " rows";
  return cleaning;
}

namespace {

class SeriesCleaner : public Cleaner {
 public:
  explicit SeriesCleaner(std::size_t nterms) : nterms_(nterms) {}

  Cleaning clean(const std::string& file_name, const TimeSeriesOptions& options) const override {
    CleaningSettings settings;
    settings.clip = options.clip;
    settings.offsets = options.offsets_by.has_value();
    settings.period = options.model_period;
    settings.epoch = options.model_epoch;
    settings.nterms = nterms_;
    if (settings.offsets && options.object_column) {
      throw RunError(ErrorNumber::field,
                     "offsets between groups are fitted for one object at a time, not over a "
                     "table of many");
    }
    // Each band (and object, in a table of many) on its own: their magnitudes
    // are not on one scale.
    std::vector<std::pair<std::string, std::string>> keys;
    // Runs parallel to keys: rows[k] holds the rows of keys[k], in the order the pairs were first
    // met. They are all held in memory because each pass goes over them again.
    std::vector<std::vector<TimeSeriesRow>> rows;
    TimeSeriesReader reader(file_name, options);
    TimeSeriesRow row;
    while (reader.next(row)) {
      const std::pair<std::string, std::string> key(row.band, row.object);
      const auto at =
          static_cast<std::size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin());
      if (at == keys.size()) {
        keys.push_back(key);
        rows.emplace_back();
      }
      rows[at].push_back(row);
    }
    Cleaning all;
    std::vector<std::tuple<long, std::string, std::string>> clipped;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      Cleaning one = clean_rows(rows[k], settings);
      for (const long line : one.clipped.lines)
        clipped.emplace_back(line, keys[k].first, keys[k].second);
      all.offsets.insert(all.offsets.end(), one.offsets.begin(), one.offsets.end());
      all.model = one.model;
    }
    // The bands were cleaned one after another; sorting tuples that begin with the line number
    // brings their rows back to file order, with band and object deciding between equal lines.
    std::sort(clipped.begin(), clipped.end());
    for (const auto& [line, band, object] : clipped) {
      all.clipped.add_line(line);
      all.clipped_bands.push_back(band);
      all.clipped_objects.push_back(object);
    }
    return all;
  }

 private:
  std::size_t nterms_;
};

}  // namespace

std::shared_ptr<const Cleaner> series_cleaner(std::size_t nterms) {
  return std::make_shared<const SeriesCleaner>(nterms);
}

Cleaning clean_series(const std::string& file_name, TimeSeriesOptions options, std::size_t nterms) {
  // options is a copy, so dropping the cleaner and setting an empty result here does not touch the
  // caller's.
  options.cleaner.reset();
  options.cleaning = std::make_shared<const Cleaning>();  // the rows as they are
  return SeriesCleaner(nterms).clean(file_name, options);
}

void use_series_cleaner(TimeSeriesOptions& options, std::size_t nterms) {
  // With neither clipping nor offsets asked for, options.cleaner stays as it was.
  if (options.clip || options.offsets_by) options.cleaner = series_cleaner(nterms);
}

}  // namespace tessivar
