// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/save_file.h"

#include <QCoreApplication>
#include <QFile>

#include "analysis/output/whole_file.h"

namespace tessivar::ui {

// Saves bytes through tessivar::write_whole_file and puts a failure into words: the first function
// returns the bare reason, and save_file() encodes a window's path for it and builds the message.
std::string write_whole_file(const std::string& path, std::string_view bytes) {
  const std::optional<FileFault> fault = tessivar::write_whole_file(path, bytes);
  if (!fault) return {};
  return fault->kind == FileFault::Kind::folder ? "it is a folder" : fault->reason();
}

QString save_file(const QString& path, const QByteArray& bytes) {
  const std::string why =
      write_whole_file(QFile::encodeName(path).toStdString(),
                       std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  if (why.empty()) return {};
  // Both places are filled in one call, so a "%2" inside the path stays as it is.
  return QCoreApplication::translate("save_file", "cannot write \"%1\": %2")
      .arg(path, QString::fromLocal8Bit(why.c_str()));
}

}  // namespace tessivar::ui
