// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

#include "ui/fold_dialog.h"
#include "ui_support.h"

using tessivar::ui::FoldDialog;
using namespace tessivar::testing;

namespace {

// Two bands, a comment line, a fainter-than row, names in mixed case.
const QByteArray series_bytes =
    "# exported photometry\n"
    "JD,Mag,Err,Filter\n"
    "2459000.10,11.20,0.01,V\n"
    "2459000.35,11.60,0.02,B\n"
    "2459000.60,<12.0,,V\n"
    "2459000.85,11.40,0.01,V\n"
    "2459001.10,11.90,0.02,B\n"
    "2459001.37,11.25,0.01,V\n";

// Gives the file's full path, or an empty string when the open or the write fails. The QFile
// closes as the function returns, so the bytes are flushed before a caller hands the path to the
// dialog or to another process.
QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  QFile f(dir.filePath(name));
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {};
  return f.fileName();
}

struct Cli {
  // Stays -1 when the program could not be started or has not ended within 10 seconds, so a test
  // that compares it with 0 or 1 fails instead of trusting empty output.
  int status = -1;
  QByteArray out;
  QByteArray err;
};

Cli fold_command(const QStringList& args) {
  QProcess p;
  // The program to run is named by the environment variable TESSIVAR_CLI, which has to be set
  // before these tests start. The caller gives only what follows the word fold.
  p.start(qEnvironmentVariable("TESSIVAR_CLI"), QStringList{"fold"} + args);
  Cli c;
  if (!p.waitForFinished(10000)) return c;
  c.status = p.exitCode();
  c.out = p.readAllStandardOutput();
  c.err = p.readAllStandardError();
  return c;
}

// Does what change does to the dialog and waits until its bands are listed.
template <class Change>
bool with_bands(FoldDialog& dialog, Change change) {
  // The spy has to exist before change runs: a signal sent while change is still working would
  // otherwise be missed and the wait would run its full 10 seconds. qWaitFor keeps the event loop
  // turning, so queued signals can arrive.
  QSignalSpy read(&dialog, &FoldDialog::bandsRead);
  change();
  return QTest::qWaitFor([&] { return !read.isEmpty(); }, 10000);
}

bool set_source(FoldDialog& dialog, const QString& path) {
  return with_bands(dialog, [&] { dialog.setSource(path); });
}

// Folds and waits for the end: true once the file is written.
bool fold_now(FoldDialog& dialog) {
  // Connected before fold() because a refused fold may finish before that call returns.
  QSignalSpy finished(&dialog, &FoldDialog::foldFinished);
  dialog.fold();
  // A timeout gives false just like a failed fold, so tests that expect a failure also check the
  // dialog's message to tell the two apart.
  if (!QTest::qWaitFor([&] { return !finished.isEmpty(); }, 20000)) return false;
  return finished.front().front().toBool();
}

// Lists the entries in the order shown, so comparing the result checks order and duplicates as
// well as content.
QStringList texts(const QComboBox* combo) {
  QStringList out;
  for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
  return out;
}

}  // namespace

// Each test slot makes its own temporary folder and dialog, so no test depends on another. Slots
// ending in _data fill the table for the slot of the same name, which Qt Test then runs once per
// row. Where a result must agree with the command line, the test runs that program on the same
// source file and compares, rather than keeping a stored copy of its output.
class TestFoldDialog : public QObject {
  Q_OBJECT

 private slots:
  void choicesFromTheHeader();
  void choicesWithoutAHeader();
  void fluxColumnsAreConverted();
  void noMagnitudeIsGuessedAmongMany();
  void writesTheCommandLinesBytes_data();
  void writesTheCommandLinesBytes();
  void errorsWriteNothing_data();
  void errorsWriteNothing();
  void binOptionsAreTheCommandLines();
  void fullDiskKeepsTheOldFile();
  void longWorkRunsOffTheWindowsThread();
};

void TestFoldDialog::choicesFromTheHeader() {
  QTemporaryDir dir;
  FoldDialog dialog;
  QVERIFY(set_source(dialog, write_file(dir, "star.csv", series_bytes)));
  QCOMPARE(texts(dialog.reading->timeCombo), QStringList({"JD", "Mag", "Err", "Filter"}));
  QCOMPARE(dialog.reading->timeCombo->currentText(), QString("JD"));
  QCOMPARE(dialog.reading->magCombo->currentText(), QString("Mag"));
  QCOMPARE(dialog.reading->bandColumnCombo->currentText(), QString("Filter"));
  // The file has V before B, so this also checks that the bands are sorted and that each one is
  // listed once, after the entry for all of them.
  QCOMPARE(texts(dialog.bandCombo), QStringList({"(every band)", "B", "V"}));
  QVERIFY(dialog.bandCombo->isEnabled());
  // Still on every band, so the suggestion is the source's base name plus "-phased.dat" in the
  // source's folder, with no band in it.
  QCOMPARE(dialog.suggestedOutput(), dir.filePath("star-phased.dat"));
  QCOMPARE(dialog.message(), QString());

  // No band column: every row, and no band to pick.
  QVERIFY(with_bands(dialog, [&] { dialog.reading->bandColumnCombo->setCurrentIndex(0); }));
  QCOMPARE(texts(dialog.bandCombo), QStringList({"(every band)"}));
  QVERIFY(!dialog.bandCombo->isEnabled());
  // Another column as the band column lists its values.
  QVERIFY(with_bands(dialog, [&] { dialog.reading->bandColumnCombo->setCurrentText("Err"); }));
  // The six rows hold 0.01, 0.02, nothing, 0.01, 0.02 and 0.01. Repeats collapse into one entry,
  // and the empty field of the fainter-than row counts as a value of its own.
  QCOMPARE(texts(dialog.bandCombo), QStringList({"(every band)", "", "0.01", "0.02"}));
}

void TestFoldDialog::choicesWithoutAHeader() {
  QTemporaryDir dir;
  FoldDialog dialog;
  // The first line is already numbers, so it must be taken as data and the columns named by
  // position, counting from 1. Time and magnitude then default to the first two.
  QVERIFY(set_source(dialog, write_file(dir, "plain.txt", "100.0 12.1\n100.5 12.4\n")));
  QCOMPARE(dialog.reading->timeCombo->currentText(), QString("column 1"));
  QCOMPARE(dialog.reading->magCombo->currentText(), QString("column 2"));
  QCOMPARE(dialog.reading->bandColumnCombo->currentText(), QString("(none)"));
  QVERIFY(!dialog.bandCombo->isEnabled());
}

// A space photometry table has no magnitude column: the flux in its place is
// offered, and converted as --flux converts it, never folded as magnitudes.
void TestFoldDialog::fluxColumnsAreConverted() {
  QTemporaryDir dir;
  const QString source = write_file(dir, "tess.csv",
                                    "BTJD,SAP_FLUX,SAP_FLUX_ERR,QUALITY\n"
                                    "1325.30,15210.5,5.8,0\n1325.32,nan,nan,128\n"
                                    "1325.34,12012.0,5.1,0\n1325.36,15190.2,5.8,0\n"
                                    "1325.38,15100.0,5.8,512\n");
  FoldDialog dialog;
  // The chooser stands in for asking the user where to save, so the fold can run to its end
  // unattended.
  dialog.setOutputChooser([&](const QString&) { return dir.filePath("out.dat"); });
  QVERIFY(set_source(dialog, source));
  QCOMPARE(dialog.message(), QString());
  QCOMPARE(dialog.reading->magCombo->currentText(), QString("SAP_FLUX"));
  dialog.periodEdit->setText("0.7");
  // The same zero point goes to the command line below; a different value on either side would
  // shift the converted magnitudes and break the byte comparison.
  dialog.reading->zeroPointEdit->setText("20.44");
  QVERIFY2(fold_now(dialog), qPrintable(dialog.message()));
  const Cli cli =
      fold_command({"--period", "0.7", "--flux", "SAP_FLUX", "--zero-point", "20.44", source});
  QCOMPARE(cli.status, 0);
  QCOMPARE(read_bytes(dir.filePath("out.dat")), cli.out);
  QVERIFY(dialog.warning().contains("flux"));
  // A flagged row is left out as the command line leaves it out, and counted.
  QVERIFY2(dialog.warning().contains("1 row whose quality flag in the column \"QUALITY\""),
           qPrintable(dialog.warning()));
}

// Among many columns, none named as a magnitude, the dialog offers none.
void TestFoldDialog::noMagnitudeIsGuessedAmongMany() {
  QTemporaryDir dir;
  FoldDialog dialog;
  dialog.setOutputChooser([&](const QString&) { return dir.filePath("out.dat"); });
  QVERIFY(set_source(dialog, write_file(dir, "lc.csv",
                                        "TIME,TIMECORR,CADENCENO,SAP_FLUX,SAP_QUALITY\n"
                                        "1325.30,0.001,1,15210.5,0\n1325.34,0.001,2,12012.0,0\n")));
  // An index of -1 means that the combo box has no entry selected, so the user has to choose one
  // before a fold can go ahead.
  QCOMPARE(dialog.reading->magCombo->currentIndex(), -1);
  // A valid period, so the refusal comes from the unchosen magnitude column and not from an empty
  // period box.
  dialog.periodEdit->setText("0.7");
  QVERIFY(!fold_now(dialog));
  QVERIFY2(dialog.message().contains("choose the magnitude column"), qPrintable(dialog.message()));
  QVERIFY(!QFile::exists(dir.filePath("out.dat")));
}

void TestFoldDialog::writesTheCommandLinesBytes_data() {
  QTest::addColumn<QString>("band");   // empty: every band
  QTest::addColumn<QString>("epoch");  // empty: the default
  QTest::addColumn<QString>("mag");    // the magnitude column's name
  QTest::addColumn<QStringList>("cliArgs");
  // Of the four V rows, the one with "<12.0" has no measured magnitude, so this row also exercises
  // the warning about skipped rows.
  QTest::newRow("one band, an epoch")
      << "V"
      << "2459000.0"
      << "Mag" << QStringList{"--period", "0.7", "--band", "V", "--epoch", "2459000.0"};
  // With the epoch box empty and no --epoch given, both sides must arrive at the same default.
  // Folding Err as the magnitude shows that the chosen column is used, not the one guessed from
  // the header.
  QTest::newRow("another column") << "B"
                                  << ""
                                  << "Err"
                                  << QStringList{"--period", "0.7", "--band", "B", "--mag", "Err"};
}

// The phased file holds what `tessivar-cli fold` prints for the same choices,
// the skipped rows give its warning, and the file goes where it was asked to.
void TestFoldDialog::writesTheCommandLinesBytes() {
  QFETCH(QString, band);
  QFETCH(QString, epoch);
  QFETCH(QString, mag);
  QFETCH(QStringList, cliArgs);
  QTemporaryDir dir;
  const QString source = write_file(dir, "star.csv", series_bytes);
  FoldDialog dialog;
  QString suggested;
  // Keeps the name the dialog proposes but answers with another, so the test can tell the
  // suggestion from the path really written.
  dialog.setOutputChooser([&](const QString& s) {
    suggested = s;
    return dir.filePath("out.dat");
  });
  QVERIFY(set_source(dialog, source));
  dialog.reading->magCombo->setCurrentText(mag);
  if (!band.isEmpty()) dialog.bandCombo->setCurrentText(band);
  dialog.periodEdit->setText("0.7");
  dialog.epochEdit->setText(epoch);

  QVERIFY2(fold_now(dialog), qPrintable(dialog.message()));
  // The band in the name, so V and B do not overwrite each other.
  QCOMPARE(suggested,
           dir.filePath(band.isEmpty() ? "star-phased.dat" : "star-" + band + "-phased.dat"));
  QCOMPARE(dialog.writtenPath(), dir.filePath("out.dat"));
  const Cli cli = fold_command(cliArgs + QStringList{source});
  QCOMPARE(cli.status, 0);
  QVERIFY(!cli.out.isEmpty());
  QCOMPARE(read_bytes(dir.filePath("out.dat")), cli.out);
  const QByteArray prefix = "tessivar-cli: warning: ";
  QVERIFY(cli.err.isEmpty() || cli.err.startsWith(prefix));
  // The dialog shows the warning without the program's prefix and final line break: "tessivar-cli:
  // warning: X" on the error stream must appear as just "X". With no output there, the dialog's
  // warning must be empty too.
  QCOMPARE(dialog.warning().toUtf8(), cli.err.mid(cli.err.isEmpty() ? 0 : prefix.size()).trimmed());
}

void TestFoldDialog::errorsWriteNothing_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("period");
  QTest::addColumn<QString>("epoch");
  QTest::addColumn<QString>("message");  // empty: the command line's, after its name
  QTest::newRow("zero period") << series_bytes << "0"
                               << ""
                               << "the period takes a number of days above 0, not '0'";
  QTest::newRow("no period") << series_bytes << ""
                             << ""
                             << "the period takes a number of days above 0, not ''";
  QTest::newRow("word for an epoch") << series_bytes << "0.7"
                                     << "first"
                                     << "the epoch takes a time (a number), not 'first'";
  // The second data row has a word where its time should be. The file can still be listed, so the
  // error only comes up when folding.
  QTest::newRow("bad time") << QByteArray("t,mag\n1.0,12\nsoon,12.5\n") << "0.7"
                            << ""
                            << "";
  QTest::newRow("no row kept") << QByteArray("t,mag\n1.0,NA\n") << "0.7"
                               << ""
                               << "";
  // Two bands and none chosen: refused as the command line refuses, never one mixed curve.
  QTest::newRow("every band of two") << series_bytes << "0.7"
                                     << ""
                                     << "";
}

void TestFoldDialog::errorsWriteNothing() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, period);
  QFETCH(QString, epoch);
  QFETCH(QString, message);
  QTemporaryDir dir;
  const QString source = write_file(dir, "star.csv", bytes);
  FoldDialog dialog;
  bool asked = false;
  dialog.setOutputChooser([&](const QString& s) {
    asked = true;
    // Would accept the suggested name, so a fold that wrongly got this far would leave a second
    // file for the folder check below to find.
    return s;
  });
  QVERIFY(set_source(dialog, source));
  dialog.periodEdit->setText(period);
  dialog.epochEdit->setText(epoch);

  QVERIFY(!fold_now(dialog));
  // The input must be refused before the user is asked for a file name.
  QVERIFY(!asked);
  if (message.isEmpty()) {
    // No --epoch is passed, which matches the dialog because the rows with an empty message also
    // leave the epoch empty.
    const Cli cli = fold_command({"--period", period, source});
    QCOMPARE(cli.status, 1);
    QVERIFY(cli.err.startsWith("tessivar-cli: error "));
    // Only the program's name is cut off. The text from "error " onwards must match the dialog's
    // message word for word.
    message = QString::fromUtf8(cli.err.mid(qsizetype(qstrlen("tessivar-cli: "))).trimmed());
  }
  QCOMPARE(dialog.message(), message);
  QCOMPARE(dialog.writtenPath(), QString());
  // Hidden files are listed as well, so a leftover temporary file whose name starts with a dot
  // would fail the test.
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"star.csv"}));
}

// The plot's bins are refused as the command line refuses --bin-width, --bins
// and --weighted, before anything is written; good ones come back with the fold.
void TestFoldDialog::binOptionsAreTheCommandLines() {
  struct Case {
    const char* width;
    const char* count;
    bool weighted;
    QStringList options;  // empty: the message below
    const char* message;
  };
  // Each case breaks one rule. 0.7 is above the widest bin of 0.5, and 2.5 is not a whole number.
  // A width of 0.05 and a count of 20 describe the same bins, yet giving both is still refused.
  const Case cases[] = {
      {"0.7", "", false, {}, "the bin width takes a phase width above 0, at most 0.5, not '0.7'"},
      {"", "2.5", false, {}, "the number of bins takes a whole number from 2 to 10000, not '2.5'"},
      {"0.05", "20", false, {}, "give a bin width or a number of bins, not both"},
      // Band B's last row has no error.
      {"", "", true, {"--band", "B", "--weighted"}, nullptr},
  };
  QTemporaryDir dir;
  const QByteArray no_error = series_bytes + "2459001.60,11.70,,B\n";
  const QString source = write_file(dir, "star.csv", no_error);
  for (const Case& c : cases) {
    FoldDialog dialog;
    bool asked = false;
    dialog.setOutputChooser([&](const QString& s) {
      asked = true;
      return s;
    });
    QVERIFY(set_source(dialog, source));
    dialog.periodEdit->setText("0.7");
    // One band is picked so that the refusal of mixed bands cannot come up in place of the bin
    // error under test.
    dialog.bandCombo->setCurrentText("B");
    dialog.binWidthEdit->setText(c.width);
    dialog.binCountEdit->setText(c.count);
    dialog.weightedCheck->setChecked(c.weighted);
    QVERIFY(!fold_now(dialog));
    QVERIFY(!asked);
    QString message = QString::fromUtf8(c.message);
    if (c.message == nullptr) {
      QProcess p;
      p.start(qEnvironmentVariable("TESSIVAR_CLI"),
              QStringList{"--period", "0.7"} + c.options + QStringList{source});
      QVERIFY(p.waitForFinished(10000));
      QCOMPARE(p.exitCode(), 1);
      const QByteArray err = p.readAllStandardError();
      message = QString::fromUtf8(err.mid(qsizetype(qstrlen("tessivar-cli: "))).trimmed());
    }
    QCOMPARE(dialog.message(), message);
    QVERIFY(dialog.folded() == nullptr);
  }

  FoldDialog dialog;
  dialog.setOutputChooser([&](const QString&) { return dir.filePath("out.dat"); });
  QVERIFY(set_source(dialog, source));
  dialog.periodEdit->setText("0.7");
  // The added row without an error belongs to B, and the V row without one is the fainter-than
  // row, which is not folded. Weighting can therefore work for V.
  dialog.bandCombo->setCurrentText("V");
  dialog.binCountEdit->setText("20");
  dialog.weightedCheck->setChecked(true);
  QVERIFY(fold_now(dialog));
  // The count is turned into a width: 20 bins over one phase give 1 / 20 = 0.05.
  QCOMPARE(dialog.foldedBins().width, 0.05);
  QVERIFY(dialog.foldedBins().weighted);
  QVERIFY(dialog.folded() != nullptr);
  QCOMPARE(dialog.folded()->mag.size(), std::size_t{3});
  // The epoch box was left empty, so the default shows here: the time of the first V row, which is
  // also the earliest.
  QCOMPARE(dialog.foldedSettings().epoch, std::optional<double>(2459000.10));
}

// A phased file that does not fit is not folded in half: the old file stays,
// the dialog says why and stays open.
void TestFoldDialog::fullDiskKeepsTheOldFile() {
  QTemporaryDir dir;
  const QString source = write_file(dir, "star.csv", series_bytes);
  const QString out = write_file(dir, "out.dat", "old\n");
  FoldDialog dialog;
  dialog.setOutputChooser([&](const QString&) { return out; });
  QVERIFY(set_source(dialog, source));
  dialog.bandCombo->setCurrentText("V");
  dialog.periodEdit->setText("0.7");
  // Starts as true so that the check after the block passes only if fold_now really returned
  // false.
  bool folded = true;
  {
    // Lives only inside this block, so it is destroyed before the checks read files. The limit of
    // 16 is too small for the three V lines, while the old file's 4 bytes show whether it was
    // touched.
    const FileSizeLimit full(16);
    folded = fold_now(dialog);
  }
  QVERIFY(!folded);
  QCOMPARE(
      dialog.message(),
      QString("cannot write \"%1\": %2").arg(out, QString::fromLocal8Bit(std::strerror(EFBIG))));
  QCOMPARE(read_bytes(out), QByteArray("old\n"));
  // Just the source and the old output: a partly written temporary file, hidden or not, would make
  // it three.
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// Listing the bands and folding leave the window's thread at once and can be
// cancelled; a cancelled fold asks nothing and writes nothing.
void TestFoldDialog::longWorkRunsOffTheWindowsThread() {
  QTemporaryDir dir;
  QByteArray bytes = "jd,mag,band\n";
  // Even rows are V and odd rows are B, 50000 of each, with times 0.001 apart. The size keeps the
  // work going long enough to be cancelled.
  for (int i = 0; i < 100000; ++i)
    bytes += QByteArray::number(2459000 + i * 0.001, 'f', 3) + (i % 2 ? ",11.5,B\n" : ",12.5,V\n");
  const QString source = write_file(dir, "long.csv", bytes);
  FoldDialog dialog;
  bool asked = false;
  dialog.setOutputChooser([&](const QString&) {
    asked = true;
    return dir.filePath("out.dat");
  });

  QSignalSpy read(&dialog, &FoldDialog::bandsRead);
  dialog.setSource(source);
  // Checked before the event loop runs again: the call has returned while the work is pending and
  // no bands have been reported.
  QVERIFY(dialog.busy());
  QVERIFY(read.isEmpty());
  QCOMPARE(dialog.reading->timeCombo->currentText(), QString("jd"));  // the header is there at once
  dialog.cancel();
  // A cancelled listing still sends bandsRead, so code waiting for that signal is released and
  // finds the reason in message().
  QTRY_COMPARE(read.size(), 1);
  QVERIFY(dialog.message().contains("cancelled"));

  // Setting the same path again after the cancellation must start a new reading, and its bands
  // must be complete.
  QVERIFY(set_source(dialog, source));
  QCOMPARE(texts(dialog.bandCombo), QStringList({"(every band)", "B", "V"}));
  dialog.bandCombo->setCurrentText("V");  // two bands are never folded as one
  dialog.periodEdit->setText("0.7");
  // fold_now cannot be used here because it waits for the end, and the cancel has to come between
  // the start and that wait.
  QSignalSpy finished(&dialog, &FoldDialog::foldFinished);
  dialog.fold();
  QVERIFY(dialog.busy());
  dialog.cancel();
  QTRY_COMPARE(finished.size(), 1);
  QCOMPARE(finished.front().front().toBool(), false);
  QCOMPARE(dialog.message(), QString("fold cancelled: nothing was written"));
  QVERIFY(!asked);
  QVERIFY(!QFile::exists(dir.filePath("out.dat")));

  // The same dialog folds again with the choices it kept, so a cancellation must not leave it busy
  // or still marked as cancelled.
  QVERIFY2(fold_now(dialog), qPrintable(dialog.message()));
  QVERIFY(asked);
  // One line for each V row and no header line: half of the 100000 rows.
  QCOMPARE(read_bytes(dir.filePath("out.dat")).count('\n'), 50000);
}

// Supplies main() with an application object, which the dialog's widgets need. The .moc include
// after it is required because the class with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TestFoldDialog)
#include "test_fold_dialog.moc"
