// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

namespace tessivar::ui {

// The window's 32 x 32, 16-colour icon: a star over a folded light curve.
QIcon tessivar_icon();

}  // namespace tessivar::ui
