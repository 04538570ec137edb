// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tessivar {

// The phase of an observation at time t for a period and an epoch (days):
// x - floor(x) with x = (t - epoch) / period in double precision, in [0, 1).
// A difference that rounds to exactly 1.0 (x a tiny negative number) is 0.0.
// A non-finite x gives NaN; callers check the period first.
double fold_phase(double time, double period, double epoch);

// A period a fold can use: finite and above zero.
bool valid_period(double period);

}  // namespace tessivar
