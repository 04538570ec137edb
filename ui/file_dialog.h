// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileDialog>
#include <QString>

namespace tessivar::ui {

// The file dialogs the window opens: the desktop's own where there is one,
// else Qt's, with columns wide enough to read a file's name and date.
QString open_file_name(QWidget* parent, const QString& caption, const QString& dir);
// dir may end in a suggested file name; selected_filter is read and set.
QString save_file_name(QWidget* parent, const QString& caption, const QString& path,
                       const QString& filters, QString* selected_filter);

// Widens the name column of Qt's own dialog (and the dialog) to readable sizes.
void widen_columns(QFileDialog& dialog);

}  // namespace tessivar::ui
