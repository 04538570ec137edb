// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "analysis/working_tables.h"

namespace tessivar {

// Appends one data line: the phase as "0.000000 ", the magnitude as
// "000.0000", then CR LF. Values are the exact binary doubles correctly
// rounded to the decimals shown, ties to even; the integer part is zero-padded
// to the pattern's digits, with any minus sign in front ("-005.2500").
// An empty cell prints as nothing, so an unfilled bin is an empty line.
void append_data_line(std::string& out, const Cell& phase, const Cell& mag);

std::string data_line(const Cell& phase, const Cell& mag);

// Shortest text that reads back as x ("0.29", "1e+300"): for messages, and
// for every number of the CSV results.
std::string shortest_number(double x);

// x with two decimals ("0.50"): how messages name a bin.
std::string bin_phase_text(double x);

}  // namespace tessivar
