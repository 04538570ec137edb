// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <atomic>
#include <functional>
#include <thread>

#include "analysis/fourier/fourier_fit.h"
#include "analysis/fourier/oc.h"
#include "analysis/fourier/prewhitening.h"
#include "analysis/fourier/series_observations.h"
#include "ui/reading_panel.h"

namespace tessivar::ui {

// Analyse > Fourier fit, Prewhitening, O-C: the command line's fit, prewhiten
// and oc over one band of a time series, each on a tab. The work runs off the
// window's thread with progress and a cancel button; a result is dropped when
// the file, band, period or epoch changed while it ran, so it never stands for
// another star.
class AnalysisDialog : public QDialog {
  Q_OBJECT
 public:
  enum Tab { fit_tab = 0, prewhiten_tab = 1, oc_tab = 2 };

  explicit AnalysisDialog(QWidget* parent = nullptr);
  ~AnalysisDialog() override;

  // Reads the bands of path and fills the band choice from them.
  void setSource(const QString& path);
  void showTab(Tab tab) { tabs->setCurrentIndex(tab); }

  void runFit();
  void runPrewhiten();
  void runOc();
  void cancel();
  // The data changed under the results (points left out): they are dropped.
  void dropResults() { changed(); }
  bool running() const { return worker_.joinable(); }
  QString status() const { return status_->text(); }

  const FourierFit& fitResult() const { return fit_; }
  const Prewhitening& prewhitening() const { return prewhitening_; }
  const OcResult& ocResult() const { return oc_; }
  bool haveFit() const { return haveFit_; }
  bool havePrewhitening() const { return havePrewhitening_; }
  bool haveOc() const { return haveOc_; }

  QLineEdit* sourceEdit;
  QPushButton* browseButton;
  ReadingPanel* reading;  // how the series is read, as the command line reads it
  QComboBox* bandCombo;   // first item: the file's only band
  QLineEdit* periodEdit;
  QLineEdit* epochEdit;  // empty: the first observation's time (fit), required for O-C
  QTabWidget* tabs;

  QSpinBox* ntermsSpin;  // 0: chosen by the criterion
  QCheckBox* refineBox;
  QCheckBox* residualsBox;
  QPushButton* fitButton;
  QChartView* fitChart;
  QPlainTextEdit* fitText;  // the command line's CSV, for Copy
  QTableWidget* fitTable;   // quantity, value +- error

  QDoubleSpinBox* minPeriodSpin;
  QDoubleSpinBox* snrSpin;
  QSpinBox* maxFrequenciesSpin;
  QPushButton* prewhitenButton;
  QTableWidget* frequencyTable;
  QChartView* spectrumChart;

  QComboBox* extremumCombo;
  QComboBox* methodCombo;
  QPushButton* ocButton;
  QChartView* ocChart;
  QPlainTextEdit* ocText;

  QProgressBar* progressBar;
  QPushButton* cancelButton;
  // Under each tab's results: the result to the clipboard as CSV, or to a
  // file as CSV or JSON by its name.
  QPushButton* copyButton;
  QPushButton* saveButton;

  // The current tab's result as the command line writes it (CSV, or JSON for
  // a name ending in .json), "" without one.
  std::string resultText(Tab tab, bool json) const;
  // Writes it, all or nothing; the window's message for a failure, else "".
  QString saveResult(Tab tab, const QString& path) const;
  // The session's choices: the file, its band and the period last used.
  void recall(const QString& source, const QString& band, const QString& period);

 signals:
  // A piece of work read the series with these choices.
  void readingApplied(const QString& source, const ReadingChoices& choices);

  void finished();  // a piece of work ended: with a result, an error, cancelled or dropped

 private:
  void browse();
  void changed();
  void start(const QString& what, std::function<void(const SeriesObservations&)> work,
             std::function<void()> show);
  void done(quint64 generation, bool ok, const QString& error, const std::function<void()>& show);
  void updateProgress();
  void drawFit();
  void showFrequencies();
  void drawSpectrum(int after);
  void drawOc();
  void copyResult();
  void saveResultAs();
  void updateResultButtons();
  void listBands();
  std::optional<TimeSeriesOptions> seriesOptions();

  QLabel* status_;
  QTimer progressTimer_;
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::atomic<std::size_t> found_{0}, most_{0};
  quint64 generation_ = 0;
  int ticks_ = 0;
  SeriesObservations observations_;  // of the last result shown
  SeriesObservations pendingObservations_;
  ReadingChoices readWith_;  // of the work under way
  FourierFit fit_, pendingFit_;
  Prewhitening prewhitening_, pendingPrewhitening_;
  OcResult oc_, pendingOc_;
  bool haveFit_ = false, havePrewhitening_ = false, haveOc_ = false;
};

}  // namespace tessivar::ui
