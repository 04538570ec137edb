// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/series/row_source.h"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

#include "analysis/run_error.h"
#include "analysis/series/time_series.h"
#include "analysis/text/fields.h"
#include "analysis/text/name_text.h"

namespace tessivar {

ObjectRowSource::ObjectRowSource(const ObjectRows& rows, std::optional<std::string> band)
    : rows_(rows), band_(std::move(band)) {
  // Checked here, before a row is asked for, because in a table without a band column no row could
  // match and next() would then blame the object's rows for it.
  if (band_ && !rows_.banded) {
    throw RunError(ErrorNumber::field,
                   "keeping only band " + quoted_name(*band_) +
                       " needs a band column, and no column is named band, filter or "
                       "passband: choose the band column");
  }
}

bool ObjectRowSource::next(TimeSeriesRow& row) {
  while (next_ < rows_.rows.size()) {
    // next_ moves on before the band test, so a row passed over is not looked at again and each
    // call resumes where the last one stopped.
    const TimeSeriesRow& kept = rows_.rows[next_++];
    if (band_ && kept.band != *band_) continue;
    matched_ = true;
    row = kept;
    return true;
  }
  // matched_ tells a band that has run out from one that was never there: only the latter is an
  // error. Without a band, an object with no rows simply ends.
  if (band_ && !matched_) {
    std::set<std::string, std::less<>> bands;
    for (const TimeSeriesRow& r : rows_.rows) {
      if (bands.size() >= TimeSeriesReader::max_bands_listed) break;
      bands.insert(r.band);
    }
    const std::string present = joined(bands, quoted_name);
    throw RunError(ErrorNumber::field, "no row of the object " + quoted_name(rows_.object) +
                                           " has band " + quoted_name(*band_) +
                                           " (the bands present are " +
                                           (present.empty() ? "none" : present) + ")");
  }
  return false;
}

void ObjectRowSource::describe(SeriesProvenance& p) const {
  // This replaces all that p held, so the fields set below must come after it.
  p = rows_.table;
  p.band.clear();
  if (band_) {
    p.band = *band_;
  } else if (rows_.banded && !rows_.rows.empty() &&
             std::all_of(rows_.rows.begin(), rows_.rows.end(),
                         [&](const TimeSeriesRow& r) { return r.band == rows_.rows[0].band; })) {
    p.band = rows_.rows[0].band;  // the object's one band
  }
  // The table's clipping, of this object's rows (and band) alone.
  const SeriesProvenance& table = rows_.table;
  p.clipped_lines.clear();
  p.clipped_bands.clear();
  p.clipped_objects.clear();
  // The three lists run in parallel, so one index takes a clipped row's line, band and object
  // together, and all three are pushed or none.
  for (std::size_t i = 0; i < table.clipped_lines.size() && i < table.clipped_objects.size(); ++i) {
    if (table.clipped_objects[i] != rows_.object) continue;
    if (band_ && table.clipped_bands[i] != *band_) continue;
    p.clipped_lines.push_back(table.clipped_lines[i]);
    p.clipped_bands.push_back(table.clipped_bands[i]);
    p.clipped_objects.push_back(table.clipped_objects[i]);
  }
}

}  // namespace tessivar
