// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QList>
#include <QListWidget>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTest>
#include <csignal>

#include "support/file_size_limit.h"
#include "ui/form1.h"

namespace tessivar::testing {

// Puts reporters into a window (or the one inside the main window) so that an
// error or a notice never opens a box that would wait for a click: each is
// recorded in reported, and one that the test did not ask for (by putting in
// its own reporter afterwards) fails the test at once.
inline void fail_on_reports(ui::Form1& form, QStringList* reported = nullptr) {
  const auto unexpected = [reported](const QString& what) {
    if (reported != nullptr) *reported << what;
    QTest::qFail(qPrintable("unexpected " + what), __FILE__, __LINE__);
  };
  form.setErrorReporter([unexpected](const RunError& e) {
    unexpected("error " + QString::number(static_cast<int>(e.number())) + ": " + e.what());
  });
  form.setNoticeReporter([unexpected](const QString& text) { unexpected("notice: " + text); });
  form.setCapacityReporter({});  // the capacities' errors too, not a window's offer
}

// The window as tests use it, with those reporters.
class CheckedForm1 : public ui::Form1 {
 public:
  CheckedForm1() { fail_on_reports(*this, &reported); }

  QStringList reported;
};

// The signals that run the picker's event procedures, counted as the window
// raises them: Drive1_Change, Dir1_Change, File1_Click and Text1_Change.
struct PickerEvents {
  explicit PickerEvents(ui::Form1& form)
      : drive(form.Drive1, &ui::DriveList::changed),
        dir(form.Dir1, &ui::DirList::changed),
        file(form.File1, &ui::FileList::clicked),
        text(form.Text1, &QLineEdit::textChanged) {}

  // {Drive1_Change, Dir1_Change, File1_Click, Text1_Change}
  QList<qsizetype> counts() const { return {drive.size(), dir.size(), file.size(), text.size()}; }

  QSignalSpy drive, dir, file, text;
};

inline QString fixture(const QString& name) {
  return QDir(qEnvironmentVariable("TESSIVAR_FIXTURES")).filePath(name);
}

inline QByteArray read_bytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "cannot read " + path.toUtf8();
  return file.readAll();
}

inline QByteArray bytes(const std::string& s) {
  return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Clicks the row of list whose text is text, as a user would with the mouse.
inline bool click_row(QListWidget* list, const QString& text) {
  const auto items = list->findItems(text, Qt::MatchExactly);
  if (items.isEmpty()) return false;
  list->scrollToItem(items.front());
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(items.front()).center());
  return true;
}

// Double-clicks the row of list whose text ends in text: press, release, double click.
inline bool double_click_row(QListWidget* list, const QString& text) {
  const auto items = list->findItems(text, Qt::MatchEndsWith);
  if (items.isEmpty()) return false;
  const QPoint at = list->visualItemRect(items.front()).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  return true;
}

// Walks the picker to dir and clicks file in the file list.
inline bool pick(ui::Form1& form, const QString& dir, const QString& file) {
  form.Dir1->setPath(dir);
  return click_row(form.File1, file);
}

}  // namespace tessivar::testing
