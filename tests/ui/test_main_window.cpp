// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QtCharts/QLegendMarker>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <optional>

#include <sys/resource.h>

#include "ui/analysis_dialog.h"
#include "ui/file_dialog.h"
#include "ui/fold_dialog.h"
#include "ui/light_curve_chart.h"
#include "ui/main_window.h"
#include "ui/period_finder.h"
#include "ui_support.h"

using tessivar::RunError;
using tessivar::ui::FoldDialog;
using tessivar::ui::LightCurve;
using tessivar::ui::LightCurveChart;
using tessivar::ui::MainWindow;
using namespace tessivar::testing;

namespace {

// Leading phases below 0.005 (two copies at phase + 1), bins of one and of
// several observations, and empty bins between them.
const QByteArray curve_bytes =
    "0.001 10.5\n0.004 10.7\n0.25 11.0\n0.252 11.4\n0.249 11.3\n0.5 12.0\n0.9 11.1\n0.898 11.2\n";

QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  QFile f(dir.filePath(name));
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {};
  return f.fileName();
}

// Runs tessivar-cli with args and returns what it printed.
QByteArray command_line(const QStringList& args) {
  QProcess cli;
  cli.start(qEnvironmentVariable("TESSIVAR_CLI"), args);
  if (!cli.waitForFinished(10000) || cli.exitCode() != 0) return "tessivar-cli failed";
  return cli.readAllStandardOutput();
}

// Three bands of a pulsating star, every row with an error, the bands' rows
// interleaved as a survey lists them.
QByteArray three_bands() {
  QByteArray bytes = "time,mag,err,band\n";
  const char* bands[] = {"g", "r", "i"};
  for (int j = 0; j < 90; ++j) {
    const double t = 2459000.0 + 0.37 * j + 0.011 * (j % 7);
    const double phase = std::fmod(t / 0.61, 1.0);
    const double mag = 15.0 + 0.3 * (j % 3) + 0.4 * std::sin(6.283185307 * phase);
    bytes += QByteArray::number(t, 'f', 5) + "," + QByteArray::number(mag, 'f', 4) + "," +
             QByteArray::number(0.01 + 0.002 * (j % 5), 'f', 4) + "," + bands[j % 3] + "\n";
  }
  return bytes;
}

// Folds source's band at 0.61 d in the dialog with the bin choices given and
// opens the output in the form, as OK in the dialog does.
bool fold_in_dialog(MainWindow& window, const QTemporaryDir& dir, const QString& source,
                    const QString& band, const QString& width, bool weighted) {
  FoldDialog dialog;
  QSignalSpy listed(&dialog, &FoldDialog::bandsRead);
  dialog.setSource(source);
  if (!QTest::qWaitFor([&] { return !listed.isEmpty(); }, 10000)) return false;
  dialog.setOutputChooser([&](const QString&) { return dir.filePath("out-phased.dat"); });
  dialog.bandCombo->setCurrentText(band);
  dialog.periodEdit->setText("0.61");
  dialog.binWidthEdit->setText(width);
  dialog.weightedCheck->setChecked(weighted);
  QSignalSpy finished(&dialog, &FoldDialog::foldFinished);
  dialog.fold();
  if (!QTest::qWaitFor([&] { return !finished.isEmpty(); }, 10000) ||
      !finished.front().front().toBool())
    return false;
  window.rememberFold(dialog);
  window.acceptFold(dialog);
  QTest::mouseClick(window.form()->Command1, Qt::LeftButton);
  return true;
}

// The non-empty bins of the command line's listing: (phase, magnitude).
QList<QPointF> listed_bins(const QByteArray& listing) {
  QList<QPointF> out;
  for (const QByteArray& line : listing.split('\n')) {
    const QList<QByteArray> f = line.trimmed().split(' ');
    if (f.size() == 2) out << QPointF(f[0].toDouble(), f[1].toDouble());
  }
  return out;
}

}  // namespace

class TestMainWindow : public QObject {
  Q_OBJECT

 private slots:
  void pointsLeftOutByABoxAreUndoneAndKeptBesideTheData();
  void clippingLeavesOutTheOutlierAsOneUndoableChange();
  void offsetsByAColumnTightenTheFoldUndoably();
  void menuBarAboveTheClassicForm();
  void openPicksTheFileInTheLists();
  void chartHoldsTheRunsObservationsAndBins();
  void openEmptiesThePreviousResults();
  void viewMenuSetsTheChartsView();
  void viewAndReadingAreUndone();
  void foldChoicesAreKeptPerSource();
  void fileDialogColumnsAreReadable();
  void timeSeriesAgainstTime();
  void detrendedSeriesShowsItsTrend();
  void foldAtABoxSearchsPeriodDrawsTheBox();
  void foldBinsReachTheChart();
  void bandsOfAFoldInColour();
  void rawCurveFromTheFoldDialog();
  void lightCurveBesideTheForm();
  void failedRunEmptiesTheChart();
  void withoutTheClassicCapacities();
  void chartAxes_data();
  void chartAxes();
  void zoomGoesBack();
  void toolTipOverABinMarker();
  void saveResults_data();
  void saveResults();
  void failedSaveLeavesNothing();
  void savePlot_data();
  void savePlot();
  void failedWriteKeepsTheOldFile_data();
  void failedWriteKeepsTheOldFile();
  void saveNamesTheRunSaved();
};

void TestMainWindow::menuBarAboveTheClassicForm() {
  MainWindow window;
  fail_on_reports(*window.form());
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const int bar = window.menuBar()->height();
  QVERIFY(bar > 0);
  QCOMPARE(window.windowTitle(), QString("Tessivar Ver 1.10"));
  QCOMPARE(window.size(), QSize(614, 297 + bar));
  QCOMPARE(window.minimumSize(), window.maximumSize());
  QCOMPARE(window.form()->geometry(), QRect(0, bar, 614, 297));
  QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
  const QPoint offset =
      window.frameGeometry().center() - window.screen()->availableGeometry().center();
  QVERIFY(qAbs(offset.x()) <= 10 && qAbs(offset.y()) <= 40);

  QStringList menus;
  for (QAction* a : window.menuBar()->actions()) {
    QStringList items;
    for (QAction* item : a->menu()->actions())
      if (!item->isSeparator()) items << item->text().remove('&');
    menus << a->text().remove('&') + ": " + items.join(", ");
  }
  QCOMPARE(menus,
           QStringList(
               {"File: Open..., Fold a time series..., Without the classic capacities, "
                "Save results as..., Save plot as..., Quit",
                "Edit: Undo, Redo, Take back every point left out, Clip at K sigma..., Offsets by "
                "column...",
                "View: Light curve, Time series against time, One cycle, Two cycles, phase 0 to 2, "
                "Two cycles, phase -0.5 to 1.5, Error bars on observations, Bands, Band offset",
                "Analyse: Fourier fit..., Prewhitening..., O-C...", "Help: Data files, About"}));
  QCOMPARE(window.quitAction->shortcut(), QKeySequence("Ctrl+Q"));
  QCOMPARE(window.lightCurveAction->shortcut(), QKeySequence("Ctrl+L"));
  QCOMPARE(window.undoAction->shortcut(), QKeySequence("Ctrl+Z"));
  QCOMPARE(window.redoAction->shortcut(), QKeySequence("Ctrl+Shift+Z"));
  // Nothing to save before a run.
  QVERIFY(!window.saveResultsAction->isEnabled() && !window.savePlotAction->isEnabled());
}

void TestMainWindow::openPicksTheFileInTheLists() {
  QTemporaryDir dir;
  const QString path = write_file(dir, "star.dat", curve_bytes);
  MainWindow window;
  fail_on_reports(*window.form());
  QCOMPARE(window.openFile(path), QString());
  QCOMPARE(window.form()->Text1->text(), QDir::toNativeSeparators(path));
  QCOMPARE(window.form()->File1->fileName(), QString("star.dat"));
  QCOMPARE(window.form()->Dir1->path(), QDir::toNativeSeparators(dir.path()));
  QVERIFY(!window.openFile(dir.filePath("none.dat")).isEmpty());
  QCOMPARE(window.form()->Text1->text(), QDir::toNativeSeparators(path));
}

void TestMainWindow::chartHoldsTheRunsObservationsAndBins() {
  QTemporaryDir dir;
  MainWindow window;
  fail_on_reports(*window.form());
  QCOMPARE(window.openFile(write_file(dir, "star.dat", curve_bytes)), QString());
  window.form()->Text4->setText("1.0");
  QTest::mouseClick(window.form()->Command1, Qt::LeftButton);

  const LightCurveChart* chart = window.lightCurveWindow()->chart();
  QVERIFY(window.lightCurveWindow()->isVisible());
  QCOMPARE(chart->chart()->title(), QString("star.dat"));
  QCOMPARE(chart->observationSeries()->points(), QList<QPointF>({{0.001, 10.5},
                                                                 {0.004, 10.7},
                                                                 {0.25, 11.0},
                                                                 {0.252, 11.4},
                                                                 {0.249, 11.3},
                                                                 {0.5, 12.0},
                                                                 {0.9, 11.1},
                                                                 {0.898, 11.2}}));
  QCOMPARE(chart->copySeries()->points(), QList<QPointF>({{1.001, 10.5}, {1.004, 10.7}}));

  // The markers hold exactly the run's non-empty bins, magnitude bit for bit.
  const auto& stats = window.form()->analysis().statistics();
  QCOMPARE(stats.size(), std::size_t{101});
  QList<QPointF> expected;
  for (const auto& s : stats)
    if (s.count > 0) expected << QPointF(s.phase, s.magnitude);
  const QList<QPointF> markers = chart->binSeries()->points();
  QCOMPARE(markers.size(), 5);  // 0.00, 0.25, 0.50, 0.90, 1.00
  for (int i = 0; i < markers.size(); ++i) {
    QCOMPARE(markers[i].x(), expected[i].x());
    QVERIFY(markers[i].y() == expected[i].y());
  }
  // Bins 0.00 and 1.00 hold two observations each, 0.25 three, 0.90 two; 0.50 one.
  QCOMPARE(chart->errorBars().size(), std::size_t{4});
  for (const auto& bar : chart->errorBars()) {
    const auto s = std::find_if(stats.begin(), stats.end(),
                                [&](const auto& b) { return b.phase == bar.phase; });
    QVERIFY(s != stats.end() && s->count >= 2);
    QCOMPARE(bar.low, s->magnitude - s->std_error);
    QCOMPARE(bar.high, s->magnitude + s->std_error);
  }
  // Every bin stands alone between empty ones: the line breaks at each gap.
  QCOMPARE(chart->binLines().size(), std::size_t{5});
  QVERIFY(chart->binToolTip(0.25).contains("count 3"));
}

// A file opened from the menu shows none of the previous file's results.
void TestMainWindow::openEmptiesThePreviousResults() {
  QTemporaryDir dir;
  MainWindow window;
  fail_on_reports(*window.form());
  QCOMPARE(window.openFile(write_file(dir, "star.dat", curve_bytes)), QString());
  QTest::mouseClick(window.form()->Command1, Qt::LeftButton);
  const LightCurveChart* chart = window.lightCurveWindow()->chart();
  QVERIFY(!chart->isEmpty() && !window.form()->Text3->toPlainText().isEmpty());
  QCOMPARE(window.openFile(write_file(dir, "other.dat", curve_bytes)), QString());
  QVERIFY(chart->isEmpty());
  QCOMPARE(chart->chart()->title(), QString());
  QVERIFY(window.form()->Text2->toPlainText().isEmpty());
  QVERIFY(window.form()->Text3->toPlainText().isEmpty());
  QVERIFY(!window.saveResultsAction->isEnabled() && !window.savePlotAction->isEnabled());
}

// View's choices reach the chart, and hold for the next run.
void TestMainWindow::viewMenuSetsTheChartsView() {
  QTemporaryDir dir;
  MainWindow window;
  fail_on_reports(*window.form());
  QCOMPARE(window.openFile(write_file(dir, "star.dat", curve_bytes)), QString());
  QTest::mouseClick(window.form()->Command1, Qt::LeftButton);
  LightCurveChart* chart = window.lightCurveWindow()->chart();
  window.twoCyclesCentredAction->trigger();
  QCOMPARE(chart->cycleView().cycles, 2);
  QCOMPARE(chart->phaseAxis()->min(), -0.5);
  QCOMPARE(chart->observationSeries()->count(), 16);  // each observation in both cycles
  QTest::mouseClick(window.form()->Command1, Qt::LeftButton);
  QCOMPARE(chart->observationSeries()->count(), 16);
  window.pointErrorsAction->setChecked(false);
  QVERIFY(!chart->pointErrorsShown());
  window.oneCycleAction->trigger();
  QCOMPARE(chart->cycleView().cycles, 1);
  QCOMPARE(chart->observationSeries()->count(), 8);
}

// Each View choice and each reading applied is one step of Edit > Undo and
// Redo, drawn as it was; the points left out keep their own steps.
void TestMainWindow::viewAndReadingAreUndone() {
  QTemporaryDir dir;
  MainWindow window;
  fail_on_reports(*window.form());
  QCOMPARE(window.openFile(write_file(dir, "star.dat", curve_bytes)), QString());
  QTest::mouseClick(window.form()->Command1, Qt::LeftButton);
  LightCurveChart* chart = window.lightCurveWindow()->chart();
  window.twoCyclesCentredAction->trigger();
  window.pointErrorsAction->trigger();
  QVERIFY(!chart->pointErrorsShown());
  window.undoAction->trigger();
  QVERIFY(chart->pointErrorsShown() && window.pointErrorsAction->isChecked());
  QCOMPARE(chart->cycleView().cycles, 2);
  window.undoAction->trigger();
  QCOMPARE(chart->cycleView().cycles, 1);
  QVERIFY(window.oneCycleAction->isChecked());
  QCOMPARE(chart->observationSeries()->count(), 8);
  window.redoAction->trigger();
  QCOMPARE(chart->cycleView().start, -0.5);
  QVERIFY(window.twoCyclesCentredAction->isChecked());
  QVERIFY(window.redoAction->isEnabled());

  // The time series read with another magnitude column, applied, undone.
  QFile::copy(fixture("series.csv"), dir.filePath("series.csv"));
  QCOMPARE(window.openFile(dir.filePath("series.csv")), QString());
  window.timeSeriesAction->trigger();
  const LightCurveChart* series = window.timeSeriesWindow()->chart();
  tessivar::ui::ReadingPanel* reading = window.timeSeriesReading();
  QCOMPARE(reading->magCombo->currentText(), QString("Magnitude"));
  reading->magCombo->setCurrentText("Uncertainty");
  const int steps = window.undoStack()->index();
  QTest::mouseClick(window.timeSeriesApplyButton(), Qt::LeftButton);
  QCOMPARE(window.undoStack()->index(), steps + 1);
  QCOMPARE(series->bandSeries()[1]->points().front(), QPointF(0.0, 0.01));
  QTest::mouseClick(window.timeSeriesApplyButton(), Qt::LeftButton);  // no change: no step
  QCOMPARE(window.undoStack()->index(), steps + 1);
  window.undoAction->trigger();
  QCOMPARE(series->bandSeries()[1]->points().front(), QPointF(0.0, 10.0));
  QCOMPARE(reading->magCombo->currentText(), QString("Magnitude"));
  window.redoAction->trigger();
  QCOMPARE(series->bandSeries()[1]->points().front(), QPointF(0.0, 0.01));
  QCOMPARE(reading->magCombo->currentText(), QString("Uncertainty"));
  // Another change applied over one before: a step of its own, shown as made.
  reading->magCombo->setCurrentText("Magnitude");
  QTest::mouseClick(window.timeSeriesApplyButton(), Qt::LeftButton);
  QCOMPARE(window.undoStack()->index(), steps + 2);
  QCOMPARE(reading->magCombo->currentText(), QString("Magnitude"));
  QCOMPARE(series->bandSeries()[1]->points().front(), QPointF(0.0, 10.0));

  // A series the defaults cannot read: the reader's message, nothing drawn,
  // and the panel there to read it otherwise.
  QCOMPARE(window.openFile(write_file(dir, "comma.csv", "JD;mag\n2459000,5;11,25\n")), QString());
  QString warned;
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      warned = box->text();
      box->close();
    }
  });
  window.timeSeriesAction->trigger();
  QVERIFY2(warned.contains("not a number"), qPrintable(warned));
  QVERIFY(series->isEmpty() && window.timeSeriesWindow()->isVisible());
  reading->decimalCombo->setCurrentIndex(reading->decimalCombo->findData(true));
  QTest::mouseClick(window.timeSeriesApplyButton(), Qt::LeftButton);
  QVERIFY(!series->isEmpty());
  QCOMPARE(series->bandSeries().front()->points(), QList<QPointF>({{0.5, 11.25}}));
}

// A source's period, epoch, band, flux zero point and bins come back the next time it is folded;
// another source starts afresh.
void TestMainWindow::foldChoicesAreKeptPerSource() {
  MainWindow window;
  const QString pulsator = fixture("pulsator_gr.csv");
  {
    FoldDialog dialog;
    QSignalSpy listed(&dialog, &FoldDialog::bandsRead);
    dialog.setSource(pulsator);
    QVERIFY(QTest::qWaitFor([&] { return !listed.isEmpty(); }, 10000));
    dialog.periodEdit->setText("0.6131");
    dialog.epochEdit->setText("2458072.3");
    dialog.reading->zeroPointEdit->setText("20.44");
    dialog.binWidthEdit->setText("0.05");
    dialog.weightedCheck->setChecked(true);
    dialog.bandCombo->setCurrentIndex(dialog.bandCombo->findText("g"));
    window.rememberFold(dialog);
  }
  FoldDialog again;
  again.setSource(pulsator);
  window.recallFold(again);  // before the bands are listed: chosen once they are
  QCOMPARE(again.periodEdit->text(), QString("0.6131"));
  QCOMPARE(again.epochEdit->text(), QString("2458072.3"));
  QCOMPARE(again.reading->zeroPointEdit->text(), QString("20.44"));
  QCOMPARE(again.binWidthEdit->text(), QString("0.05"));
  QVERIFY(again.weightedCheck->isChecked());
  QTRY_COMPARE(again.bandCombo->currentText(), QString("g"));
  FoldDialog other;
  other.setSource(fixture("series.csv"));
  window.recallFold(other);
  QVERIFY(other.periodEdit->text().isEmpty());
  QVERIFY(other.reading->zeroPointEdit->text().isEmpty());
  QVERIFY(other.binWidthEdit->text().isEmpty() && !other.weightedCheck->isChecked());
  QCOMPARE(window.foldSourceOf(pulsator), pulsator);  // not an output: itself

  // A fold's light curve is titled with what was folded; another file by its name.
  QTemporaryDir dir;
  const QString phased = write_file(dir, "pulsator_gr-g-phased.dat", curve_bytes);
  window.recordFold(phased, pulsator);
  QCOMPARE(window.plotTitle(phased), QString("pulsator_gr, band g, P = 0.6131 d"));
  QCOMPARE(window.openFile(phased), QString());
  QTest::mouseClick(window.form()->Command1, Qt::LeftButton);
  QCOMPARE(window.lightCurveWindow()->chart()->chart()->title(),
           QString("pulsator_gr, band g, P = 0.6131 d"));
  QCOMPARE(window.plotTitle(write_file(dir, "other.dat", curve_bytes)), QString("other.dat"));

  // Analyse opens on the star of the last fold, its band and its period,
  // though the form holds the fold's output.
  window.showAnalysis(tessivar::ui::AnalysisDialog::fit_tab);
  const tessivar::ui::AnalysisDialog* analysis = window.analysisDialog();
  QVERIFY(analysis != nullptr);
  QCOMPARE(analysis->sourceEdit->text(), pulsator);
  QCOMPARE(analysis->bandCombo->currentText(), QString("g"));
  QCOMPARE(analysis->periodEdit->text(), QString("0.6131"));
  // Opened again: what was typed there stays, until another fold is made.
  analysis->periodEdit->setText("0.7");
  window.showAnalysis(tessivar::ui::AnalysisDialog::fit_tab);
  QCOMPARE(analysis->periodEdit->text(), QString("0.7"));
  const QString series = fixture("series.csv");
  {
    FoldDialog dialog;
    dialog.setSource(series);
    dialog.periodEdit->setText("1.25");
    window.rememberFold(dialog);
  }
  window.showAnalysis(tessivar::ui::AnalysisDialog::fit_tab);
  QCOMPARE(window.analysisDialog(), analysis);
  QCOMPARE(analysis->sourceEdit->text(), series);
  QCOMPARE(analysis->periodEdit->text(), QString("1.25"));
}

// Shift and a box over three points of the fold: they are left out of the
// bins (the classic run over the fold made again), drawn hollow, kept beside
// the series for the command line; undo and redo go back and forth.
void TestMainWindow::pointsLeftOutByABoxAreUndoneAndKeptBesideTheData() {
  QTemporaryDir dir;
  MainWindow window;
  fail_on_reports(*window.form());
  const QString source = write_file(dir, "star.csv", three_bands());
  QVERIFY(fold_in_dialog(window, dir, source, "g", "", false));
  LightCurveChart* chart = window.lightCurveWindow()->chart();
  const QByteArray before = window.form()->Text3->toPlainText().toUtf8();
  QCOMPARE(chart->observationSeries()->count(), 30);

  // A box around the three faintest points of the fold, by their values.
  QList<QPointF> points = chart->observationSeries()->points();
  std::sort(points.begin(), points.end(),
            [](const QPointF& a, const QPointF& b) { return a.y() > b.y(); });
  double x0 = 2, x1 = -1, y0 = 99, y1 = -99;
  for (int k = 0; k < 3; ++k) {
    x0 = std::min(x0, points[k].x()), x1 = std::max(x1, points[k].x());
    y0 = std::min(y0, points[k].y()), y1 = std::max(y1, points[k].y());
  }
  const std::vector<long> rows =
      chart->rowsWithin(QRectF(QPointF(x0 - 1e-9, y0 - 1e-9), QPointF(x1 + 1e-9, y1 + 1e-9)));
  QCOMPARE(rows.size(), std::size_t{3});
  QSignalSpy asked(chart, &LightCurveChart::exclusionToggled);
  emit chart->exclusionToggled(rows);  // as the mouse's Shift and drag does
  QCOMPARE(asked.size(), 1);
  QCOMPARE(window.undoAction->text(), QString("&Undo leave out 3 points"));

  QCOMPARE(chart->observationSeries()->count(), 27);
  QCOMPARE(chart->excludedPoints().size(), std::size_t{3});
  const QByteArray left_out = window.form()->Text3->toPlainText().toUtf8();
  QVERIFY(left_out != before);
  QVERIFY(QFile::exists(source + ".exclude"));
  // The command line, given the file the window keeps, bins alike.
  const QByteArray cli_bins =
      command_line({"fold", "--period", "0.61", "--band", "g", "--exclude", "auto", source});
  QCOMPARE(cli_bins.count('\n'), 27);

  window.undoAction->trigger();
  QCOMPARE(chart->observationSeries()->count(), 30);
  QVERIFY(chart->excludedPoints().empty());
  QCOMPARE(window.form()->Text3->toPlainText().toUtf8(), before);
  QVERIFY(!QFile::exists(source + ".exclude"));
  window.redoAction->trigger();
  QCOMPARE(chart->observationSeries()->count(), 27);
  QCOMPARE(window.form()->Text3->toPlainText().toUtf8(), left_out);

  // A box over the hollow points takes them back.
  emit chart->exclusionToggled(rows);
  QCOMPARE(chart->observationSeries()->count(), 30);
  QCOMPARE(window.undoStack()->count(), 2);

  // The file cannot be written (a file size limit here): said, and nothing
  // left on the Edit menu to undo, as nothing was left out.
  {
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &limit) == 0);
    const rlimit tiny{8, limit.rlim_max};
    QString said;
    QTimer::singleShot(0, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        said = box->text();
        box->close();
      }
    });
    QVERIFY(setrlimit(RLIMIT_FSIZE, &tiny) == 0);
    emit chart->exclusionToggled(rows);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous);
    QVERIFY2(said.contains("star.csv.exclude"), qPrintable(said));
    QVERIFY(!QFile::exists(source + ".exclude"));
    QCOMPARE(chart->observationSeries()->count(), 30);
    QCOMPARE(window.undoStack()->count(), 2);
    QCOMPARE(window.undoAction->text(), QString("&Undo take back 3 points"));
  }

  // The file edited by hand since into one the reader refuses: said, and
  // left as it is rather than written over with the window's set.
  const QByteArray spoiled = "line 3\nlien 4\n";
  write_file(dir, "star.csv.exclude", spoiled);
  QString warned;
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      warned = box->text();
      box->close();
    }
  });
  emit chart->exclusionToggled(rows);
  QVERIFY2(warned.contains("lien 4"), qPrintable(warned));
  QFile kept(source + ".exclude");
  QVERIFY(kept.open(QIODevice::ReadOnly));
  QCOMPARE(kept.readAll(), spoiled);
  QCOMPARE(window.undoStack()->count(), 2);

  // Taking back every point takes back a time written by hand too, in one step.
  QVERIFY(!write_file(dir, "star.csv.exclude", "line 2\n2459000.381\n").isEmpty());
  window.clearExclusions(source);
  QVERIFY(!QFile::exists(source + ".exclude"));
  window.undoAction->trigger();
  QCOMPARE(window.exclusionsOf(source).size(), std::size_t{2});
}

// Edit > Clip: the one g row a magnitude off the curve is left out as the
// points a box leaves out are, the command line's --clip leaves out the same,
// and undo takes it back.
void TestMainWindow::clippingLeavesOutTheOutlierAsOneUndoableChange() {
  QTemporaryDir dir;
  MainWindow window;
  fail_on_reports(*window.form());
  QList<QByteArray> lines = three_bands().split('\n');
  QList<QByteArray> fields = lines[31].split(',');  // row 30, band g
  fields[1] = QByteArray::number(fields[1].toDouble() + 1.0, 'f', 4);
  lines[31] = fields.join(',');
  const QString source = write_file(dir, "star.csv", lines.join('\n'));
  QVERIFY(fold_in_dialog(window, dir, source, "g", "", false));
  LightCurveChart* chart = window.lightCurveWindow()->chart();
  const QByteArray before = window.form()->Text3->toPlainText().toUtf8();
  QVERIFY(window.clipAction != nullptr);

  QVERIFY(!window.clipAt(4).isEmpty());
  QCOMPARE(window.undoStack()->count(), 1);
  QCOMPARE(chart->observationSeries()->count(), 29);
  QCOMPARE(chart->excludedPoints().size(), std::size_t{1});
  QCOMPARE(window.exclusionsOf(source).lines, std::vector<long>{32});
  const QByteArray clipped_cli =
      command_line({"fold", "--period", "0.61", "--band", "g", "--clip", "4", source});
  QCOMPARE(command_line({"fold", "--period", "0.61", "--band", "g", "--exclude", "auto", source}),
           clipped_cli);
  // Once clipped, nothing more lies that far out.
  window.clipAt(4);
  QCOMPARE(window.undoStack()->count(), 1);

  window.undoAction->trigger();
  QCOMPARE(chart->observationSeries()->count(), 30);
  QVERIFY(chart->excludedPoints().empty());
  QCOMPARE(window.form()->Text3->toPlainText().toUtf8(), before);
  window.redoAction->trigger();
  QCOMPARE(chart->observationSeries()->count(), 29);
}

// Edit > Offsets by column: the second observer's rows, 0.1 mag fainter,
// brought onto the first's scale; the run's bins change, undo restores them.
void TestMainWindow::offsetsByAColumnTightenTheFoldUndoably() {
  QTemporaryDir dir;
  MainWindow window;
  fail_on_reports(*window.form());
  QByteArray bytes = "time,mag,err,band,observer\n";
  for (int j = 0; j < 80; ++j) {
    const double t = 2459000.0 + 0.37 * j + 0.011 * (j % 7);
    const double shift = j % 4 == 0 ? 0.1 : 0.0;
    const double mag = 15.0 + shift + 0.4 * std::sin(6.283185307 * std::fmod(t / 0.61, 1.0)) +
                       0.003 * std::cos(j * 2.1);
    bytes += QByteArray::number(t, 'f', 5) + "," + QByteArray::number(mag, 'f', 4) + ",0.01,g," +
             (j % 4 == 0 ? "BB" : "AA") + "\n";
  }
  const QString source = write_file(dir, "star.csv", bytes);
  QVERIFY(fold_in_dialog(window, dir, source, "g", "", false));
  const QByteArray before = window.form()->Text3->toPlainText().toUtf8();

  const QString said = window.offsetsBy("observer");
  QVERIFY2(said.contains("BB: 0.1"), qPrintable(said));
  QVERIFY(said.contains("AA: the reference"));
  QCOMPARE(window.foldOffsetsColumn(), QString("observer"));
  QCOMPARE(window.undoStack()->count(), 1);
  const QByteArray offset = window.form()->Text3->toPlainText().toUtf8();
  QVERIFY(offset != before);
  // The command line's fold with the same offsets, binned, is the window's run.
  QCOMPARE(command_line({"--period", "0.61", "--band", "g", "--offsets-by", "observer", source})
               .replace("\r\n", "\n"),
           offset);
  QVERIFY(!window.offsetsBy("nothing").isEmpty());  // no such column: no change
  QCOMPARE(window.undoStack()->count(), 1);

  window.undoAction->trigger();
  QCOMPARE(window.foldOffsetsColumn(), QString());
  QCOMPARE(window.form()->Text3->toPlainText().toUtf8(), before);
  window.redoAction->trigger();
  QCOMPARE(window.form()->Text3->toPlainText().toUtf8(), offset);
}

// The chosen file's series against time, its bands in colour and its
// fainter-than rows as limits; a file opened next empties it.
void TestMainWindow::timeSeriesAgainstTime() {
  QTemporaryDir dir;
  MainWindow window;
  fail_on_reports(*window.form());
  QFile::copy(fixture("series.csv"), dir.filePath("series.csv"));
  QCOMPARE(window.openFile(dir.filePath("series.csv")), QString());
  window.timeSeriesAction->trigger();
  QVERIFY(window.timeSeriesWindow() != nullptr);
  const LightCurveChart* chart = window.timeSeriesWindow()->chart();
  // The column, its system, and the round day the axis counts from.
  QCOMPARE(chart->phaseAxis()->titleText(), QString("JD (UTC) \u2212 2450000"));
  QStringList bands;
  for (const QLineSeries* s : chart->bandSeries()) bands << s->name();
  QCOMPARE(bands, QStringList({"B", "V"}));
  QCOMPARE(chart->timeOffset(), 2450000.0);
  QCOMPARE(chart->bandSeries()[1]->points().front(), QPointF(0.0, 10.0));
  QCOMPARE(chart->upperLimits(), std::vector<QPointF>({{0.75, 13.0}}));
  QCOMPARE(window.openFile(write_file(dir, "star.dat", curve_bytes)), QString());
  QVERIFY(chart->isEmpty());
  // Shown again after the emptied chart's phase ticks: ticks for seasons, not
  // one every 0.1 day over years of them (which the chart lays out one by one).
  QCOMPARE(window.openFile(write_file(dir, "years.csv", "JD,mag\n2450000.5,10\n2452000.5,11\n")),
           QString());
  double densest = 1e300;  // ranges a tick interval, as the axis lays them out
  QObject::connect(chart->phaseAxis(), &QValueAxis::maxChanged, chart, [&] {
    const QValueAxis* axis = chart->phaseAxis();
    densest = std::min(densest, axis->tickInterval() / (axis->max() - axis->min()));
  });
  window.timeSeriesAction->trigger();
  QVERIFY(densest >= 1.0 / 50);
}

// The fold dialog's bins reach the light curve of its fold, as the command
// line's run of the series bins it; the panes keep the classic bins; the
// default is the plot as it always was.
// Detrended in the panel, the series against time is drawn as read, with
// the trend the detrending takes out over it: a straight drift is all trend.
void TestMainWindow::detrendedSeriesShowsItsTrend() {
  QTemporaryDir dir;
  MainWindow window;
  fail_on_reports(*window.form());
  QByteArray rows = "time,mag\n";
  for (int i = 0; i < 10; ++i)
    rows += QByteArray::number(2459000 + 0.1 * i, 'f', 1) + "," +
            QByteArray::number(10 + 0.01 * i) + "\n";
  QCOMPARE(window.openFile(write_file(dir, "drift.csv", rows)), QString());
  window.timeSeriesAction->trigger();
  const LightCurveChart* chart = window.timeSeriesWindow()->chart();
  QVERIFY(chart->modelSeries()->points().isEmpty());
  QTest::keyClicks(window.timeSeriesReading()->detrendPolyEdit, "1");
  QTest::mouseClick(window.timeSeriesApplyButton(), Qt::LeftButton);
  const QList<QPointF> trend = chart->modelSeries()->points();
  QCOMPARE(trend.size(), 10);
  QCOMPARE(chart->modelSeries()->name(), QString("trend"));
  QCOMPARE(chart->bandSeries().size(), std::size_t{1});
  const QList<QPointF> points = chart->bandSeries().front()->points();
  QCOMPARE(points.size(), 10);
  for (qsizetype i = 0; i < trend.size(); ++i) {
    QCOMPARE(points[i].y(), 10 + 0.01 * static_cast<double>(i));  // as read, not detrended
    QVERIFY2(qAbs(trend[i].y() - points[i].y()) < 1e-9, qPrintable(QString::number(i)));
    QCOMPARE(trend[i].x(), points[i].x());
  }
}

// A fold at the period a box search found draws the box over the fold: out
// of the transit at the fold's level, its depth over its duration; folded
// at another period, no box.
void TestMainWindow::foldAtABoxSearchsPeriodDrawsTheBox() {
  QTemporaryDir dir;
  const QString source = dir.filePath("planet.fits");
  QVERIFY(QFile::copy(fixture("../../examples/tess-planet.fits"), source));
  for (const bool atTheBox : {true, false}) {
    MainWindow window;
    fail_on_reports(*window.form());
    window.noLimitsAction->setChecked(true);
    FoldDialog dialog;
    dialog.setSource(source);
    dialog.setOutputChooser([&](const QString&) { return dir.filePath("planet-phased.dat"); });
    dialog.periodFinder()->modelCombo->setCurrentIndex(2);
    QSignalSpy searched(dialog.periodFinder(), &tessivar::ui::PeriodFinder::finished);
    dialog.periodFinder()->find();
    QVERIFY(searched.wait(20000));
    const std::optional<tessivar::TransitBox> box =
        dialog.periodFinder()->boxOf(dialog.periodEdit->text());
    QVERIFY(box.has_value());
    const double period = dialog.periodEdit->text().toDouble();
    if (!atTheBox) dialog.periodEdit->setText(QStringLiteral("3.9"));
    QSignalSpy folded(&dialog, &FoldDialog::foldFinished);
    dialog.fold();
    QVERIFY(folded.wait(20000) && folded.front().front().toBool());
    window.rememberFold(dialog);
    window.acceptFold(dialog);
    QTest::mouseClick(window.form()->Command1, Qt::LeftButton);
    const LightCurveChart* chart = window.lightCurveWindow()->chart();
    QVERIFY(chart->observationSeries()->count() > 1000);
    const QList<QPointF> model = chart->modelSeries()->points();
    if (!atTheBox) {
      QVERIFY(model.isEmpty());
      continue;
    }
    QCOMPARE(chart->modelSeries()->name(), QString("transit box"));
    double top = INFINITY, bottom = -INFINITY, dipped = 0;
    for (const QPointF& p : model) top = std::min(top, p.y()), bottom = std::max(bottom, p.y());
    QVERIFY(std::abs(bottom - top - box->depth) < 1e-12);
    for (qsizetype i = 0; i + 1 < model.size(); ++i)
      if (model[i].y() == bottom && model[i + 1].y() == bottom)
        dipped += model[i + 1].x() - model[i].x();
    QVERIFY2(std::abs(dipped - box->duration / period) < 1e-9, qPrintable(QString::number(dipped)));
    // Out of the transit, the box lies on the observations.
    std::vector<double> out;
    for (const QPointF& p : chart->observationSeries()->points())
      if (p.y() < top + box->depth / 2) out.push_back(p.y());
    std::sort(out.begin(), out.end());
    QVERIFY(std::abs(out[out.size() / 2] - top) < 0.2 * box->depth);
  }
}

void TestMainWindow::foldBinsReachTheChart() {
  QTemporaryDir dir;
  const QString source = write_file(dir, "star.csv", three_bands());
  struct Case {
    const char* width;
    bool weighted;
    QStringList options;
  };
  const Case cases[] = {{"0.05", false, {"--bin-width", "0.05"}},
                        {"0.05", true, {"--bin-width", "0.05", "--weighted"}},
                        {"", false, {}}};
  QList<QPointF> unweighted;
  for (const Case& c : cases) {
    MainWindow window;
    fail_on_reports(*window.form());
    QVERIFY(fold_in_dialog(window, dir, source, "g", c.width, c.weighted));
    const QList<QPointF> expected = listed_bins(command_line(
        QStringList{"--period", "0.61", "--band", "g"} + c.options + QStringList{source}));
    const QList<QPointF> markers = window.lightCurveWindow()->chart()->binSeries()->points();
    QCOMPARE(markers.size(), expected.size());
    for (int i = 0; i < markers.size(); ++i) {
      QCOMPARE(QString::number(markers[i].x(), 'f', 6), QString::number(expected[i].x(), 'f', 6));
      QCOMPARE(QString::number(markers[i].y(), 'f', 4), QString::number(expected[i].y(), 'f', 4));
    }
    if (QByteArray(c.width) == "0.05") {
      QVERIFY(markers.size() > 0);
      if (c.weighted) QVERIFY(markers != unweighted);
      unweighted = markers;
    } else {
      // The classic bins, bit for bit.
      QList<QPointF> classic;
      for (const auto& b : window.form()->analysis().statistics())
        if (b.count > 0) classic << QPointF(b.phase, b.magnitude);
      QCOMPARE(markers, classic);
      QCOMPARE(window.lightCurveWindow()->chart()->pointErrorBars().size(), std::size_t{0});
    }
    // The panes are the classic run's of the phased file, whatever the plot shows.
    QCOMPARE(window.form()->Text3->toPlainText().toUtf8(),
             command_line({dir.filePath("out-phased.dat")}).replace("\r\n", "\n"));
  }
}

// A fold of one band of a multi-band series can show every band in its
// colour, each with a legend entry, set apart by an offset, or another band
// alone; "as folded" is the fold's own curve again.
void TestMainWindow::bandsOfAFoldInColour() {
  QTemporaryDir dir;
  const QString source = write_file(dir, "star.csv", three_bands());
  MainWindow window;
  fail_on_reports(*window.form());
  QVERIFY(!window.bandsMenu->isEnabled());
  QVERIFY(fold_in_dialog(window, dir, source, "g", "0.05", false));
  QVERIFY(window.bandsMenu->isEnabled());
  LightCurveChart* chart = window.lightCurveWindow()->chart();
  const QList<QPointF> folded = chart->observationSeries()->points();

  window.everyBandAction->trigger();
  QStringList names;
  for (std::size_t i = 0; i < chart->bandSeries().size(); ++i) {
    const QLineSeries* s = chart->bandSeries()[i];
    names << s->name();
    QCOMPARE(s->color(), tessivar::ui::band_colour(i));
    QCOMPARE(s->count(), 30);
    const auto markers = chart->chart()->legend()->markers(const_cast<QLineSeries*>(s));
    QCOMPARE(markers.size(), 1);
    QCOMPARE(markers.front()->label(), s->name());
  }
  QCOMPARE(names, QStringList({"g", "i", "r"}));
  QCOMPARE(chart->chart()->title(), QString("star, P = 0.61 d"));
  // Band g where the fold put it: the same epoch for every band.
  QCOMPARE(chart->bandSeries()[0]->count(), folded.size());
  for (int j = 0; j < folded.size(); ++j)
    QVERIFY(std::abs(chart->bandSeries()[0]->at(j).x() - folded[j].x()) < 1e-6);
  QCOMPARE(chart->pointErrorBars().size(), std::size_t{90});

  QAction* half = nullptr;
  for (QAction* a : window.bandOffsetMenu->actions())
    if (a->data().toDouble() == 0.5) half = a;
  QVERIFY(half != nullptr);
  const double r0 = chart->bandSeries()[2]->at(0).y();
  half->trigger();
  QCOMPARE(chart->bandSeries()[1]->name(), QString("i + 0.5"));
  QCOMPARE(chart->bandSeries()[2]->name(), QString("r + 1"));
  QCOMPARE(chart->bandSeries()[2]->at(0).y(), r0 + 1.0);

  QAction* r = nullptr;
  for (QAction* a : window.bandsMenu->actions())
    if (a->text() == "Band r") r = a;
  QVERIFY(r != nullptr);
  r->trigger();
  QVERIFY(chart->bandSeries().empty());
  QCOMPARE(chart->observationSeries()->count(), 30);
  QCOMPARE(chart->chart()->title(), QString("star, band r, P = 0.61 d"));

  window.asFoldedAction->trigger();
  QCOMPARE(chart->observationSeries()->points(), folded);
  QCOMPARE(chart->chart()->title(), QString("star, band g, P = 0.61 d"));

  // A source gone since the fold: the warning, then the fold as it was, and
  // the menu saying so rather than a view it does not show.
  QVERIFY(QFile::remove(source));
  QString warned;
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      warned = box->text();
      box->close();
    }
  });
  window.everyBandAction->trigger();
  QVERIFY2(warned.contains("star.csv"), qPrintable(warned));
  QVERIFY(window.asFoldedAction->isChecked());
  QCOMPARE(chart->observationSeries()->points(), folded);
}

// The dialog's own button shows the chosen series against time, in the
// time-series window, every band in colour or the band chosen.
void TestMainWindow::rawCurveFromTheFoldDialog() {
  QTemporaryDir dir;
  const QString source = write_file(dir, "star.csv", three_bands());
  MainWindow window;
  FoldDialog dialog(&window);
  QSignalSpy listed(&dialog, &FoldDialog::bandsRead);
  dialog.setSource(source);
  QVERIFY(QTest::qWaitFor([&] { return !listed.isEmpty(); }, 10000));
  QObject::connect(&dialog, &FoldDialog::rawCurveRequested, &window,
                   [&] { window.showRawCurve(dialog); });
  QTest::mouseClick(dialog.rawCurveButton, Qt::LeftButton);
  QVERIFY(window.timeSeriesWindow() != nullptr && window.timeSeriesWindow()->isVisible());
  const LightCurveChart* chart = window.timeSeriesWindow()->chart();
  QCOMPARE(chart->phaseAxis()->titleText(), QString("time \u2212 2459000"));
  QCOMPARE(chart->bandSeries().size(), std::size_t{3});
  dialog.bandCombo->setCurrentText("r");
  QTest::mouseClick(dialog.rawCurveButton, Qt::LeftButton);
  QCOMPARE(chart->bandSeries().size(), std::size_t{1});
  QCOMPARE(chart->bandSeries()[0]->count(), 30);
  QVERIFY(std::abs(chart->bandSeries()[0]->at(0).x() + chart->timeOffset() - 2459000.381) < 1e-6);
  QCOMPARE(chart->chart()->title(), QString("star.csv, band r"));
  // Usable while the dialog is open: the dialog's own window until it closes.
  QCOMPARE(window.timeSeriesWindow()->parentWidget(), &dialog);
}

// The light curve (760 x 520 and a frame) never covers the centred form
// (614 x 316) where the screen holds both side by side: the form makes way.
void TestMainWindow::lightCurveBesideTheForm() {
  struct Case {
    int screen_width;
    int form_left;  // where the form is afterwards
    int window_left;
    int window_width;
  };
  const Case cases[] = {
      {2560, 973, 1595, 762},  // room beside it: nothing moves
      {1920, 536, 1158, 762},  // moved aside by the missing width
      {1600, 216, 838, 762},
      {1280, 8, 630, 650},  // moved to the edge, the plot narrowed to the room left
      {1024, 8, 262, 762},  // no room for both: the plot overlaps the least it can
  };
  for (const Case& c : cases) {
    const QRect area(0, 0, c.screen_width, 1000);
    QRect form(QPoint(0, 0), QSize(614, 316));
    form.moveCenter(area.center());
    const QRect frame(QPoint(0, 0), QSize(762, 542));
    const tessivar::ui::SideBySide placed = tessivar::ui::side_by_side(area, form, frame, 2);
    const QRect moved(placed.anchor, form.size());
    QCOMPARE(QList<int>({placed.anchor.x(), placed.window.left(), placed.window.width()}),
             QList<int>({c.form_left, c.window_left, c.window_width}));
    QVERIFY(area.contains(moved) && area.contains(placed.window));
    QCOMPARE(placed.window.top(), moved.top());
    QCOMPARE(placed.window.height(), 542);
    if (c.screen_width >= 1280) QVERIFY(!placed.window.intersects(moved));
  }
}

void TestMainWindow::fileDialogColumnsAreReadable() {
  QFileDialog dialog(nullptr, "Open", QDir::tempPath());
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  tessivar::ui::widen_columns(dialog);
  const int letter = dialog.fontMetrics().horizontalAdvance(QLatin1Char('x'));
  const auto views = dialog.findChildren<QTreeView*>();
  QVERIFY(!views.isEmpty());
  for (QTreeView* view : views) {
    QVERIFY(view->header()->sectionSize(0) >= 40 * letter);
    for (int i = 1; i < view->header()->count(); ++i)
      QVERIFY(view->header()->sectionSize(i) >= 22 * letter);
  }
}

void TestMainWindow::failedRunEmptiesTheChart() {
  QTemporaryDir dir;
  MainWindow window;
  fail_on_reports(*window.form());
  std::optional<RunError> reported;
  bool emptyWhenReported = false;
  const LightCurveChart* chart = window.lightCurveWindow()->chart();
  window.form()->setErrorReporter([&](const RunError& e) {
    reported = e;
    emptyWhenReported = chart->isEmpty();
  });
  QCOMPARE(window.openFile(write_file(dir, "good.dat", curve_bytes)), QString());
  QTest::mouseClick(window.form()->Command1, Qt::LeftButton);
  QVERIFY(!chart->isEmpty() && window.savePlotAction->isEnabled());

  // Every observation is read, then a bin overflows: the echo stays, the plot must not.
  QCOMPARE(window.openFile(write_file(dir, "full.dat", QByteArray("0.5 12\n").repeated(1001))),
           QString());
  QTest::mouseClick(window.form()->Command1, Qt::LeftButton);
  QVERIFY(reported);
  QVERIFY(emptyWhenReported);
  QCOMPARE(chart->observationSeries()->count(), 0);
  QCOMPARE(chart->copySeries()->count(), 0);
  QCOMPARE(chart->binSeries()->count(), 0);
  QVERIFY(chart->binLines().empty() && chart->errorBars().empty());
  QCOMPARE(chart->chart()->title(), QString());
  QVERIFY(!window.saveResultsAction->isEnabled() && !window.savePlotAction->isEnabled());
}

// Off by default, the classic capacities hold: OK's error is the classic
// one, with the offer to lift them; declined, nothing changes; taken, File >
// Without the classic capacities is checked and the same file runs.
void TestMainWindow::withoutTheClassicCapacities() {
  QTemporaryDir dir;
  MainWindow window;
  std::optional<RunError> reported;
  window.form()->setErrorReporter([&](const RunError& e) { reported = e; });
  QVERIFY(window.noLimitsAction->isCheckable() && !window.noLimitsAction->isChecked());
  QByteArray many;
  for (int i = 0; i < 6000; ++i) many += QByteArray::number(0.1 + i / 7000.0) + " 12\n";
  QCOMPARE(window.openFile(write_file(dir, "many.dat", many)), QString());
  for (const bool lift : {false, true}) {
    std::optional<RunError> offered;
    window.setCapacityAsker([&](const RunError& e) {
      offered = e;
      return lift;
    });
    QTest::mouseClick(window.form()->Command1, Qt::LeftButton);
    QVERIFY2(!reported, reported ? reported->what() : "");
    QVERIFY(offered && offered->number() == tessivar::ErrorNumber::capacity);
    QVERIFY2(!QString(offered->what()).contains("File >"), offered->what());
    QCOMPARE(window.noLimitsAction->isChecked(), lift);
    QCOMPARE(window.saveResultsAction->isEnabled(), lift);
  }

  // Lifted, a file past them runs at once; unchecked, the classic run is back.
  bool asked = false;
  window.setCapacityAsker([&](const RunError&) { return asked = true, false; });
  QTest::mouseClick(window.form()->Command1, Qt::LeftButton);
  QVERIFY(!asked && !reported);
  window.noLimitsAction->setChecked(false);
  QTest::mouseClick(window.form()->Command1, Qt::LeftButton);
  QVERIFY(asked && !reported);
}

void TestMainWindow::chartAxes_data() {
  QTest::addColumn<double>("rangeEnd");
  QTest::addColumn<double>("phaseMax");
  QTest::addColumn<double>("phaseTicks");  // apart
  QTest::newRow("short range") << 0.5 << 1.0 << 0.1;
  QTest::newRow("one cycle") << 1.0 << 1.0 << 0.1;
  QTest::newRow("past one cycle") << 1.5 << 1.5 << 0.1;
  QTest::newRow("two cycles") << 2.0 << 2.0 << 0.2;
}

void TestMainWindow::chartAxes() {
  QFETCH(double, rangeEnd);
  QFETCH(double, phaseMax);
  QFETCH(double, phaseTicks);
  LightCurve curve;
  curve.title = "x.dat";
  curve.range_end = rangeEnd;
  curve.observations = {{0.1, 12.0}, {0.2, 13.0}};
  curve.bins = {{0.1, 12.0, 1, NAN}, {0.2, 13.0, 2, 0.25}};
  LightCurveChart chart;
  chart.setLightCurve(curve);
  QVERIFY(chart.magnitudeAxis()->isReverse());  // bright at the top
  QCOMPARE(chart.phaseAxis()->min(), 0.0);
  QCOMPARE(chart.phaseAxis()->max(), phaseMax);
  QCOMPARE(chart.phaseAxis()->tickInterval(), phaseTicks);
  QCOMPARE(chart.magnitudeAxis()->tickInterval(), 0.2);  // round steps over 11.9..13.4
  QVERIFY(chart.magnitudeAxis()->min() < 12.0 && chart.magnitudeAxis()->max() > 13.25);
  QCOMPARE(chart.binToolTip(0.19),
           QString("phase 0.20\nmagnitude 13.0000\ncount 2\nstandard error 0.2500"));
  QCOMPARE(chart.binToolTip(0.1),
           QString("phase 0.10\nmagnitude 12.0000\ncount 1\nstandard error -"));
}

void TestMainWindow::zoomGoesBack() {
  LightCurve curve;
  curve.observations = {{0.1, 12.0}, {0.9, 13.0}};
  LightCurveChart chart;
  chart.resize(400, 300);
  chart.show();
  QVERIFY(QTest::qWaitForWindowExposed(&chart));
  chart.setLightCurve(curve);
  const double min = chart.magnitudeAxis()->min();
  const double max = chart.magnitudeAxis()->max();

  chart.chart()->zoomIn(QRectF(chart.chart()->plotArea().center(), QSizeF(20, 20)));
  QVERIFY(chart.phaseAxis()->max() < 1.0);
  QTest::keyClick(&chart, Qt::Key_Escape);
  QCOMPARE(chart.phaseAxis()->max(), 1.0);
  QCOMPARE(chart.magnitudeAxis()->min(), min);
  QCOMPARE(chart.magnitudeAxis()->max(), max);

  chart.chart()->zoomIn(QRectF(chart.chart()->plotArea().center(), QSizeF(20, 20)));
  QTest::mouseDClick(chart.viewport(), Qt::LeftButton, {}, chart.viewport()->rect().center());
  QCOMPARE(chart.phaseAxis()->max(), 1.0);
}

void TestMainWindow::toolTipOverABinMarker() {
  LightCurve curve;
  curve.observations = {{0.2, 12.0}, {0.2, 13.0}};
  curve.bins = {{0.2, 12.5, 2, 0.5}};
  LightCurveChart chart;
  chart.resize(400, 300);
  chart.show();
  QVERIFY(QTest::qWaitForWindowExposed(&chart));
  chart.setLightCurve(curve);
  // As Qt Charts reports the pointer entering the marker; where the pointer
  // is, and which window is active, is the platform's to say.
  emit chart.binSeries()->hovered(QPointF(0.2, 12.5), true);
  QTRY_VERIFY(QToolTip::isVisible());
  QCOMPARE(QToolTip::text(),
           QString("phase 0.20\nmagnitude 12.5000\ncount 2\nstandard error 0.5000"));
}

void TestMainWindow::saveResults_data() {
  QTest::addColumn<bool>("csv");
  QTest::addColumn<QString>("range");
  QTest::newRow("csv") << true << "1.0";
  QTest::newRow("csv, two cycles") << true << "2";
  QTest::newRow("listing") << false << "1.0";
}

void TestMainWindow::saveResults() {
  QFETCH(bool, csv);
  QFETCH(QString, range);
  QTemporaryDir dir;
  const QString data = write_file(dir, "star.dat", curve_bytes);
  MainWindow window;
  fail_on_reports(*window.form());
  QCOMPARE(window.openFile(data), QString());
  window.form()->Text4->setText(range);
  QTest::mouseClick(window.form()->Command1, Qt::LeftButton);

  const QString out = dir.filePath("out");
  QCOMPARE(window.saveResults(out, csv ? MainWindow::Results::csv : MainWindow::Results::listing),
           QString());
  const QStringList format = csv ? QStringList{"--format", "csv"} : QStringList{};
  QCOMPARE(read_bytes(out), command_line(format + QStringList{"--range", range, data}));
}

void TestMainWindow::failedSaveLeavesNothing() {
  QTemporaryDir dir;
  MainWindow window;
  fail_on_reports(*window.form());
  QCOMPARE(window.openFile(write_file(dir, "star.dat", curve_bytes)), QString());
  QTest::mouseClick(window.form()->Command1, Qt::LeftButton);
  const QString out = dir.filePath("no-such-folder/out.csv");
  QVERIFY(window.saveResults(out, MainWindow::Results::csv).contains(out));
  QVERIFY(window.lightCurveWindow()
              ->chart()
              ->writeImage(dir.filePath("no-such-folder/p.png"))
              .contains("no-such-folder"));
  QVERIFY(window.lightCurveWindow()
              ->chart()
              ->writeImage(dir.filePath("plot.bmp"))
              .contains(".png, .svg or .pdf"));
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"star.dat"}));
}

void TestMainWindow::savePlot_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("magic");
  QTest::newRow("png") << "plot.png" << QByteArray("\x89PNG\r\n\x1a\n");
  QTest::newRow("svg") << "plot.svg" << QByteArray("<?xml");
  QTest::newRow("pdf") << "plot.PDF" << QByteArray("%PDF-");
}

void TestMainWindow::savePlot() {
  QFETCH(QString, name);
  QFETCH(QByteArray, magic);
  QTemporaryDir dir;
  MainWindow window;
  fail_on_reports(*window.form());
  QCOMPARE(window.openFile(write_file(dir, "star.dat", curve_bytes)), QString());
  QTest::mouseClick(window.form()->Command1, Qt::LeftButton);
  LightCurveChart* chart = window.lightCurveWindow()->chart();
  QVERIFY(QTest::qWaitForWindowExposed(window.lightCurveWindow()));
  window.lightCurveWindow()->close();  // the plot is saved as it was shown
  const QString out = dir.filePath(name);
  QCOMPARE(chart->writeImage(out), QString());
  const QByteArray bytes = read_bytes(out);
  QVERIFY(bytes.startsWith(magic));
  if (name.endsWith(".png")) {
    const QImage image(out);
    QCOMPARE(image.size(), chart->size());
    QSet<QRgb> colours;  // drawn, not a blank page
    for (int y = 0; y < image.height(); y += 4)
      for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
    QVERIFY(colours.size() > 8);
  }
}

void TestMainWindow::failedWriteKeepsTheOldFile_data() {
  QTest::addColumn<QString>("what");  // csv, listing, or an image's extension
  for (const char* what : {"csv", "listing", "png", "svg", "pdf"}) QTest::newRow(what) << what;
}

// A disk that fills up part way: every save says why and leaves the file it
// was to replace as it was, with no temporary file beside it. Small outputs
// too, which a buffered writer only sends to the disk when it closes.
void TestMainWindow::failedWriteKeepsTheOldFile() {
  QFETCH(QString, what);
  QTemporaryDir dir;
  MainWindow window;
  fail_on_reports(*window.form());
  QCOMPARE(window.openFile(write_file(dir, "star.dat", curve_bytes)), QString());
  QTest::mouseClick(window.form()->Command1, Qt::LeftButton);
  const QString out =
      write_file(dir, "out." + (what == "listing" ? QString("txt") : what), "old\n");
  QString error;
  {
    const FileSizeLimit full(16);
    if (what == "csv" || what == "listing") {
      error = window.saveResults(
          out, what == "csv" ? MainWindow::Results::csv : MainWindow::Results::listing);
    } else {
      error = window.lightCurveWindow()->chart()->writeImage(out);
    }
  }
  QCOMPARE(
      error,
      QString("cannot write \"%1\": %2").arg(out, QString::fromLocal8Bit(std::strerror(EFBIG))));
  QCOMPARE(read_bytes(out), QByteArray("old\n"));
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// After OK on one file and a click on another, Save results as... proposes
// the name of the file whose bins it writes.
void TestMainWindow::saveNamesTheRunSaved() {
  QTemporaryDir dir;
  MainWindow window;
  fail_on_reports(*window.form());
  const QString first = write_file(dir, "first.dat", curve_bytes);
  QCOMPARE(window.openFile(first), QString());
  QTest::mouseClick(window.form()->Command1, Qt::LeftButton);
  // A click in the file list names the file in the file-name box, as here;
  // File > Open would empty the results instead.
  window.form()->Text1->setText(write_file(dir, "second.dat", "0.5 9\n"));
  QCOMPARE(window.proposedSaveName(".csv"), dir.filePath("first.csv"));
  QCOMPARE(window.proposedSaveName(".png"), dir.filePath("first.png"));
  const QString out = window.proposedSaveName(".csv");
  QCOMPARE(window.saveResults(out, MainWindow::Results::csv), QString());
  QCOMPARE(read_bytes(out), command_line({"--format", "csv", first}));
}

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
