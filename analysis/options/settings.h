// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "analysis/compute_run.h"
#include "analysis/output/run_output.h"
#include "analysis/period/periodogram.h"

namespace tessivar {

// The settings every host takes (the command line, the plot program, Python,
// Dask through Python), checked here once. Each reads the value the user gave
// and names the option as the host spells it ("--delimiter" on the command
// line, "delimiter" in Python); a value it cannot take is a cli::UsageError
// "NAME takes WHAT, not 'TEXT'". A number from Python is checked as its
// shortest text.

// comma (","), semicolon (";"), tab ("\t", "\\t") or space (" ", blanks): the
// delimiter, ' ' standing for runs of blanks.
char delimiter_setting(std::string_view name, std::string_view text);
OutputFormat format_setting(std::string_view name, std::string_view text);  // listing, csv, json
// csv or json, the formats of every result but a run's listing: whether json.
bool json_format_setting(std::string_view name, std::string_view text);
Limits limits_setting(std::string_view name, std::string_view text);        // classic, none
PeriodMethod method_setting(std::string_view name, std::string_view text);  // ls, pdm
GridPath grid_setting(std::string_view name, std::string_view text);        // exact, fft, auto

// A number of days above 0.
double period_setting(std::string_view name, std::string_view text);
double period_setting(std::string_view name, double value);
// A time (a finite number).
double time_setting(std::string_view name, std::string_view text);
double time_setting(std::string_view name, double value);

// A bin width in phase, above 0 and at most 0.5.
double bin_width_setting(std::string_view name, std::string_view text);
// A whole number of bins a cycle, 2 to 10000 (one bin would be wider than
// 0.5): the width it gives.
double bins_setting(std::string_view name, std::string_view text);

// Options that do not go together: a period and a periods table; a grouped
// table (a time series) without either.
void check_period_sources(std::string_view period, bool has_period, std::string_view periods,
                          bool has_periods, std::string_view group_by, bool has_group_by);

}  // namespace tessivar
