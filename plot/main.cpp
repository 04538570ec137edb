// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// tessivar-plot: the window's light-curve chart drawn to a file, with no
// display, so a script can plot a whole folder of stars.
#include <QApplication>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/compute_run.h"
#include "analysis/options/arguments.h"
#include "analysis/options/run_options.h"
#include "analysis/run_error.h"
#include "analysis/series/folded_series.h"
#include "analysis/series/time_series.h"
#include "analysis/text_host.h"
#include "analysis/version.h"
#include "ui/light_curve.h"
#include "ui/light_curve_chart.h"
#include "ui/save_file.h"

namespace {

constexpr std::string_view program = "tessivar-plot";

const std::string usage =
    std::string(
        "usage: tessivar-plot [--range TEXT] [time-series options] [--size WxH] -o OUT FILE\n"
        "Reduces the light curve in FILE as tessivar-cli does and draws it as the\n"
        "window's light-curve chart, to OUT: PNG, SVG or PDF by OUT's extension.\n"
        "\n"
        "  --range TEXT      upper end of the phase range, read as the window's range\n"
        "                    box reads it (default \"1.0\"; at most 2.00)\n"
        "  --size WxH        the image's size in pixels (default 800x560; a PDF page is\n"
        "                    W x H points)\n"
        "  -o OUT            the image to write (replaced only once it is complete)\n") +
    tessivar::cli::series_options_help +
    "  --help            show this help and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "FILE is a phased data file, or a time series with --period. On an error nothing\n"
    "is written, the reason goes to stderr and the exit status is 1; bad usage exits\n"
    "with 2.\n";

// The size option: two whole numbers of pixels, each 16..10000.
std::optional<QSize> parse_size(const std::string& text) {
  const QStringList parts = QString::fromStdString(text).split(QLatin1Char('x'));
  if (parts.size() != 2) return std::nullopt;
  bool w_ok = false;
  bool h_ok = false;
  const int w = parts[0].toInt(&w_ok);
  const int h = parts[1].toInt(&h_ok);
  if (!w_ok || !h_ok || w < 16 || h < 16 || w > 10000 || h > 10000) return std::nullopt;
  return QSize(w, h);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tessivar;
  std::vector<std::string_view> args(argv + 1, argv + argc);

  cli::OptionTable table;
  table.add_valued("--range");
  cli::add_series_options(table);
  table.add_valued("--size");
  table.add_valued("-o");
  table.add_flag("--help");
  table.add_flag("--version");

  std::string range = "1.0";
  cli::SeriesSettings series;
  QSize size(800, 560);
  std::string out;
  std::string file;
  int files = 0;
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
          if (cli::take_series_option(series, name, value)) return true;
          if (name == "--size") {
            const std::optional<QSize> s = parse_size(*value);
            if (!s) throw cli::UsageError("--size takes WxH, two whole numbers from 16 to 10000");
            size = *s;
            return true;
          }
          if (name == "-o") {
            out = *value;
            return true;
          }
          help = name == "--help";
          version = name == "--version";
          return false;
        },
        [&](std::string_view operand) {
          file = std::string(operand);
          ++files;
        });
    if (!go_on) {
      return cli::write_output(
          program,
          help ? usage : std::string(program) + " " + std::string(tessivar::version) + "\n");
    }
    if (files != 1) throw cli::UsageError(files == 0 ? "no FILE given" : "give exactly one FILE");
    cli::check_series_settings(series);
    if (out.empty()) throw cli::UsageError("no -o OUT given");
    if (!ui::LightCurveChart::isImageFormat(QString::fromStdString(out)))
      throw cli::UsageError("cannot tell the image format of '" + out +
                            "': name it .png, .svg or .pdf");
  } catch (const cli::UsageError& error) {
    return cli::usage_error(program, error.what());
  }

  // Never a display: the chart is drawn off-screen. Qt's own notes about the
  // platform would only clutter a script's error output.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
      cli::report(program, text.toLocal8Bit().toStdString());
  });
  QApplication app(argc, argv);

  TextHost host(file, range);
  FoldedSeriesHost series_host(host, series.fold);
  const bool folding = series.period_text.has_value();
  ComputeHost& run_host = folding ? static_cast<ComputeHost&>(series_host) : host;
  RunOptions options;
  options.echo = false;
  options.statistics = true;
  PhaseBinAnalysis analysis(run_host, options);
  const auto warn_skipped = [&] {
    if (folding) {
      cli::warn_skipped_rows(program, series_host.skipped_count(),
                             series_host.first_skipped_line());
    }
  };
  try {
    analysis.compute_run();
  } catch (const RunError& error) {
    warn_skipped();
    return cli::run_error(program, error);
  }
  warn_skipped();

  ui::LightCurveChart chart;
  chart.setAttribute(Qt::WA_DontShowOnScreen);
  chart.resize(size);
  chart.setLightCurve(
      ui::light_curve_of(analysis, QFileInfo(QString::fromLocal8Bit(file.c_str())).fileName()));
  chart.show();
  QCoreApplication::processEvents();
  // The output's name is used as the bytes given: a name that is not text in
  // the locale's encoding still names one file, and no other.
  const std::optional<QByteArray> image =
      chart.imageData(QFileInfo(QString::fromLocal8Bit(out.c_str())).suffix());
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
