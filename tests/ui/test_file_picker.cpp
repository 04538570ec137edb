// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "ui/file_name.h"
#include "ui/form1.h"
#include "ui_support.h"

using tessivar::ui::file_name_compose;
using tessivar::ui::Form1;
using namespace tessivar::testing;

class TestFilePicker : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void fileNameCompose_data();
  void fileNameCompose();
  void listsFollowEachOther();
  void fileClickNestsOnceAndEnds();
  void driveChangeRunsTheBodiesInOrder();
  void typingIsRewrittenFromTheFileList();
  void keyboard();
  void vanishedDirectoryFallsBackToAnAncestor();
  void startedInADeletedDirectory();
  void listsShowWhatLinksLeadTo();
  void listsFollowTheDisk();
  void namesThatAreNotUtf8();
  void pickAndRunWithoutTyping();

 private:
  std::unique_ptr<QTemporaryDir> tree_;
  QString root_;
  QString path(const QString& relative) const {
    return QDir::toNativeSeparators(QDir(root_).filePath(relative));
  }
};

// root/{a.dat, B.dat, .hidden, sub1/{x.dat}, sub2/, .cache/}
void TestFilePicker::init() {
  tree_ = std::make_unique<QTemporaryDir>();
  root_ = QDir::toNativeSeparators(tree_->path());
  QDir root(tree_->path());
  root.mkpath("sub1");
  root.mkpath("sub2");
  root.mkpath(".cache");
  for (const char* name : {"a.dat", "B.dat", ".hidden", "sub1/x.dat"}) {
    QFile f(root.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("0.5 12.0\n");
  }
}

void TestFilePicker::fileNameCompose_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QChar>("separator");
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("name");
  QTest::newRow("drive root") << "C:\\" << QChar('\\') << "STAR.DAT"
                              << "C:\\STAR.DAT";
  QTest::newRow("drive folder") << "C:\\DATA" << QChar('\\') << "STAR.DAT"
                                << "C:\\DATA\\STAR.DAT";
  QTest::newRow("drive, none selected") << "C:\\DATA" << QChar('\\') << ""
                                        << "C:\\DATA\\";
  QTest::newRow("root") << "/" << QChar('/') << "star.dat"
                        << "/star.dat";
  QTest::newRow("folder") << "/data" << QChar('/') << "star.dat"
                          << "/data/star.dat";
  QTest::newRow("none selected") << "/data" << QChar('/') << ""
                                 << "/data/";
}

void TestFilePicker::fileNameCompose() {
  QFETCH(QString, path);
  QFETCH(QChar, separator);
  QFETCH(QString, file);
  QFETCH(QString, name);
  QCOMPARE(file_name_compose(path, separator, file), name);
}

static QStringList rows(const QListWidget* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text().trimmed();
  return texts;
}

void TestFilePicker::listsFollowEachOther() {
  CheckedForm1 form;
  form.show();
  form.Dir1->setPath(root_);
  QCOMPARE(form.File1->path(), root_);
  QCOMPARE(rows(form.File1), QStringList({"a.dat", "B.dat"}));  // sorted, hidden files hidden
  QVERIFY(form.File1->selectedItems().isEmpty());
  QCOMPARE(form.Text1->text(), root_ + QDir::separator());
  const QStringList dirs = rows(form.Dir1);
  QCOMPARE(dirs.mid(dirs.size() - 3), QStringList({QDir(root_).dirName(), "sub1", "sub2"}));
  QCOMPARE(dirs.front(), QDir::toNativeSeparators(QDir::rootPath()));

  // Double-click a subdirectory: it opens, and the file list follows.
  QVERIFY(double_click_row(form.Dir1, "sub1"));
  QCOMPARE(form.Dir1->path(), path("sub1"));
  QCOMPARE(form.File1->path(), path("sub1"));
  QCOMPARE(rows(form.File1), QStringList({"x.dat"}));
  QCOMPARE(form.Text1->text(), path("sub1") + QDir::separator());

  // Picking a file there keeps the directory.
  QVERIFY(click_row(form.File1, "x.dat"));
  QCOMPARE(form.Dir1->path(), path("sub1"));
  QCOMPARE(form.Text1->text(), path("sub1/x.dat"));
}

void TestFilePicker::fileClickNestsOnceAndEnds() {
  CheckedForm1 form;
  form.show();
  form.Dir1->setPath(root_);
  const PickerEvents events(form);
  using Counts = QList<qsizetype>;  // Drive1_Change, Dir1_Change, File1_Click, Text1_Change

  QVERIFY(click_row(form.File1, "B.dat"));
  QCOMPARE(events.counts(), Counts({0, 0, 1, 1}));  // the body ran twice
  QCOMPARE(form.Text1->text(), path("B.dat"));

  QVERIFY(click_row(form.File1, "B.dat"));  // the same file again changes nothing
  QCOMPARE(events.counts(), Counts({0, 0, 2, 1}));
  QCOMPARE(form.File1->fileName(), QString("B.dat"));

  // A click on the empty space below the files keeps the file picked.
  QTest::mouseClick(form.File1->viewport(), Qt::LeftButton, {},
                    QPoint(20, form.File1->viewport()->height() - 5));
  QCOMPARE(form.File1->fileName(), QString("B.dat"));
  QCOMPARE(form.Text1->text(), path("B.dat"));
}

void TestFilePicker::driveChangeRunsTheBodiesInOrder() {
  CheckedForm1 form;
  form.show();
  // A second root that the directory list is not on, standing in for another drive.
  const QString drive = path("sub2");
  form.Drive1->setDrives({QDir::toNativeSeparators(QDir::rootPath()), drive},
                         QDir::toNativeSeparators(QDir::rootPath()));
  const PickerEvents events(form);
  using Counts = QList<qsizetype>;  // Drive1_Change, Dir1_Change, File1_Click, Text1_Change

  form.Drive1->setCurrentIndex(1);  // as the user picks it
  QCOMPARE(events.counts(), Counts({1, 1, 0, 1}));
  QCOMPARE(form.Dir1->path(), drive);
  QCOMPARE(form.File1->path(), drive);
  QCOMPARE(form.Text1->text(), drive + QDir::separator());

  // Back on the first drive, the directory list keeps its path: it lies on it.
  form.Drive1->setCurrentIndex(0);
  QCOMPARE(events.counts(), Counts({2, 1, 0, 1}));
  QCOMPARE(form.Dir1->path(), drive);
}

void TestFilePicker::typingIsRewrittenFromTheFileList() {
  CheckedForm1 form;
  form.show();
  form.Dir1->setPath(root_);
  QVERIFY(click_row(form.File1, "a.dat"));
  QTest::keyClicks(form.Text1, "zz");
  QCOMPARE(form.Text1->text(), path("a.dat"));
}

void TestFilePicker::keyboard() {
  CheckedForm1 form;
  form.show();
  form.Dir1->setPath(root_);

  // Arrows move through the files, and each move picks one.
  form.File1->setFocus();
  QTest::keyClick(form.File1, Qt::Key_Down);
  QTest::keyClick(form.File1, Qt::Key_Down);
  QCOMPARE(form.File1->fileName(), QString("B.dat"));
  QCOMPARE(form.Text1->text(), path("B.dat"));

  // In the directory list, arrows choose and Enter opens.
  form.Dir1->setFocus();
  QTest::keyClick(form.Dir1, Qt::Key_Down);
  QCOMPARE(form.Dir1->path(), root_);
  QTest::keyClick(form.Dir1, Qt::Key_Return);
  QCOMPARE(form.Dir1->path(), path("sub1"));
  QCOMPARE(form.Text1->text(), path("sub1") + QDir::separator());
}

// The directory shown is deleted with its parents: the lists go to the
// nearest ancestor that exists, say so once, and walk on from there, also into
// the folders once they are made again.
void TestFilePicker::vanishedDirectoryFallsBackToAnAncestor() {
  QVERIFY(QDir(root_).mkpath("vanished/above/below"));
  CheckedForm1 form;
  form.show();
  QStringList notices;
  form.setNoticeReporter([&](const QString& text) { notices << text; });
  form.Dir1->setPath(path("vanished/above"));
  QVERIFY(QDir(path("vanished")).removeRecursively());
  QVERIFY(double_click_row(form.Dir1, "below"));
  QTest::qWait(200);  // the watcher's word on the same removal adds nothing
  QCOMPARE(form.Dir1->path(), root_);
  QCOMPARE(form.File1->path(), root_);
  QCOMPARE(form.Text1->text(), root_ + QDir::separator());
  QCOMPARE(notices.size(), 1);
  QVERIFY2(
      notices.front().contains(path("vanished/above/below")) && notices.front().contains(root_),
      qPrintable(notices.front()));
  const QStringList dirs = rows(form.Dir1);
  QCOMPARE(dirs.mid(dirs.size() - 3), QStringList({QDir(root_).dirName(), "sub1", "sub2"}));

  QVERIFY(QDir(root_).mkpath("vanished/above"));
  QTRY_VERIFY_WITH_TIMEOUT(rows(form.Dir1).contains("vanished"), 5000);
  QVERIFY(double_click_row(form.Dir1, "vanished"));
  QCOMPARE(form.Dir1->path(), path("vanished"));
  QVERIFY(double_click_row(form.Dir1, QDir(root_).dirName()));
  QCOMPARE(form.Dir1->path(), root_);
  QCOMPARE(notices.size(), 1);
}

// Started from a directory that was deleted: the drive box names the root and
// the lists show the nearest ancestor, with names on every row.
void TestFilePicker::startedInADeletedDirectory() {
  const QString before = QDir::currentPath();
  const QByteArray pwd = qgetenv("PWD");
  QVERIFY(QDir(root_).mkpath("gone/deeper"));
  QVERIFY(QDir::setCurrent(path("gone/deeper")));
  qputenv("PWD", QFile::encodeName(path("gone/deeper")));
  QVERIFY(QDir(path("gone")).removeRecursively());
  QStringList notices;
  {
    CheckedForm1 form;
    form.setNoticeReporter([&](const QString& text) { notices << text; });
    QCOMPARE(form.Drive1->drive(), QDir::toNativeSeparators(QDir::rootPath()));
    QCOMPARE(form.Dir1->path(), root_);
    QCOMPARE(form.File1->path(), root_);
    QCOMPARE(rows(form.File1), QStringList({"a.dat", "B.dat"}));
    QVERIFY(!rows(form.Dir1).contains(QString()));
    QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 5000);
    QVERIFY2(notices.front().contains(path("gone/deeper")), qPrintable(notices.front()));
  }
  QVERIFY(QDir::setCurrent(before));
  qputenv("PWD", pwd);
}

// Only what opens as a file is a file, and only what opens as a directory is
// a directory, once links are followed: a FIFO or a device is neither.
void TestFilePicker::listsShowWhatLinksLeadTo() {
  const QByteArray root = QFile::encodeName(tree_->path());
  QCOMPARE(::mkfifo(root + "/p", 0600), 0);
  for (const auto& [target, link] : {std::pair{"p", "d.dat"},
                                     {"p", "fifo_dir"},
                                     {"a.dat", "link.dat"},
                                     {"sub1", "link_dir"},
                                     {"/dev/null", "null.dat"},
                                     {"nowhere", "broken.dat"}}) {
    QCOMPARE(::symlink(target, root + "/" + link), 0);
  }
  CheckedForm1 form;
  form.show();
  form.Dir1->setPath(root_);
  QCOMPARE(rows(form.File1), QStringList({"a.dat", "B.dat", "link.dat"}));
  const QStringList dirs = rows(form.Dir1);
  QCOMPARE(dirs.mid(dirs.size() - 3), QStringList({"link_dir", "sub1", "sub2"}));
}

// Files and folders made or deleted while a folder is shown appear and go in
// place; the file picked stays picked while it is there, and the file-name
// box changes only when it goes.
void TestFilePicker::listsFollowTheDisk() {
  CheckedForm1 form;
  form.show();
  form.Dir1->setPath(root_);
  QVERIFY(click_row(form.File1, "B.dat"));
  const PickerEvents events(form);
  using Counts = QList<qsizetype>;  // Drive1_Change, Dir1_Change, File1_Click, Text1_Change

  QFile made(path("c.dat"));
  QVERIFY(made.open(QIODevice::WriteOnly));
  made.close();
  QVERIFY(QDir(root_).mkdir("sub3"));
  QVERIFY(QFile::remove(path("a.dat")));
  QTRY_COMPARE_WITH_TIMEOUT(rows(form.File1), QStringList({"B.dat", "c.dat"}), 5000);
  QTRY_VERIFY_WITH_TIMEOUT(rows(form.Dir1).endsWith("sub3"), 5000);
  QCOMPARE(form.File1->fileName(), QString("B.dat"));
  QCOMPARE(form.Text1->text(), path("B.dat"));
  QCOMPARE(form.Dir1->path(), root_);
  QCOMPARE(events.counts(), Counts({0, 0, 0, 0}));

  QVERIFY(QFile::remove(path("B.dat")));
  QTRY_COMPARE_WITH_TIMEOUT(rows(form.File1), QStringList({"c.dat"}), 5000);
  QCOMPARE(form.File1->fileName(), QString());
  QCOMPARE(form.Text1->text(), root_ + QDir::separator());
  QCOMPARE(events.counts(), Counts({0, 0, 0, 1}));
}

// A name that is not valid UTF-8 is listed, with replacement characters, and
// opens the very file it names, in a folder of such a name too.
void TestFilePicker::namesThatAreNotUtf8() {
  const std::string root = QFile::encodeName(tree_->path()).toStdString();
  const std::string dir = root + "/d\xfe";
  // QTemporaryDir cannot remove what Qt cannot name.
  const auto cleanup = qScopeGuard([&] {
    std::error_code ec;
    for (const char* name : {"/d\xfe", "/a\xff.dat", "/a\xfe.dat"}) {
      std::filesystem::remove_all(root + name, ec);
    }
  });
  QVERIFY(std::filesystem::create_directory(dir));
  std::ofstream(root + "/a\xff.dat") << "0.25 11.5\n";
  std::ofstream(root + "/a\xfe.dat") << "0.25 12.5\n";  // the same when shown
  std::ofstream(dir + "/x\xff.dat") << "0.5 13.5\n";

  CheckedForm1 form;
  form.show();
  std::optional<tessivar::RunError> reported;
  form.setErrorReporter([&](const tessivar::RunError& e) { reported = e; });
  form.Dir1->setPath(root_);
  const QString replaced = QString(QChar::ReplacementCharacter);
  QCOMPARE(rows(form.File1),
           QStringList({"a.dat", "a" + replaced + ".dat", "a" + replaced + ".dat", "B.dat"}));
  for (const auto& [row, line] :
       {std::pair{1, "0.250000 012.5000\n"}, {2, "0.250000 011.5000\n"}}) {
    QTest::mouseClick(form.File1->viewport(), Qt::LeftButton, {},
                      form.File1->visualItemRect(form.File1->item(row)).center());
    QTest::mouseClick(form.Command1, Qt::LeftButton);
    QVERIFY(!reported);
    QCOMPARE(form.Text2->toPlainText(), QString(line));
  }

  QVERIFY(double_click_row(form.Dir1, "d" + replaced));
  QCOMPARE(form.Dir1->rawPath(), QByteArray::fromStdString(dir));
  QVERIFY(click_row(form.File1, "x" + replaced + ".dat"));
  QCOMPARE(form.Text1->text(), path("d" + replaced + "/x" + replaced + ".dat"));
  QTest::mouseClick(form.Command1, Qt::LeftButton);
  QVERIFY(!reported);
  QCOMPARE(form.Text2->toPlainText(), QString("0.500000 013.5000\n"));
}

void TestFilePicker::pickAndRunWithoutTyping() {
  CheckedForm1 form;
  form.show();
  form.Dir1->setPath(fixture(""));
  QVERIFY(click_row(form.File1, "three.dat"));
  QTest::mouseClick(form.Command1, Qt::LeftButton);
  QCOMPARE(bytes(form.listing_text()), read_bytes(fixture("three.listing")));
  QCOMPARE(form.Text2->toPlainText().toUtf8().replace("\n", "\r\n"),
           read_bytes(fixture("three.echo")));
}

QTEST_MAIN(TestFilePicker)
#include "test_file_picker.moc"
