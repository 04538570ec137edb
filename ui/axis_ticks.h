// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCharts/QValueAxis>

namespace tessivar::ui {

// Ticks at round values (1, 2 or 5 times a power of ten apart), about count
// of them, within the axis' own range rather than a range widened to round
// ends. Call it again whenever the range changes.
void round_ticks(QValueAxis* axis, double min, double max, double count);

// Dynamic round ticks for the axis' present range; set_round_range() keeps
// them round over a new one.
void use_round_ticks(QValueAxis* axis, double count);

// A new range with its round ticks.
void set_round_range(QValueAxis* axis, double min, double max, double count);

}  // namespace tessivar::ui
