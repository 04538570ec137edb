// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace tessivar::ui {

// A message as a box shows it: every quoted field longer than longest
// characters keeps its start and its end, with an ellipsis in the middle, so a
// field quoted from a binary file or a deep path cannot make the box wider
// than the screen. The rest of the message is kept as it is.
QString elide_quoted(const QString& message, qsizetype longest = 60);

// A period for a title: to its uncertainty ("0.55672 +- 0.00018", the error
// to two digits) where the error is known and positive, else as typed.
QString period_with_error(const QString& typed, double value, double error);

// A result for a table: "value +- error" to the error's two digits; the value
// to shortest_number's digits where the error is missing or 0; "" for NaN.
QString value_with_error(double value, double error);

}  // namespace tessivar::ui
