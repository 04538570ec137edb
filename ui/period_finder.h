// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <atomic>
#include <optional>
#include <thread>

#include "analysis/period/series_period.h"

namespace tessivar::ui {

class FoldDialog;

// "Find period" in the fold dialog: searches the chosen columns and band (or
// every band at once) off the window's thread, shows the periodogram with its
// best peaks marked and puts the best period in the period box, with its
// false-alarm probability beneath; a click on another peak's marker takes
// that one. The model is a choice: the harmonic fit (the command line's
// default), one sinusoid per band, or box least squares for transits and
// detached eclipses, whose box the status gives. A search longer than a blink shows
// progress and can be cancelled. A result is dropped when the choices changed
// while it ran, so it never stands for another file or column. Beneath the
// status a note says why the chosen peak ranks where it does; on request the
// spectral window of the sampling is drawn under the periodogram, so that the
// pattern of aliases about each peak shows.
class PeriodFinder : public QObject {
  Q_OBJECT
 public:
  explicit PeriodFinder(FoldDialog* dialog);
  ~PeriodFinder() override;

  void find();
  void cancel();
  bool running() const { return worker_.joinable(); }
  // Puts peak i (best first) of the last search in the period box.
  void choosePeak(int i);

  const SeriesPeriodResult& result() const { return result_; }
  // The uncertainty of the chosen peak while the period box holds its period
  // as this finder put it there; NaN once the period is typed over.
  double uncertaintyOf(const QString& periodText) const;
  // The transit box of the chosen peak of a box search, while the period box
  // holds its period as this finder put it there; none otherwise.
  std::optional<TransitBox> boxOf(const QString& periodText) const;
  QString status() const { return status_->text(); }
  QString note() const { return note_->text(); }

  QPushButton* findButton;
  QCheckBox* allBandsBox;
  // item 0: the harmonic fit; 1: one sinusoid per band; 2: box least squares
  QComboBox* modelCombo;
  QCheckBox* windowBox;  // draw the spectral window
  QChartView* chartView;
  QLineSeries* periodogramSeries;
  QLineSeries* windowSeries;  // scaled so that its highest point is the periodogram's
  QScatterSeries* peakSeries;
  QScatterSeries* chosenSeries;  // the peak the period box holds, ringed
  QProgressBar* progressBar;
  QPushButton* cancelButton;

 signals:
  void finished();  // a search ended: with a result, an error, cancelled or dropped

 private:
  int chosen_ = -1;
  void changed();
  void done(quint64 generation, bool ok, const QString& error);
  void showResult();
  void updateProgress();
  void join();
  void showWindow();
  QList<QPointF> thinned(const std::vector<double>& power, double scale) const;

  FoldDialog* dialog_;
  QLabel* status_;
  QLabel* note_;
  QTimer progressTimer_;
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::atomic<std::size_t> done_{0}, total_{0};
  quint64 generation_ = 0;  // advances whenever the dialog's choices change
  int ticks_ = 0;
  SeriesPeriodResult pending_;  // written by the worker, read after it finished
  std::vector<double> pendingWindow_;
  SeriesPeriodResult result_;
  std::vector<double> window_;  // the spectral window on result_'s grid; empty: not computed
};

}  // namespace tessivar::ui
