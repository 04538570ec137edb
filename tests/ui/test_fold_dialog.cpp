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

QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  QFile f(dir.filePath(name));
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {};
  return f.fileName();
}

struct Cli {
  int status = -1;
  QByteArray out;
  QByteArray err;
};

Cli fold_command(const QStringList& args) {
  QProcess p;
  p.start(qEnvironmentVariable("TESSIVAR_CLI"), QStringList{"fold"} + args);
  Cli c;
  if (!p.waitForFinished(10000)) return c;
  c.status = p.exitCode();
  c.out = p.readAllStandardOutput();
  c.err = p.readAllStandardError();
  return c;
}

QStringList texts(const QComboBox* combo) {
  QStringList out;
  for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
  return out;
}

}  // namespace

class TestFoldDialog : public QObject {
  Q_OBJECT

 private slots:
  void choicesFromTheHeader();
  void choicesWithoutAHeader();
  void writesTheCommandLinesBytes_data();
  void writesTheCommandLinesBytes();
  void errorsWriteNothing_data();
  void errorsWriteNothing();
  void fullDiskKeepsTheOldFile();
};

void TestFoldDialog::choicesFromTheHeader() {
  QTemporaryDir dir;
  FoldDialog dialog;
  dialog.setSource(write_file(dir, "star.csv", series_bytes));
  QCOMPARE(texts(dialog.timeCombo), QStringList({"JD", "Mag", "Err", "Filter"}));
  QCOMPARE(dialog.timeCombo->currentText(), QString("JD"));
  QCOMPARE(dialog.magCombo->currentText(), QString("Mag"));
  QCOMPARE(dialog.bandColumnCombo->currentText(), QString("Filter"));
  QCOMPARE(texts(dialog.bandCombo), QStringList({"(every band)", "B", "V"}));
  QVERIFY(dialog.bandCombo->isEnabled());
  QCOMPARE(dialog.suggestedOutput(), dir.filePath("star-phased.dat"));
  QCOMPARE(dialog.message(), QString());

  // No band column: every row, and no band to pick.
  dialog.bandColumnCombo->setCurrentIndex(0);
  QCOMPARE(texts(dialog.bandCombo), QStringList({"(every band)"}));
  QVERIFY(!dialog.bandCombo->isEnabled());
  // Another column as the band column lists its values.
  dialog.bandColumnCombo->setCurrentText("Err");
  QCOMPARE(texts(dialog.bandCombo), QStringList({"(every band)", "", "0.01", "0.02"}));
}

void TestFoldDialog::choicesWithoutAHeader() {
  QTemporaryDir dir;
  FoldDialog dialog;
  dialog.setSource(write_file(dir, "plain.txt", "100.0 12.1\n100.5 12.4\n"));
  QCOMPARE(dialog.timeCombo->currentText(), QString("column 1"));
  QCOMPARE(dialog.magCombo->currentText(), QString("column 2"));
  QCOMPARE(dialog.bandColumnCombo->currentText(), QString("(none)"));
  QVERIFY(!dialog.bandCombo->isEnabled());
}

void TestFoldDialog::writesTheCommandLinesBytes_data() {
  QTest::addColumn<QString>("band");   // empty: every band
  QTest::addColumn<QString>("epoch");  // empty: the default
  QTest::addColumn<QString>("mag");    // the magnitude column's name
  QTest::addColumn<QStringList>("cliArgs");
  QTest::newRow("every band") << ""
                              << ""
                              << "Mag" << QStringList{"--period", "0.7"};
  QTest::newRow("one band, an epoch")
      << "V"
      << "2459000.0"
      << "Mag" << QStringList{"--period", "0.7", "--band", "V", "--epoch", "2459000.0"};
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
  dialog.setOutputChooser([&](const QString& s) {
    suggested = s;
    return dir.filePath("out.dat");
  });
  dialog.setSource(source);
  dialog.magCombo->setCurrentText(mag);
  if (!band.isEmpty()) dialog.bandCombo->setCurrentText(band);
  dialog.periodEdit->setText("0.7");
  dialog.epochEdit->setText(epoch);

  QVERIFY2(dialog.fold(), qPrintable(dialog.message()));
  QCOMPARE(suggested, dir.filePath("star-phased.dat"));
  QCOMPARE(dialog.writtenPath(), dir.filePath("out.dat"));
  const Cli cli = fold_command(cliArgs + QStringList{source});
  QCOMPARE(cli.status, 0);
  QVERIFY(!cli.out.isEmpty());
  QCOMPARE(read_bytes(dir.filePath("out.dat")), cli.out);
  const QByteArray prefix = "tessivar-cli: warning: ";
  QVERIFY(cli.err.isEmpty() || cli.err.startsWith(prefix));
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
  QTest::newRow("bad time") << QByteArray("t,mag\n1.0,12\nsoon,12.5\n") << "0.7"
                            << ""
                            << "";
  QTest::newRow("no row kept") << QByteArray("t,mag\n1.0,NA\n") << "0.7"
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
    return s;
  });
  dialog.setSource(source);
  dialog.periodEdit->setText(period);
  dialog.epochEdit->setText(epoch);

  QVERIFY(!dialog.fold());
  QVERIFY(!asked);
  if (message.isEmpty()) {
    const Cli cli = fold_command({"--period", period, source});
    QCOMPARE(cli.status, 1);
    QVERIFY(cli.err.startsWith("tessivar-cli: error "));
    message = QString::fromUtf8(cli.err.mid(qsizetype(qstrlen("tessivar-cli: "))).trimmed());
  }
  QCOMPARE(dialog.message(), message);
  QCOMPARE(dialog.writtenPath(), QString());
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"star.csv"}));
}

// A phased file that does not fit is not folded in half: the old file stays,
// the dialog says why and stays open.
void TestFoldDialog::fullDiskKeepsTheOldFile() {
  QTemporaryDir dir;
  const QString source = write_file(dir, "star.csv", series_bytes);
  const QString out = write_file(dir, "out.dat", "old\n");
  FoldDialog dialog;
  dialog.setOutputChooser([&](const QString&) { return out; });
  dialog.setSource(source);
  dialog.periodEdit->setText("0.7");
  bool folded = true;
  {
    const FileSizeLimit full(16);
    folded = dialog.fold();
  }
  QVERIFY(!folded);
  QCOMPARE(
      dialog.message(),
      QString("cannot write \"%1\": %2").arg(out, QString::fromLocal8Bit(std::strerror(EFBIG))));
  QCOMPARE(read_bytes(out), QByteArray("old\n"));
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

QTEST_MAIN(TestFoldDialog)
#include "test_fold_dialog.moc"
