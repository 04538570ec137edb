// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/message_text.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/data_line.h"

namespace tessivar::ui {

// Formats numbers with their uncertainties and shortens the quoted parts of messages.
// value_with_error deals with NaN itself and otherwise hands its shortest text to
// period_with_error as the fallback, so both share one rounding rule. elide_quoted stands apart: a
// single pass copies what lies outside the quotes and cuts only the fields inside them.
QString value_with_error(double value, double error) {
  if (std::isnan(value)) return {};
  return period_with_error(QString::fromStdString(shortest_number(value)), value, error);
}

QString period_with_error(const QString& typed, double value, double error) {
  if (!std::isfinite(error) || !(error > 0.0) || !std::isfinite(value)) return typed;
  // Puts the error's second significant digit last: for 0.00018 the floor of log10 is -4, which
  // gives 5 decimals. An error of 10 or more gives none.
  const int decimals = std::clamp(1 - static_cast<int>(std::floor(std::log10(error))), 0, 15);
  return QStringLiteral("%1 %2 %3")
      .arg(value, 0, 'f', decimals)
      .arg(QChar(0x00B1))
      .arg(error, 0, 'f', decimals);
}

QString elide_quoted(const QString& message, qsizetype longest) {
  QString out;
  qsizetype i = 0;
  while (i < message.size()) {
    const qsizetype open = message.indexOf(QChar('"'), i);
    if (open < 0) break;
    // The closing quote is the next one that no backslash escapes.
    qsizetype close = open + 1;
    while (close < message.size() && message[close] != QChar('"')) {
      close += message[close] == QChar('\\') ? 2 : 1;
    }
    // An unclosed quote ends the loop, and the remainder is appended unchanged.
    if (close >= message.size()) break;
    out += message.mid(i, open + 1 - i);
    const QString field = message.mid(open + 1, close - open - 1);
    if (field.size() > longest) {
      // Cut between whole characters and whole escapes (\xNN, \n), never inside one.
      std::vector<qsizetype> starts;
      for (qsizetype j = 0; j < field.size();) {
        starts.push_back(j);
        if (field[j] == QChar('\\') && j + 1 < field.size()) {
          j += field[j + 1] == QChar('x') ? 4 : 2;
        } else {
          j += field[j].isHighSurrogate() ? 2 : 1;
        }
      }
      starts.push_back(field.size());
      // One place goes to the ellipsis: with longest 60, keep is 59, the head takes up to 29 and
      // the tail up to what is left.
      const qsizetype keep = longest - 1;
      std::size_t head = 0;
      while (head + 1 < starts.size() && starts[head + 1] <= keep / 2) ++head;
      std::size_t tail = starts.size() - 1;
      while (tail > head && field.size() - starts[tail - 1] <= keep - starts[head]) --tail;
      out += field.left(starts[head]) + QChar(0x2026) +
             field.mid(std::min(starts[tail], field.size()));
    } else {
      out += field;
    }
    out += QChar('"');
    i = close + 1;
  }
  return out + message.mid(i);
}

}  // namespace tessivar::ui
