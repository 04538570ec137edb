// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>
#include <QString>

namespace tessivar::ui {

// The full name the file-name box shows: path, then the separator unless the
// path already ends in one, then the selected file (empty when none is).
// "C:\" + "STAR.DAT" is "C:\STAR.DAT"; "/data" + "" is "/data/".
QString file_name_compose(const QString& path, QChar separator, const QString& file);

}  // namespace tessivar::ui
