// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace tessivar::ui {

// Writes bytes to the file named by path, taken as the bytes the system sees,
// all or nothing: through a temporary file beside it, written, flushed to the
// disk and closed before it replaces the old file. A symbolic link is followed
// to the file it names; a device, FIFO or folder there is refused, never
// replaced. Returns the system's reason for a failure (the old file untouched,
// no temporary left), or an empty string.
std::string write_whole_file(const std::string& path, std::string_view bytes);

// The same for a name from the window, with the message the window shows:
// "cannot write "PATH": REASON", or an empty string.
QString save_file(const QString& path, const QByteArray& bytes);

}  // namespace tessivar::ui
