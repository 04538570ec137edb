// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// tessivar-plot: the window's light-curve chart drawn to a file, with no
// display, so a script can plot a whole folder of stars.
#include <QApplication>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/compute_run.h"
#include "analysis/fourier/fourier_fit.h"
#include "analysis/options/arguments.h"
#include "analysis/options/run_options.h"
#include "analysis/period/series_period.h"
#include "analysis/run_error.h"
#include "analysis/series/folded_series.h"
#include "analysis/series/phase_bins.h"
#include "analysis/series/time_series.h"
#include "analysis/series/time_system.h"
#include "analysis/text/number_text.h"
#include "analysis/text_host.h"
#include "analysis/version.h"
#include "ui/light_curve.h"
#include "ui/light_curve_chart.h"
#include "ui/save_file.h"

namespace {

// Reduces light curves and draws them as one chart into an image file, without a display. main
// reads the command line and settles contradictions between options before Qt starts, then builds
// a ui::LightCurve by one of two routes: PhaseBinAnalysis for one file with classic bins and no
// option that changes what is drawn, or composed_curve for several files, bands, a model or a view
// against time. Both routes also fill in the counts of skipped and flagged rows and, for a fold,
// its provenance, from which the warnings and the title are made. The chart is rendered to bytes
// in memory before the output is opened, so an error on the way leaves the output untouched.
constexpr std::string_view program = "tessivar-plot";

// The ranges and defaults quoted in this text are checked and set in main and parse_size, so a
// change there has to be made here as well. Starting from a std::string makes every + a string
// concatenation; two bare literals could not be added.
const std::string usage =
    std::string(
        "usage: tessivar-plot [--range TEXT] [--no-limits] [time-series options]\n"
        "                     [view options] [--size WxH] -o OUT FILE...\n"
        "Reduces the light curve in FILE as tessivar-cli does and draws it as the\n"
        "window's light-curve chart, to OUT: PNG, SVG or PDF by OUT's extension.\n"
        "Several phased FILEs are drawn on one chart, each in its own colour.\n"
        "\n"
        "  --range TEXT      upper end of the phase range, read as the window's range\n"
        "                    box reads it (default \"1.0\"; at most 2.00)\n"
        "  --no-limits       lift the capacities (5000 observations, 1000 in one bin, the\n"
        "                    last bin at 2.00), as tessivar-cli --no-limits does: a whole\n"
        "                    sector of space photometry plots\n"
        "  --cycles N        1 (default) or 2: two cycles, every observation and bin in\n"
        "                    both\n"
        "  --phase-start S   with --cycles 2: 0 (default) or -0.5\n"
        "  --all-bands       a time series' bands on one chart, each in its own colour\n"
        "  --band-offset D   with several bands: band i drawn D * i magnitudes fainter\n"
        "  --against-time    the time series against time, not folded (no --period)\n"
        "  --no-errors       no error bars on the observations\n"
        "  --model K         a time series' Fourier fit of K harmonics (1..10, or auto:\n"
        "                    chosen by the Bayesian information criterion) drawn over\n"
        "                    the points; one band\n"
        "  --box             the box least squares transit box at the period (its depth\n"
        "                    over its duration about its mid-transit, from the default\n"
        "                    durations) drawn over the fold; one band\n"
        "  --size WxH        the image's size in pixels (default 800x560; a PDF page is\n"
        "                    W x H points)\n"
        "  --dpi N           a PNG for print at N dots per inch (72..1200, default 96):\n"
        "                    the chart laid out at --size and drawn N/96 times as fine\n"
        "  --font-size PT    every text of the chart at PT points (4..72)\n"
        "  -o OUT            the image to write (replaced only once it is complete)\n") +
    tessivar::cli::series_options_help + tessivar::cli::bin_options_help +
    "  --help            show this help and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "FILE is a phased data file, or a time series with --period or --against-time;\n"
    "a fold's title names the object, the band and the period. Fainter-than rows\n"
    "(\"<14.2\") of a time series are drawn as carets at their limit, never binned.\n"
    "On an error nothing is written, the reason goes to stderr and the exit status is 1;\n"
    "bad usage exits with 2.\n";

// The size option: two whole numbers of pixels, each 16..10000.
std::optional<QSize> parse_size(const std::string& text) {
  // Split at a lower-case x: "800x560" gives two parts, while "800" gives one and "800x560x2"
  // three, and both of these are refused.
  const QStringList parts = QString::fromStdString(text).split(QLatin1Char('x'));
  if (parts.size() != 2) return std::nullopt;
  bool w_ok = false;
  bool h_ok = false;
  // toInt returns 0 and clears its flag on text that is not a whole number, so "800x" fails
  // through h_ok on its empty second part. The bounds include their ends: 16x10000 passes, 15x560
  // does not.
  const int w = parts[0].toInt(&w_ok);
  const int h = parts[1].toInt(&h_ok);
  if (!w_ok || !h_ok || w < 16 || h < 16 || w > 10000 || h > 10000) return std::nullopt;
  return QSize(w, h);
}

using namespace tessivar;

// What the chart shows besides the classic reduction.
struct ViewSettings {
  // Handed to the chart as it is. It changes only how a finished curve is shown, so setting it
  // does not leave the classic route.
  ui::CycleView cycles;
  // Excludes --band, and needs a period or the view against time; main checks both.
  bool all_bands = false;
  bool against_time = false;
  // Hides or shows the bars in the chart alone; the curve carries its errors either way.
  bool errors = true;
  // Magnitudes per step of the band's index: with 0.5 the first three bands are moved by 0, 0.5
  // and 1.0.
  double band_offset = 0.0;
  std::optional<std::size_t> model_terms;  // set: a Fourier model drawn; 0: chosen
  bool box = false;                        // the transit box at the period drawn
};

// Capacities count bins in hundredths of a phase, so a last_bin of 200 gives 2.0.
double last_phase(bool no_limits) {
  const Capacities& capacities = no_limits ? unlimited_capacities : classic_capacities;
  return static_cast<double>(capacities.last_bin) / 100.0;
}

// The Fourier fit of a fold over one cycle, for the chart's model curve:
// weighted when every observation has an error.
std::vector<QPointF> model_curve(const FoldedSeries& folded, const FoldSettings& fold,
                                 std::size_t terms) {
  // One missing, zero or negative error makes the whole fit unweighted, since no weight could be
  // formed for that point. Over an empty vector all_of is true, and the empty vector then passed
  // on is the same thing as asking for no weights.
  const bool weighted = std::all_of(folded.mag_err.begin(), folded.mag_err.end(),
                                    [](double e) { return std::isfinite(e) && e > 0.0; });
  FourierFitOptions options;
  options.period = fold.period;
  // The epoch the fold really used, not fold.epoch, which may be unset. With another epoch the
  // curve would be shifted in phase against the points.
  options.epoch = folded.epoch;
  options.nterms = terms;
  const FourierFit fit = fit_fourier(folded.time, folded.mag,
                                     weighted ? folded.mag_err : std::vector<double>{}, options);
  constexpr std::size_t points = 400;
  const std::vector<double> values = fourier_cycle(fit, fold.period, folded.epoch, points);
  std::vector<QPointF> curve;
  // Sample i lies at phase i / 400, so the samples run 0, 0.0025, 0.005 and so on up to 0.9975.
  for (std::size_t i = 0; i < points; ++i)
    curve.emplace_back(static_cast<double>(i) / static_cast<double>(points), values[i]);
  // The fit repeats after one period, so its value at phase 0 is also its value at 1. Without this
  // point the line would end at 0.9975.
  curve.emplace_back(1.0, values.front());  // the cycle closed
  return curve;
}

// The box least squares box at the fold's period, as a step over the fold.
std::vector<QPointF> box_curve(const std::string& file, const FoldedSeries& folded,
                               const FoldSettings& fold) {
  // The file is searched again with the fold's own series options, so the box is fitted to the
  // same columns and band that are drawn.
  SeriesPeriodOptions options;
  options.series = fold.series;
  options.search.method = PeriodMethod::bls;
  // Only the period of the fold is tried, so the front peak is the box at that period and not at a
  // better one found elsewhere.
  options.search.at_period = fold.period;
  const SeriesPeriodResult found = search_series_periods(file, options);
  // With no peak, or a peak without a box, the curve comes back empty and the fold is still drawn;
  // this is not an error.
  if (found.search.peaks.empty() || !found.search.peaks.front().box) return {};
  std::vector<QPointF> curve;
  for (const auto& [x, y] : box_model_curve(folded.phase, folded.mag, fold.period, folded.epoch,
                                            *found.search.peaks.front().box))
    curve.emplace_back(x, y);
  return curve;
}

// The fainter-than rows of a time series, in the band the options keep.
std::vector<TimeSeriesRow> fainter_than(const std::string& file, TimeSeriesOptions options) {
  // options is a copy, so the caller's settings, which also drive the fold, keep their own value
  // of this flag.
  options.keep_fainter_than = true;
  // Only the limits are taken from this extra read. Skipped and flagged rows are counted from the
  // fold, so reading the file twice does not count them twice.
  return read_time_series(file, options).fainter_than;
}

QString file_title(const std::string& file) {
  // Decoded from the locale's encoding, the form in which names arrive on the command line, and
  // shown without the folder.
  return QFileInfo(QString::fromLocal8Bit(file.c_str())).fileName();
}

// A fold's title says what was folded: the object, its band and the period.
QString fold_title(const std::string& file, const SeriesProvenance& made,
                   const std::string& period_text) {
  // completeBaseName removes only the last suffix: "star.v2.dat" is titled "star.v2".
  QString title = QFileInfo(QString::fromLocal8Bit(file.c_str())).completeBaseName();
  if (!made.band.empty()) title += QStringLiteral(", band ") + QString::fromStdString(made.band);
  // The period appears as the text it was given in, so no digits are added or lost by printing a
  // double.
  title += QStringLiteral(", P = ") + QString::fromStdString(period_text) + QStringLiteral(" d");
  // Magnitudes made from flux with a zero point of exactly 0 have no calibrated scale, and the
  // title says so.
  if (made.from_flux && made.zero_point == 0.0) title += QStringLiteral(" (instrumental mag)");
  return title;
}

// Everything other than the classic single reduction: several files, bands,
// other bins, a view against time. A fold tells what it was made of in made:
// with every band, the span of them all and no one band.
ui::LightCurve composed_curve(const std::vector<std::string>& files,
                              const cli::SeriesSettings& series, const BinSettings& bins,
                              const ViewSettings& view, const std::string& range, bool no_limits,
                              long& skipped_count, long& first_skipped_line, FlaggedRows& flagged,
                              std::optional<SeriesProvenance>& made) {
  // The counts, flagged and made are filled through references while bands are read. When a later
  // band throws RunError the returned curve is lost, but main can still warn about the rows
  // skipped before it.
  ui::LightCurve curve;
  curve.range_end = leading_number(range);
  const std::string& file = files.front();
  curve.title = file_title(file);
  const auto note_skipped = [&](long count, long first) {
    if (count > 0 && skipped_count == 0) first_skipped_line = first;
    skipped_count += count;
  };
  // Each band's reader counts the flagged rows of its band alone.
  const auto note_flagged = [&](const FlaggedRows& more) {
    // A band without flagged rows must change nothing, or its empty first_line and column would
    // replace those of an earlier band.
    if (more.count == 0) return;
    flagged.first_line =
        flagged.count == 0 ? more.first_line : std::min(flagged.first_line, more.first_line);
    flagged.count += more.count;
    flagged.column = more.column;
  };
  if (view.against_time) {
    // The title goes in as an argument because the assignment below replaces the whole curve, the
    // title and range_end set above included. made stays empty on this route, so main keeps this
    // title and gives no epoch warning.
    const ui::TimedCurve timed =
        ui::time_series_curve(file, series.fold.series, view.all_bands, curve.title);
    note_skipped(timed.skipped_count, timed.first_skipped_line);
    note_flagged(timed.flagged);
    curve = timed.curve;
  } else if (series.period_text) {
    std::vector<std::optional<std::string>> bands;
    if (view.all_bands) {
      for (const std::string& b : inspect_time_series(file, series.fold.series).bands)
        bands.emplace_back(b);
    }
    // Reached without --all-bands, and also with it when the file lists no bands. The loop then
    // runs once, with the band of --band or, if that is unset, with no band chosen.
    if (bands.empty()) bands.push_back(series.fold.series.band);
    // One epoch for every band, or their curves drawn together disagree in phase.
    std::optional<double> epoch = series.fold.epoch;
    // An epoch given by the user wins. Otherwise the time comes from the whole series, with no
    // band chosen, since main refuses --band together with --all-bands.
    if (view.all_bands && !epoch) epoch = first_observation_time(file, series.fold.series);
    for (const std::optional<std::string>& b : bands) {
      // Each band folds with its own copy, so setting the band and epoch here does not carry over
      // into series or the next turn.
      FoldSettings fold = series.fold;
      fold.series.band = b;
      fold.epoch = epoch;
      const FoldedSeries folded = fold_time_series(file, fold);
      note_skipped(folded.skipped_count, folded.first_skipped_line);
      note_flagged(folded.provenance.flagged);
      // The first band supplies the provenance and the later ones only widen its time span. The
      // band name is cleared for several bands, or the title would name the first one for all.
      if (!made) {
        made = folded.provenance;
        if (view.all_bands) made->band.clear();
      }
      // Bands seen over 100 to 140 and 90 to 120 give a span of 90 to 140, which main compares
      // with the epoch.
      made->first_time = std::min(made->first_time, folded.first_time);
      made->last_time = std::max(made->last_time, folded.last_time);
      // The curve has room for one model, so a second band would overwrite the first one's fit.
      // main therefore refuses --model and --box with --all-bands.
      if (view.model_terms) curve.model = model_curve(folded, fold, *view.model_terms);
      if (view.box) {
        // The box takes the same place as the Fourier model, which is why main refuses the two
        // together.
        curve.model = box_curve(file, folded, fold);
        curve.model_name = "transit box";
      }
      // The limits are read with fold.series, which holds this turn's band, so each band gets its
      // own carets. A fold without a chosen band is named "observations".
      curve.bands.push_back(ui::folded_band(QString::fromStdString(b.value_or("observations")),
                                            folded, fainter_than(file, fold.series), fold.period,
                                            leading_number(range), bins, last_phase(no_limits)));
    }
  } else {
    for (const std::string& f : files) {
      const PhasedObservations o = read_phased_observations(f);
      ui::LightCurveBand band;
      band.name = file_title(f);
      for (std::size_t j = 0; j < o.phase.size(); ++j)
        band.observations.emplace_back(o.phase[j], o.mag[j]);
      // The bins are computed up to the range's end for each file on its own, so files do not
      // share bins.
      band.bins = ui::chart_bins(bin_observations(o, curve.range_end, bins, last_phase(no_limits)));
      curve.bands.push_back(std::move(band));
    }
    // No single file name fits a chart of several; each band carries its own file's name instead.
    if (files.size() > 1) curve.title.clear();
  }
  for (std::size_t i = 0; i < curve.bands.size(); ++i)
    curve.bands[i].offset = view.band_offset * static_cast<double>(i);
  // One band alone is the single curve, in the single curve's colours.
  if (curve.bands.size() == 1 && curve.bands.front().offset == 0.0) {
    // The band is moved out of curve.bands first, because take_single_band is given the curve it
    // came from as well. The offset test always holds for a lone band, whose index 0 makes its
    // offset zero whatever --band-offset says.
    ui::LightCurveBand only = std::move(curve.bands.front());
    ui::take_single_band(curve, std::move(only), bins.width);
  }
  return curve;
}

}  // namespace

// Returns 0 once the image is written, 1 when it cannot be drawn or written, and otherwise the
// status that the cli helpers give for help, bad usage or a failed run.
int main(int argc, char** argv) {
  using namespace tessivar;
  // A write past the file size limit (ulimit -f) fails with EFBIG and is said,
  // instead of killing the process.
  std::signal(SIGXFSZ, SIG_IGN);
  // Views into argv, whose strings live as long as the process, so nothing is copied.
  std::vector<std::string_view> args(argv + 1, argv + argc);

  // The handler below reads *value without a test for the options that take one. Such an option
  // must be registered with add_valued, and a new one needs both an entry here and a branch there.
  cli::OptionTable table;
  table.add_valued("--range");
  table.add_flag("--no-limits");
  cli::add_series_options(table);
  cli::add_bin_options(table);
  table.add_valued("--cycles");
  table.add_valued("--phase-start");
  table.add_valued("--band-offset");
  table.add_valued("--model");
  table.add_flag("--all-bands");
  table.add_flag("--box");
  table.add_flag("--against-time");
  table.add_flag("--no-errors");
  table.add_valued("--size");
  table.add_valued("--dpi");
  table.add_valued("--font-size");
  table.add_valued("-o");
  table.add_flag("--help");
  table.add_flag("--version");

  std::string range = "1.0";
  bool no_limits = false;
  cli::SeriesSettings series;
  cli::BinOptions bins;
  ViewSettings view;
  // Set by the options that only composed_curve can serve. It is one of the three conditions that
  // choose between the two routes.
  bool view_given = false;
  QSize size(800, 560);
  int dpi = 96;
  std::optional<double> font_size;
  std::string out;
  std::vector<std::string> files;
  try {
    bool help = false;
    bool version = false;
    const bool go_on = cli::scan_arguments(
        args, table,
        [&](std::string_view name, const std::optional<std::string>& value) {
          if (name == "--range") {
            range = *value;
            return true;
          }
          if (name == "--no-limits") {
            no_limits = true;
            return true;
          }
          // The shared series and bin options are offered the name first; each helper returns true
          // when it took it, and only other names go on to the branches below.
          if (cli::take_series_option(series, name, value)) return true;
          if (cli::take_bin_option(bins, name, value)) return true;
          if (name == "--cycles") {
            if (*value != "1" && *value != "2") throw cli::UsageError("--cycles takes 1 or 2");
            view.cycles.cycles = *value == "2" ? 2 : 1;
            return true;
          }
          if (name == "--phase-start") {
            // Both allowed values are exact in binary, so comparing doubles with != is reliable
            // here.
            const std::optional<double> start = parse_decimal(*value);
            if (!start || (*start != 0.0 && *start != -0.5))
              throw cli::UsageError("--phase-start takes 0 or -0.5");
            view.cycles.start = *start;
            return true;
          }
          if (name == "--model") {
            // A number must equal its own floor and lie in 1 to 10: 3 passes, 2.5 and 11 do not.
            // "auto" is stored as 0, which no accepted number can produce, so the two cannot be
            // confused.
            const std::optional<double> k = parse_decimal(*value);
            if (*value == "auto") {
              view.model_terms = 0;
            } else if (k && *k == std::floor(*k) && *k >= 1.0 && *k <= 10.0) {
              view.model_terms = static_cast<std::size_t>(*k);
            } else {
              throw cli::UsageError("--model takes a number of harmonics from 1 to 10, or auto");
            }
            view_given = true;
            return true;
          }
          if (name == "--band-offset") {
            // Written as a negated <= so that a NaN, which fails every such comparison, would be
            // refused too. Negative offsets are allowed.
            const std::optional<double> d = parse_decimal(*value);
            if (!d || !(std::abs(*d) <= 100.0))
              throw cli::UsageError("--band-offset takes a number of magnitudes, at most 100");
            view.band_offset = *d;
            view_given = true;
            return true;
          }
          if (name == "--box") {
            view.box = true;
            view_given = true;
            return true;
          }
          if (name == "--all-bands" || name == "--against-time" || name == "--no-errors") {
            // One branch serves three flags, so each statement must keep what an earlier flag set:
            // after --all-bands --no-errors, all_bands is still true and errors is false.
            // --no-errors leaves view_given alone, since the classic curve can be drawn without
            // bars.
            view.all_bands |= name == "--all-bands";
            view.against_time |= name == "--against-time";
            view.errors = view.errors && name != "--no-errors";
            view_given = view_given || name != "--no-errors";
            return true;
          }
          if (name == "--size") {
            const std::optional<QSize> s = parse_size(*value);
            if (!s) throw cli::UsageError("--size takes WxH, two whole numbers from 16 to 10000");
            size = *s;
            return true;
          }
          if (name == "--dpi") {
            // The floor test comes before the cast below, so the conversion to int drops nothing.
            const std::optional<double> d = parse_decimal(*value);
            if (!d || *d != std::floor(*d) || *d < 72.0 || *d > 1200.0)
              throw cli::UsageError("--dpi takes a whole number of dots per inch from 72 to 1200");
            dpi = static_cast<int>(*d);
            return true;
          }
          if (name == "--font-size") {
            const std::optional<double> pt = parse_decimal(*value);
            if (!pt || !(*pt >= 4.0 && *pt <= 72.0))
              throw cli::UsageError("--font-size takes a size in points from 4 to 72");
            font_size = *pt;
            return true;
          }
          if (name == "-o") {
            out = *value;
            return true;
          }
          // Only --help and --version are left by now. Returning false stops the scan, so they
          // work without a FILE and whatever comes after them is not looked at.
          help = name == "--help";
          version = name == "--version";
          return false;
        },
        [&](std::string_view operand) { files.emplace_back(operand); });
    if (!go_on) {
      return cli::write_output(
          program,
          help ? usage : std::string(program) + " " + std::string(tessivar::version) + "\n");
    }
    // The combinations are checked only after the whole scan, since options may come in any order.
    if (files.empty()) throw cli::UsageError("no FILE given");
    if (view.against_time && series.period_text)
      throw cli::UsageError(
          "--against-time draws the series against time: give it without --period");
    if (!view.against_time) cli::check_series_settings(series);
    if (view.against_time) cli::finish_sky_position(series);
    if (view.all_bands && series.fold.series.band)
      throw cli::UsageError("--all-bands takes every band; --band keeps one");
    cli::check_bin_options(bins, series, false);
    if (files.size() > 1 && (series.period_text || view.against_time))
      throw cli::UsageError("several FILEs are phased files: give one time series");
    if (view.all_bands && !series.period_text && !view.against_time)
      throw cli::UsageError(
          "--all-bands reads a time series, which needs --period or --against-time");
    // An automatic model counts too: model_terms is then set and holds 0, and the test asks
    // whether it is set.
    if (view.model_terms && (!series.period_text || view.all_bands))
      throw cli::UsageError("--model fits one band of a time series: it needs --period");
    if (view.box && (!series.period_text || view.all_bands || view.model_terms))
      throw cli::UsageError(
          "--box draws one band's transit box at --period, and in place of --model");
    if (view.cycles.start != 0.0 && view.cycles.cycles != 2)
      throw cli::UsageError("--phase-start needs --cycles 2");
    if (out.empty()) throw cli::UsageError("no -o OUT given");
    // Known from the name alone, so a wrong extension fails here and not after a long reduction.
    if (!ui::LightCurveChart::isImageFormat(QString::fromStdString(out)))
      throw cli::UsageError("cannot tell the image format of '" + out +
                            "': name it .png, .svg or .pdf");
  } catch (const cli::UsageError& error) {
    return cli::usage_error(program, error.what());
  }

  // Never a display: the chart is drawn off-screen. Qt's own notes about the
  // platform would only clutter a script's error output.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Installed before the application object exists, so that messages from its start are filtered
  // as well. The lambda captures nothing, as it must to convert to Qt's plain function pointer.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
      cli::report(program, text.toLocal8Bit().toStdString());
  });
  // The platform is chosen in this constructor, so the environment variable above has to be set
  // before it. The chart widget below needs the application to exist.
  QApplication app(argc, argv);

  const std::string& file = files.front();
  const bool folding = series.period_text.has_value();
  const auto warn_skipped = [&](long count, long first) {
    cli::warn_skipped_rows(program, count, first, series.fold.series.flux_column.has_value());
  };
  // A capacity error names the option that lifts the capacities.
  const auto run_error = [&](const RunError& error) {
    // The hint is added only while the limits are in force; with --no-limits already given it
    // would lead nowhere. The error number is kept, so the error is still reported as a capacity
    // error.
    if (error.number() == ErrorNumber::capacity && !no_limits) {
      return cli::run_error(
          program, RunError(error.number(),
                            std::string(error.what()) + " (--no-limits lifts the capacities)"));
    }
    return cli::run_error(program, error);
  };
  ui::LightCurve curve;
  // Set only on routes that fold with --period. Phased files and the view against time leave it
  // empty and keep the title they have.
  std::optional<SeriesProvenance> made;  // what a fold was made of
  FlaggedRows flagged;                   // rows left out for their quality flags
  // The classic reduction, as the command line runs it, unless something
  // else was asked for; a time series' errors and limits come with it.
  const bool classic = files.size() == 1 && !view_given && bins.bins.classic();
  if (classic) {
    // series_host is built around host in either case, but the analysis uses it only when folding.
    // It stands outside the try block because the catch block still needs its skipped counts.
    TextHost host(file, range);
    FoldedSeriesHost series_host(host, series.fold);
    // The cast gives both arms of the conditional the common base type; two different host types
    // would not compile.
    ComputeHost& run_host = folding ? static_cast<ComputeHost&>(series_host) : host;
    RunOptions options;
    options.echo = false;
    options.statistics = true;
    options.limits = no_limits ? Limits::none : Limits::classic;
    PhaseBinAnalysis analysis(run_host, options);
    try {
      analysis.compute_run();
      curve = ui::light_curve_of(analysis, file_title(file));
      if (folding) {
        made = series_host.provenance();
        if (made) flagged = made->flagged;
        // A second fold with the same settings supplies the error, time and line of each
        // observation and the epoch used. Other settings here would describe points other than
        // those the analysis reduced.
        const FoldedSeries folded = fold_time_series(file, series.fold);
        curve.errors = folded.mag_err;
        curve.times = folded.time;
        curve.rows = folded.line;
        curve.upper_limits = ui::folded_limits(fainter_than(file, series.fold.series),
                                               series.fold.period, folded.epoch);
      }
    } catch (const RunError& error) {
      // The skipped rows are reported before the error, since they may explain it. This block
      // returns, so the call after the try does not repeat the warning.
      if (folding) warn_skipped(series_host.skipped_count(), series_host.first_skipped_line());
      return run_error(error);
    }
    if (folding) warn_skipped(series_host.skipped_count(), series_host.first_skipped_line());
  } else {
    // Kept outside the try block, so the counts gathered before a RunError are still there to
    // report.
    long skipped = 0;
    long first = 0;
    try {
      curve = composed_curve(files, series, bins.bins, view, range, no_limits, skipped, first,
                             flagged, made);
    } catch (const RunError& error) {
      warn_skipped(skipped, first);
      return run_error(error);
    }
    warn_skipped(skipped, first);
  }
  cli::warn_flagged_rows(program, flagged);
  if (made) {
    // Compares the epoch the user gave, if there was one, with the time span of what was folded.
    cli::warn_epoch_offset(program, series.fold.epoch, made->first_time, made->last_time);
    // period_text can be read without a test: made is set only where a period was given.
    curve.title = fold_title(file, *made, *series.period_text);
  }

  ui::LightCurveChart chart;
  // Lets show() lay out the widget without a window appearing.
  chart.setAttribute(Qt::WA_DontShowOnScreen);
  chart.resize(size);
  chart.setImageDpi(dpi);
  if (font_size) chart.setFontPointSize(*font_size);
  chart.setPointErrorsShown(view.errors);
  chart.setCycleView(view.cycles);
  chart.setLightCurve(curve);
  chart.show();
  // Runs the layout and resize events that show() queued, so the image is taken from a chart that
  // is laid out at its final size.
  QCoreApplication::processEvents();
  // The output's name is used as the bytes given: a name that is not text in
  // the locale's encoding still names one file, and no other.
  const std::optional<QByteArray> image =
      chart.imageData(QFileInfo(QString::fromLocal8Bit(out.c_str())).suffix());
  // An empty text means success, as the test below expects. The view borrows the bytes of image,
  // which stays alive through the write.
  const std::string why =
      image ? ui::write_whole_file(out, std::string_view(image->constData(),
                                                         static_cast<std::size_t>(image->size())))
            : std::string("the image could not be drawn");
  if (!why.empty()) {
    cli::report(program, "cannot write \"" + out + "\": " + why);
    return 1;
  }
  return 0;
}
