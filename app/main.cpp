// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the window and runs the event loop; the program takes no command line.
#include <QApplication>

#include "ui/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tessivar::ui::MainWindow window;
  window.show();
  return QApplication::exec();
}
