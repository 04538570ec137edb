// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// OK in the window on 5000 observations, range 2.0: from the click until both
// panes are painted, against one 60 Hz display frame.
//   bench_window_ok [RUNS]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/data_line.h"
#include "ui/form1.h"

// Writes 5000 synthetic observations to a temporary folder, has the form select that file, then
// times repeated clicks on its OK button. Each timed run starts from emptied panes and ends after
// both have been repainted directly. The sorted times give a median, printed in milliseconds and
// as a share of one 60 Hz frame.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // A count that is not a number reads as 0 and becomes 1, so there is at least one time to take
  // the median of.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;

  QTemporaryDir dir;
  std::string text;
  // Phases run from 0.005 up to 1.9996 at i = 4999, just short of the range 2.0 set on the form
  // below.
  for (int i = 0; i < 5000; ++i)
    tessivar::append_data_line(text, 0.005 + 1.995 * i / 5000.0, 12.0 + 0.001 * (i % 97));
  QFile file(dir.filePath(QStringLiteral("5000.dat")));
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(text.data(), static_cast<qint64>(text.size())) !=
          static_cast<qint64>(text.size())) {
    std::fprintf(stderr, "bench_window_ok: cannot write the data file\n");
    return 1;
  }
  file.close();

  tessivar::ui::Form1 form;
  form.setErrorReporter([](const tessivar::RunError& e) {
    std::fprintf(stderr, "bench_window_ok: %s\n", e.what());
    std::exit(1);
  });
  form.show();
  // The native window may not exist yet, hence the null test; after 100 turns the program goes on
  // even if the window was not exposed.
  for (int i = 0; i < 100 && !(form.windowHandle() && form.windowHandle()->isExposed()); ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  form.Dir1->setPath(dir.path());
  const auto items = form.File1->findItems(QStringLiteral("5000.dat"), Qt::MatchExactly);
  if (items.isEmpty()) {
    std::fprintf(stderr, "bench_window_ok: the file list does not show the data file\n");
    return 1;
  }
  form.File1->setCurrentItem(items.front());
  form.File1_Click();
  form.Text4->setText(QStringLiteral("2.0"));

  std::vector<double> ms;
  for (int r = 0; r < runs; ++r) {
    // Emptied, and the events handled, before the timer starts, so that this work is not counted.
    form.Text2->clear();
    form.Text3->clear();
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    form.Command1->click();
    form.Text2->viewport()->repaint();  // painted now, not at the next event-loop turn
    form.Text3->viewport()->repaint();
    ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  // For an even count this is the upper of the two middle times: index 25 of the default 50.
  const double median = ms[ms.size() / 2];
  std::printf("OK on 5000 observations, both panes painted: median %.2f ms\n", median);
  std::printf("ratio to one 60 Hz frame (16.7 ms): %.2f\n", median / (1000.0 / 60.0));
  return 0;
}
