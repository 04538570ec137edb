// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// tessivar-cli period: the best periods of a time series, or its periodogram.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "analysis/data_line.h"
#include "analysis/options/arguments.h"
#include "analysis/options/run_options.h"
#include "analysis/options/settings.h"
#include "analysis/period/series_period.h"
#include "analysis/run_error.h"
#include "analysis/text/number_text.h"
#include "cli/commands.h"
#include "cli/progress.h"

namespace tessivar::cli {
namespace {

// The figures in this text are typed in by hand, while the checks below use named constants such
// as max_nterms and max_grid_frequencies. A change to a limit or a default therefore has to be
// made here too, or the help and the error messages disagree.
std::string usage() {
  return "usage: tessivar-cli period [options] [time-series options] FILE\n"
         "Searches the time series in FILE for periods and prints the best peaks of its\n"
         "periodogram, best first, as CSV: period,frequency,power,false_alarm,uncertainty,\n"
         "criterion,criterion_delta,ranked_by (days, cycles per day, a power in [0, 1]\n"
         "where larger is better, the chance that noise alone makes a peak this high,\n"
         "the period's standard deviation in days, the ranking's information criterion,\n"
         "lower is better, its excess over the first row's, and why the row stands where\n"
         "it does: criterion, kept, fundamental or power). Each period is refined around\n"
         "its peak; the best peaks, their aliases a day, a sidereal day or a year apart,\n"
         "and half and twice their frequency are then ranked by the model with two more\n"
         "harmonics, and the best few by an information criterion over the number of\n"
         "harmonics: a multiple or fraction of the best period takes its place when its\n"
         "criterion is clearly lower (kept: none is), and a multiple gives way to its\n"
         "fundamental when that predicts held-out stretches of time as well.\n"
         "\n"
         "  --method M        ls (default): least-squares Fourier fits with a mean per\n"
         "                    band, weighted by 1/error^2 when rows have magnitude\n"
         "                    errors, power the relative chi-square reduction; pdm:\n"
         "                    phase dispersion over 0.01 phase bins, power 1 - theta;\n"
         "                    string: the string length of the observations joined in\n"
         "                    order of phase (Lafler-Kinman), power 1 - theta; for\n"
         "                    eclipses and shapes that few harmonics draw badly\n"
         "                    bls: box least squares for transits and eclipses, power the\n"
         "                    share of the chi-square a box fainter than the rest removes,\n"
         "                    with depth,depth_snr,duration,mid_transit,\n"
         "                    odd_even_difference,odd_even_sigma after the columns above\n"
         "                    (magnitudes, days, the time system of FILE)\n"
         "  --durations LIST  the box durations bls tries, days, separated by commas\n"
         "                    (default 0.04,0.06,0.08,0.1,0.125,0.15,0.2,0.25,0.33); its\n"
         "                    grid steps by the shortest over the time span squared,\n"
         "                    times 10 / the oversampling\n"
         "  --grid G          how the power on the grid is evaluated: exact, a sweep over\n"
         "                    every frequency and observation; fft, the fit's sums by\n"
         "                    non-uniform FFT (not for pdm); auto (default), whichever\n"
         "                    is quicker. The peaks are refined exactly either way\n"
         "  --unweighted      equal weights, whatever errors FILE has. Otherwise a row\n"
         "                    without an error takes the median error of its band (said\n"
         "                    on stderr), and a band without any error beside bands\n"
         "                    with them is refused: its weight cannot be known\n"
         "  --all-bands       search every band of FILE at once (default: FILE must hold\n"
         "                    one band, or choose one with --band)\n"
         "  --nterms K        each band K harmonics of its own, 1 to 10 (one band: default\n"
         "                    3); 1 is the generalised Lomb-Scargle periodogram\n"
         "  --nterms-base K   harmonics of a shape every band shares (--all-bands:\n"
         "                    default 4), each band with its own mean\n"
         "  --nterms-band K   and each band's own harmonics beside it (default 1)\n"
         "  --shape-penalty L ridge penalty on the second and higher harmonics, relative\n"
         "                    to the observations' weight (default 0.1; 0: free)\n"
         "  --band-penalty L  ridge penalty on the bands' own harmonics beside a shared\n"
         "                    shape (default 1)\n"
         "                    The defaults found the published period most often on 212\n"
         "                    real RR Lyrae light curves of a five-band survey: 93 % in g,\n"
         "                    91 % in r, 92 % with every band (the sinusoid: 76, 72, 78 %)\n"
         "  --min-period P    shortest period searched, days (default 0.05)\n"
         "  --max-period P    longest period searched, days (default: half the time\n"
         "                    from the first observation to the last)\n"
         "  --oversample K    frequency step 1 / (K * that time span) (default 10); at\n"
         "                    most 100000000 frequencies\n"
         "  --top N           how many peaks to print (default 5)\n"
         "  --periodogram     print the power at every grid frequency instead\n"
         "  --window-function print the spectral window of the sampling at every grid\n"
         "                    frequency instead (1 at zero frequency): its side peaks\n"
         "                    are where the aliases of a period fall\n"
         "  --at-period P     no search: the rows for the period P, days (ranked_by\n"
         "                    given), then for its aliases (alias): twice and half it, a\n"
         "                    day, a sidereal day and a year either side in frequency\n"
         "  --format F        csv (default) or json\n"
         "  --mag-err COL     the magnitude error column (default: the first named\n"
         "                    magerr, mag_err, err or uncertainty)\n" +
         std::string(threads_help) + series_reading_help() + stitch_option_help +
         "  --help            show this help and exit\n"
         "\n"
         "On a terminal, a search longer than a second shows its progress on stderr.\n"
         "On an error nothing is printed on stdout, the reason goes to stderr and the exit\n"
         "status is 1; bad usage exits with 2.\n";
}

// What the command line asks for, gathered while options are still being read. The three flags
// stay apart from options until the checks in period_command have passed; periodogram and window
// are then copied into options.search, and json only selects the writer at the end.
struct PeriodSettings {
  SeriesPeriodOptions options;
  // Besides turning on keep_periodogram for the search, this makes the output the whole grid and
  // lifts the rule that a result without peaks is an error.
  bool periodogram = false;
  bool window = false;  // the spectral window instead of the periodogram
  bool json = false;
};

// Returns true when the option was taken and false when the name is not known here, so the caller
// can offer it elsewhere; a bad value throws UsageError. The value is dereferenced unchecked for
// options that need one, so each such name must be registered with add_valued in period_command.
bool take_period_option(PeriodSettings& s, std::string_view name,
                        const std::optional<std::string>& value) {
  // Asked first, which also means that --period and --epoch are refused there with their own
  // message before the caller goes on to take_series_option.
  if (take_search_option(s.options, name, value)) return true;
  if (name == "--all-bands") {
    s.options.all_bands = true;
  } else if (name == "--unweighted") {
    s.options.unweighted = true;
  } else if (name == "--top") {
    // An unsigned target makes from_chars refuse a minus sign, and it takes no plus sign or
    // leading space either. Comparing the end pointer refuses trailing text: "5x" and "5.0" both
    // stop after the 5. Zero is refused by hand, as it parses well.
    std::size_t top = 0;
    const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), top);
    // No more peaks than a grid has frequencies.
    if (ec != std::errc() || end != value->data() + value->size() || top == 0 ||
        top > max_grid_frequencies)
      throw UsageError("--top takes a whole number from 1 to " +
                       std::to_string(max_grid_frequencies) + ", not '" + *value + "'");
    s.options.search.top = top;
  } else if (name == "--threads") {
    s.options.search.threads = threads_value(name, *value);
  } else if (name == "--periodogram") {
    s.periodogram = true;
  } else if (name == "--at-period") {
    // Setting this is what turns the search off: period_command later tests whether it holds a
    // value, and refuses it together with either of the whole-grid outputs.
    s.options.search.at_period = positive_value(name, *value, "a period in days above 0");
  } else if (name == "--window-function") {
    s.window = true;
  } else if (name == "--format") {
    s.json = json_format_setting(name, *value);
  } else {
    // Not an error yet: the lambda in period_command passes the name on to take_series_option.
    return false;
  }
  return true;
}

}  // namespace

// Reads the number as a decimal and then demands that it be whole: 2.5 is refused because the cast
// gives 2, which differs. The range is tested before the cast because converting a value too large
// for unsigned is undefined; 1e12 stops at the test against 1024.
unsigned threads_value(std::string_view name, const std::string& text) {
  const auto threads = parse_decimal(text);
  if (!threads || *threads < 1 || *threads > 1024 || *threads != static_cast<unsigned>(*threads)) {
    throw UsageError(std::string(name) + " takes a whole number from 1 to 1024, not '" + text +
                     "'");
  }
  return static_cast<unsigned>(*threads);
}

// The condition is written as not above zero, rather than as zero or below, so that a NaN, which
// fails every ordering comparison, is refused too; infinity is caught by isfinite. The text in
// what follows "takes" in the message, as in "--oversample takes a number above 0, not '0'".
double positive_value(std::string_view name, const std::string& text, const char* what) {
  const auto value = parse_decimal(text);
  if (!value || !(*value > 0) || !std::isfinite(*value))
    throw UsageError(std::string(name) + " takes " + what + ", not '" + text + "'");
  return *value;
}

// These are the names take_search_option accepts, each with a value. period_command does not read
// this list but registers the same names in its own, so a new search option has to be entered in
// both places as well as in the parser.
const std::vector<const char*> search_valued_options = {
    "--method",      "--grid",          "--min-period",   "--max-period",
    "--oversample",  "--mag-err",       "--nterms",       "--nterms-base",
    "--nterms-band", "--shape-penalty", "--band-penalty", "--durations"};

// Shares the contract of take_period_option: true when taken, false when unknown, UsageError for a
// bad value, and value must be present for the names it dereferences. It checks each option alone;
// conflicts between options are left to period_command, since they can come in any order.
bool take_search_option(SeriesPeriodOptions& options, std::string_view name,
                        const std::optional<std::string>& value) {
  PeriodSearchOptions& search = options.search;
  if (name == "--method") {
    search.method = method_setting(name, *value);
  } else if (name == "--grid") {
    search.grid_path = grid_setting(name, *value);
  } else if (name == "--nterms" || name == "--nterms-base" || name == "--nterms-band") {
    // Signed, so "-1" parses and is then refused by the range check. A number too large for int is
    // reported through ec and leaves k at 0, which is why ec is tested as well. The assignment
    // below works through a conditional expression that yields one of three optional fields, so
    // the two not named stay unset.
    int k = 0;
    const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), k);
    // A shared shape or the bands' own part may be switched off with 0, but a model made of
    // --nterms alone needs at least one harmonic. Both parts at 0 together are refused in
    // period_command.
    const int lowest = name == "--nterms" ? 1 : 0;
    if (ec != std::errc() || end != value->data() + value->size() || k < lowest || k > max_nterms)
      throw UsageError(std::string(name) + " takes a whole number from " + std::to_string(lowest) +
                       " to " + std::to_string(max_nterms) + ", not '" + *value + "'");
    (name == "--nterms"        ? search.model.nterms
     : name == "--nterms-base" ? search.model.nterms_base
                               : search.model.nterms_band) = k;
  } else if (name == "--shape-penalty" || name == "--band-penalty") {
    // Unlike positive_value this lets 0 through, which leaves the harmonics free of the penalty.
    // The negated comparison refuses NaN as well as negative numbers.
    const auto v = parse_decimal(*value);
    if (!v || !(*v >= 0) || !std::isfinite(*v))
      throw UsageError(std::string(name) + " takes a number of 0 or more, not '" + *value + "'");
    (name == "--shape-penalty" ? search.model.shape_penalty : search.model.band_penalty) = *v;
  } else if (name == "--min-period") {
    search.grid.min_period = period_setting(name, *value);
  } else if (name == "--max-period") {
    search.grid.max_period = period_setting(name, *value);
  } else if (name == "--oversample") {
    search.grid.oversample = positive_value(name, *value, "a number above 0");
  } else if (name == "--mag-err") {
    // Stored with the series options, not the search options. period_command later replaces that
    // whole struct and has to carry this field across by hand.
    options.series.mag_err_column = *value;
  } else if (name == "--durations") {
    // Clearing first makes a repeated --durations replace the earlier list instead of adding to
    // it. An empty list means that the option was not given, and the defaults apply.
    search.durations.clear();
    std::string_view rest = *value;
    while (true) {
      // For "0.1,0.2" the comma is at 3, so "0.1" is stored and four characters are dropped,
      // leaving "0.2". The next find gives npos, substr then takes all that is left, and the loop
      // ends. An empty piece is not skipped but goes to positive_value like any other.
      const std::size_t comma = rest.find(',');
      search.durations.push_back(positive_value(name, std::string(rest.substr(0, comma)),
                                                "days above 0 separated by commas"));
      // Tested only after the piece has been stored, as the last one has no comma behind it.
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  } else if (name == "--period" || name == "--epoch") {
    // Refused by name, so that the user is told what this command does with periods instead of
    // having the option treated as one of the series options.
    throw UsageError(std::string(name) + " folds a time series; period searches for the period");
  } else {
    return false;
  }
  return true;
}

// Copies series_options_help line by line without the entries named in left_out. A line starting
// with two spaces and "--" opens an entry, and the lines after it share its fate until the next
// such line. Names match as prefixes, so "  --period" would also drop an entry for
// "--periodogram".
std::string series_help_without(std::initializer_list<std::string_view> left_out) {
  std::string out;
  std::string_view text = series_options_help;
  bool skipping = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // The line keeps its newline, so the copied text needs none added. The test for npos matters
    // on a last line without a newline: npos + 1 wraps to 0, the line would be empty, and the loop
    // would never shorten the text.
    const std::string_view line = text.substr(0, end == std::string_view::npos ? end : end + 1);
    text.remove_prefix(line.size());
    if (line.starts_with("  --")) {
      // Reset only where a new entry opens; continuation lines leave it alone and so follow the
      // entry above them.
      skipping = false;
      for (std::string_view name : left_out) skipping = skipping || line.starts_with(name);
    }
    if (!skipping) out += line;
  }
  return out;
}

// The names carry their two leading spaces because they are compared with the start of the line.
// These are the two options take_search_option refuses, so the help must not offer them.
std::string series_reading_help() { return series_help_without({"  --period", "  --epoch"}); }

// Works in stages that must keep their order: read the options, check them against each other,
// search, send notes and warnings to stderr, and only then write to stdout. A failure before the
// last stage returns with stdout still empty, so a script never takes half a run for a result.
int period_command(std::span<const std::string_view> args) {
  OptionTable table;
  add_series_options(table);
  add_one_series_options(table);
  // Being registered as valued is what the parsers count on when they dereference the value, so an
  // option moved from here to the flags below would break them.
  for (const char* name :
       {"--method", "--grid", "--min-period", "--max-period", "--oversample", "--top", "--format",
        "--mag-err", "--nterms", "--nterms-base", "--nterms-band", "--shape-penalty",
        "--band-penalty", "--threads", "--at-period", "--durations"})
    table.add_valued(name);
  for (const char* name :
       {"--all-bands", "--unweighted", "--periodogram", "--window-function", "--help"})
    table.add_flag(name);

  PeriodSettings settings;
  SeriesSettings series;
  OneFileScan scan;
  try {
    scan = scan_one_file(
        args, table,
        [&](std::string_view name, const std::optional<std::string>& value) {
          // The first taker wins: a name known to take_period_option never reaches
          // take_series_option. False from both means that neither knows it.
          return take_period_option(settings, name, value) ||
                 take_series_option(series, name, value);
        },
        [](std::string_view) { return write_output(program, usage()); });
    // A scan that has already been answered, as --help is by printing the usage text, ends here
    // with its own status, before any check of the options or the file.
    if (scan.answered) return scan.status;
    take_series_files(scan, series);
    finish_sky_position(series);
    // This and the checks below wait until the scan is over, because either option of a pair may
    // come first on the command line.
    if (settings.options.all_bands && series.fold.series.band)
      throw UsageError("--all-bands searches every band; --band keeps one");
    const ModelChoice& model = settings.options.search.model;
    // These are optionals, so what counts is whether an option was given, not its value: --nterms
    // 3 with --nterms-base 0 is refused too.
    if (model.nterms && (model.nterms_base || model.nterms_band))
      throw UsageError(
          "--nterms gives each band harmonics of its own, --nterms-base and --nterms-band a"
          " shape the bands share: choose one or the other");
    // An unset nterms_base does not compare equal to 0, so --nterms-band 0 alone passes and the
    // shared shape remains. An unset nterms_band counts with its default, so this condition
    // follows default_nterms_band if that changes.
    if (model.nterms_base == 0 && model.nterms_band.value_or(default_nterms_band) == 0)
      throw UsageError("--nterms-base 0 with --nterms-band 0 leaves the model no harmonic");
    if (settings.options.search.at_period && (settings.periodogram || settings.window))
      throw UsageError(
          "--at-period reports one period and its aliases; --periodogram and"
          " --window-function the whole grid: choose one");
    if (settings.periodogram && settings.window)
      throw UsageError(
          "--periodogram and --window-function each print the whole grid: choose"
          " one");
  } catch (const UsageError& error) {
    return usage_error(program, error.what());
  }
  // Only a warning, and the search goes on. With --durations 0.1,0.25 the limit is 0.75 d: a
  // window of 0.5 d is reported, one of 0.75 d is not. The window is read from series because it
  // is copied into settings only further down.
  if (settings.options.search.method == PeriodMethod::bls && series.fold.series.detrend.window) {
    // The same rule as for the option itself: an empty list stands for the defaults. max_element
    // is dereferenced below, so the defaults must never be empty.
    const std::vector<double>& durations = settings.options.search.durations.empty()
                                               ? default_transit_durations
                                               : settings.options.search.durations;
    const double longest = *std::max_element(durations.begin(), durations.end());
    const double window = *series.fold.series.detrend.window;
    if (window < 3 * longest)
      report(program, "warning: the detrending window of " + shortest_number(window) +
                          " d is shorter than three times the longest duration searched (" +
                          shortest_number(longest) +
                          " d): the filter takes part of such a transit's depth");
  }
  // --mag-err was parsed into settings, everything else about the series into series. The
  // assignment of the whole struct would wipe the column name, so it is kept aside and put back.
  const auto mag_err = settings.options.series.mag_err_column;
  settings.options.series = series.fold.series;
  settings.options.series.mag_err_column = mag_err;
  settings.options.search.keep_periodogram = settings.periodogram;
  settings.options.search.window_function = settings.window;

  // Declared outside the try block because the warnings and the writers below still need it.
  SeriesPeriodResult result;
  try {
    // A bar, redrawn as the percentage moves.
    ProgressLine bar([](std::size_t done, std::size_t total) {
      // Multiplying before dividing keeps the integer arithmetic useful: 50 of 199 gives 5000 /
      // 199 = 25, where 50 / 199 would give 0. The result is rounded down, so 100 appears only
      // when done reaches total, and an empty total counts as finished instead of dividing by
      // zero.
      const int percent = total == 0 ? 100 : static_cast<int>(100 * done / total);
      char figure[8];
      std::snprintf(figure, sizeof figure, "%3d%%", percent);
      return "searching " +
             progress_bar(
                 static_cast<std::size_t>(static_cast<int>(progress_bar_width) * percent / 100)) +
             " " + figure;
    });
    // Passed by reference so that the search drives this one bar and not a copy. The bar ends with
    // this block while settings lives on, so the callback must not be called after it.
    settings.options.search.progress = std::ref(bar);
    result = search_series_periods(scan.file, settings.options);
  } catch (const RunError& error) {
    return run_error(program, error);
  }
  note_fits_table(program, scan.file, settings.options.series);
  try {
    // Saved before anything goes to stdout, so that a trend that cannot be written ends the
    // command with an error and no output.
    save_trend(scan.file, series);
  } catch (const RunError& error) {
    return run_error(program, error);
  }
  note_flux(program, settings.options.series);
  warn_skipped_rows(program, result.skipped_count, result.first_skipped_line,
                    settings.options.series.flux_column.has_value() || result.from_flux);
  warn_flagged_rows(program, result.flagged);
  for (const ErrorFill& fill : result.error_fills)
    report(program, "note: " + std::to_string(fill.rows) + " row" + (fill.rows == 1 ? "" : "s") +
                        " of band \"" + fill.band + "\" ha" + (fill.rows == 1 ? "s" : "ve") +
                        " no magnitude error: weighted with the band's median error " +
                        shortest_number(fill.median));
  // Each band is binned on its own: what counts is the band with fewest.
  if (settings.options.search.method == PeriodMethod::pdm &&
      result.fewest_in_a_band < pdm_few_observations) {
    // With one band the total is the number that matters and the message need not mention bands.
    // With several, the total could look ample while one band is thin, so the smallest count is
    // given instead.
    if (result.bands.size() == 1)
      report(program, "warning: " + std::to_string(result.observations) +
                          " observations leave most of the 100 phase bins with one observation or "
                          "none; phase dispersion peaks are unreliable then");
    else
      report(program, "warning: a band with " + std::to_string(result.fewest_in_a_band) +
                          " observations leaves most of its 100 phase bins with one observation or"
                          " none; phase dispersion peaks are unreliable then");
  }
  // A header alone would read as a search that found nothing worth reporting.
  if (!settings.periodogram && !settings.window && result.search.peaks.empty())
    return run_error(program, no_peak_error(result.search.grid));
  const PeriodMethod method = settings.options.search.method;
  // Written as it is made: a periodogram of 10^8 rows is gigabytes of text.
  const TextSink sink = [](std::string_view part) {
    // A short write returns false, which is how the writers learn that the output has failed.
    return std::fwrite(part.data(), 1, part.size(), stdout) == part.size();
  };
  const bool written =
      settings.json
          ? write_period_json(result, method, settings.periodogram || settings.window, scan.file,
                              sink)
          : write_period_csv(result.search, settings.periodogram || settings.window, sink);
  // The flush is part of the check: fwrite may only have filled the buffer, and a full disk then
  // shows up no earlier than here. Without it a cut-off output could end with status 0.
  if (!written || std::fflush(stdout) != 0) {
    report(program, std::string("cannot write the output: ") + std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace tessivar::cli
