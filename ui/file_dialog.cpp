// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/file_dialog.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QTreeView>
#include <algorithm>

namespace tessivar::ui {

// Both choosers build a modal dialog on the stack, pass it through widen_columns, then block in
// exec() until it closes; cancelling gives a null string. Sizes are multiples of the dialog font's
// x width, so they follow the font, and std::max means nothing is ever shrunk: at 7 pixels per x,
// the first column gets at least 280.
void widen_columns(QFileDialog& dialog) {
  const int letter = dialog.fontMetrics().horizontalAdvance(QLatin1Char('x'));
  for (QTreeView* view : dialog.findChildren<QTreeView*>()) {
    QHeaderView* header = view->header();
    // A view without columns has no section 0 to measure or resize.
    if (header->count() == 0) continue;
    // Survey exports have long names: room for some forty characters.
    header->resizeSection(0, std::max(header->sectionSize(0), 40 * letter));
    for (int i = 1; i < header->count(); ++i)
      header->resizeSection(i, std::max(header->sectionSize(i), 22 * letter));
  }
  dialog.resize(std::max(dialog.width(), 150 * letter), std::max(dialog.height(), 60 * letter));
}

QString open_file_name(QWidget* parent, const QString& caption, const QString& dir) {
  QFileDialog dialog(parent, caption, dir);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  widen_columns(dialog);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles().value(0);
}

QString save_file_name(QWidget* parent, const QString& caption, const QString& path,
                       const QString& filters, QString* selected_filter) {
  // Splits the suggestion: /data/a.csv opens /data with a.csv filled in.
  const QFileInfo suggested(path);
  QFileDialog dialog(parent, caption, suggested.absolutePath(), filters);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.selectFile(suggested.fileName());
  if (selected_filter != nullptr && !selected_filter->isEmpty())
    dialog.selectNameFilter(*selected_filter);
  widen_columns(dialog);
  if (dialog.exec() != QDialog::Accepted) return {};
  // Written only on acceptance, so cancelling leaves the caller's filter as it was.
  if (selected_filter != nullptr) *selected_filter = dialog.selectedNameFilter();
  return dialog.selectedFiles().value(0);
}

}  // namespace tessivar::ui
