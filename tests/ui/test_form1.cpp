// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <clocale>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "analysis/data_line.h"
#include "ui/form1.h"
#include "ui_support.h"

using tessivar::RunError;
using tessivar::ui::Form1;
using namespace tessivar::testing;

namespace {

// A window that runs a test's hook when the run opens its observations: the
// one moment inside a run where a test can act.
class HookedForm1 : public CheckedForm1 {
 public:
  std::function<void()> onOpen;

  std::unique_ptr<tessivar::ObservationSource> open_observations() override {
    if (onOpen) onOpen();
    return CheckedForm1::open_observations();
  }
};

}  // namespace

class TestForm1 : public QObject {
  Q_OBJECT

 private slots:
  void controls_data();
  void controls();
  void window();
  void tabOrder();
  void okFillsThePanesAsTheCommandLineDoes();
  void failedRuns_data();
  void failedRuns();
  void okWithAnEmptyNameReportsIt();
  void namesInMessagesAreEscaped();
  void okNeverWaitsOnAFile_data();
  void okNeverWaitsOnAFile();
  void anyExceptionIsReportedAsInternal_data();
  void anyExceptionIsReportedAsInternal();
  void typingInTheListingNeverReachesIt();
  void panesKeepTheirExactText();
  void commaLocaleChangesNoNumber();
  void rangeBoxTakesTheWholeText();
  void errorBoxFitsTheScreen();
  void endsAtOnce_data();
  void endsAtOnce();
};

void TestForm1::controls_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("geometry");  // twips / 15
  QTest::addColumn<QString>("text");
  QTest::newRow("Label1") << "Label1" << QRect(16, 8, 65, 17) << "File name";
  QTest::newRow("Text1") << "Text1" << QRect(72, 8, 249, 18) << "";
  QTest::newRow("Drive1") << "Drive1" << QRect(184, 64, 137, 20) << QDir::rootPath();
  QTest::newRow("Dir1") << "Dir1" << QRect(184, 88, 137, 202) << QDir::currentPath();
  QTest::newRow("File1") << "File1" << QRect(8, 56, 169, 234) << "";
  QTest::newRow("Text2") << "Text2" << QRect(328, 8, 137, 281) << "file data";
  QTest::newRow("Text3") << "Text3" << QRect(472, 8, 137, 281) << "output data";
  QTest::newRow("Command1") << "Command1" << QRect(184, 32, 65, 25) << "OK";
  QTest::newRow("Command2") << "Command2" << QRect(256, 32, 65, 25) << "Cancel";
  QTest::newRow("Label2") << "Label2" << QRect(16, 32, 57, 17) << "phase 0-";
  QTest::newRow("Text4") << "Text4" << QRect(72, 32, 41, 18) << "1.0";
}

// Every control under its name, in place, with its initial text.
void TestForm1::controls() {
  QFETCH(QString, name);
  QFETCH(QRect, geometry);
  QFETCH(QString, text);
  CheckedForm1 form;
  auto* w = form.findChild<QWidget*>(name);
  QVERIFY(w != nullptr);
  QCOMPARE(w->geometry(), geometry);
  if (auto* label = qobject_cast<QLabel*>(w)) QCOMPARE(label->text(), text);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) QCOMPARE(edit->text(), text);
  if (auto* pane = qobject_cast<QPlainTextEdit*>(w)) {
    QCOMPARE(pane->toPlainText(), text);
    QCOMPARE(pane->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  }
  if (auto* b = qobject_cast<QPushButton*>(w)) {
    QCOMPARE(b->text(), text);
    QVERIFY(!b->isDefault() && !b->autoDefault());
  }
  if (name == "Drive1") QCOMPARE(form.Drive1->drive(), QDir::toNativeSeparators(text));
  if (name == "Dir1") QCOMPARE(form.Dir1->path(), QDir::toNativeSeparators(text));
  if (name == "File1") {
    const QStringList files = QDir::current().entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    QCOMPARE(form.File1->count(), files.size());
    QVERIFY(form.File1->selectedItems().isEmpty());
    QCOMPARE(form.File1->fileName(), QString());
  }
}

void TestForm1::window() {
  CheckedForm1 form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QCOMPARE(form.windowTitle(), QString("Tessivar Ver 1.10"));
  QCOMPARE(form.size(), QSize(614, 297));  // 9210 x 4455 twips
  QCOMPARE(form.minimumSize(), form.maximumSize());
  const Qt::WindowFlags flags = form.windowFlags();
  QVERIFY(flags & Qt::WindowMinimizeButtonHint);
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  // The SVG icon, drawn on a 32 x 32 grid in the 16-colour palette: at that
  // size it is the classic picture, pixel for pixel.
  QVERIFY(!form.windowIcon().isNull());
  const QImage icon = form.windowIcon().pixmap(32, 32).toImage();
  QCOMPARE(icon.size(), QSize(32, 32));
  QSet<QRgb> colours;
  for (int y = 0; y < icon.height(); ++y)
    for (int x = 0; x < icon.width(); ++x) colours.insert(icon.pixel(x, y));
  QVERIFY(colours.size() > 1 && colours.size() <= 16);
  const QPoint centre = form.screen()->availableGeometry().center();
  // Centred by its frame's corner before the frame is known: off by at most the frame.
  const QPoint offset = form.frameGeometry().center() - centre;
  const QMargins frame(form.geometry().left() - form.frameGeometry().left(),
                       form.geometry().top() - form.frameGeometry().top(), 0, 0);
  QVERIFY(qAbs(offset.x()) <= frame.left() + 1 && qAbs(offset.y()) <= frame.top() + 1);
  QCOMPARE(form.mousePointer(), 0);
}

void TestForm1::tabOrder() {
  CheckedForm1 form;
  const QList<QWidget*> order = {form.Text1, form.Drive1,   form.Dir1,     form.File1, form.Text2,
                                 form.Text3, form.Command1, form.Command2, form.Text4};
  // The window's own controls that Tab stops at, in focus-chain order.
  QList<QWidget*> chain;
  for (QWidget* w = form.Text1; chain.size() < order.size(); w = w->nextInFocusChain()) {
    if (w->parentWidget() == &form && (w->focusPolicy() & Qt::TabFocus)) chain << w;
  }
  QCOMPARE(chain, order);
  QVERIFY(form.Text2->tabChangesFocus() && form.Text3->tabChangesFocus());
}

void TestForm1::okFillsThePanesAsTheCommandLineDoes() {
  CheckedForm1 form;
  form.show();
  QVERIFY(pick(form, fixture(""), "three.dat"));
  QCOMPARE(form.Text1->text(), QDir::toNativeSeparators(fixture("three.dat")));
  for (int run = 0; run < 2; ++run) {  // and the same again on a second OK
    QTest::mouseClick(form.Command1, Qt::LeftButton);
    QCOMPARE(bytes(form.listing_text()), read_bytes(fixture("three.listing")));
    QCOMPARE(form.Text2->toPlainText().toUtf8().replace("\n", "\r\n"),
             read_bytes(fixture("three.echo")));
    QCOMPARE(form.mousePointer(), 0);
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }
}

void TestForm1::failedRuns_data() {
  QTest::addColumn<QString>("file");      // to pick; "-" picks the folder alone
  QTest::addColumn<QByteArray>("bytes");  // its contents; empty: the file is gone before OK
  QTest::addColumn<int>("number");
  QTest::addColumn<QString>("message");  // %1 is the name in the file-name box
  QTest::addColumn<bool>("echoKept");
  QTest::newRow("folder") << "-" << QByteArray("x") << 1
                          << "cannot open data file \"%1\": it is a directory, not a file" << false;
  QTest::newRow("file gone") << "gone.dat" << QByteArray() << 1
                             << "cannot open data file \"%1\": No such file or directory" << false;
  QTest::newRow("bad field") << "bad.dat" << QByteArray("0.1 12\n0.2 12.5x\n") << 2
                             << "data file \"%1\", line 2: \"12.5x\" is not a number" << false;
  QTest::newRow("bin too full")
      << "full.dat" << QByteArray("0.5 12\n").repeated(1001) << 4
      << "more than 1000 observations fall in the bin at phase 0.50, the most one bin can take"
      << true;
}

// A failed run reports its error, shows no stale data, and leaves the window working.
void TestForm1::failedRuns() {
  QFETCH(QString, file);
  QFETCH(QByteArray, bytes);
  QFETCH(int, number);
  QFETCH(QString, message);
  QFETCH(bool, echoKept);

  QTemporaryDir dir;
  const auto write = [&](const QString& name, const QByteArray& content) {
    QFile f(dir.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
  };
  write("good.dat", "0.25 11.5\n");
  if (file != "-") write(file, bytes.isEmpty() ? QByteArray("0.5 12\n") : bytes);

  CheckedForm1 form;
  form.show();
  std::optional<RunError> reported;
  form.setErrorReporter([&](const RunError& e) {
    reported = e;
    QCOMPARE(form.mousePointer(), 0);  // the pointer is back before the box shows
  });

  // A good run first fills both panes, so stale data would show.
  QVERIFY(pick(form, dir.path(), "good.dat"));
  QTest::mouseClick(form.Command1, Qt::LeftButton);
  QVERIFY(form.Text3->toPlainText().contains("011.5000"));

  if (file == "-") {
    form.File1->clearSelection();
    form.file_name_set();
  } else {
    QVERIFY(click_row(form.File1, file));
    if (bytes.isEmpty()) QVERIFY(QFile::remove(dir.filePath(file)));
  }
  const QString name = form.Text1->text();
  const QString range = form.Text4->text();
  QTest::mouseClick(form.Command1, Qt::LeftButton);

  QVERIFY(reported);
  QCOMPARE(static_cast<int>(reported->number()), number);
  QCOMPARE(QString(reported->what()), message.arg(name));
  QCOMPARE(form.mousePointer(), 0);
  QVERIFY(QApplication::overrideCursor() == nullptr);
  QCOMPARE(form.Text3->toPlainText(), QString());
  QCOMPARE(form.Text2->toPlainText().count('\n'), echoKept ? 1001 : 0);
  QCOMPARE(form.Text1->text(), name);
  QCOMPARE(form.Text4->text(), range);
  QVERIFY(form.isVisible());

  // The next OK on a good file works as ever.
  reported.reset();
  QVERIFY(click_row(form.File1, "good.dat"));
  QTest::mouseClick(form.Command1, Qt::LeftButton);
  QVERIFY(!reported);
  QCOMPARE(form.Text2->toPlainText(), QString("0.250000 011.5000\n"));
}

void TestForm1::okNeverWaitsOnAFile_data() {
  QTest::addColumn<QString>("link");  // what the picked file's name leads to; empty: a FIFO itself
  QTest::addColumn<QString>("kind");
  QTest::newRow("FIFO") << ""
                        << "a FIFO";
  QTest::newRow("link to a FIFO") << "fifo"
                                  << "a FIFO";
  QTest::newRow("link to a device") << "/dev/zero"
                                    << "a character device";
}

// The file picked is swapped for something that would block or never end
// before OK: the run fails at once naming its kind, and the window works on.
void TestForm1::okNeverWaitsOnAFile() {
  QFETCH(QString, link);
  QFETCH(QString, kind);
  QTemporaryDir dir;
  for (const char* name : {"good.dat", "x.dat"}) {
    QFile f(dir.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("0.25 11.5\n");
  }
  QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
  CheckedForm1 form;
  form.show();
  std::optional<RunError> reported;
  form.setErrorReporter([&](const RunError& e) { reported = e; });
  QVERIFY(pick(form, dir.path(), "x.dat"));
  const QString name = form.Text1->text();
  QVERIFY(QFile::remove(name));
  if (link.isEmpty()) {
    QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
  } else {
    QVERIFY(QFile::link(link == "fifo" ? dir.filePath("fifo") : link, name));
  }
  QTest::mouseClick(form.Command1, Qt::LeftButton);
  QVERIFY(reported);
  QCOMPARE(static_cast<int>(reported->number()), 1);
  QCOMPARE(QString(reported->what()),
           QString("cannot open data file \"%1\": it is %2, not a regular file").arg(name, kind));
  QCOMPARE(form.mousePointer(), 0);

  reported.reset();
  QVERIFY(click_row(form.File1, "good.dat"));
  QTest::mouseClick(form.Command1, Qt::LeftButton);
  QVERIFY(!reported);
  QCOMPARE(form.Text2->toPlainText(), QString("0.250000 011.5000\n"));
}

// A name with a line break or an escape sequence is quoted escaped in the
// window's message, so it stays one readable line.
void TestForm1::namesInMessagesAreEscaped() {
  QTemporaryDir dir;
  const QString name = QString::fromUtf8("a\nb\x1b[2J.dat");
  {
    QFile f(dir.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("0.25 11.5\n");
  }
  CheckedForm1 form;
  form.show();
  std::optional<RunError> reported;
  form.setErrorReporter([&](const RunError& e) { reported = e; });
  QVERIFY(pick(form, dir.path(), name));
  QCOMPARE(QString::fromStdString(form.file_name_text()), dir.filePath(name));
  QTest::mouseClick(form.Command1, Qt::LeftButton);
  QVERIFY(!reported);  // the name as given opens the file
  QVERIFY(QFile::remove(dir.filePath(name)));
  QTest::mouseClick(form.Command1, Qt::LeftButton);
  QVERIFY(reported);
  QCOMPARE(QString(reported->what()), "cannot open data file \"" + dir.path() +
                                          "/a\\nb\\x1b[2J.dat\": No such file or directory");
}

void TestForm1::okWithAnEmptyNameReportsIt() {
  CheckedForm1 form;  // only a fresh window has an empty file-name box
  std::optional<RunError> reported;
  form.setErrorReporter([&](const RunError& e) { reported = e; });
  QTest::mouseClick(form.Command1, Qt::LeftButton);
  QVERIFY(reported);
  QCOMPARE(static_cast<int>(reported->number()), 1);
  QCOMPARE(QString(reported->what()), QString("no data file given: choose a file first"));
  QCOMPARE(form.Text2->toPlainText(), QString());  // "file data" is gone too
  QCOMPARE(form.Text3->toPlainText(), QString());
  QCOMPARE(form.mousePointer(), 0);
}

void TestForm1::anyExceptionIsReportedAsInternal_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("message");
  QTest::newRow("out of memory") << 0 << "internal error: std::bad_alloc";
  QTest::newRow("a library's error") << 1 << "internal error: the library gave up";
  QTest::newRow("not an exception class") << 2 << "internal error: an unknown exception";
}

// Whatever a run throws, the window reports it, empties the panes and goes on.
void TestForm1::anyExceptionIsReportedAsInternal() {
  QFETCH(int, kind);
  QFETCH(QString, message);
  HookedForm1 form;
  form.show();
  QVERIFY(pick(form, fixture(""), "three.dat"));
  QTest::mouseClick(form.Command1, Qt::LeftButton);  // both panes full

  std::optional<RunError> reported;
  form.setErrorReporter([&](const RunError& e) { reported = e; });
  form.onOpen = [kind] {
    if (kind == 0) throw std::bad_alloc();
    if (kind == 1) throw std::runtime_error("the library gave up");
    throw 42;
  };
  QTest::mouseClick(form.Command1, Qt::LeftButton);
  QVERIFY(reported);
  QCOMPARE(static_cast<int>(reported->number()), 7);
  QCOMPARE(QString(reported->what()), message);
  QCOMPARE(form.Text2->toPlainText(), QString());
  QCOMPARE(form.Text3->toPlainText(), QString());
  QCOMPARE(form.mousePointer(), 0);
  QVERIFY(QApplication::overrideCursor() == nullptr);

  form.onOpen = nullptr;
  QTest::mouseClick(form.Command1, Qt::LeftButton);
  QCOMPARE(bytes(form.listing_text()), read_bytes(fixture("three.listing")));
}

// What the user types into the listing pane, between runs or while one
// reads, is replaced by the listing, never part of it.
void TestForm1::typingInTheListingNeverReachesIt() {
  HookedForm1 form;
  form.show();
  QVERIFY(pick(form, fixture(""), "three.dat"));
  QTest::mouseClick(form.Command1, Qt::LeftButton);
  QTest::keyClicks(form.Text3, "typed between runs");
  QTest::keyClick(form.Text3, Qt::Key_Return);
  QVERIFY(form.Text3->toPlainText().contains("typed between runs"));
  QTest::mouseClick(form.Command1, Qt::LeftButton);
  QCOMPARE(bytes(form.listing_text()), read_bytes(fixture("three.listing")));

  form.onOpen = [&] {
    QTest::keyClicks(form.Text3, "typed during a run");
    QTest::keyClick(form.Text3, Qt::Key_Return);
  };
  QTest::mouseClick(form.Command1, Qt::LeftButton);
  QCOMPARE(bytes(form.listing_text()), read_bytes(fixture("three.listing")));
  QVERIFY(!form.Text3->toPlainText().contains("typed"));
}

void TestForm1::panesKeepTheirExactText() {
  CheckedForm1 form;
  const std::string text =
      tessivar::data_line(0.5, 12.3456) + "\r\n" + tessivar::data_line(-0.25, 100);
  form.set_listing_text(text);
  QCOMPARE(form.listing_text(), text);
  QVERIFY(!form.Text3->toPlainText().contains('\r'));
  QCOMPARE(form.Text3->document()->blockCount(),
           4);  // three lines and the empty one after the last CR LF
  form.set_echo_text(text);
  QCOMPARE(form.Text2->toPlainText(), QString("0.500000 012.3456\n\n-0.250000 100.0000\n"));
}

// QApplication takes the process locale from the environment (here a comma-decimal one).
void TestForm1::commaLocaleChangesNoNumber() {
  if (QString(std::localeconv()->decimal_point) != ",") QSKIP("no comma-decimal locale installed");
  CheckedForm1 form;
  form.show();
  QVERIFY(pick(form, fixture(""), "three.dat"));
  form.Text4->setText("0,29");  // a comma is no decimal point here: range 0
  QTest::mouseClick(form.Command1, Qt::LeftButton);
  QCOMPARE(form.Text3->toPlainText(), QString("0.000000 010.0000\n"));
  form.Text4->setText("0.29");
  QTest::mouseClick(form.Command1, Qt::LeftButton);
  QCOMPARE(bytes(form.listing_text()), read_bytes(fixture("three_029.listing")));
}

// A pasted range text is taken whole, as the command line takes it.
void TestForm1::rangeBoxTakesTheWholeText() {
  CheckedForm1 form;
  form.show();
  QVERIFY(pick(form, fixture(""), "three.dat"));
  const QString text = QString(32767, ' ') + "0.29";
  form.Text4->setText(text);
  QCOMPARE(QString::fromStdString(form.range_text()), text);
  QTest::mouseClick(form.Command1, Qt::LeftButton);
  QCOMPARE(bytes(form.listing_text()), read_bytes(fixture("three_029.listing")));
}

// The field quoted from a binary file keeps its ends and loses its middle, so
// the box fits the screen and nothing in it is clipped.
void TestForm1::errorBoxFitsTheScreen() {
  QTemporaryDir dir;
  QByteArray binary;
  for (int c = 0x80; c <= 0xff; ++c) binary += static_cast<char>(c);
  {
    QFile f(dir.filePath("binary.dat"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(binary);
  }
  Form1 form;  // with its own message box
  form.show();
  QVERIFY(pick(form, dir.path(), "binary.dat"));
  QString shownText;
  int shownWidth = 0;
  QTimer::singleShot(0, &form, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QVERIFY(box != nullptr);
    shownText = box->text();
    shownWidth = box->sizeHint().width();
    box->accept();
  });
  QTimer::singleShot(5000, qApp, [] { QApplication::activeModalWidget()->close(); });
  QTest::mouseClick(form.Command1, Qt::LeftButton);
  QCOMPARE(shownText, "Error 2\n\ndata file \"" + form.Text1->text() +
                          "\", line 1: \"\\x80\\x81\\x82\\x83\\x84\\x85\\x86" + QChar(0x2026) +
                          "\\xa1\\xa2\\xa3\\xa4\\xa5\\xa6\\xa7...\" is not a number");
  QVERIFY2(shownWidth <= form.screen()->availableGeometry().width(),
           qPrintable(QString::number(shownWidth)));
}

void TestForm1::endsAtOnce_data() {
  QTest::addColumn<bool>("cancel");
  QTest::newRow("Cancel") << true;
  QTest::newRow("close box") << false;
}

void TestForm1::endsAtOnce() {
  QFETCH(bool, cancel);
  CheckedForm1 form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  QTimer::singleShot(0, &form, [&] {
    if (cancel) {
      QTest::mouseClick(form.Command2, Qt::LeftButton);
    } else {
      form.close();
    }
  });
  QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(99); });  // a prompt would hang here
  QCOMPARE(QCoreApplication::exec(), 0);
  QVERIFY(!form.isVisible());
}

QTEST_MAIN(TestForm1)
#include "test_form1.moc"
