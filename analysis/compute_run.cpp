// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/compute_run.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "analysis/data_file.h"
#include "analysis/data_line.h"
#include "analysis/run_error.h"
#include "analysis/text/number_text.h"

namespace tessivar {
namespace {

// Busy pointer for the whole run, normal again however the run ends.
class BusyPointer {
 public:
  explicit BusyPointer(ComputeHost& host) : host_(host) { host_.set_pointer(Pointer::busy); }
  ~BusyPointer() { host_.set_pointer(Pointer::normal); }
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;

 private:
  ComputeHost& host_;
};

// Count, spread and extremes of every bin's observations, each summed in slot
// order as a window in slot order would sum them, before the reduction
// consumes them. The magnitudes are filled in from the result table afterwards.
std::vector<BinStatistics> bin_statistics(std::span<const double> center, const BinMembers& members,
                                          std::span<const Cell> mag) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const std::size_t bins = center.size();
  std::vector<BinStatistics> stats(bins);
  for (std::size_t k = 0; k < bins; ++k) {
    stats[k] = {center[k], static_cast<long>(members.count(k)), nan, nan, nan, nan, nan};
  }
  // The bins an observation is in are consecutive: first[j] .. last[j] - 1.
  const std::size_t n = mag.size() - 1;
  std::vector<std::uint32_t> first(n, 0), last(n, 0);
  for (std::size_t k = bins; k-- > 0;) {
    for (const std::uint32_t j : members.by_phase(k)) {
      if (last[j] == 0) last[j] = static_cast<std::uint32_t>(k + 1);
      first[j] = static_cast<std::uint32_t>(k);
    }
  }
  // The extremes start at the infinities: for finite magnitudes the first
  // comparison then gives the first magnitude, as starting from it does.
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::vector<double> sum(bins, 0.0), low(bins, inf), high(bins, -inf);
  for (std::size_t j = 0; j < n; ++j) {
    const double x = mag[j + 1].value();
    for (std::size_t k = first[j]; k < last[j]; ++k) {
      sum[k] += x;
      low[k] = std::min(low[k], x);
      high[k] = std::max(high[k], x);
    }
  }
  for (std::size_t k = 0; k < bins; ++k) {
    if (stats[k].count > 0) stats[k].min = low[k], stats[k].max = high[k];
  }
  // A bin of magnitudes so large that their sum or squares would overflow is
  // taken in units of a power of two near its largest: exact, and ordinary
  // bins (unit 1) keep every bit.
  std::vector<int> exponent(bins, 0);
  std::vector<double> unit(bins, 1.0);
  bool scaled = false;
  for (std::size_t k = 0; k < bins; ++k) {
    const double largest = std::max(std::abs(low[k]), std::abs(high[k]));
    if (stats[k].count > 1 && largest > 0x1p500) {
      exponent[k] = std::ilogb(largest) + 1;
      unit[k] = std::ldexp(1.0, -exponent[k]);
      sum[k] = 0.0;
      scaled = true;
    }
  }
  if (scaled) {
    for (std::size_t j = 0; j < n; ++j) {
      const double x = mag[j + 1].value();
      for (std::size_t k = first[j]; k < last[j]; ++k)
        if (exponent[k] != 0) sum[k] += x * unit[k];
    }
  }
  // Two passes: the squares are taken about the mean, not accumulated raw,
  // so magnitudes near 12 with a spread of 0.001 keep their digits.
  std::vector<double> squares(bins, 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    const double x = mag[j + 1].value();
    for (std::size_t k = first[j]; k < last[j]; ++k) {
      const double mean = sum[k] / static_cast<double>(stats[k].count);
      const double d = x * unit[k] - mean;
      squares[k] += d * d;
    }
  }
  for (std::size_t k = 0; k < bins; ++k) {
    BinStatistics& s = stats[k];
    if (s.count < 2) continue;
    s.std_dev = std::ldexp(std::sqrt(squares[k] / static_cast<double>(s.count - 1)), exponent[k]);
    s.std_error = s.std_dev / std::sqrt(static_cast<double>(s.count));
  }
  return stats;
}

}  // namespace

std::unique_ptr<ObservationSource> ComputeHost::open_observations() {
  return std::make_unique<DataFileReader>(file_name_text());
}

PhaseBinAnalysis::PhaseBinAnalysis(ComputeHost& host, RunOptions options)
    : raw_phase("raw_phase", classic_capacities.raw_slots + 1),
      raw_mag("raw_mag", classic_capacities.raw_slots + 1),
      win_phase("win_phase", classic_capacities.window_slots + 1),
      win_mag("win_mag", classic_capacities.window_slots + 1),
      win_weight("win_weight", classic_capacities.window_slots + 1),
      bin_phase("bin_phase", classic_capacities.last_bin + 1),
      bin_mag("bin_mag", classic_capacities.last_bin + 1),
      host_(host),
      options_(options),
      capacities_(classic_capacities) {}

void PhaseBinAnalysis::compute_run() {
  const BusyPointer busy(host_);
  statistics_.clear();
  observations_read_ = 0;
  bins_swept_ = 0;
  observations_binned_ = 0;

  const bool unlimited = options_.limits == Limits::none;
  capacities_ = unlimited ? unlimited_capacities : classic_capacities;
  if (!unlimited) {  // back to the classic slots after a run without limits
    for (Table* t : {&raw_phase, &raw_mag}) t->set_slot_count(classic_capacities.raw_slots + 1);
    for (Table* t : {&win_phase, &win_mag, &win_weight})
      t->set_slot_count(classic_capacities.window_slots + 1);
    for (Table* t : {&bin_phase, &bin_mag}) t->set_slot_count(classic_capacities.last_bin + 1);
  }
  // Widens both tables of a pair to hold slot `last`, doubling, when there are no limits.
  const auto widen = [unlimited](Table& a, Table& b, long last) {
    if (!unlimited || last < a.slot_count()) return;
    const long slots = std::max(last + 1, 2 * a.slot_count());
    a.set_slot_count(slots);
    b.set_slot_count(slots);
  };

  // Results never outlive their run: a bin no observation reaches lists empty.
  bin_phase.clear();
  bin_mag.clear();

  phase_max = leading_number(host_.range_text());

  // The bins are fixed once, before any reading. The 1e-9 keeps 0.29 (whose
  // 100-fold is 28.999999999999996) from losing its last bin.
  long bins_last = -1;
  if (!(phase_max < 0.0)) {
    const double k = std::floor(100.0 * phase_max + 1e-9);
    if (!(k <= static_cast<double>(capacities_.last_bin))) {
      throw RunError(ErrorNumber::capacity,
                     "the phase range ends at " + shortest_number(phase_max) +
                         ", past the last bin, " +
                         bin_phase_text(static_cast<double>(capacities_.last_bin) / 100.0));
    }
    bins_last = static_cast<long>(k);
  }
  widen(bin_phase, bin_mag, bins_last);

  long i = 0;
  {
    std::unique_ptr<ObservationSource> file = host_.open_observations();
    std::string echo;
    while (!file->at_end()) {
      ++i;
      if (i > capacities_.raw_slots) {
        // Raised before the pair is read, so all that is known is that the
        // data goes on: say where, rather than that it is an observation.
        const std::string slots = std::to_string(capacities_.raw_slots);
        const std::string where = file->next_position();
        throw RunError(ErrorNumber::capacity,
                       where.empty() ? "the file holds more than " + slots +
                                           " observations, the most a run can take"
                                     : where + ": the data goes on after observation " + slots +
                                           ", the most a run can take",
                       file->next_line());
      }
      widen(raw_phase, raw_mag, i);
      raw_phase[i] = file->read_phase();
      raw_mag[i] = file->read_magnitude();
      if (options_.echo) append_data_line(echo, raw_phase[i], raw_mag[i]);
    }
    file.reset();  // closed before the panes change
    if (options_.echo) host_.set_echo_text(echo);
  }
  observations_read_ = i;

  // Observations just after phase 0 count again just after phase 1. Only those
  // read in this run are walked.
  const long read = i;
  for (long j = 1; j <= read && raw_phase[j] < 0.005; ++j) {
    ++i;
    if (i > capacities_.raw_slots) {
      throw RunError(ErrorNumber::capacity,
                     "the " + std::to_string(read) +
                         " observations and their copies at phase + 1 (for phases below "
                         "0.005) need more than the " +
                         std::to_string(capacities_.raw_slots) + " raw slots");
    }
    widen(raw_phase, raw_mag, i);
    raw_phase[i] = raw_phase[j] + 1.0;
    raw_mag[i] = raw_mag[j];
  }
  data_count = static_cast<double>(i);

  // Each bin takes, in slot order, the observations strictly inside
  // (ph - 0.005, ph + 0.005), ph accumulated step by step as the bins have
  // always been placed. The observations are sorted by phase once, and each
  // bin's are a slice of that order, so the run costs the observations plus
  // the bins, not their product.
  const long count = i;
  const std::span<const Cell> phases = std::as_const(raw_phase).through(count);
  const std::span<const Cell> mags = std::as_const(raw_mag).through(count);
  bin_centers_.clear();
  for (long k = 0; k <= bins_last; ++k)
    bin_centers_.push_back(k == 0 ? 0.0 : bin_centers_.back() + 0.01);
  // The phases once more, packed: the sort reads them in no order, and 16-byte
  // cells would take it twice as long.
  member_phase_.resize(static_cast<std::size_t>(count));
  for (long j = 1; j <= count; ++j) member_phase_[static_cast<std::size_t>(j - 1)] = phases[j];
  members_.assign(member_phase_, bin_centers_);

  std::vector<BinStatistics> statistics;
  if (options_.statistics) statistics = bin_statistics(bin_centers_, members_, mags);
  for (long k = 0; k <= bins_last; ++k) {
    const auto bin = static_cast<std::size_t>(k);
    const double ph = bin_centers_[bin];
    const long c = static_cast<long>(members_.count(bin));
    if (c > capacities_.window_slots) {
      throw RunError(ErrorNumber::capacity, "more than " +
                                                std::to_string(capacities_.window_slots) +
                                                " observations fall in the bin at phase " +
                                                bin_phase_text(ph) + ", the most one bin can take");
    }
    if (unlimited && c >= win_phase.slot_count()) {
      for (Table* t : {&win_phase, &win_mag, &win_weight})
        t->set_slot_count(std::max(c + 1, 2 * t->slot_count()));
    }
    if (c > 0) {
      // Distinct phases have one sorted order, which the window's exchange
      // sort reaches from any start: the window starts there, in phase order,
      // and its first pass exchanges nothing. Where phases tie, the order the
      // sort leaves them in depends on where they started, in slot order: the
      // window starts in the order the sort makes of that, worked out from
      // the phase order and each observation's slot, and again its first pass
      // exchanges nothing. A window past the classic window slots keeps ties
      // in slot order, which is the phase order as well.
      const std::span<const std::uint32_t> sorted = members_.by_phase(bin);
      bool tied = false;
      if (c <= classic_capacities.window_slots) {
        for (std::size_t t = 1; t < sorted.size(); ++t)
          tied |= phases[sorted[t - 1] + 1].value() == phases[sorted[t] + 1].value();
      }
      std::span<const std::uint32_t> selected = sorted;
      const std::span<const std::uint32_t> in_slots =
          tied ? members_.of(bin) : std::span<const std::uint32_t>();
      bool in_order = true;  // in slot order already: the sort exchanges nothing
      for (std::size_t t = 1; t < in_slots.size() && in_order; ++t)
        in_order = !(member_phase_[in_slots[t - 1]] > member_phase_[in_slots[t]]);
      if (tied && in_order) {
        selected = in_slots;
      } else if (tied) {
        slot_of_.resize(member_phase_.size());
        for (std::size_t t = 0; t < in_slots.size(); ++t)
          slot_of_[in_slots[t]] = static_cast<std::uint32_t>(t);
        first_slot_.resize(sorted.size());
        sort_key_.resize(sorted.size());
        for (std::size_t t = 0; t < sorted.size(); ++t) {
          first_slot_[t] = slot_of_[sorted[t]];
          sort_key_[t] = member_phase_[sorted[t]];
        }
        const std::span<const std::uint32_t> order = order_.of_ascending(
            sort_key_, first_slot_, static_cast<std::size_t>(classic_capacities.window_slots));
        first_order_.resize(order.size());
        for (std::size_t t = 0; t < order.size(); ++t) first_order_[t] = in_slots[order[t]];
        selected = first_order_;
      }
      const std::span<Cell> w_phase = win_phase.through(c);
      const std::span<Cell> w_mag = win_mag.through(c);
      const std::span<Cell> w_weight = win_weight.through(c);
      long slot = 0;
      for (const std::uint32_t m : selected) {
        ++slot;
        w_phase[slot] = phases[m + 1];
        w_mag[slot] = mags[m + 1];
        w_weight[slot] = 1.0;
      }
    }
    bin_center = ph;
    win_count = static_cast<double>(c);
    ++bins_swept_;
    observations_binned_ += c;
    velk_sub();
    if (options_.statistics && c > 0) statistics[bin].magnitude = bin_mag[k].value();
  }
  statistics_ = std::move(statistics);  // only a run that got this far has them

  // Built once and set once: the same text as appending line by line to what
  // the host holds, without copying it again for every line.
  std::string listing;
  for (long k = 0; k <= bins_last; ++k) append_data_line(listing, bin_phase[k], bin_mag[k]);
  host_.set_listing_text(listing);
}

}  // namespace tessivar
