// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "analysis/output/result_format.h"
#include "analysis/series/fold.h"
#include "analysis/series/folded_series.h"
#include "ui/reading_panel.h"
#include "ui_support.h"

using tessivar::ui::ReadingPanel;
using namespace tessivar::testing;

namespace {

// Gives back an empty string when the file can't be opened or the write falls short, so a failure
// shows up in the caller's next check. The file is closed on return and lives only as long as dir,
// which removes its folder when destroyed.
QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  QFile f(dir.filePath(name));
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {};
  return f.fileName();
}

struct Cli {
  // Stays -1 when the process fails to start or outlasts the ten seconds in command_line, so a
  // comparison with 0 or 2 fails instead of passing on a run that never ended.
  int status = -1;
  QByteArray out, err;
};

Cli command_line(const QStringList& args) {
  QProcess p;
  p.start(qEnvironmentVariable("TESSIVAR_CLI"), args);
  Cli c;
  if (!p.waitForFinished(10000)) return c;
  c.status = p.exitCode();
  c.out = p.readAllStandardOutput();
  c.err = p.readAllStandardError();
  return c;
}

// The choices a row of a table makes, as a user makes them in the panel:
// "decimal=comma", "delimiter=semicolon", "format=mjd", "mag=NAME", "flux",
// "zero=ZP", "bjd", "ra=RA", "dec=DEC", "keep", "quality=Q", "detrend=W",
// "median", "poly=K".
void choose(ReadingPanel& panel, const QStringList& choices) {
  // The data, not the visible text, finds the entry. Data that no entry has gives index -1, which
  // leaves the combo with nothing selected.
  const auto pick = [](QComboBox* combo, const QVariant& data) {
    combo->setCurrentIndex(combo->findData(data));
  };
  // Choices are applied in the order listed. A delimiter changes the columns the panel offers, so
  // "delimiter=semicolon" has to come before "mag=v".
  for (const QString& c : choices) {
    // Everything after the first "=" is the value, so "ra=13:25:27.6" gives "13:25:27.6"; a bare
    // word such as "keep" gives an empty value.
    const QString key = c.section('=', 0, 0), value = c.section('=', 1);
    // This combo's entries carry a bool, true for the comma, while the delimiter and time format
    // entries carry their names as strings.
    if (key == "decimal") pick(panel.decimalCombo, value == "comma");
    if (key == "delimiter") pick(panel.delimiterCombo, value);
    if (key == "format") pick(panel.timeFormatCombo, value);
    if (key == "mag") panel.magCombo->setCurrentText(value);
    if (key == "flux") panel.fluxCheck->setChecked(true);
    // Key clicks add to whatever the field already holds, so the fields typed into are expected to
    // start empty.
    if (key == "zero") QTest::keyClicks(panel.zeroPointEdit, value);
    if (key == "bjd") panel.toBjdCheck->setChecked(true);
    if (key == "ra") QTest::keyClicks(panel.raEdit, value);
    if (key == "dec") QTest::keyClicks(panel.decEdit, value);
    if (key == "keep") panel.keepFlaggedCheck->setChecked(true);
    if (key == "quality") panel.qualityCombo->setCurrentText(value);
    if (key == "detrend") QTest::keyClicks(panel.detrendEdit, value);
    if (key == "median") pick(panel.detrendFilterCombo, true);
    if (key == "poly") QTest::keyClicks(panel.detrendPolyEdit, value);
  }
}

// Only the third row has a nonzero quality, so keeping or dropping flagged rows changes the fold.
// Having both counts and mag lets the same table serve the flux rows and the magnitude rows.
const QByteArray survey =
    "t,counts,mag,quality\n"
    "59000.10,1520.5,11.20,0\n59000.35,1490.2,11.60,0\n59000.85,1602.0,11.40,4\n"
    "59001.37,1550.1,11.25,0\n59002.02,1511.9,11.31,0\n59002.40,1530.0,11.28,0\n"
    "59003.11,1540.0,11.35,0\n";

}  // namespace

// Qt Test runs each slot ending in _data first and then the slot of the same name once for every
// row it added.
class TestReadingPanel : public QObject {
  Q_OBJECT

 private slots:
  void foldsAsTheCommandLine_data();
  void foldsAsTheCommandLine();
  void refusedAsTheCommandLineRefuses_data();
  void refusedAsTheCommandLineRefuses();
  void choicesComeBack();
};

void TestReadingPanel::foldsAsTheCommandLine_data() {
  QTest::addColumn<QByteArray>("table");
  QTest::addColumn<QStringList>("choice");
  QTest::addColumn<QStringList>("cliArgs");
  QTest::newRow("decimal comma") << QByteArray(
                                        "JD;mag\n2459000,10;11,20\n2459000,35;11,60\n"
                                        "2459000,85;11,40\n2459001,37;11,25\n")
                                 << QStringList{"decimal=comma"}
                                 << QStringList{"--decimal", "comma"};
  // The time is in the second column and there are two magnitude columns, so the row passes only
  // if both the splitting and the choice of v reach the reader.
  QTest::newRow("delimiter and a column")
      << QByteArray(
             "mag;time;v\n11.2;2459000.10;11.3\n11.6;2459000.35;11.7\n"
             "11.4;2459000.85;11.5\n")
      << QStringList{"delimiter=semicolon", "mag=v"}
      << QStringList{"--delimiter", "semicolon", "--mag", "v"};
  QTest::newRow("flux and zero point") << survey << QStringList{"mag=counts", "flux", "zero=20.5"}
                                       << QStringList{"--flux", "counts", "--zero-point", "20.5"};
  QTest::newRow("flagged rows kept")
      << survey << QStringList{"keep"} << QStringList{"--keep-flagged"};
  QTest::newRow("detrended") << survey << QStringList{"detrend=1.5", "median", "poly=1"}
                             << QStringList{"--detrend",      "1.5", "--detrend-filter", "median",
                                            "--detrend-poly", "1"};
  // A FITS light curve's columns, as the panel lists them, read as the
  // command line reads the file by default.
  QFile fits(qEnvironmentVariable("TESSIVAR_FIXTURES") + "/../../examples/tess-planet.fits");
  // A fixture that can't be opened fails here, before its row is added.
  QVERIFY(fits.open(QIODevice::ReadOnly));
  // The test writes these bytes under the name star.csv like any other table, so both sides have
  // to know the format from the content and not from the suffix.
  QTest::newRow("a FITS light curve") << fits.readAll() << QStringList{} << QStringList{};
  // MJD is JD less 2400000.5, so 59000.10 stands for JD 2459000.60. The correction to BJD also
  // needs the position in the sky.
  QTest::newRow("MJD to BJD") << survey
                              << QStringList{"format=mjd", "bjd", "ra=13:25:27.6",
                                             "dec=-43:01:08.8"}
                              << QStringList{"--time-format", "mjd",   "--to-bjd",   "--ra",
                                             "13:25:27.6",    "--dec", "-43:01:08.8"};
}

// What the panel's options fold is what the command line folds with the
// same options, byte for byte.
void TestReadingPanel::foldsAsTheCommandLine() {
  QFETCH(QByteArray, table);
  QFETCH(QStringList, choice);
  QFETCH(QStringList, cliArgs);
  QTemporaryDir dir;
  const QString source = write_file(dir, "star.csv", table);
  ReadingPanel panel;
  // An empty string from setSource means the header was read; comparing it, not just testing it,
  // prints the message on failure.
  QCOMPARE(panel.setSource(source), QString());
  choose(panel, choice);
  QString error;
  const std::optional<tessivar::TimeSeriesOptions> options = panel.options(&error);
  QVERIFY2(options, qPrintable(error));
  tessivar::FoldSettings settings;
  settings.series = *options;
  // Must equal the --period given to the command line below, or the phases differ in every row.
  settings.period = 0.7;
  const tessivar::FoldedSeries folded =
      tessivar::fold_time_series(QFile::encodeName(source).toStdString(), settings);
  const Cli cli =
      command_line(QStringList{"fold", "--period", "0.7"} + cliArgs + QStringList{source});
  // Checked before the output, so a run that failed is reported as such and not as a difference in
  // bytes.
  QCOMPARE(cli.status, 0);
  QCOMPARE(bytes(tessivar::phased_file_text(folded.phase, folded.mag)), cli.out);
}

void TestReadingPanel::refusedAsTheCommandLineRefuses_data() {
  QTest::addColumn<QStringList>("choice");
  QTest::addColumn<QStringList>("cliArgs");
  // Each row pairs a choice in the panel with the arguments that mean the same; here 25h lies past
  // the 24 hours of right ascension.
  QTest::newRow("right ascension") << QStringList{"bjd", "ra=25h", "dec=3"}
                                   << QStringList{"--to-bjd", "--ra", "25h", "--dec", "3"};
  // -95 lies below the -90 degrees where declination ends, while the right ascension is valid, so
  // the message has to be about the declination.
  QTest::newRow("declination") << QStringList{"bjd", "ra=10", "dec=-95"}
                               << QStringList{"--to-bjd", "--ra", "10", "--dec", "-95"};
  QTest::newRow("no position") << QStringList{"bjd"} << QStringList{"--to-bjd"};
  QTest::newRow("detrend window") << QStringList{"detrend=soon"}
                                  << QStringList{"--detrend", "soon"};
  // The survey table has no column named "some".
  QTest::newRow("quality") << QStringList{"quality=some"} << QStringList{"--quality", "some"};
  QTest::newRow("zero point") << QStringList{"mag=counts", "flux", "zero=bright"}
                              << QStringList{"--flux", "counts", "--zero-point", "bright"};
}

// A choice the command line refuses gives no options and its message.
void TestReadingPanel::refusedAsTheCommandLineRefuses() {
  QFETCH(QStringList, choice);
  QFETCH(QStringList, cliArgs);
  QTemporaryDir dir;
  const QString source = write_file(dir, "star.csv", survey);
  ReadingPanel panel;
  panel.setSource(source);
  choose(panel, choice);
  QString error;
  QVERIFY(!panel.options(&error));
  const Cli cli =
      command_line(QStringList{"fold", "--period", "0.7"} + cliArgs + QStringList{source});
  // The exact status is asked for, so a crash or a timeout, which leaves -1, does not count as a
  // refusal.
  QCOMPARE(cli.status, 2);
  const QByteArray prefix = "tessivar-cli: ";
  QVERIFY(cli.err.startsWith(prefix));
  // The panel shows the message without the program's name, so the prefix is cut off and only the
  // first line of the error output is compared.
  QCOMPARE(error.toUtf8(), cli.err.mid(prefix.size()).split('\n').front());
}

// Choices shown again (for undo, or the next dialog) are the ones made, the
// header read again for the splitting they name.
void TestReadingPanel::choicesComeBack() {
  QTemporaryDir dir;
  ReadingPanel panel;
  panel.setSource(write_file(dir, "star.txt", "t mag err\n2459000.1 11.2 0.01\n"));
  const tessivar::ui::ReadingChoices start = panel.choices();
  panel.magCombo->setCurrentText("err");
  const tessivar::ui::ReadingChoices picked = panel.choices();
  // Made after the magnitude column was changed, so the single signal counted below comes from the
  // delimiter alone.
  QSignalSpy layout(&panel, &ReadingPanel::layoutChanged);
  panel.delimiterCombo->setCurrentIndex(panel.delimiterCombo->findData("comma"));
  QCOMPARE(layout.size(), 1);
  QCOMPARE(panel.timeCombo->count(), 1);  // one field: "t mag err"
  // The column list now holds one joined field, so "err" can be chosen again only once the old
  // splitting is back and the header has been read with it.
  panel.setChoices(picked);
  QCOMPARE(panel.choices(), picked);
  QCOMPARE(panel.magCombo->currentText(), QString("err"));
  panel.setChoices(start);
  QCOMPARE(panel.choices(), start);
  QCOMPARE(panel.magCombo->currentText(), QString("mag"));
}

QTEST_MAIN(TestReadingPanel)
#include "test_reading_panel.moc"
