// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The window as it started before its menu bar: the classic form alone, for
// bench/window_start.sh to time against the program with the menu bar.
#include <QApplication>

#include "ui/form1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tessivar::ui::Form1 form;
  form.show();
  return QApplication::exec();
}
