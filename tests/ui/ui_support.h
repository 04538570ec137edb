// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QString>
#include <QTest>

#include "ui/form1.h"

namespace tessivar::testing {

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
