// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/icon.h"

namespace tessivar::ui {

QIcon tessivar_icon() {
  // The installed theme's icon goes first, so a theme that restyles it is
  // followed; the picture built into the program keeps a build tree or a bare
  // desktop from showing none. Both are the SVG under data/.
  return QIcon::fromTheme(QStringLiteral("org.tessivar.Tessivar"),
                          QIcon(QStringLiteral(":/icons/org.tessivar.Tessivar.svg")));
}

}  // namespace tessivar::ui
