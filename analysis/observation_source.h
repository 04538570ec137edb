// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace tessivar {

// Where a compute run's observations come from, read as the data file is read:
// fields two at a time (phase, then magnitude), front to back. Faults are
// RunErrors, raised at the pair they concern.
class ObservationSource {
 public:
  virtual ~ObservationSource() = default;
  virtual bool at_end() = 0;            // no further pair
  virtual double read_phase() = 0;      // call only after at_end() said false
  virtual double read_magnitude() = 0;  // completes the pair
  // Where the next pair starts, for a message about it (a data file says
  // 'data file "x.dat", line 12'); empty when the source has no such place.
  virtual std::string next_position() const { return {}; }
  virtual long next_line() const { return 0; }  // that place's line; 0: none
};

// Observations already in memory (a folded time series, arrays from Python),
// taken exactly as if a data file holding these doubles had been read. It does
// not copy: the spans must outlive it. Unequal lengths are an error here; a
// value that is not finite (no data file can spell one) is a field error when
// its pair is read.
class ObservationArrays : public ObservationSource {
 public:
  ObservationArrays(std::span<const double> phase, std::span<const double> mag);

  bool at_end() override;
  double read_phase() override;
  double read_magnitude() override;

 private:
  std::span<const double> phase_;
  std::span<const double> mag_;
  std::size_t next_ = 0;  // index of the next pair
};

}  // namespace tessivar
