// Starts the window and runs the event loop; the program takes no command line.
#include <QApplication>

#include "ui/form1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tessivar::ui::Form1 form;
  form.show();
  return QApplication::exec();
}
