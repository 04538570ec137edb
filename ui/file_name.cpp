// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/file_name.h"

namespace tessivar::ui {

QString file_name_compose(const QString& path, QChar separator, const QString& file) {
  const QString s = path.endsWith(separator) ? QString() : QString(separator);
  return path + s + file;
}

}  // namespace tessivar::ui
