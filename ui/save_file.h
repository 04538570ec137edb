// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace tessivar::ui {

// Writes bytes to the file named by path, taken as the bytes the system sees,
// all or nothing as tessivar::write_whole_file writes; a device, FIFO or folder
// there is refused, never replaced. Returns the reason for a failure in the
// window's words, or an empty string.
std::string write_whole_file(const std::string& path, std::string_view bytes);

// The same for a name from the window, with the message the window shows:
// "cannot write "PATH": REASON", or an empty string.
QString save_file(const QString& path, const QByteArray& bytes);

}  // namespace tessivar::ui
