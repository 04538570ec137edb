// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/series/time_series.h"

namespace tessivar {

// Whether a file is a FITS file: it starts as every FITS file starts
// ("SIMPLE  ="), or it is gzip-compressed under a name ending in .fits.gz,
// .fit.gz or .fts.gz.
bool looks_like_fits(std::string_view file_name, std::string_view first_bytes);

// The QUALITY bits a row is dropped for: "none" (0), "default" (the cadences
// no light curve should keep: pointing, safe mode, momentum dumps, manual
// exclusion, argabrightening, impulsive outliers), "hard" (also cosmic rays
// and scattered light), "any" (every bit) or a number. Kepler and K2 files
// (TELESCOP) have a table of bits of their own. Anything else is a RunError.
std::uint32_t quality_mask(std::string_view spelling, std::string_view telescope = "TESS");

// A FITS table read for the time-series reader: its columns as the lines of a
// tab-delimited text with a header line, and the options the table's own
// header implies. A light curve in the mission layout (a LIGHTCURVE
// extension, or a table with TIME and PDCSAP_FLUX) takes TIME as its time,
// counted from BJDREFI + BJDREFF in TDB, and PDCSAP_FLUX with its error as
// its flux unless options choose other columns. A row whose time is NaN, or
// whose QUALITY has a bit of the mask, keeps its place with its numbers
// empty, so the reader skips and counts it on its row number.
struct FitsTable {
  std::string text;
  // A table of numbers alone: the text holds the header line only, and the
  // columns their values, the dropped rows marked.
  bool direct = false;
  std::vector<std::vector<double>> columns;
  std::vector<char> dropped;
  TimeSeriesOptions options;
  std::string extension;  // EXTNAME, or "HDU N"
  std::string telescope;  // TELESCOP, "" when absent
  std::string object;     // OBJECT, else "TIC n" / "KIC n", else ""
  bool mission_layout = false;
  std::uint32_t quality_mask = 0;
  long rows = 0;
  long nan_time_rows = 0;
  long nan_flux_rows = 0;  // of the flux (or magnitude) column read
  long quality_rows = 0;   // flagged rows with a finite time
};

// The table of a FITS file read whole (bytes, gzip-compressed or not). A
// damaged file (cut short, a bad header, no table) is a RunError naming it.
FitsTable read_fits_table(const std::string& file_name, std::vector<unsigned char> bytes,
                          const TimeSeriesOptions& options);

// The same from an open file, read from its start.
FitsTable read_fits_table(const std::string& file_name, std::FILE* file,
                          const TimeSeriesOptions& options);

// What a host says on reading a FITS table: the extension, the columns, the
// time system and the rows dropped, as one line; "" for a file that is not
// FITS.
std::string fits_table_note(const std::string& file_name, const TimeSeriesOptions& options);

}  // namespace tessivar
