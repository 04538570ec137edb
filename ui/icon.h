// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

namespace tessivar::ui {

// The program's icon, a star over a folded light curve: the theme's
// org.tessivar.Tessivar, else the same SVG from the program's resources.
QIcon tessivar_icon();

}  // namespace tessivar::ui
