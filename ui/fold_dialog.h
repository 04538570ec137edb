// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "analysis/series/folded_series.h"
#include "analysis/series/phase_bins.h"
#include "ui/reading_panel.h"

namespace tessivar::ui {

class PeriodFinder;

// Folds a time series into a phased data file, as `tessivar-cli fold` does
// with the same choices, byte for byte. The columns come from the file's
// header, preselected as the command line would choose them. Nothing is
// written unless the whole series folds; its errors are the command line's.
// The file is read off the window's thread, the bands listed and the series
// folded there, with progress and a cancel once it takes longer than a blink.
class FoldDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FoldDialog(QWidget* parent = nullptr);
  ~FoldDialog() override;

  // Reads the header of path and fills the choices from it; its bands follow
  // once read (bandsRead()).
  void setSource(const QString& path);
  // Where the phased file goes unless the user picks another place: beside
  // the source as NAME-phased.dat (NAME-BAND-phased.dat with a band chosen),
  // or in the home folder when the source's folder cannot be written.
  QString suggestedOutput() const;

  // Asks where to write, given the suggestion; empty cancels. A file dialog
  // unless a test puts its own in.
  using OutputChooser = std::function<QString(const QString& suggested)>;
  void setOutputChooser(OutputChooser chooser) { chooseOutput_ = std::move(chooser); }

  // The choices as the fold takes them; a period or epoch that is not a
  // number gives nothing and shows why.
  std::optional<FoldSettings> settings();
  // How the series and the band are read, for the raw light curve too; a
  // choice the command line would refuse gives nothing and shows its message.
  std::optional<TimeSeriesOptions> seriesOptions();
  // The bins the light curve of this fold takes (the classic run's panes
  // keep theirs): a width or a number a cycle, and the mean; a value the
  // command line's --bin-width or --bins would refuse gives nothing and
  // shows why.
  std::optional<BinSettings> binSettings();
  // The bands of the band column, as listed; empty without one.
  std::vector<std::string> bands() const;
  // Folds, then asks where and writes; foldFinished() tells how it ended.
  void fold();
  // Stops the reading or the fold under way; nothing is written.
  void cancel();
  bool busy() const { return worker_.joinable(); }

  QString writtenPath() const { return written_; }  // after a fold that wrote
  // After a fold that wrote: what it folded, with the epoch it used, and the
  // bins asked for.
  std::shared_ptr<const FoldedSeries> folded() const { return folded_; }
  FoldSettings foldedSettings() const { return foldedSettings_; }
  BinSettings foldedBins() const { return foldedBins_; }
  QString warning() const { return warning_; }  // skipped rows, if any
  QString message() const { return message_->text(); }

  // The rows, in order, so a later feature can add one (beside the period, say).
  QFormLayout* formLayout() const { return form_; }
  QHBoxLayout* periodRow() const { return periodRow_; }
  // "Find period", beside the period box.
  PeriodFinder* periodFinder() const { return periodFinder_; }

  QLineEdit* sourceEdit;
  QPushButton* browseButton;
  ReadingPanel* reading;  // the columns, the splitting, fluxes and times as the command line reads
  QComboBox* bandCombo;   // first item: every band
  QLineEdit* periodEdit;
  QLineEdit* epochEdit;         // empty: the first observation's time
  QLineEdit* binWidthEdit;      // empty: 0.01, the classic width
  QLineEdit* binCountEdit;      // or a number of bins a cycle; empty: the width
  QCheckBox* weightedCheck;     // the 1/sigma^2 mean of the observations' errors
  QPushButton* rawCurveButton;  // the chosen series against time
  QDialogButtonBox* buttons;
  QProgressBar* progressBar;  // shown, with cancelButton, when reading takes long
  QPushButton* cancelButton;

 signals:
  void foldFinished(bool written);  // written, or an error, cancelled or no place chosen
  void bandsRead();                 // the band list is complete (or could not be read)
  // The raw light curve of the chosen source, columns and band is asked for.
  void rawCurveRequested();

 private:
  void browse();
  void readLayout(bool keepColumns);
  void fillBands(const std::vector<std::string>& bands);
  void showError(const QString& text);
  // Runs work on the worker thread, after stopping any work before it; what it
  // returns runs on this thread unless newer work replaced it. failed gets
  // its error.
  void start(const QString& what, std::function<std::function<void()>()> work,
             std::function<void(const QString&)> failed);
  void stop();
  void updateProgress();
  // Asks where the folded text goes and writes it.
  void written(const std::string& text, const QString& warning,
               std::shared_ptr<const FoldedSeries> folded, const FoldSettings& settings,
               const BinSettings& bins);

  QPushButton* foldButton_ = nullptr;
  QLabel* progressText_;
  QFormLayout* form_;
  QHBoxLayout* periodRow_;
  QLabel* message_;
  PeriodFinder* periodFinder_ = nullptr;
  OutputChooser chooseOutput_;
  QString source_;
  QString written_;
  QString warning_;
  std::shared_ptr<const FoldedSeries> folded_;
  FoldSettings foldedSettings_;
  BinSettings foldedBins_;
  QString doing_;  // what the progress says is under way
  QTimer progressTimer_;
  int ticks_ = 0;
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::atomic<long> rows_{0};
  quint64 generation_ = 0;  // advances whenever new work starts or the source changes
};

}  // namespace tessivar::ui
