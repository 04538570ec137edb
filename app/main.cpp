// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the window and runs the event loop; the program takes no command line.
#include <QApplication>

#include "ui/form1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tessivar::ui::Form1 form;
  form.show();
  return QApplication::exec();
}
