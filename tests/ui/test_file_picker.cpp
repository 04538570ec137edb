#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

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
  void unreadableDirectoryShowsEmptyLists();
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
  Form1 form;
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
  Form1 form;
  form.show();
  form.Dir1->setPath(root_);
  QStringList trace;
  form.setEventTrace(&trace);
  QSignalSpy changes(form.Text1, &QLineEdit::textChanged);

  QVERIFY(click_row(form.File1, "B.dat"));
  QCOMPARE(trace, QStringList({"File1_Click", "Text1_Change"}));  // the body ran twice
  QCOMPARE(changes.size(), 1);
  QCOMPARE(form.Text1->text(), path("B.dat"));

  QVERIFY(click_row(form.File1, "B.dat"));  // the same file again changes nothing
  QCOMPARE(trace, QStringList({"File1_Click", "Text1_Change", "File1_Click"}));
  QCOMPARE(changes.size(), 1);
  QCOMPARE(form.File1->fileName(), QString("B.dat"));

  // A click on the empty space below the files keeps the file picked.
  QTest::mouseClick(form.File1->viewport(), Qt::LeftButton, {},
                    QPoint(20, form.File1->viewport()->height() - 5));
  QCOMPARE(form.File1->fileName(), QString("B.dat"));
  QCOMPARE(form.Text1->text(), path("B.dat"));
}

void TestFilePicker::driveChangeRunsTheBodiesInOrder() {
  Form1 form;
  form.show();
  // A second root that the directory list is not on, standing in for another drive.
  const QString drive = path("sub2");
  form.Drive1->setDrives({QDir::toNativeSeparators(QDir::rootPath()), drive},
                         QDir::toNativeSeparators(QDir::rootPath()));
  QStringList trace;
  form.setEventTrace(&trace);

  form.Drive1->setCurrentIndex(1);  // as the user picks it
  QCOMPARE(trace, QStringList({"Drive1_Change", "Dir1_Change", "Text1_Change"}));
  QCOMPARE(form.Dir1->path(), drive);
  QCOMPARE(form.File1->path(), drive);
  QCOMPARE(form.Text1->text(), drive + QDir::separator());

  // Back on the first drive, the directory list keeps its path: it lies on it.
  trace.clear();
  form.Drive1->setCurrentIndex(0);
  QCOMPARE(trace, QStringList({"Drive1_Change"}));
  QCOMPARE(form.Dir1->path(), drive);
}

void TestFilePicker::typingIsRewrittenFromTheFileList() {
  Form1 form;
  form.show();
  form.Dir1->setPath(root_);
  QVERIFY(click_row(form.File1, "a.dat"));
  QTest::keyClicks(form.Text1, "zz");
  QCOMPARE(form.Text1->text(), path("a.dat"));
}

void TestFilePicker::keyboard() {
  Form1 form;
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

void TestFilePicker::unreadableDirectoryShowsEmptyLists() {
  Form1 form;
  form.show();
  form.Dir1->setPath(path("sub1"));
  QVERIFY(QDir(path("sub1")).removeRecursively());  // vanished while shown
  form.Dir1->setPath(root_);
  form.Dir1->setPath(path("sub1"));
  QCOMPARE(form.File1->count(), 0);
  QCOMPARE(rows(form.Dir1).back(), QString("sub1"));  // its ancestors only
  QCOMPARE(form.Text1->text(), path("sub1") + QDir::separator());
}

void TestFilePicker::pickAndRunWithoutTyping() {
  Form1 form;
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
