// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace tessivar::ui {

// Writes bytes to path all or nothing: through a temporary file beside it that
// replaces path only once everything is written. Returns why it failed (path
// untouched, no temporary left), or an empty string.
QString save_file(const QString& path, const QByteArray& bytes);

}  // namespace tessivar::ui
