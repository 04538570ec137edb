// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/data_file.h"
#include "analysis/run_error.h"
#include "analysis/series/cleaning.h"
#include "analysis/series/detrend.h"
#include "analysis/series/exclusions.h"
#include "analysis/series/row_source.h"
#include "analysis/series/time_system.h"
#include "analysis/text/fields.h"

namespace tessivar {

// How a time series is read. A column is chosen by its name in the header row
// (case-insensitive, surrounding blanks ignored) or by its 1-based number
// ("3"); an unset column takes its default.
struct TimeSeriesOptions {
  // Default: the first column named time, t, jd, hjd, bjd, mjd, bjd_tdb or
  // hjd_utc, else column 1.
  std::optional<std::string> time_column;
  // Default: the first column named mag, magnitude or vmag, else column 2;
  // but a header that names more than three columns and none of those is a
  // RunError that lists them, as the second of many is rarely the magnitude.
  std::optional<std::string> mag_column;
  // Default: the first column named magerr, mag_err, err or uncertainty, else
  // none; a row too short for a default error column just has no error.
  std::optional<std::string> mag_err_column;
  // Default: the first column named band, filter or passband, else none.
  std::optional<std::string> band_column;
  // No default: the column that names each row's object, in a table that
  // holds many (the rows then carry it).
  std::optional<std::string> object_column;
  // Keep only the rows whose band field is exactly this.
  std::optional<std::string> band;
  // A flux column instead of a magnitude: m = zero_point - 2.5 log10(flux),
  // and the error 1.0857 flux_err / flux. A row whose flux is not above 0 is
  // skipped and counted as a row without a magnitude. Default flux error: the
  // first column named as the flux column with _err or _error after it, or
  // flux_err.
  std::optional<std::string> flux_column;
  std::optional<std::string> flux_err_column;
  double zero_point = 0.0;  // 0: instrumental magnitudes
  // What the times count. Default: what the time column's name says, if it
  // says (jd, mjd, hjd, bjd_tdb, btjd...).
  std::optional<TimeKind> time_format;
  // Set: the times become barycentric Julian dates in TDB for this position.
  std::optional<SkyPosition> to_bjd;
  // Numbers written with a decimal comma ("2459000,5"); the delimiter is then
  // a semicolon, a tab or blanks, and a time, magnitude or error written with
  // a point is a RunError (as one with a comma is without it).
  bool decimal_comma = false;
  // A column named quality or ending in _quality holds each row's flags: a
  // row whose flag is a number other than 0 is skipped and counted apart from
  // the rows without a magnitude (a flagged row without one counts there), and
  // a flag that is neither empty nor a number is a RunError. Set: the flags
  // are not read.
  bool keep_flagged = false;
  // Rows of several bands pass without a band chosen: for hosts that keep the
  // bands apart. Otherwise a second band is a RunError naming each band
  // present with its count of rows.
  bool mixed_bands = false;
  // ',', '\t', ';', or ' ' for runs of blanks. Default: found from the first
  // line that is not a comment, outside quotes: the most frequent of tab,
  // comma and semicolon, else runs of blanks.
  std::optional<char> delimiter;
  // Keep the fainter-than rows ("<14.2"), skipped all the same, for a plot's
  // upper limits: each as a row whose mag is the limit.
  bool keep_fainter_than = false;
  // Rows the observer left out (exclusions.h): skipped before the band filter
  // and counted; a list none of whose entries is a row of the file is a
  // RunError, as it is another file's.
  std::shared_ptr<const Exclusions> exclude;
  // Or the file of them, read when a reader opens the series; "auto": the
  // series' own (exclusions_file_of), if it has one.
  std::optional<std::string> exclude_file;
  // Sigma clipping: leave out, iterated, the rows more than clip times the
  // residuals' rms from the model of the rest (cleaning.h).
  std::optional<double> clip;
  // The column that names each row's group (observer, camera, field): one
  // zero point a group, fitted with the model and taken off the magnitudes.
  std::optional<std::string> offsets_by;
  // The model's period and epoch, where a fold or a fit has one: a Fourier
  // series at it; without, a running median against time.
  std::optional<double> model_period;
  std::optional<double> model_epoch;
  // What makes the Cleaning for clip and offsets_by, and, once a reader has
  // asked it, what it made (a reader given one asks nothing).
  std::shared_ptr<const Cleaner> cleaner;
  std::shared_ptr<const Cleaning> cleaning;
  // A FITS table's QUALITY filter: none, default, hard, any or a bit mask
  // (fits_table.h); unset: default.
  std::optional<std::string> quality;
  // Slow changes taken out of each band before a search or a fold: by
  // read_time_series() and a fold of a file, not by the streaming reader.
  DetrendOptions detrend;
  // Files of the same star (sectors, quarters) joined after the one read:
  // each file's magnitudes, band by band, moved so that its median flux is
  // 1 (m - zero_point = -2.5 log10(flux / median)), as each file of a
  // mission is on a scale of its own. The rows keep their own file's lines,
  // so exclusions, sigma clipping and offsets between groups, which name
  // rows by their line, are refused with it.
  std::vector<std::string> stitch;
};

// One file of a stitched series: its rows kept and the median flux its
// magnitudes were divided by, on the zero point's scale, per band.
struct StitchedFile {
  std::string file;
  long rows = 0;
  std::vector<std::pair<std::string, double>> median_flux;  // band ("" without), median
};

// The columns a reader uses, 1-based; 0 for an optional column not used.
struct TimeSeriesColumns {
  std::size_t time = 0;
  std::size_t mag = 0;
  std::size_t mag_err = 0;
  std::size_t band = 0;
  std::size_t object = 0;
  std::size_t group = 0;
  std::size_t quality = 0;
};

// What a dialog shows before a run: the header's names (empty without a
// header), the columns the options choose (1-based; a magnitude of 0 where
// the run would refuse to guess it), the delimiter found and
// the bands present (the first max_bands_listed; the whole file is scanned).
struct TimeSeriesLayout {
  std::vector<std::string> header;
  TimeSeriesColumns columns;
  char delimiter = ',';
  std::vector<std::string> bands;
};

// Streaming reader of a time-series table: a survey or database export (CSV
// with a header row) or a photometry table with '#' comment lines. Comment and
// blank lines are skipped, a UTF-8 byte-order mark too; LF, CR LF and CR end
// lines. Fields may be double-quoted as CSV quotes them (delimiters and line
// ends inside, "" for a quote). A first line with a field that is not a number
// and no field that is one names the columns. It holds one row at a time (at
// most max_row_length bytes), so memory stays bounded whatever the file.
//
// A row whose magnitude is not a finite number (a fainter-than "<14.2", an
// empty field, "NA") is skipped and counted. Every other fault is a RunError
// that names the line: a bad time, too few fields, an unknown column, a band
// filter without a band column or that keeps no row.
struct TimeSeries;

class TimeSeriesReader : public RowSource {
 public:
  // Opens the file and reads up to its first data row.
  TimeSeriesReader(const std::string& file_name, const TimeSeriesOptions& options)
      : TimeSeriesReader(file_name, options, false) {}
  TimeSeriesReader(const TimeSeriesReader&) = delete;
  TimeSeriesReader& operator=(const TimeSeriesReader&) = delete;

  // The next row kept; false at the end of the file.
  bool next(TimeSeriesRow& row) override;

  const std::vector<std::string>& header() const { return header_; }  // empty: none
  const std::string& file_name() const { return name_; }
  // The kind of the times as the file gives them, when known.
  std::optional<TimeKind> time_kind() const { return time_kind_; }
  // How the rows' times are counted, for outputs: "BTJD = BJD_TDB - 2457000",
  // "BJD_TDB (from MJD = JD - 2400000.5 (UTC))", "unknown".
  std::string time_system() const;
  bool from_flux() const override { return from_flux_; }
  void describe(SeriesProvenance& provenance) const override;
  // A column as outputs name it: its header name, or "column N"; "" for 0.
  std::string column_name(std::size_t column) const;
  const TimeSeriesColumns& columns() const { return columns_; }
  long skipped_count() const override { return skipped_count_; }
  long first_skipped_line() const override { return first_skipped_line_; }
  long excluded_count() const { return excluded_count_; }
  long clipped_count() const { return clipped_count_; }
  FlaggedRows flagged() const override;
  // The files joined with TimeSeriesOptions::stitch; empty without.
  const std::vector<StitchedFile>& stitched() const { return stitched_; }
  // With keep_fainter_than: the fainter-than rows met so far, in order.
  const std::vector<TimeSeriesRow>& fainter_than() const { return fainter_than_; }

  static constexpr std::size_t max_bands_listed = 64;
  static constexpr std::size_t max_row_length = 65536;

 private:
  friend TimeSeriesLayout inspect_time_series(const std::string&, const TimeSeriesOptions&,
                                              const std::function<bool()>&);
  friend TimeSeriesLayout inspect_time_series_header(const std::string&, const TimeSeriesOptions&);
  friend std::vector<std::pair<std::string, long>> count_bands(const std::string&,
                                                               const TimeSeriesOptions&);
  friend TimeSeries read_time_series(const std::string&, const TimeSeriesOptions&);

  // inspecting: the layout only, so a flux in the magnitude's place is
  // shown for the user to choose, not refused.
  TimeSeriesReader(const std::string& file_name, const TimeSeriesOptions& options, bool inspecting);
  void clean();  // asks the options' cleaner for their Cleaning
  void stitch_files();
  void open_fits_table();
  void check_exclusions_met() const;
  bool next_fits_row(TimeSeriesRow& row);  // in fits_table.cpp
  bool fill();
  int peek();
  std::string_view whole_row();
  bool read_record();  // the next row's fields into fields_; false at the end
  void split(std::string_view row);
  void choose_columns(const TimeSeriesOptions& options);
  std::size_t resolve(const std::optional<std::string>& choice, const char* what,
                      std::initializer_list<std::string_view> names, std::size_t fallback) const;
  std::size_t fields_needed() const;
  void note_band(std::string_view band);
  [[noreturn]] void fail(long line, const std::string& what) const;
  [[noreturn]] void fail_mixed_bands() const;
  std::optional<double> number(std::string_view field) const;
  [[gnu::noinline]] void other_mark(std::string_view field, const char* what) const;
  bool flagged_row() const;
  void count_flagged();
  void extra_fields() const;
  double barycentric(double time) const;  // the time as BJD_TDB, or a RunError naming the line

  std::string name_;
  // Stitched: every file's rows, read and moved to one scale at the start.
  std::vector<StitchedFile> stitched_;
  std::vector<TimeSeriesRow> stitched_rows_;
  std::size_t stitched_next_ = 0;
  std::string table_text_;  // a FITS table's rows as text, which file_ then reads
  // A FITS table of numbers alone: its columns, read by row.
  std::vector<std::vector<double>> fits_columns_;
  std::vector<char> fits_dropped_;
  std::size_t fits_next_ = 0;
  bool fits_direct_ = false;
  DataFileHandle file_;
  std::array<unsigned char, 2 * max_row_length> buffer_;  // a whole row always fits
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool eof_ = false;
  long line_ = 1;         // line of the next unread byte
  long record_line_ = 0;  // where the row in fields_ starts

  char delimiter_ = ',';
  TimeSeriesOptions options_;
  bool inspecting_ = false;
  std::optional<TimeKind> time_kind_;
  bool from_flux_ = false;
  std::optional<std::string> band_filter_;
  bool keep_fainter_than_ = false;
  std::vector<TimeSeriesRow> fainter_than_;
  bool mag_err_required_ = false;  // chosen, not found by its name
  std::string no_magnitude_;       // set: why no column can be taken as the magnitude
  std::vector<std::string> header_;
  TimeSeriesColumns columns_;
  // The current row's fields: views into buffer_ or into the split's own
  // copies of quoted fields; valid until the next row is read.
  FieldSplit record_;
  bool pending_ = false;  // fields_ holds a data row not yet returned
  long matched_ = 0;      // rows of the filter's band, kept or skipped
  long skipped_count_ = 0;
  long first_skipped_line_ = 0;
  long excluded_count_ = 0;
  long clipped_count_ = 0;
  long flagged_count_ = 0;
  long first_flagged_line_ = 0;
  std::set<std::string, std::less<>> bands_seen_;
  std::string last_band_;
  bool any_band_noted_ = false;
};

// Everything a reader keeps, for hosts that want the rows at once.
struct TimeSeries {
  std::vector<TimeSeriesRow> rows;
  std::vector<TimeSeriesRow> fainter_than;  // with keep_fainter_than
  long skipped_count = 0;
  long first_skipped_line = 0;
  long excluded_count = 0;      // rows left out by the options' exclusions
  long clipped_count = 0;       // and by their sigma clipping
  SeriesProvenance provenance;  // the reader's account of them
  FlaggedRows flagged;
  // Where the rows came from: the columns' header names ("column 3" without a
  // header, "" for one not used), the time system, and whether magnitudes
  // were made from fluxes.
  std::string time_column, mag_column, mag_err_column, band_column;
  std::string time_system;
  bool from_flux = false;
};

TimeSeries read_time_series(const std::string& file_name, const TimeSeriesOptions& options);

// The exclusions the options give for a file, as a reader takes them (the
// file read, "auto" resolved); null for none.
std::shared_ptr<const Exclusions> exclusions_of(const std::string& file_name,
                                                const TimeSeriesOptions& options);

// keep_going, when given, is asked every few thousand rows of the band scan;
// false ends it there, with the bands met so far.
TimeSeriesLayout inspect_time_series(const std::string& file_name,
                                     const TimeSeriesOptions& options = {},
                                     const std::function<bool()>& keep_going = {});

// The header, the columns and the delimiter alone, from the first lines; no
// bands. A flux in the magnitude's place is shown, not refused.
TimeSeriesLayout inspect_time_series_header(const std::string& file_name,
                                            const TimeSeriesOptions& options = {});

// The one-line warning a host shows when rows were skipped, or "" when none were.
std::string skipped_rows_warning(long skipped_count, long first_skipped_line, bool flux = false);

// The same for rows skipped for their quality flags; keep names the host's
// way to keep them ("--keep-flagged"), if it has one.
std::string flagged_rows_warning(const FlaggedRows& flagged, std::string_view keep);

// Each band of a time series with its count of rows (skipped rows too), in
// the order first met; empty without a band column.
std::vector<std::pair<std::string, long>> count_bands(const std::string& file_name,
                                                      const TimeSeriesOptions& options);

}  // namespace tessivar
