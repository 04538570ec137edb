// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The yardsticks for the window's start: an empty widget of the main window's
// size, shown as soon as the application exists; with --text, the same widget
// showing one line of text and one folder icon, which is what it takes to load
// the fonts and the icon theme before the first paint.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QStyle>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setFixedSize(614, 297);
  if (argc > 1 && std::strcmp(argv[1], "--text") == 0) {
    auto* label = new QLabel(QStringLiteral("file data"), &window);
    label->setGeometry(16, 8, 65, 17);
    auto* list = new QListWidget(&window);
    list->setGeometry(184, 88, 137, 202);
    new QListWidgetItem(window.style()->standardIcon(QStyle::SP_DirClosedIcon),
                        QStringLiteral("examples"), list);
  }
  window.show();
  return QApplication::exec();
}
