// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <filesystem>

#include "support/cli_process.h"
#include "ui_support.h"

using namespace tessivar::testing;

namespace {

// Runs tessivar-plot as a child process and judges it from outside: by its exit status, its output
// streams and the files it leaves. Most tests go through run, which finds the program by an
// environment variable and hands back a Finished. Where the two programs must agree, tessivar-cli
// gets the same input and the messages are compared with the program names swapped or cut off.
// Tests that write files do so in a temporary folder of their own, so nothing passes from one to
// the next. TESSIVAR_PLOT and TESSIVAR_CLI must hold the paths of the programs.
struct Finished {
  // Stays -1 when the program did not start, ran out of time or was killed by a signal; no exit
  // code takes that value, so a comparison with 0, 1 or 2 then fails.
  int status = -1;
  QByteArray out;
  QByteArray err;
};

// Runs program; a file it writes cannot grow past file_limit bytes (0: no limit).
Finished run(const QString& program, const QStringList& args, rlim_t file_limit = 0) {
  QProcess p;
  if (file_limit != 0) {
    // SIGXFSZ as a shell leaves it: the program must not be killed by the limit.
    p.setChildProcessModifier([file_limit] {
      // An ignored signal stays ignored across exec. Without this reset the program could inherit
      // that from the test's own parent, and pass without dealing with the signal itself.
      std::signal(SIGXFSZ, SIG_DFL);
      // Soft and hard limit are the same, so that the program cannot simply raise the soft one.
      const rlimit limit{file_limit, file_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    });
  }
  p.start(qEnvironmentVariable(program.toLatin1()), args);
  Finished f;
  // On a timeout the early return destroys p, which kills a child that is still running.
  if (!p.waitForFinished(30000)) return f;
  f.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  f.out = p.readAllStandardOutput();
  f.err = p.readAllStandardError();
  return f;
}

}  // namespace

// Qt Test runs the slots in the order declared here, those with a _data partner once for each row.
// A new test needs its declaration here, or it is never called.
class TestPlotProgram : public QObject {
  Q_OBJECT

 private slots:
  void drawsTheRequestedFile_data();
  void drawsTheRequestedFile();
  void drawsTheNewViews_data();
  void drawsTheNewViews();
  void errorsAsTheCommandLine_data();
  void errorsAsTheCommandLine();
  void failedWritesAreSaid();
  void fullDiskWritesNothing_data();
  void fullDiskWritesNothing();
  void specialFilesAreNotReplaced_data();
  void specialFilesAreNotReplaced();
  void outputNameIsItsBytes();
  void noLimitsLiftsTheCapacities();
  void foldTitlesSayWhatWasFolded_data();
  void foldTitlesSayWhatWasFolded();
  void imagesForPrint_data();
  void imagesForPrint();
};

void TestPlotProgram::drawsTheRequestedFile_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QStringList>("size");  // the --size option, if any
  QTest::addColumn<QSize>("expected");
  QTest::addColumn<QStringList>("input");
  // The file comes last in each input list: the SVG check takes the expected title from
  // input.back().
  const QStringList phased{"--range", "1.2", fixture("three.dat")};
  QTest::newRow("png") << "star.png" << QStringList{"--size", "640x480"} << QSize(640, 480)
                       << phased;
  QTest::newRow("png, default size") << "star.png" << QStringList{} << QSize(800, 560) << phased;
  // The one row that gives the size as --size=WxH, so both spellings of the option are covered. It
  // has to stay a phased file, whose title is the plain file name; a folded time series gets a
  // longer one.
  QTest::newRow("svg") << "star.svg" << QStringList{"--size=300x200"} << QSize(300, 200) << phased;
  QTest::newRow("pdf") << "star.pdf" << QStringList{"--size", "500x350"} << QSize(500, 350)
                       << phased;
  QTest::newRow("time series") << "series.png" << QStringList{"--size", "400x300"}
                               << QSize(400, 300)
                               << QStringList{"--period", "0.5", "--band", "V",
                                              fixture("series.csv")};
}

// A valid image of the requested size, whatever the format, and nothing on
// either output stream.
void TestPlotProgram::drawsTheRequestedFile() {
  QFETCH(QString, name);
  QFETCH(QStringList, size);
  QFETCH(QSize, expected);
  QFETCH(QStringList, input);
  QTemporaryDir dir;
  const QString out = dir.filePath(name);
  const Finished f = run("TESSIVAR_PLOT", size + QStringList{"-o", out} + input);
  QCOMPARE(f.status, 0);
  QCOMPARE(f.out, QByteArray());
  // Only the command line's own warnings, if any.
  const Finished cli = run("TESSIVAR_CLI", input);
  // The copy is needed because replace changes its array in place and cli is const. If
  // tessivar-cli warns of nothing, this demands an empty error stream from tessivar-plot too.
  QCOMPARE(f.err, QByteArray(cli.err).replace("tessivar-cli: ", "tessivar-plot: "));
  const QByteArray bytes = read_bytes(out);
  if (name.endsWith(".png")) {
    const QImage image = QImage::fromData(bytes, "PNG");
    QCOMPARE(image.size(), expected);
    // Drawn, not blank: the title, axes and points bring colours.
    QSet<QRgb> colours;
    // Every fourth pixel each way is enough: a 640x480 image still gives 160 x 120 = 19200
    // samples. A blank image would have a single colour.
    for (int y = 0; y < image.height(); y += 4)
      for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
    QVERIFY(colours.size() > 8);
  } else if (name.endsWith(".svg")) {
    QSvgRenderer svg(bytes);
    QVERIFY(svg.isValid());
    QCOMPARE(svg.viewBox().size(), expected);
    QVERIFY(bytes.contains("<title>" + QFileInfo(input.back()).fileName().toUtf8() + "</title>"));
  } else {
    QVERIFY(bytes.startsWith("%PDF-"));
    QVERIFY(bytes.trimmed().endsWith("%%EOF"));
    // One unit of --size is one PDF point: 500x350 must give "/MediaBox [0 0 500.000000
    // 350.000000]". The search works on the raw bytes, so the page's dictionary must not be
    // compressed.
    QVERIFY(bytes.contains(QStringLiteral("/MediaBox [0 0 %1.000000 %2.000000]")
                               .arg(expected.width())
                               .arg(expected.height())
                               .toLatin1()));
  }
}

void TestPlotProgram::drawsTheNewViews_data() {
  QTest::addColumn<QStringList>("args");
  const QString series = fixture("series.csv");
  // --phase-start goes with more than one cycle; errorsAsTheCommandLine_data has the row where it
  // is refused with just one.
  QTest::newRow("bands, two cycles") << QStringList{
      "--period", "0.5", "--all-bands", "--cycles", "2", "--phase-start", "-0.5", series};
  QTest::newRow("against time") << QStringList{"--against-time", "--all-bands", series};
  QTest::newRow("wide bins, weighted")
      << QStringList{"--period", "0.5", "--band", "V", "--bin-width", "0.25", series};
  QTest::newRow("two phased files") << QStringList{fixture("three.dat"), fixture("mixed.dat")};
  QTest::newRow("model") << QStringList{
      "--period", "0.5", "--band", "g", "--model", "auto", fixture("pulsator_gr.csv")};
  QTest::newRow("transit box") << QStringList{"--period", "3.8526", "--box",
                                              fixture("../../examples/tess-planet.fits")};
}

// A non-empty PNG of the requested size for each view beyond the classic one.
void TestPlotProgram::drawsTheNewViews() {
  QFETCH(QStringList, args);
  QTemporaryDir dir;
  const QString out = dir.filePath("view.png");
  const Finished f = run("TESSIVAR_PLOT", QStringList{"--size", "400x300", "-o", out} + args);
  QVERIFY2(f.status == 0, f.err.constData());
  const QImage image = QImage::fromData(read_bytes(out), "PNG");
  // Bytes that do not decode give a null image of size 0x0, so this also shows that the PNG is
  // valid.
  QCOMPARE(image.size(), QSize(400, 300));
  QVERIFY(QFileInfo(out).size() > 1000);
}

void TestPlotProgram::errorsAsTheCommandLine_data() {
  // "-o OUT" is added unless they hold "-o"; OUT.gif is put in the test's folder.
  QTest::addColumn<QStringList>("args");
  // In these rows 2 stands for options that are wrong by themselves or together, and 1 for a fault
  // that depends on the file, such as a missing column of errors or two bands with none chosen.
  QTest::addColumn<int>("status");
  QTest::addColumn<QStringList>("cliArgs");  // the same fault for tessivar-cli; empty: none
  QTest::newRow("missing file") << QStringList{"no-such-file.dat"} << 1
                                << QStringList{"no-such-file.dat"};
  QTest::newRow("bad field") << QStringList{fixture("bad_field.dat")} << 1
                             << QStringList{fixture("bad_field.dat")};
  QTest::newRow("past the last bin") << QStringList{"--range", "2.5", fixture("three.dat")} << 1
                                     << QStringList{"--range", "2.5", fixture("three.dat")};
  QTest::newRow("unknown option") << QStringList{"--fast", fixture("three.dat")} << 2
                                  << QStringList{"--fast", fixture("three.dat")};
  // With no arguments for tessivar-cli either, the list is empty and the comparison is skipped;
  // only the status and the prefix are checked.
  QTest::newRow("no file") << QStringList{} << 2 << QStringList{};
  QTest::newRow("band without a period") << QStringList{"--band", "V", fixture("series.csv")} << 2
                                         << QStringList{"--band", "V", fixture("series.csv")};
  QTest::newRow("two bands, none chosen")
      << QStringList{"--period", "1", fixture("series.csv")} << 1
      << QStringList{"--period", "1", fixture("series.csv")};
  QTest::newRow("bad period") << QStringList{"--period", "-1", fixture("series.csv")} << 2
                              << QStringList{"--period", "-1", fixture("series.csv")};
  QTest::newRow("bad size") << QStringList{"--size", "640", fixture("three.dat")} << 2
                            << QStringList{};
  // This row brings its own -o, so the test adds no second one.
  QTest::newRow("unknown format") << QStringList{fixture("three.dat"), "-o", "OUT.gif"} << 2
                                  << QStringList{};
  const QString series = fixture("series.csv");
  QTest::newRow("model without a period")
      << QStringList{"--model", "2", fixture("three.dat")} << 2 << QStringList{};
  QTest::newRow("box without a period")
      << QStringList{"--box", fixture("../../examples/tess-planet.fits")} << 2 << QStringList{};
  QTest::newRow("box and a Fourier model")
      << QStringList{"--period", "0.5",     "--band", "g",
                     "--box",    "--model", "2",      fixture("pulsator_gr.csv")}
      << 2 << QStringList{};
  QTest::newRow("against time with a period")
      << QStringList{"--against-time", "--period", "1", series} << 2 << QStringList{};
  QTest::newRow("phase start with one cycle")
      << QStringList{"--phase-start", "-0.5", fixture("three.dat")} << 2 << QStringList{};
  QTest::newRow("several time series")
      << QStringList{"--period", "1", series, series} << 2 << QStringList{};
  QTest::newRow("every band and one band")
      << QStringList{"--period", "1", "--all-bands", "--band", "V", series} << 2
      << QStringList{"--period", "1", "--all-bands", "--band", "V", series};
  QTest::newRow("two bands against time, none chosen")
      << QStringList{"--against-time", series} << 1 << QStringList{};
  QTest::newRow("weighted without errors")
      << QStringList{"--weighted", fixture("three.dat")} << 1 << QStringList{};
}

// Nothing is written, and the reason is the command line's, under our name.
void TestPlotProgram::errorsAsTheCommandLine() {
  QFETCH(QStringList, args);
  QFETCH(int, status);
  QFETCH(QStringList, cliArgs);
  QTemporaryDir dir;
  // The anchors limit this to an argument that is OUT.gif as a whole, so fixture paths stay as
  // they are. QFETCH made args a copy, and the row itself does not change.
  args.replaceInStrings(QRegularExpression("^OUT.gif$"), dir.filePath("star.gif"));
  const QString out = dir.filePath("star.png");
  const QStringList o = args.contains("-o") ? QStringList{} : QStringList{"-o", out};
  const Finished f = run("TESSIVAR_PLOT", args + o);
  QCOMPARE(f.status, status);
  QCOMPARE(f.out, QByteArray());
  QVERIFY(f.err.startsWith("tessivar-plot: "));
  // Hidden files are listed as well, so a temporary file left behind under a dot name would fail
  // the test.
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
  if (!cliArgs.isEmpty()) {
    const Finished cli = run("TESSIVAR_CLI", cliArgs);
    QCOMPARE(cli.status, status);
    // Only the first lines are compared, from behind the names: 15 characters are cut for
    // "tessivar-plot: " and 14 for "tessivar-cli: ". What follows on later lines may differ
    // between the programs.
    QCOMPARE(f.err.split('\n').front().mid(int(qstrlen("tessivar-plot: "))),
             cli.err.split('\n').front().mid(int(qstrlen("tessivar-cli: "))));
  }
}

// A sector of space photometry is past the classic capacities: the error says
// how to lift them, and with --no-limits it plots.
void TestPlotProgram::noLimitsLiftsTheCapacities() {
  QTemporaryDir dir;
  QFile file(dir.filePath("sector.dat"));
  QVERIFY(file.open(QIODevice::WriteOnly));
  // The phases run from 0.1 to 0.1 + 5999 / 7000, about 0.957, so they stay inside one cycle and
  // the number of rows is the only thing to refuse.
  for (int i = 0; i < 6000; ++i) file.write(QByteArray::number(0.1 + i / 7000.0) + " 12\n");
  // Closing flushes the buffered rows; the program would otherwise read a file cut short.
  file.close();
  const QString out = dir.filePath("sector.png");
  const Finished refused = run("TESSIVAR_PLOT", {file.fileName(), "-o", out});
  QCOMPARE(refused.status, 1);
  QVERIFY2(refused.err.contains("(--no-limits lifts the capacities)"), refused.err.constData());
  QVERIFY(!QFile::exists(out));
  const Finished drawn = run("TESSIVAR_PLOT", {"--no-limits", file.fileName(), "-o", out});
  QCOMPARE(drawn.status, 0);
  QVERIFY(QFile::exists(out));
}

// The help and the version that cannot reach stdout fail with the reason, as
// tessivar-cli's do.
void TestPlotProgram::failedWritesAreSaid() {
  // Started without run, which leaves stdout as a pipe. Each write to /dev/full fails with ENOSPC,
  // and the program has to notice that before it exits with 0.
  for (const char* option : {"--help", "--version"}) {
    QProcess p;
    p.setStandardOutputFile(QStringLiteral("/dev/full"));
    p.start(qEnvironmentVariable("TESSIVAR_PLOT"), {QLatin1String(option)});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(p.readAllStandardError(),
             QByteArray("tessivar-plot: cannot write the output: No space left on device\n"));
  }
}

void TestPlotProgram::fullDiskWritesNothing_data() {
  QTest::addColumn<QString>("name");
  // The file name serves as the row's name and as its value.
  for (const char* name : {"star.png", "star.svg", "star.pdf"}) QTest::newRow(name) << name;
}

// An image that does not fit is not written at all, and the reason is said.
void TestPlotProgram::fullDiskWritesNothing() {
  QFETCH(QString, name);
  QTemporaryDir dir;
  const QString out = dir.filePath(name);
  // At 512 bytes the write fails with EFBIG. A program killed by SIGXFSZ instead would come back
  // from run with status -1, not 1.
  const Finished f = run("TESSIVAR_PLOT", {"-o", out, fixture("three.dat")}, 512);
  QCOMPARE(f.status, 1);
  QCOMPARE(f.err, "tessivar-plot: cannot write \"" + QFile::encodeName(out) +
                      "\": " + QByteArray(std::strerror(EFBIG)) + "\n");
  // Neither a truncated image nor a temporary file may remain.
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestPlotProgram::specialFilesAreNotReplaced_data() {
  QTest::addColumn<QString>("target");  // what star.png links to; empty: no link
  QTest::addColumn<bool>("fifo");       // the target is a FIFO
  QTest::addColumn<bool>("written");
  // This target exists, as an empty file, before the program runs; new.png in the next row does
  // not, and has to be created through the link.
  QTest::newRow("link to a file") << "real.png" << false << true;
  QTest::newRow("dangling link") << "new.png" << false << true;
  QTest::newRow("link to a FIFO") << "pipe.png" << true << false;
  QTest::newRow("a FIFO") << "" << true << false;
}

// The image goes to the file a link names, and the link stays; a FIFO (or a
// device) is refused, never replaced by a regular file.
void TestPlotProgram::specialFilesAreNotReplaced() {
  QFETCH(QString, target);
  QFETCH(bool, fifo);
  QFETCH(bool, written);
  QTemporaryDir dir;
  const QString out = dir.filePath("star.png");
  // Without a link, the output path is itself the FIFO.
  const QString real = target.isEmpty() ? out : dir.filePath(target);
  if (fifo) QCOMPARE(mkfifo(QFile::encodeName(real).constData(), 0600), 0);
  // Opening for writing creates the file, and the temporary QFile closes it at the end of the
  // statement.
  if (target == "real.png") QVERIFY(QFile(real).open(QIODevice::WriteOnly));
  // The link holds the bare name, which resolves in the link's own folder. symLinkTarget gives the
  // absolute path, and so can be compared with real below.
  if (!target.isEmpty()) QVERIFY(QFile::link(target, out));

  // An ordinary open of a FIFO for writing waits for a reader, and there is none here: a program
  // that tried it would hang until run gives up after 30 seconds with status -1.
  const Finished f = run("TESSIVAR_PLOT", {"-o", out, fixture("three.dat")});
  QCOMPARE(f.status, written ? 0 : 1);
  if (!target.isEmpty()) QCOMPARE(QFileInfo(out).symLinkTarget(), real);
  if (written) {
    QVERIFY(QImage(real).width() > 0);
  } else {
    QCOMPARE(f.err, ("tessivar-plot: cannot write \"" + out + "\": not a regular file\n").toUtf8());
    struct stat st {};
    QCOMPARE(stat(QFile::encodeName(real).constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
  }
  // QDir::System is needed for FIFOs to be listed at all. The count is the output alone, or the
  // link and its target; one more would be a leftover temporary file.
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(),
           target.isEmpty() ? 1 : 2);
}

// A name that is not UTF-8 names that file: two Latin-1 names that differ
// never land on one file.
void TestPlotProgram::outputNameIsItsBytes() {
  // Uses std::string and run_program throughout, because run takes QStrings and a lone byte 0xe9
  // or 0xe8 is not valid UTF-8 and would not survive the conversion.
  const TempDir dir;
  const std::string three = fixture("three.dat").toStdString();
  for (const std::string name : {"caf\xe9.png", "caf\xe8.png"}) {
    const ProcessResult r = run_program(qEnvironmentVariable("TESSIVAR_PLOT").toStdString(),
                                        {"-o", (dir.path() / name).string(), three});
    QCOMPARE(r.status, 0);
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  // directory_iterator gives no fixed order. Had both names been decoded to the same replacement
  // character, a single entry would be left here.
  std::sort(names.begin(), names.end());
  QCOMPARE(names, (std::vector<std::string>{"caf\xe8.png", "caf\xe9.png"}));
}

void TestPlotProgram::foldTitlesSayWhatWasFolded_data() {
  QTest::addColumn<QStringList>("args");  // FLUX.csv: a small flux table in the test's folder
  QTest::addColumn<QString>("title");
  const QString series = fixture("series.csv");
  // The title drops the extension of a time series, then adds the band chosen and the period; with
  // --all-bands, in the next row, no band is named.
  QTest::newRow("one band, the classic bins")
      << QStringList{"--period", "0.5", "--band", "V", series} << "series, band V, P = 0.5 d";
  QTest::newRow("every band, other bins")
      << QStringList{"--period", "0.5", "--all-bands", "--bins", "20", series}
      << "series, P = 0.5 d";
  QTest::newRow("a flux without a zero point")
      << QStringList{"--period", "0.5", "--flux", "SAP_FLUX", "FLUX.csv"}
      << "FLUX, P = 0.5 d (instrumental mag)";
  // A phased file has no period to name, and its title keeps the extension.
  QTest::newRow("a phased file") << QStringList{fixture("three.dat")} << "three.dat";
}

// A fold's title names the object, its band and the period, whichever way it was drawn.
void TestPlotProgram::foldTitlesSayWhatWasFolded() {
  QFETCH(QStringList, args);
  QFETCH(QString, title);
  QTemporaryDir dir;
  QFile flux(dir.filePath("FLUX.csv"));
  QVERIFY(flux.open(QIODevice::WriteOnly));
  flux.write("BTJD,SAP_FLUX\n1325.30,15210.5\n1325.34,12012.0\n1325.56,15190.2\n");
  flux.close();
  // Puts the full path in place of the bare name, which would be looked up in the test's working
  // directory. The title still begins with FLUX, as only the file's base name goes into it.
  args.replaceInStrings(QRegularExpression("^FLUX.csv$"), flux.fileName());
  const QString out = dir.filePath("star.svg");
  const Finished f = run("TESSIVAR_PLOT", args + QStringList{"-o", out});
  QVERIFY2(f.status == 0, f.err.constData());
  QVERIFY(read_bytes(out).contains("<title>" + title.toUtf8() + "</title>"));
}

// The macro needs only the declaration of the class, so members may be defined after it.
QTEST_MAIN(TestPlotProgram)
void TestPlotProgram::imagesForPrint_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QStringList>("options");
  QTest::newRow("svg") << "star.svg" << QStringList{};
  QTest::newRow("pdf") << "star.pdf" << QStringList{};
  // Twice the default density: the test expects 400x300 to come out as 800x600 pixels, which makes
  // 96 dpi the density at which one unit of --size is one pixel.
  QTest::newRow("png at 192 dpi") << "star.png" << QStringList{"--dpi", "192", "--font-size", "11"};
}

// What a journal takes: SVG and PDF drawn in vectors to the last marker (an
// image a point is what a figure editor cannot restyle), a PDF any reader
// renders, and a PNG at the resolution asked with the chart's layout kept.
void TestPlotProgram::imagesForPrint() {
  QFETCH(QString, name);
  QFETCH(QStringList, options);
  QTemporaryDir dir;
  const QString out = dir.filePath(name);
  const QStringList input{"--period", "0.5", "--band", "g", fixture("pulsator_gr.csv")};
  const Finished f =
      run("TESSIVAR_PLOT", options + QStringList{"--size", "400x300", "-o", out} + input);
  QCOMPARE(f.status, 0);
  const QByteArray bytes = read_bytes(out);
  // Counts the lines of the fold as observations. If tessivar-cli failed, the count would be 0 and
  // the marker check below would prove nothing, hence the minimum that follows.
  const long observations = run("TESSIVAR_CLI", QStringList{"fold"} + input).out.count('\n');
  QVERIFY(observations > 10);
  if (name.endsWith(".svg")) {
    QVERIFY(!bytes.contains("<image"));
    // At least one circle for each line of the fold; other circles in the drawing do no harm.
    QVERIFY(bytes.count("<circle") >= observations);
  } else if (name.endsWith(".pdf")) {
    // PDF allows a name to follow another with or without a space, so both spellings are ruled
    // out.
    QVERIFY(!bytes.contains("/Subtype /Image"));
    QVERIFY(!bytes.contains("/Subtype/Image"));
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    QVERIFY2(!pdftoppm.isEmpty(), "pdftoppm (poppler-utils) is needed to check the PDF");
    QProcess render;
    // At 72 dpi one point becomes one pixel, so the page must measure 400x300 again. With
    // -singlefile the output is page.png, without a page number in its name.
    render.start(pdftoppm, {"-png", "-r", "72", "-singlefile", out, dir.filePath("page")});
    QVERIFY(render.waitForFinished(60000));
    QCOMPARE(render.exitCode(), 0);
    const QImage page(dir.filePath("page.png"));
    QCOMPARE(page.size(), QSize(400, 300));
    QSet<QRgb> colours;
    for (int y = 0; y < page.height(); y += 2)
      for (int x = 0; x < page.width(); x += 2) colours.insert(page.pixel(x, y));
    QVERIFY(colours.size() > 8);
  } else {
    const QImage image = QImage::fromData(bytes, "PNG");
    QCOMPARE(image.size(), QSize(800, 600));
    // PNG stores the density per metre: 192 / 0.0254 = 7559.06, rounded to 7559.
    QCOMPARE(image.dotsPerMeterX(), 7559);  // 192 per inch
  }
}

#include "test_plot_program.moc"
