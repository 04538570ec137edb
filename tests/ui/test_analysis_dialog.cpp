// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

#include "analysis/fourier/fourier_output.h"
#include "ui/analysis_dialog.h"

using tessivar::ui::AnalysisDialog;

namespace {

// A file that cannot be opened reads as empty, so comparing it with non-empty expected bytes fails
// without a separate check.
QByteArray read_all(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The folder comes from the environment. With TESSIVAR_FIXTURES unset the path becomes "/" plus
// the name, and the tests using it look in the root directory.
QString fixture(const char* name) {
  return qEnvironmentVariable("TESSIVAR_FIXTURES") + QLatin1Char('/') + QLatin1String(name);
}

}  // namespace

// Qt Test runs each private slot as a test. Every test builds its own dialogs, so no result or
// setting passes from one to another. Expected texts are mostly computed with the library's own
// functions rather than stored.
class TestAnalysisDialog : public QObject {
  Q_OBJECT

 private slots:
  void fitIsTheCommandLinesAndDrawnOverTheFold();
  void faultsShowTheirReasonAndNoResult();
  void prewhiteningFillsTheTableAndAChangeDropsAResult();
  void readsAsItsPanelSays();
};

// The series read as the reading panel says (a decimal comma here), and a
// choice the command line refuses refused in its words, with no result.
void TestAnalysisDialog::readsAsItsPanelSays() {
  QTemporaryDir dir;
  QByteArray bytes = "JD;mag;err\n";
  // The 40 times span 39 * 0.37 = 14.43 days, over 23 cycles of the 0.61-day period, which is also
  // the period typed into the dialog.
  for (int j = 0; j < 40; ++j) {
    const double t = 2459000.0 + 0.37 * j;
    const double mag = 11.0 + 0.3 * std::sin(6.283185307 * t / 0.61);
    // Commas replace the points in each number before the semicolons are joined on, so j = 1
    // starts its row with "2459000,3700;".
    bytes += QByteArray::number(t, 'f', 4).replace('.', ',') + ";" +
             QByteArray::number(mag, 'f', 4).replace('.', ',') + ";0,01\n";
  }
  QFile file(dir.filePath("comma.csv"));
  QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
  // Closing flushes the buffered bytes, which the dialog and the library then read by name.
  file.close();
  AnalysisDialog dialog;
  dialog.setSource(file.fileName());
  dialog.reading->decimalCombo->setCurrentIndex(dialog.reading->decimalCombo->findData(true));
  dialog.periodEdit->setText(QStringLiteral("0.61"));
  // The spy has to exist before the run starts, since it records only signals emitted after its
  // construction.
  QSignalSpy finished(&dialog, &AnalysisDialog::finished);
  dialog.runFit();
  QVERIFY(finished.wait(20000));
  QVERIFY2(dialog.haveFit(), qPrintable(dialog.status()));
  tessivar::TimeSeriesOptions options;
  options.decimal_comma = true;
  // The same file goes through the library with the same options, so the texts match only if the
  // dialog passed on the decimal comma and the period.
  const auto obs = tessivar::read_series_observations(
      QFile::encodeName(file.fileName()).toStdString(), options, false);
  tessivar::FourierFitOptions fit;
  fit.period = 0.61;
  QCOMPARE(dialog.fitText->toPlainText().toStdString(),
           tessivar::fit_csv(tessivar::fit_fourier(obs.time, obs.mag, obs.mag_err, fit)));

  dialog.reading->toBjdCheck->setChecked(true);
  dialog.reading->raEdit->setText(QStringLiteral("400"));
  dialog.reading->decEdit->setText(QStringLiteral("10"));
  dialog.runFit();
  // There is no wait here: the refusal must come within runFit itself, and the successful fit from
  // before must be gone too.
  QVERIFY(!dialog.running() && !dialog.haveFit());
  QCOMPARE(dialog.status(),
           QString("--ra takes degrees (0 to 360) or hours as 13:25:27.6, not '400'"));
}

void TestAnalysisDialog::fitIsTheCommandLinesAndDrawnOverTheFold() {
  AnalysisDialog dialog;
  dialog.setSource(fixture("pulsator_gr.csv"));
  dialog.bandCombo->setCurrentText(QStringLiteral("g"));
  dialog.periodEdit->setText(QStringLiteral("0.6131"));
  QSignalSpy finished(&dialog, &AnalysisDialog::finished);
  QTest::mouseClick(dialog.fitButton, Qt::LeftButton);
  QVERIFY(finished.wait(20000));
  QVERIFY2(dialog.haveFit(), qPrintable(dialog.status()));

  tessivar::TimeSeriesOptions options;
  options.band = "g";
  const auto obs = tessivar::read_series_observations(
      QFile::encodeName(fixture("pulsator_gr.csv")).toStdString(), options, false);
  tessivar::FourierFitOptions fit;
  fit.period = 0.6131;
  const std::string expected =
      tessivar::fit_csv(tessivar::fit_fourier(obs.time, obs.mag, obs.mag_err, fit));
  QCOMPARE(dialog.fitText->toPlainText().toStdString(), expected);
  // The observations folded, and the model over them.
  QCOMPARE(dialog.fitChart->chart()->series().size(), 2);

  // Every axis ticks at round values, whatever range the data give it.
  for (const QAbstractAxis* a : dialog.fitChart->chart()->axes()) {
    const auto* v = qobject_cast<const QValueAxis*>(a);
    QVERIFY(v != nullptr);
    // QValueAxis uses its tick interval and anchor only with dynamic ticks, so the checks below
    // depend on this type.
    QCOMPARE(v->tickType(), QValueAxis::TicksDynamic);
    const double step = v->tickInterval();
    // Dividing by the power of ten leaves the leading factor: a step of 0.05 has floor(log10) =
    // -2, and 0.05 / 0.01 = 5.
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
    QVERIFY2(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 ||
                 std::abs(mantissa - 5) < 1e-9,
             qPrintable(QString::number(step)));
    // The anchor must be a whole multiple of the step, as 0.3 is with 0.05 (6 steps); the
    // tolerance absorbs binary rounding.
    QVERIFY(std::abs(v->tickAnchor() / step - std::round(v->tickAnchor() / step)) < 1e-6);
  }

  // The table: the CSV's quantities, each value to the digits of its error.
  QCOMPARE(dialog.fitTable->rowCount(),
           static_cast<int>(std::count(expected.begin(), expected.end(), '\n')) - 1);
  // A quantity missing from the table gives an empty string, which fails the checks below.
  const auto valueOf = [&](const QString& quantity) {
    for (int i = 0; i < dialog.fitTable->rowCount(); ++i)
      if (dialog.fitTable->item(i, 0)->text() == quantity)
        return dialog.fitTable->item(i, 1)->text();
    return QString();
  };
  // This is read only before the period is edited further down, because that edit drops the
  // result.
  const tessivar::FourierFit& result = dialog.fitResult();
  const QString pm(QChar(0x00B1));
  QCOMPARE(valueOf("nterms"), QString::number(result.nterms));
  QCOMPARE(valueOf("period"), QString("0.6131"));  // no error: as given
  const QString mean = valueOf("mean");
  QVERIFY2(mean.contains(pm), qPrintable(mean));
  const double shown_err = mean.section(pm, 1).trimmed().toDouble();
  const double err = result.mean.error;
  // Rounding to two digits costs at most half a unit in 10, or 5%: an error of 0.01049 shown as
  // 0.010 is off by 4.7%.
  QVERIFY(std::abs(shown_err - err) <= 0.05 * err);  // two digits of it
  // With an error shown as 0.010 the value has three decimals, so rounding moves it by at most
  // 0.0005, within the 0.001 allowed.
  QVERIFY(std::abs(mean.section(pm, 0, 0).trimmed().toDouble() - result.mean.value) <=
          shown_err / 10);

  // Saved as the command line writes it, CSV or JSON by the name.
  QTemporaryDir dir;
  // An empty string from saveResult means success; otherwise it holds the reason.
  QCOMPARE(dialog.saveResult(AnalysisDialog::fit_tab, dir.filePath("fit.csv")), QString());
  QCOMPARE(read_all(dir.filePath("fit.csv")), QByteArray::fromStdString(expected));
  // The capitals check that the format is chosen whatever the case of the extension.
  QCOMPARE(dialog.saveResult(AnalysisDialog::fit_tab, dir.filePath("fit.JSON")), QString());
  QCOMPARE(read_all(dir.filePath("fit.JSON")),
           QByteArray::fromStdString(tessivar::fit_json(result, "pulsator_gr.csv")));
  QVERIFY(dialog.saveResult(AnalysisDialog::oc_tab, dir.filePath("oc.csv"))
              .endsWith("there is no result to save"));
  QVERIFY(!QFile::exists(dir.filePath("oc.csv")));
  QVERIFY(dialog.copyButton->isEnabled());
  dialog.periodEdit->setText(QStringLiteral("0.6132"));  // a change drops the result
  QVERIFY(!dialog.copyButton->isEnabled() && dialog.fitTable->rowCount() == 0);
  dialog.periodEdit->setText(QStringLiteral("0.6131"));
  QTest::mouseClick(dialog.fitButton, Qt::LeftButton);
  // wait returns only on a new emission, so the first fit's signal cannot satisfy it.
  QVERIFY(finished.wait(20000));

  dialog.residualsBox->setChecked(true);
  // The residuals replace the two series at once, without another fit.
  QCOMPARE(dialog.fitChart->chart()->series().size(), 1);
}

void TestAnalysisDialog::faultsShowTheirReasonAndNoResult() {
  struct Row {
    const char* period;
    const char* band;
    QString message;
  };
  const Row rows[] = {
      {"x", "g", "the period must be a number of days above 0"},
      {"0.6131", "",
       "error 2: the time series holds 2 bands, \"r\" (30 rows), \"g\" (30 rows): choose one "
       "band, or take every band on its own; one curve of them all would mix their magnitudes"},
  };
  for (const Row& row : rows) {
    AnalysisDialog dialog;
    dialog.setSource(fixture("pulsator_gr.csv"));
    // An empty band leaves the combo at its initial choice, which is what leads to the message
    // about two bands.
    if (*row.band) dialog.bandCombo->setCurrentText(QString::fromUtf8(row.band));
    dialog.periodEdit->setText(QString::fromUtf8(row.period));
    QSignalSpy finished(&dialog, &AnalysisDialog::finished);
    dialog.runFit();
    // Some faults are found before any work starts. Waiting is right only while a run is going,
    // since a signal already emitted would leave the wait to time out.
    if (dialog.running()) QVERIFY(finished.wait(20000));
    QCOMPARE(dialog.status(), row.message);
    QVERIFY(!dialog.haveFit());
    QVERIFY(dialog.fitText->toPlainText().isEmpty());
  }
}

void TestAnalysisDialog::prewhiteningFillsTheTableAndAChangeDropsAResult() {
  AnalysisDialog dialog;
  dialog.setSource(fixture("pulsator_gr.csv"));
  dialog.bandCombo->setCurrentText(QStringLiteral("r"));
  QSignalSpy finished(&dialog, &AnalysisDialog::finished);
  dialog.runPrewhiten();
  QVERIFY(finished.wait(20000));
  QVERIFY2(dialog.havePrewhitening(), qPrintable(dialog.status()));
  const auto& found = dialog.prewhitening().frequencies;
  QVERIFY(!found.empty());
  QCOMPARE(dialog.frequencyTable->rowCount(), static_cast<int>(found.size()));
  // The strongest check on the search: 1 / 0.6131 is about 1.6311 cycles per day, and the first
  // frequency must lie within 0.001 of it.
  QVERIFY(std::abs(found.front().frequency - 1 / 0.6131) < 1e-3);
  QCOMPARE(dialog.spectrumChart->chart()->series().size(), 2);
  QCOMPARE(dialog.spectrumChart->chart()->title(), QString("amplitude spectrum"));
  // Selecting the first row switches the chart from the original spectrum to the one left after
  // removing f1.
  dialog.frequencyTable->setCurrentCell(0, 0);
  QCOMPARE(dialog.spectrumChart->chart()->title(), QString("residual spectrum after f1"));
  // Each value to its error, the S/N as a number.
  QVERIFY(dialog.frequencyTable->item(0, 0)->text().contains(QChar(0x00B1)));

  // Another band while it runs: the result is another star's and is dropped.
  dialog.runPrewhiten();
  dialog.bandCombo->setCurrentText(QStringLiteral("g"));
  // The overtaken run must still emit finished, although its result is discarded.
  QVERIFY(finished.wait(20000));
  QVERIFY(!dialog.havePrewhitening());
  QCOMPARE(dialog.frequencyTable->rowCount(), 0);
}

// Because the Q_OBJECT class is defined in a .cpp file, its moc output is included after it;
// without that the meta-object code would be missing at link time.
QTEST_MAIN(TestAnalysisDialog)
#include "test_analysis_dialog.moc"
