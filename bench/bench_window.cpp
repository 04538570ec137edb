// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The window's figures, offscreen and in one process so they can be compared:
// a run's redraw of the light curve against the run itself, and building the
// window with its menu bar (and the chart window) against the classic form.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFileInfo>
#include <QPixmap>
#include <string>

#include "analysis/data_line.h"
#include "support/temp_dir.h"
#include "ui/form1.h"
#include "ui/light_curve.h"
#include "ui/light_curve_chart.h"
#include "ui/main_window.h"

namespace {

using tessivar::testing::TempDir;

// 5000 observations over one cycle, a light curve's worth of scatter.
std::string curve5000() {
  std::string text;
  for (int i = 0; i < 5000; ++i) {
    const double phase = 0.005 + 0.99 * i / 5000.0;
    tessivar::append_data_line(text, phase, 12.0 + 0.5 * phase * phase + 0.002 * (i % 17));
  }
  return text;
}

// The run as the window has always done it: OK on the form, both panes filled.
void BM_FormRun5000(benchmark::State& state) {
  TempDir dir;
  const QString path = QString::fromStdString(dir.write("curve.dat", curve5000()));
  tessivar::ui::Form1 form;
  form.Dir1->setPath(QFileInfo(path).path());
  form.File1->setCurrentItem(form.File1->findItems("curve.dat", Qt::MatchExactly).front());
  form.File1_Click();
  form.show();
  for (auto _ : state) {
    form.Command1_Click();
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_FormRun5000)->Unit(benchmark::kMillisecond);

// What a run adds to that: the chart given the run's points and bins, and
// drawn once at the light-curve window's size.
void BM_ChartRedraw5000(benchmark::State& state) {
  TempDir dir;
  const QString path = QString::fromStdString(dir.write("curve.dat", curve5000()));
  tessivar::ui::MainWindow window;
  window.openFile(path);
  window.form()->Command1_Click();
  const tessivar::ui::LightCurve curve =
      tessivar::ui::light_curve_of(window.form()->analysis(), "curve.dat");
  tessivar::ui::LightCurveChart chart;
  chart.resize(760, 520);
  chart.show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    chart.setLightCurve(curve);
    benchmark::DoNotOptimize(chart.grab());
  }
}
BENCHMARK(BM_ChartRedraw5000)->Unit(benchmark::kMillisecond);

// Building and showing the classic form alone, as the window started before.
void BM_StartClassicForm(benchmark::State& state) {
  for (auto _ : state) {
    tessivar::ui::Form1 form;
    form.show();
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_StartClassicForm)->Unit(benchmark::kMillisecond);

// The same with the menu bar around it and the (hidden) light-curve window.
void BM_StartMainWindow(benchmark::State& state) {
  for (auto _ : state) {
    tessivar::ui::MainWindow window;
    window.show();
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_StartMainWindow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
