// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/series/cleaning.h"

namespace tessivar {

double Cleaning::offset_of(const std::string& band, const std::string& group) const {
  for (const GroupOffset& o : offsets) {
    if (o.group == group && o.band == band) return o.offset;
  }
  return 0.0;  // a group the model did not see: its rows were all left out
}

}  // namespace tessivar
