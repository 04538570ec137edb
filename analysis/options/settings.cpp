// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/options/settings.h"

#include <cmath>
#include <optional>

#include "analysis/data_line.h"
#include "analysis/options/arguments.h"
#include "analysis/series/fold.h"
#include "analysis/series/phase_bins.h"
#include "analysis/text/number_text.h"

namespace tessivar {
namespace {

// Turns the text of an option into a character, an enumerator or a number, and refuses what it
// cannot take with a cli::UsageError. The readers of words compare exactly and fall through to
// bad_setting(), whose [[noreturn]] lets them end without a return value. The readers of numbers
// parse first and check the range after; the overloads taking a double skip the parsing and spell
// the number only for the message. Nothing here keeps state, so the calls can come in any order;
// check_period_sources() alone judges which options go together, not their values.
[[noreturn]] void bad_setting(std::string_view name, std::string_view what, std::string_view text) {
  throw cli::UsageError(std::string(name) + " takes " + std::string(what) + ", not '" +
                        std::string(text) + "'");
}

// Shared by the text and the number overloads, so that both refuse a value in the same words.
constexpr std::string_view days = "a number of days above 0";
constexpr std::string_view time = "a time (a number)";

}  // namespace

char delimiter_setting(std::string_view name, std::string_view text) {
  if (text == "," || text == "comma") return ',';
  if (text == ";" || text == "semicolon") return ';';
  // Three spellings of a tab: the character itself, a backslash followed by the letter t, as a
  // shell passes it on unexpanded, and the word.
  if (text == "\t" || text == "\\t" || text == "tab") return '\t';
  if (text == " " || text == "space" || text == "blanks") return ' ';
  bad_setting(name, "comma, semicolon, tab or space", text);
}

OutputFormat format_setting(std::string_view name, std::string_view text) {
  if (text == "listing") return OutputFormat::listing;
  if (text == "csv") return OutputFormat::csv;
  if (text == "json") return OutputFormat::json;
  bad_setting(name, "listing, csv or json", text);
}

bool json_format_setting(std::string_view name, std::string_view text) {
  // "listing" is refused here, although format_setting() takes it.
  if (text == "csv") return false;
  if (text == "json") return true;
  bad_setting(name, "csv or json", text);
}

Limits limits_setting(std::string_view name, std::string_view text) {
  if (text == "classic") return Limits::classic;
  if (text == "none") return Limits::none;
  bad_setting(name, "classic or none", text);
}

PeriodMethod method_setting(std::string_view name, std::string_view text) {
  if (text == "ls") return PeriodMethod::lomb_scargle;
  if (text == "pdm") return PeriodMethod::pdm;
  if (text == "string") return PeriodMethod::string_length;
  if (text == "bls") return PeriodMethod::bls;
  bad_setting(name, "ls, pdm, string or bls", text);
}

GridPath grid_setting(std::string_view name, std::string_view text) {
  if (text == "exact") return GridPath::exact;
  if (text == "fft") return GridPath::fft;
  if (text == "auto") return GridPath::automatic;
  bad_setting(name, "exact, fft or auto", text);
}

double bin_width_setting(std::string_view name, std::string_view text) {
  const std::optional<double> value = parse_decimal(text);
  // The empty result is tested first: dereferencing it would be undefined.
  if (!value || !valid_bin_width(*value))
    bad_setting(name, "a phase width above 0, at most 0.5", text);
  return *value;
}

double bins_setting(std::string_view name, std::string_view text) {
  const std::optional<double> n = parse_decimal(text);
  // The range is checked before the cast, since converting a double that does not fit a long is
  // undefined. 2.5 fails the comparison with its floor; 1 passes this test, so refusing it is left
  // to an empty result of bins_per_cycle_width().
  const std::optional<double> width = n && *n == std::floor(*n) && *n >= 1.0 && *n <= 10000.0
                                          ? bins_per_cycle_width(static_cast<long>(*n))
                                          : std::nullopt;
  if (!width) bad_setting(name, "a whole number from 2 to 10000", text);
  return *width;
}

double period_setting(std::string_view name, std::string_view text) {
  const std::optional<double> value = parse_decimal(text);
  if (!value || !valid_period(*value)) bad_setting(name, days, text);
  return *value;
}

double period_setting(std::string_view name, double value) {
  if (!valid_period(value)) bad_setting(name, days, shortest_number(value));
  return value;
}

double time_setting(std::string_view name, std::string_view text) {
  // No range check follows: zero and negative numbers are times too, unlike periods.
  const std::optional<double> value = parse_decimal(text);
  if (!value) bad_setting(name, time, text);
  return *value;
}

double time_setting(std::string_view name, double value) {
  // A double from the host can be NaN or infinite, and neither is a time.
  if (!std::isfinite(value)) bad_setting(name, time, shortest_number(value));
  return value;
}

void check_period_sources(std::string_view period, bool has_period, std::string_view periods,
                          bool has_periods, std::string_view group_by, bool has_group_by) {
  // With both sources given this error comes first, whether or not a grouping was asked for.
  // Giving none of the three options passes both checks.
  if (has_period && has_periods) {
    throw cli::UsageError(std::string(period) + " and " + std::string(periods) +
                          " exclude each other: the table gives the periods");
  }
  if (has_group_by && !has_period && !has_periods) {
    throw cli::UsageError(std::string(group_by) + " reads time series, which needs " +
                          std::string(period) + " or " + std::string(periods));
  }
}

}  // namespace tessivar
