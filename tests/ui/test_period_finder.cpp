// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtCharts/QValueAxis>
#include <cmath>
#include <optional>

#include "analysis/data_line.h"
#include "ui/fold_dialog.h"
#include "ui/period_finder.h"

using tessivar::ui::FoldDialog;
using tessivar::ui::PeriodFinder;

namespace {

// Drives the period finder through the fold dialog that holds it. Each slot builds its own dialog,
// sets a data file as the source, starts a search and waits for the finished signal, then compares
// the status line, the period field and the chart with the outcome. The spy on finished is always
// set up before the search starts, so the signal cannot be missed. Data files come from the folder
// that the environment variable TESSIVAR_FIXTURES names, apart from one long series that is
// written on the spot.
QString fixture(const char* name) {
  return qEnvironmentVariable("TESSIVAR_FIXTURES") + QLatin1Char('/') + QLatin1String(name);
}

// Long enough that a search takes a good while: 3000 rows over 3000 days.
QString write_long_series(const QTemporaryDir& dir) {
  QByteArray bytes = "time,mag\n";
  for (int i = 0; i < 3000; ++i) {
    // The sine shifts each time by up to 0.3 day, so the spacing is uneven, yet the times still
    // increase: neighbours stay at least 1.0003 - 0.6 = 0.4003 day apart.
    const double t = 2458000.0 + i * 1.0003 + 0.3 * std::sin(i * 1.7);
    bytes += QByteArray::number(t, 'f', 5) + ',' +
             QByteArray::number(15 + 0.3 * std::sin(2 * M_PI * t / 0.71), 'f', 4) + '\n';
  }
  QFile f(dir.filePath(QStringLiteral("long.csv")));
  // An empty name tells the caller that the file could not be written in full.
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {};
  return f.fileName();
}

// Ticks 1, 2 or 5 times a power of ten apart, on multiples of that step, so
// the labels read as round numbers.
bool round_ticks(const QValueAxis* axis) {
  const double step = axis->tickInterval();
  if (axis->tickType() != QValueAxis::TicksDynamic || !(step > 0)) return false;
  // A step of 0.05 gives 0.05 / 0.01 = 5 and passes; 0.25 gives 2.5 and fails. The test for a step
  // above 0 has to come first, as the logarithm needs it.
  const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
  const double anchor = axis->tickAnchor() / step;
  return (std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 ||
          std::abs(mantissa - 5) < 1e-9) &&
         std::abs(anchor - std::round(anchor)) < 1e-9;
}

}  // namespace

class TestPeriodFinder : public QObject {
  Q_OBJECT

 private slots:
  void fillsTheBestPeriodAndTakesAClickedPeak();
  void errorsFillNothing();
  void cancelledOrChangedSearchesShowNothing();
  void notesWhyEachPeakRanksWhereItDoes();
  void drawsTheSpectralWindowOnRequest();
  void findsATransitsBox();
};

void TestPeriodFinder::fillsTheBestPeriodAndTakesAClickedPeak() {
  FoldDialog dialog;
  PeriodFinder* finder = dialog.periodFinder();
  QVERIFY(finder != nullptr);
  dialog.setSource(fixture("pulsator_gr.csv"));
  finder->allBandsBox->setChecked(true);
  QSignalSpy finished(finder, &PeriodFinder::finished);
  QTest::mouseClick(finder->findButton, Qt::LeftButton);
  QVERIFY(finished.wait(20000));

  const auto& peaks = finder->result().search.peaks;
  QCOMPARE(peaks.size(), std::size_t(5));
  QCOMPARE(finder->result().bands, (std::vector<std::string>{"r", "g"}));
  QVERIFY(finder->result().weighted);  // the magerr column, found by its name
  const double best = dialog.periodEdit->text().toDouble();
  QVERIFY2(std::abs(best - 0.6131) < 0.6131e-3, qPrintable(dialog.periodEdit->text()));
  QCOMPARE(dialog.periodEdit->text(),
           QString::fromStdString(tessivar::shortest_number(peaks[0].period)));
  QCOMPARE(finder->peakSeries->count(), 5);
  QVERIFY(finder->periodogramSeries->count() > 100);
  QVERIFY(finder->chartView->isVisibleTo(&dialog));
  const auto frequencies = finder->chartView->chart()->axes(Qt::Horizontal);
  QCOMPARE(frequencies.size(), 1);
  QVERIFY(round_ticks(qobject_cast<const QValueAxis*>(frequencies.front())));
  const auto powers = finder->chartView->chart()->axes(Qt::Vertical);
  QVERIFY(round_ticks(qobject_cast<const QValueAxis*>(powers.front())));
  // The chosen peak is marked: the best at first, then the one clicked.
  QCOMPARE(finder->chosenSeries->points(),
           QList<QPointF>({QPointF(peaks[0].frequency, peaks[0].power)}));

  QVERIFY2(finder->status().startsWith(QStringLiteral("peak 1 of 5: period ")) &&
               finder->status().contains(QStringLiteral(", false-alarm probability ")),
           qPrintable(finder->status()));

  // A click on the third marker takes the third peak; the fold then uses it.
  emit finder->peakSeries->clicked(finder->peakSeries->at(2));
  QCOMPARE(dialog.periodEdit->text(),
           QString::fromStdString(tessivar::shortest_number(peaks[2].period)));
  QCOMPARE(finder->chosenSeries->points(),
           QList<QPointF>({QPointF(peaks[2].frequency, peaks[2].power)}));
  const auto settings = dialog.settings();
  QVERIFY(settings.has_value());
  QCOMPARE(settings->period, peaks[2].period);
  // Its uncertainty goes with the period into titles, until it is typed over.
  QCOMPARE(finder->uncertaintyOf(dialog.periodEdit->text()), peaks[2].uncertainty);
  QVERIFY(std::isnan(finder->uncertaintyOf(QStringLiteral("0.6131"))));

  // The sinusoid model is the command line's --nterms 1; changing the model
  // drops the shown result.
  finder->modelCombo->setCurrentIndex(1);
  QVERIFY(!finder->chartView->isVisibleTo(&dialog));
  finder->find();
  QVERIFY(finished.wait(20000));
  QCOMPARE(finder->result().search.model.band, 1);
  QCOMPARE(finder->result().search.model.base, 0);
}

void TestPeriodFinder::errorsFillNothing() {
  struct Row {
    const char* file;
    bool all_bands;
    QString message;
  };
  const Row rows[] = {
      {"pulsator_gr.csv", false,
       "error 6: the time series holds the bands \"r\", \"g\": choose one band or search all "
       "bands together"},
      {"zero_error.csv", false,
       "error 6: line 4: the magnitude error 0 is not a positive finite number"},
  };
  // A new dialog for each row, so that nothing left by the row before can pass for a result.
  for (const Row& row : rows) {
    FoldDialog dialog;
    PeriodFinder* finder = dialog.periodFinder();
    dialog.setSource(fixture(row.file));
    finder->allBandsBox->setChecked(row.all_bands);
    QSignalSpy finished(finder, &PeriodFinder::finished);
    finder->find();
    QVERIFY(finished.wait(20000));
    QCOMPARE(finder->status(), row.message);
    QVERIFY(dialog.periodEdit->text().isEmpty());
    QVERIFY(!finder->chartView->isVisibleTo(&dialog));
  }
}

void TestPeriodFinder::cancelledOrChangedSearchesShowNothing() {
  QTemporaryDir dir;
  const QString path = write_long_series(dir);
  QVERIFY(!path.isEmpty());
  for (const bool change : {false, true}) {
    FoldDialog dialog;
    PeriodFinder* finder = dialog.periodFinder();
    dialog.setSource(path);
    QSignalSpy finished(finder, &PeriodFinder::finished);
    finder->find();
    // Checked before control returns to the event loop; the long series keeps the search from
    // ending first.
    QVERIFY(finder->running());
    QVERIFY(!finder->findButton->isEnabled());
    if (change)
      finder->allBandsBox->setChecked(true);  // what the search reads is no longer chosen
    else
      QTest::mouseClick(finder->cancelButton, Qt::LeftButton);
    QVERIFY(finished.wait(60000));
    // A cancelled search says so, while one whose input changed leaves the status empty.
    QCOMPARE(finder->status(), change ? QString() : QStringLiteral("search cancelled"));
    QVERIFY(dialog.periodEdit->text().isEmpty());
    QVERIFY(finder->result().search.peaks.empty());
    QVERIFY(!finder->chartView->isVisibleTo(&dialog));
    QVERIFY(finder->findButton->isEnabled());
  }
}

void TestPeriodFinder::notesWhyEachPeakRanksWhereItDoes() {
  using tessivar::RankReason;
  // Per model: how the note of the first peak and of the others begins.
  struct Row {
    int model;
    QString others;
  };
  const Row rows[] = {{0, QStringLiteral("ranked by the information criterion, ")},
                      {1, QStringLiteral("ranked by power")}};
  for (const Row& row : rows) {
    FoldDialog dialog;
    PeriodFinder* finder = dialog.periodFinder();
    dialog.setSource(fixture("pulsator_gr.csv"));
    finder->allBandsBox->setChecked(true);
    finder->modelCombo->setCurrentIndex(row.model);
    QSignalSpy finished(finder, &PeriodFinder::finished);
    finder->find();
    QVERIFY(finished.wait(20000));
    const auto& peaks = finder->result().search.peaks;
    QVERIFY(peaks.size() > 2);
    std::size_t strongest = 0;
    for (std::size_t j = 1; j < peaks.size(); ++j)
      if (peaks[j].power > peaks[strongest].power) strongest = j;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
      finder->choosePeak(static_cast<int>(i));
      const QString note = finder->note();
      QString begins = row.others;
      if (row.model == 0 && i == 0)
        begins = peaks[0].ranked_by == RankReason::kept
                     ? QStringLiteral("first as the robust fit's best")
                 : peaks[0].ranked_by == RankReason::fundamental
                     ? QStringLiteral("first as the fundamental")
                     : QStringLiteral("first by the information criterion");
      else if (row.model == 0)
        begins += QString::number(peaks[i].criterion_delta, 'f', 1) + QStringLiteral(" above");
      QVERIFY2(note.startsWith(begins), qPrintable(note));
      // The highest power is named where the chosen peak is not it.
      QCOMPARE(note.contains(QStringLiteral("; peak %1 has the highest power").arg(strongest + 1)),
               i != strongest);
    }
    // A changed choice drops the note with the result.
    dialog.setSource(fixture("zero_error.csv"));
    QVERIFY(finder->note().isEmpty());
  }
}

void TestPeriodFinder::drawsTheSpectralWindowOnRequest() {
  FoldDialog dialog;
  PeriodFinder* finder = dialog.periodFinder();
  dialog.setSource(fixture("pulsator_gr.csv"));
  finder->allBandsBox->setChecked(true);
  QSignalSpy finished(finder, &PeriodFinder::finished);
  finder->find();
  QVERIFY(finished.wait(20000));
  QVERIFY(!finder->windowSeries->isVisible());
  QCOMPARE(finder->windowSeries->count(), 0);
  const auto peaks = finder->result().search.peaks;
  const QList<QPointF> periodogram = finder->periodogramSeries->points();

  // Ticked after the search: it runs again with the window, the same peaks.
  finder->windowBox->setChecked(true);
  QVERIFY(finished.wait(20000));
  QCOMPARE(finder->result().search.peaks.size(), peaks.size());
  QCOMPARE(finder->result().search.peaks[0].period, peaks[0].period);
  QCOMPARE(finder->periodogramSeries->points(), periodogram);
  QVERIFY(finder->windowSeries->isVisible());
  const QList<QPointF> window = finder->windowSeries->points();
  QCOMPARE(window.size(), periodogram.size());
  // Thinned as the periodogram is, stretch by stretch of the grid, and
  // scaled to its highest power.
  const double stretch =
      (periodogram.back().x() - periodogram.front().x()) / static_cast<double>(window.size() - 1);
  double top = 0, window_top = 0;
  for (qsizetype i = 0; i < window.size(); ++i) {
    QVERIFY(std::abs(window[i].x() - periodogram[i].x()) < 1.5 * stretch);
    top = std::max(top, periodogram[i].y());
    window_top = std::max(window_top, window[i].y());
  }
  for (const auto& p : peaks) top = std::max(top, p.power);
  QVERIFY2(std::abs(window_top - top) < 1e-12, qPrintable(QString::number(window_top)));

  // Unticked it goes, ticked again it comes back without another search.
  finder->windowBox->setChecked(false);
  QVERIFY(!finder->windowSeries->isVisible());
  finder->windowBox->setChecked(true);
  QVERIFY(!finder->running());
  QCOMPARE(finder->windowSeries->points(), window);

  // Another choice drops it with the periodogram; the next search, ticked,
  // draws it at once.
  finder->modelCombo->setCurrentIndex(1);
  QCOMPARE(finder->windowSeries->count(), 0);
  finder->find();
  QVERIFY(finished.wait(20000));
  QVERIFY(finder->windowSeries->count() > 100);
}

// Box least squares on the example's FITS light curve: the planet's period
// in the period box, its box in the status and to be drawn over the fold,
// as long as the period box holds that period.
void TestPeriodFinder::findsATransitsBox() {
  FoldDialog dialog;
  PeriodFinder* finder = dialog.periodFinder();
  dialog.setSource(fixture("../../examples/tess-planet.fits"));
  finder->modelCombo->setCurrentIndex(2);
  QSignalSpy finished(finder, &PeriodFinder::finished);
  QTest::mouseClick(finder->findButton, Qt::LeftButton);
  QVERIFY(finished.wait(20000));
  const double best = dialog.periodEdit->text().toDouble();
  QVERIFY2(std::abs(best - 3.853) < 0.01, qPrintable(finder->status()));
  const std::optional<tessivar::TransitBox> box = finder->boxOf(dialog.periodEdit->text());
  QVERIFY(box.has_value());
  QVERIFY2(box->depth > 0.003 && box->depth < 0.006, qPrintable(finder->status()));
  QVERIFY2(finder->status().contains(QStringLiteral("box: depth")) &&
               finder->status().contains(QStringLiteral("duration 0.125 d")) &&
               !finder->status().contains(QStringLiteral("nan")),
           qPrintable(finder->status()));
  dialog.periodEdit->setText(QStringLiteral("3.9"));
  QVERIFY(!finder->boxOf(dialog.periodEdit->text()));
  // The other models have no box.
  finder->modelCombo->setCurrentIndex(1);
  QTest::mouseClick(finder->findButton, Qt::LeftButton);
  QVERIFY(finished.wait(20000));
  QVERIFY(!finder->result().search.peaks.empty());
  QVERIFY(!finder->boxOf(dialog.periodEdit->text()));
}

// Supplies main() with the application object that widgets need; the moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestPeriodFinder)
#include "test_period_finder.moc"
