// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/options/run_options.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "analysis/data_line.h"
#include "analysis/fourier/clipping.h"
#include "analysis/options/settings.h"
#include "analysis/output/whole_file.h"
#include "analysis/run_error.h"
#include "analysis/series/fits_table.h"
#include "analysis/series/fold.h"
#include "analysis/series/time_system.h"
#include "analysis/text/name_text.h"
#include "analysis/text/number_text.h"

namespace tessivar::cli {
namespace {}  // namespace

// Turns the run, bin and series options of a command line into settings, checks them against each
// other, and prints the notes and warnings that go with a run. The add_ functions put names in an
// OptionTable, the take_ functions store one option at a time as the scan meets it, and checks
// that span several options wait until the walk is over, because options may come in any order.
// SeriesSettings carries most of the state, above all the reading options in fold.series. Bad
// usage is thrown as UsageError; notes and warnings go to stderr through report and do not stop
// the run.
const char* const series_options_help =
    "  --period P        fold FILE, a time series, with period P days (> 0)\n"
    "  --epoch E         time of phase 0 (default: the first observation's time)\n"
    "  --time COL        the time column, by header name or 1-based number (default:\n"
    "                    the first named time, t, jd, hjd, bjd, mjd, bjd_tdb or\n"
    "                    hjd_utc, else column 1)\n"
    "  --mag COL         the magnitude column (default: the first named mag,\n"
    "                    magnitude or vmag, else column 2)\n"
    "  --band-column COL the band column (default: the first named band, filter\n"
    "                    or passband)\n"
    "  --band NAME       keep only rows whose band is exactly NAME; a file of more\n"
    "                    than one band needs it (or --all-bands where it is offered)\n"
    "  --flux COL        read magnitudes from the flux column COL (flux, sap_flux,\n"
    "                    pdcsap_flux...): m = ZP - 2.5 log10 F, rows with F <= 0\n"
    "                    skipped; a flux column is never taken as magnitudes\n"
    "  --flux-err COL    its error column (default: COL_err, COL_error or flux_err),\n"
    "                    as the magnitude error 1.0857 err / F\n"
    "  --zero-point ZP   the magnitude of flux 1 (default 0: instrumental magnitudes)\n"
    "  --time-format K   what the times count: jd, mjd, rjd, hjd, bjd, btjd or bkjd\n"
    "                    (default: what the time column's name says, if it says)\n"
    "  --to-bjd          convert the times to BJD_TDB (JD, MJD, RJD read as UTC; HJD)\n"
    "                    for the object at --ra and --dec; --epoch is then a BJD_TDB\n"
    "  --ra RA           right ascension: degrees, or hours as 13:25:27.6 or 13h25m27s\n"
    "  --dec DEC         declination: degrees, or -43:01:08.8 or -43d01m08s\n"
    "  --decimal D       point (default) or comma: numbers written 2459000,5, with\n"
    "                    semicolons, tabs or blanks between the fields\n"
    "  --delimiter D     comma, semicolon, tab or space (runs of blanks); default:\n"
    "                    found from the first line\n"
    "  --exclude FILE    leave out the rows FILE lists, one a line: \"line N\" for the\n"
    "                    row on line N, or a time as the file gives it; auto: each\n"
    "                    series' own SERIES.exclude, where the window saved one\n"
    "  --clip K          leave out the rows more than K times the rms from the model,\n"
    "                    fitted again until none is: a Fourier series at the period,\n"
    "                    or without one a running median of 15 rows in time\n"
    "  --offsets-by COL  one zero point for each group of rows COL names (observer,\n"
    "                    camera, field), fitted with a Fourier series at the period\n"
    "                    and taken off; the group of most rows is the reference\n"
    "  --keep-flagged    keep the rows whose quality flag (a column named quality or\n"
    "                    ending in _quality) is not 0; by default they are skipped\n"
    "  --quality Q       a FITS light curve's QUALITY flags whose rows are skipped:\n"
    "                    none, default, hard, any or a bit mask (default: default)\n"
    "  --detrend W       take out slow changes first: a running filter of W days per\n"
    "                    continuous segment (no gap over W/2); keep W above three\n"
    "                    times the longest transit or eclipse\n"
    "  --detrend-filter F biweight (default) or median\n"
    "  --detrend-poly K  a polynomial of degree K (0 to 10) per segment, after the\n"
    "                    filter if any; gaps over a day end a segment without one\n";

// Kept apart from series_options_help because add_one_series_options adds these two names apart
// from add_series_options; a command that adds only the latter should not show this text.
const char* const stitch_option_help =
    "  --stitch          FILE... are one star's files (sectors, quarters) joined into\n"
    "                    one series, each file's flux first divided by its median\n"
    "                    (magnitudes moved to put it at the zero point); each row\n"
    "                    keeps its own file's line, so --exclude, --clip and\n"
    "                    --offsets-by are refused with it\n"
    "  --save-trend FILE with --detrend or --detrend-poly: write the trend taken out\n"
    "                    to FILE as CSV, time,trend (and band), in magnitudes\n";

// The two limits agree: --bins 2 is a width of 0.5, the widest that --bin-width takes. The default
// width of 0.01 reaches 0.005 to each side of a bin's centre.
const char* const bin_options_help =
    "  --bin-width W     bins of W in phase (0 < W <= 0.5), each taking the\n"
    "                    observations within +-W/2 (default 0.01, the classic bins)\n"
    "  --bins N          N bins a cycle (2..10000): a width of 1/N\n"
    "  --weighted        each bin's mean weighted by 1/error^2, with its error as the\n"
    "                    bin's standard error (needs a magnitude error column)\n";

OutputSettings output_settings(const RunSettings& settings) {
  OutputSettings output;
  output.range = settings.range;
  output.echo = settings.echo;
  output.format = settings.format;
  output.limits = settings.limits;
  output.binning = settings.binning.bins;
  return output;
}

// Whether a run folds is decided by period_text, the text of --period, and not by the number in
// fold.period. Without it the file is a phased one and the result is empty.
std::optional<FoldSettings> fold_settings(const RunSettings& settings) {
  if (!settings.series.period_text) return std::nullopt;
  return settings.series.fold;
}

// A name added here must also be taken by take_run_option or by a function it calls; otherwise the
// scan accepts it and the taker returns false, as for an option to be answered at once.
void add_run_options(OptionTable& table) {
  table.add_valued("--range");
  table.add_flag("--echo");
  table.add_valued("--format");
  table.add_flag("--no-limits");
  add_series_options(table);
  add_bin_options(table);
}

void add_bin_options(OptionTable& table) {
  table.add_valued("--bin-width");
  table.add_valued("--bins");
  table.add_flag("--weighted");
}

// take_series_option knows both names in every command, but the scan refuses them as unknown
// unless this was called on the table.
void add_one_series_options(OptionTable& table) {
  table.add_flag("--stitch");
  table.add_valued("--save-trend");
}

namespace {

// Text without a comma, quote or line break goes out as it is. Otherwise it is wrapped in quotes
// and each inner quote is doubled: a"b becomes "a""b".
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out(1, '"');
  for (const char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Six significant figures take at most 13 characters, as in -1.23457e-308, so the buffer cannot
// overflow.
std::string six_figures(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", x);
  return text;
}

}  // namespace

// Call it once the walk is over, when --stitch and the detrending options are known. On return
// files holds exactly one name, the file to open, and any others are in fold.series.stitch.
void take_series_files(std::vector<std::string>& files, SeriesSettings& settings) {
  // Tested before the split on --stitch, so that it holds for a single file as well as for joined
  // ones.
  if (settings.trend_file && !settings.fold.series.detrend.any())
    throw UsageError("--save-trend saves the trend --detrend or --detrend-poly takes out");
  if (!settings.stitch) {
    if (files.size() != 1)
      throw UsageError(files.empty() ? "no FILE given" : "give exactly one FILE");
    return;
  }
  if (files.size() < 2) throw UsageError("--stitch joins two FILEs or more");
  if (settings.all_bands) throw UsageError("--all-bands folds one FILE; --stitch joins several");
  const TimeSeriesOptions& reading = settings.fold.series;
  if (reading.exclude_file || reading.clip || reading.offsets_by)
    throw UsageError(std::string(reading.exclude_file ? "--exclude"
                                 : reading.clip       ? "--clip"
                                                      : "--offsets-by") +
                     " names rows by their file's lines, which --stitch joins from several");
  // The tail is copied before the list is cut, since the resize destroys it. For a.csv, b.csv and
  // c.csv, files keeps a.csv and stitch gets b.csv and c.csv, in the order given.
  settings.fold.series.stitch.assign(files.begin() + 1, files.end());
  files.resize(1);
}

void take_series_files(OneFileScan& scan, SeriesSettings& settings) {
  take_series_files(scan.operands, settings);
  // The call above throws on an empty list, so front() exists. scan.file held the last operand
  // until now and must become the first, the one the others are joined to. scan.files still counts
  // the operands as given, so require_one_file would refuse a stitched scan.
  scan.file = scan.operands.front();
}

// --all-bands is neither added here nor taken by take_series_option, so a command that offers it
// has to do both itself.
void add_series_options(OptionTable& table) {
  for (const char* name : {"--period",      "--epoch",          "--time",         "--mag",
                           "--band-column", "--band",           "--delimiter",    "--flux",
                           "--flux-err",    "--zero-point",     "--time-format",  "--ra",
                           "--dec",         "--decimal",        "--exclude",      "--quality",
                           "--detrend",     "--detrend-filter", "--detrend-poly", "--clip",
                           "--offsets-by"}) {
    table.add_valued(name);
  }
  table.add_flag("--to-bjd");
  table.add_flag("--keep-flagged");
}

// Tries the run's own options, then the bin options, then the series options, and returns false
// when none of them knows the name. Value is dereferenced without a test: a name that takes a
// value must come with one, which scan_arguments ensures for names added with add_valued.
bool take_run_option(RunSettings& settings, std::string_view name,
                     const std::optional<std::string>& value) {
  if (name == "--range") {
    settings.range = *value;
  } else if (name == "--echo") {
    settings.echo = true;
  } else if (name == "--no-limits") {
    settings.limits = Limits::none;
  } else if (name == "--format") {
    settings.format = format_setting(name, *value);
  } else if (take_bin_option(settings.binning, name, value)) {
    return true;
  } else {
    return take_series_option(settings.series, name, value);
  }
  return true;
}

// --bin-width and --bins both end up in bins.width, the later one winning, so width_given and
// count_given are the only trace that both were given. check_bin_options relies on them.
bool take_bin_option(BinOptions& options, std::string_view name,
                     const std::optional<std::string>& value) {
  if (name == "--bin-width") {
    options.bins.width = bin_width_setting(name, *value);
    options.width_given = true;
  } else if (name == "--bins") {
    options.bins.width = bins_setting(name, *value);
    options.count_given = true;
  } else if (name == "--weighted") {
    options.bins.weighted = true;
  } else {
    return false;
  }
  // Only the first bin option is kept, for check_bin_options to name in its message. An unknown
  // name has returned already and leaves no mark.
  if (options.first_option.empty()) options.first_option = name;
  return true;
}

void check_bin_options(const BinOptions& options, const SeriesSettings& series, bool needs_period) {
  if (options.width_given && options.count_given)
    throw UsageError("give --bin-width or --bins, not both");
  // With needs_period false the bin options pass without --period. Otherwise any of them,
  // --weighted included, is refused for a phased file.
  if (needs_period && !options.first_option.empty() && !series.period_text) {
    throw UsageError(options.first_option +
                     " bins a time series' run, which needs --period; a phased file's run keeps "
                     "the classic bins");
  }
}

// Parses and stores one option, turning text it cannot use into a UsageError at once, so the first
// bad option on the line is the one reported. Rules between options are left to
// check_series_settings, finish_sky_position and take_series_files. A repeated option overwrites
// the earlier value.
bool take_series_option(SeriesSettings& settings, std::string_view name,
                        const std::optional<std::string>& value) {
  FoldSettings& fold = settings.fold;
  if (name == "--period") {
    fold.period = period_setting(name, *value);
    // The period is held twice, for the fold and for the fit. Change both together, or rows would
    // be clipped against a model at another period than the one folded with; model_epoch below
    // follows fold.epoch in the same way.
    fold.series.model_period = fold.period;  // what --clip and --offsets-by fit at
    settings.period_text = *value;
    // Returns before the record at the end, so first_series_option always names an option that
    // needs --period, not --period itself.
    return true;
  }
  if (name == "--epoch") {
    fold.epoch = time_setting(name, *value);
    fold.series.model_epoch = fold.epoch;
  } else if (name == "--time") {
    fold.series.time_column = *value;
  } else if (name == "--mag") {
    fold.series.mag_column = *value;
  } else if (name == "--band-column") {
    fold.series.band_column = *value;
  } else if (name == "--band") {
    fold.series.band = *value;
  } else if (name == "--flux") {
    fold.series.flux_column = *value;
  } else if (name == "--flux-err") {
    fold.series.flux_err_column = *value;
  } else if (name == "--zero-point") {
    const std::optional<double> zero = parse_decimal(*value);
    if (!zero) throw UsageError("--zero-point takes a magnitude (a number), not '" + *value + "'");
    fold.series.zero_point = *zero;
  } else if (name == "--time-format") {
    fold.series.time_format = parse_time_kind(*value);
    if (!fold.series.time_format) {
      throw UsageError("--time-format takes jd, mjd, rjd, hjd, bjd, btjd or bkjd, not '" + *value +
                       "'");
    }
  } else if (name == "--stitch") {
    settings.stitch = true;
  } else if (name == "--save-trend") {
    settings.trend_file = *value;
  } else if (name == "--to-bjd") {
    settings.to_bjd = true;
  } else if (name == "--keep-flagged") {
    fold.series.keep_flagged = true;
  } else if (name == "--ra") {
    settings.ra = parse_right_ascension(*value);
    if (!settings.ra) {
      throw UsageError("--ra takes degrees (0 to 360) or hours as 13:25:27.6, not '" + *value +
                       "'");
    }
  } else if (name == "--dec") {
    settings.dec = parse_declination(*value);
    if (!settings.dec) {
      throw UsageError("--dec takes degrees (-90 to 90) or -43:01:08.8, not '" + *value + "'");
    }
  } else if (name == "--decimal") {
    if (*value != "comma" && *value != "point") {
      throw UsageError("--decimal takes point or comma, not '" + *value + "'");
    }
    fold.series.decimal_comma = *value == "comma";
  } else if (name == "--delimiter") {
    fold.series.delimiter = delimiter_setting(name, *value);
  } else if (name == "--exclude") {
    fold.series.exclude_file = *value;
  } else if (name == "--clip" || name == "--offsets-by") {
    // The two share a branch because both need use_series_cleaner called on the reading options;
    // an option added here that relies on the cleaner needs that call too.
    if (name == "--clip") {
      const std::optional<double> k = parse_decimal(*value);
      // Written as !(k > 0) rather than k <= 0 so that a NaN, which fails every comparison, is
      // refused as well.
      if (!k || !(*k > 0) || !std::isfinite(*k))
        throw UsageError("--clip takes a number of sigmas above 0, not '" + *value + "'");
      fold.series.clip = *k;
    } else {
      fold.series.offsets_by = *value;
    }
    use_series_cleaner(fold.series);
  } else if (name == "--quality") {
    try {
      // Called only to test the text: the mask is dropped and the text itself is stored below. The
      // RunError becomes a UsageError here, so a bad mask is reported as bad usage before any file
      // is read.
      quality_mask(*value);
    } catch (const RunError&) {
      throw UsageError("--quality takes none, default, hard, any or a bit mask, not '" + *value +
                       "'");
    }
    fold.series.quality = *value;
  } else if (name == "--detrend") {
    const std::optional<double> window = parse_decimal(*value);
    if (!window || !(*window > 0) || !std::isfinite(*window))
      throw UsageError("--detrend takes a window in days above 0, not '" + *value + "'");
    fold.series.detrend.window = *window;
  } else if (name == "--detrend-filter") {
    if (*value != "biweight" && *value != "median")
      throw UsageError("--detrend-filter takes biweight or median, not '" + *value + "'");
    fold.series.detrend.median = *value == "median";
  } else if (name == "--detrend-poly") {
    int degree = -1;
    // from_chars takes no leading blank or plus sign and stops at the first character that does
    // not fit, so the end has to be compared too: "3x" parses as 3 but is refused, and "-1" parses
    // but fails the range test.
    const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), degree);
    if (ec != std::errc() || end != value->data() + value->size() || degree < 0 ||
        degree > max_detrend_poly)
      throw UsageError("--detrend-poly takes a degree from 0 to " +
                       std::to_string(max_detrend_poly) + ", not '" + *value + "'");
    fold.series.detrend.poly = degree;
  } else {
    return false;
  }
  // The first option given is the one check_series_settings names: "--mag 3 --time 1" without
  // --period complains about --mag.
  if (settings.first_series_option.empty()) settings.first_series_option = name;
  return true;
}

// Call it after the whole walk. It also completes the settings, because finish_sky_position stores
// the position the reader uses; skipping it would leave --to-bjd without effect on the reading
// options.
void check_series_settings(SeriesSettings& settings) {
  // With no series option and no period the file is a phased one, and this test lets it through.
  if (!settings.period_text && !settings.first_series_option.empty()) {
    throw UsageError(settings.first_series_option +
                     " reads FILE as a time series, which needs --period");
  }
  if (!settings.period_text && settings.all_bands) {
    throw UsageError("--all-bands reads FILE as a time series, which needs --period");
  }
  finish_sky_position(settings);
}

// Makes no demand for --period, unlike check_series_settings, which ends by calling it.
void finish_sky_position(SeriesSettings& settings) {
  if (settings.to_bjd && !(settings.ra && settings.dec)) {
    throw UsageError("--to-bjd needs the object's --ra and --dec");
  }
  if (!settings.to_bjd && (settings.ra || settings.dec)) {
    throw UsageError("--ra and --dec serve --to-bjd, which is not given");
  }
  // Both optionals hold a value here, because the first test above has thrown if either was
  // missing.
  if (settings.to_bjd) settings.fold.series.to_bjd = SkyPosition{*settings.ra, *settings.dec};
  if (settings.all_bands && settings.fold.series.band) {
    throw UsageError("--all-bands takes every band; --band keeps one");
  }
}

// The test is on the value, so the note appears whenever the zero point is 0, whether by default
// or as given.
void note_flux(std::string_view program, const TimeSeriesOptions& options) {
  if (!options.flux_column || options.zero_point != 0.0) return;
  report(program, "note: magnitudes from the flux column " + quoted_name(*options.flux_column) +
                      " with zero point 0: instrumental magnitudes (--zero-point sets the scale)");
}

// Prints a note for each file that has one, the first file and then the stitched ones, and after
// them the note on the stitching itself.
void note_fits_table(std::string_view program, const std::string& file,
                     const TimeSeriesOptions& options) {
  std::vector<std::string> files{file};
  files.insert(files.end(), options.stitch.begin(), options.stitch.end());
  TimeSeriesOptions one = options;
  // Each name is asked about alone, so the copy must not carry the list of files to join.
  one.stitch.clear();
  for (const std::string& name : files) {
    // The try is inside the loop, so a file that cannot be read does not keep the others from
    // getting their notes.
    try {
      const std::string note = fits_table_note(name, one);
      if (!note.empty()) report(program, "note: " + note);
    } catch (const RunError&) {
      // The run that reads the file reports what is wrong with it.
    }
  }
  note_stitch(program, file, options);
}

void note_stitch(std::string_view program, const std::string& file,
                 const TimeSeriesOptions& options) {
  if (options.stitch.empty()) return;
  try {
    TimeSeriesOptions reading = options;
    // The note needs only row counts and medians, so the files are read here without detrending.
    reading.detrend = {};
    // The files are read while the note is built, and report is called only once it is complete,
    // so a RunError on the way leaves no half-written line.
    const TimeSeriesReader reader(file, reading);
    std::string note = "stitched " + std::to_string(reader.stitched().size()) +
                       " files into one series, each file's flux divided by its median: ";
    for (const StitchedFile& part : reader.stitched()) {
      // The first part is told by its address, which works only while stitched() returns a
      // reference to the same list on each call.
      if (&part != &reader.stitched().front()) note += "; ";
      note += quoted_name(part.file) + " " + std::to_string(part.rows) +
              (part.rows == 1 ? " row" : " rows");
      // The medians are held as fluxes even for files of magnitudes, and are turned back for
      // those: with zero point 25 a median flux of 100 is shown as magnitude 25 - 2.5 * 2 = 20. A
      // file without bands has an empty band name, which is left out.
      for (const auto& [band, median] : part.median_flux) {
        note += band.empty() ? "" : ", band " + quoted_field(band);
        // Six figures: the median went through magnitudes and back.
        note += reader.from_flux() ? ", median flux " + six_figures(median)
                                   : ", median magnitude " +
                                         six_figures(options.zero_point - 2.5 * std::log10(median));
      }
    }
    report(program, "note: " + note);
  } catch (const RunError&) {
    // Said by the run that reads them.
  }
}

// Does nothing without --save-trend. Call take_series_files first: it refuses a trend file with no
// detrending, and fills in the stitched files that are read here too.
void save_trend(const std::string& file, const SeriesSettings& settings) {
  if (!settings.trend_file) return;
  TimeSeriesOptions reading = settings.fold.series;
  // The rows must still hold their slow changes. With detrending left on, the trend computed next
  // would be that of a series already flattened. Only the copy is cleared; row_trends takes the
  // window and degree from settings.
  reading.detrend = {};
  const TimeSeries series = read_time_series(file, reading);
  const std::vector<double> level = row_trends(series.rows, settings.fold.series.detrend);
  // One row with a band is enough to add the third column, since every line must match the header;
  // a row without a band then gets an empty last field.
  bool banded = false;
  for (const TimeSeriesRow& row : series.rows) banded = banded || !row.band.empty();
  std::string text = banded ? "time,trend,band\n" : "time,trend\n";
  for (std::size_t i = 0; i < series.rows.size(); ++i) {
    text += shortest_number(series.rows[i].time) + "," + shortest_number(level[i]);
    if (banded) {
      text += ',';
      text += csv_field(series.rows[i].band);
    }
    text += '\n';
  }
  // The text is complete before the file is written, so a failure to read the series or compute
  // the trend throws without touching an existing file.
  if (const auto fault = write_whole_file(*settings.trend_file, text, {}))
    throw RunError(ErrorNumber::file,
                   "cannot write " + quoted_name(*settings.trend_file) + ": " + fault->reason());
}

void warn_epoch_offset(std::string_view program, const std::optional<double>& epoch, double first,
                       double last) {
  // Without --epoch phase 0 is the first observation's time, which cannot lie away from the data.
  if (!epoch) return;
  const std::string warning = epoch_offset_warning(*epoch, first, last);
  if (!warning.empty()) report(program, "warning: " + warning);
}

// Returns 1, where usage_error returns 2, so a script can tell a failed run from a bad command
// line.
int run_error(std::string_view program, const RunError& error) {
  report(program,
         "error " + std::to_string(static_cast<int>(error.number())) + ": " + error.what());
  return 1;
}

void warn_option_like_range(std::string_view program, const std::string& range) {
  // scan_arguments gives --range the next argument whatever it looks like: "--range --echo" makes
  // "--echo" the range and leaves echo off, which the user would hardly notice without this.
  if (range.starts_with("--")) {
    report(program, "warning: the range text " + quoted_name(range) +
                        " starts with \"--\": it is taken as the range, not as an option, and "
                        "reads as 0");
  }
}

// An empty text from skipped_rows_warning means there is nothing to say; warn_flagged_rows and
// warn_epoch_offset use the same convention.
void warn_skipped_rows(std::string_view program, long skipped_count, long first_skipped_line,
                       bool flux) {
  const std::string warning = skipped_rows_warning(skipped_count, first_skipped_line, flux);
  if (!warning.empty()) report(program, "warning: " + warning);
}

void warn_flagged_rows(std::string_view program, const FlaggedRows& flagged) {
  const std::string warning = flagged_rows_warning(flagged, "--keep-flagged");
  if (!warning.empty()) report(program, "warning: " + warning);
}

}  // namespace tessivar::cli
