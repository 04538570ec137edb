// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/form1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <exception>
#include <limits>
#include <string>

#include "analysis/data_file.h"
#include "ui/file_name.h"
#include "ui/icon.h"
#include "ui/message_text.h"

namespace tessivar::ui {
namespace {

// The panes hold CR LF lines; the editor keeps bare line feeds. Converting
// both ways keeps what is shown free of stray characters and what is read
// back exactly what was set.
QString from_crlf(std::string_view text) {
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

std::string to_crlf(const QString& text) {
  QString s = text;
  s.replace(QChar('\n'), QStringLiteral("\r\n"));
  return s.toStdString();
}

template <typename W>
W* place(QWidget* parent, const char* name, int left, int top, int width, int height) {
  auto* w = new W(parent);
  w->setObjectName(QString::fromLatin1(name));
  w->setGeometry(left, top, width, height);
  return w;
}

QPlainTextEdit* pane(QWidget* parent, const char* name, int left, const QString& text) {
  auto* p = place<QPlainTextEdit>(parent, name, left, 8, 137, 281);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(10);
  p->setFont(mono);
  p->document()->setDocumentMargin(2);
  p->setLineWrapMode(QPlainTextEdit::NoWrap);
  p->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  p->setTabChangesFocus(true);
  p->setPlainText(text);
  return p;
}

QPushButton* button(QWidget* parent, const char* name, int left, const QString& caption) {
  auto* b = place<QPushButton>(parent, name, left, 32, 65, 25);
  b->setText(caption);
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

}  // namespace

Form1::Form1(QWidget* parent)
    : QWidget(parent, parent != nullptr
                          ? Qt::Widget
                          : Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                Qt::WindowCloseButtonHint),
      reportError_([this](const RunError& e) {
        QMessageBox::critical(this, windowTitle(),
                              tr("Error %1\n\n%2")
                                  .arg(static_cast<int>(e.number()))
                                  .arg(elide_quoted(QString::fromStdString(e.what()))));
      }),
      reportNotice_([this](const QString& text) {
        // Beside the window, not over it: the user can walk on at once.
        if (notice_ == nullptr) {
          notice_ = new QMessageBox(QMessageBox::Information, windowTitle(), QString(),
                                    QMessageBox::Ok, this);
          notice_->setWindowModality(Qt::NonModal);
        }
        notice_->setText(elide_quoted(text));
        notice_->show();
        notice_->raise();
      }) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Tessivar Ver 1.10"));
  setWindowIcon(tessivar_icon());
  setFixedSize(614, 297);  // 9210 x 4455 twips
  // Small enough that "File name" clears the box that overlaps its label.
  QFont small = font();
  small.setPixelSize(11);
  setFont(small);

  Label1 = place<QLabel>(this, "Label1", 16, 8, 65, 17);
  Label1->setText(QStringLiteral("File name"));
  Text1 = place<QLineEdit>(this, "Text1", 72, 8, 249, 18);
  Drive1 = place<DriveList>(this, "Drive1", 184, 64, 137, 20);
  Dir1 = place<DirList>(this, "Dir1", 184, 88, 137, 202);
  File1 = place<FileList>(this, "File1", 8, 56, 169, 234);
  Text2 = pane(this, "Text2", 328, QStringLiteral("file data"));
  Text3 = pane(this, "Text3", 472, QStringLiteral("output data"));
  Command1 = button(this, "Command1", 184, QStringLiteral("OK"));
  Command2 = button(this, "Command2", 256, QStringLiteral("Cancel"));
  Label2 = place<QLabel>(this, "Label2", 16, 32, 57, 17);
  Label2->setText(QStringLiteral("phase 0-"));
  Text4 = place<QLineEdit>(this, "Text4", 72, 32, 41, 18);
  Text4->setMaxLength(std::numeric_limits<int>::max());  // the whole text, as the command line
  Text4->setText(QStringLiteral("1.0"));

  QWidget::setTabOrder(Text1, Drive1);
  QWidget::setTabOrder(Drive1, Dir1);
  QWidget::setTabOrder(Dir1, File1);
  QWidget::setTabOrder(File1, Text2);
  QWidget::setTabOrder(Text2, Text3);
  QWidget::setTabOrder(Text3, Command1);
  QWidget::setTabOrder(Command1, Command2);
  QWidget::setTabOrder(Command2, Text4);

  // Wired after the initial values are in, so building the window runs nothing.
  connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
  connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
  connect(Drive1, &DriveList::changed, this, &Form1::Drive1_Change);
  connect(Dir1, &DirList::changed, this, &Form1::Dir1_Change);
  connect(File1, &FileList::clicked, this, &Form1::File1_Click);
  connect(Text1, &QLineEdit::textChanged, this, &Form1::Text1_Change);
  // The folder shown changed on disk: the lists are already refreshed in
  // place, and the box follows only if the file picked is gone.
  connect(Dir1, &DirList::contentsChanged, this, [this] {
    File1->refresh();
    file_name_set();
  });
  connect(Dir1, &DirList::fellBack, this, [this](const QString& text) { reportNotice_(text); });
  if (!Dir1->startNotice().isEmpty()) {
    QTimer::singleShot(0, this, [this] { reportNotice_(Dir1->startNotice()); });
  }

  if (const QScreen* s = screen(); s != nullptr && isWindow())
    move(s->availableGeometry().center() - rect().center());
  Form_Load();
}

// The name as the system spells it, which the box cannot always hold: a name
// that is not valid UTF-8 shows with replacement characters.
std::string Form1::file_name_text() const {
  const QByteArray name = Text1->text() == shownName_ ? rawName_ : QFile::encodeName(Text1->text());
  return name.toStdString();
}

std::unique_ptr<ObservationSource> Form1::open_observations() {
  return std::make_unique<DataFileReader>(file_name_text(), FileKinds::regular_only);
}

std::string Form1::range_text() const { return Text4->text().toStdString(); }

void Form1::set_echo_text(std::string_view text) {
  Text2->setPlainText(from_crlf(text));
  echoSet_ = true;
}

// During a run the window cannot repaint, so the listing is built off-screen
// and shown once when the run ends: each line appended to the pane itself
// would lay out the whole pane again.
std::string Form1::listing_text() const {
  if (running_ && listingPending_) return pendingListing_;
  return to_crlf(Text3->toPlainText());
}

void Form1::set_listing_text(std::string_view text) {
  if (running_) {
    pendingListing_ = text;
    listingPending_ = true;
    return;
  }
  Text3->setPlainText(from_crlf(text));
}

void Form1::set_pointer(Pointer pointer) {
  if (pointer == pointer_) return;
  if (pointer == Pointer::busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
  pointer_ = pointer;
}

void Form1::Command1_Click() {
  echoSet_ = false;
  listingPending_ = false;
  running_ = true;
  try {
    analysis_.compute_run();
    running_ = false;
    if (listingPending_) Text3->setPlainText(from_crlf(pendingListing_));
  } catch (const RunError& error) {
    run_failed(error);
    return;
  } catch (const std::exception& error) {
    // Anything else (out of memory, a library's own exception) is the
    // program's fault, not the file's, and must not escape the slot, which
    // would end the program.
    run_failed(RunError(ErrorNumber::internal, std::string("internal error: ") + error.what()));
    return;
  } catch (...) {
    run_failed(RunError(ErrorNumber::internal, "internal error: an unknown exception"));
    return;
  }
  pendingListing_.clear();
  emit runEnded(true);
}

void Form1::run_failed(const RunError& error) {
  running_ = false;
  pendingListing_.clear();
  // A failed run leaves no pane showing another file's data.
  if (!echoSet_) Text2->clear();
  Text3->clear();
  emit runEnded(false);
  if (error.number() == ErrorNumber::capacity && analysis_.options().limits == Limits::classic &&
      reportCapacity_) {
    reportCapacity_(error);
    return;
  }
  reportError_(error);
}

void Form1::Command2_Click() {
  close();
  QCoreApplication::quit();
}

void Form1::Drive1_Change() { picker_sync(); }

void Form1::Dir1_Change() { picker_sync(); }

void Form1::File1_Click() { picker_sync(); }

void Form1::Text1_Change() { picker_sync(); }

void Form1::Form_Load() {}

void Form1::picker_sync() {
  Dir1->setPathToDrive(Drive1->drive());
  File1->setRawPath(Dir1->rawPath());
  file_name_set();
}

void Form1::file_name_set() {
  const QString name = file_name_compose(File1->path(), QDir::separator(), File1->fileName());
  const QByteArray path = File1->rawPath();
  rawName_ = (path.endsWith('/') ? path : path + '/') + File1->rawFileName();
  shownName_ = name;
  if (Text1->text() != name) Text1->setText(name);  // raises Text1_Change only on a change
}

}  // namespace tessivar::ui
