// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/save_file.h"

#include <QCoreApplication>
#include <QSaveFile>

namespace tessivar::ui {

QString save_file(const QString& path, const QByteArray& bytes) {
  const auto failed = [&path](const QString& why) {
    return QCoreApplication::translate("save_file", "cannot write \"%1\": %2").arg(path, why);
  };
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return failed(file.errorString());
  if (file.write(bytes) != bytes.size()) {
    const QString why = file.errorString();
    file.cancelWriting();
    return failed(why);
  }
  if (!file.commit()) return failed(file.errorString());
  return {};
}

}  // namespace tessivar::ui
