// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAction>
#include <QActionGroup>
#include <QDateTime>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QUndoStack>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/period/periodogram.h"
#include "ui/fold_dialog.h"
#include "ui/form1.h"
#include "ui/light_curve_window.h"
#include "ui/reading_panel.h"

namespace tessivar::ui {

// Where a window goes beside another (the form, or a dialog) on a screen's
// available area: the other moved aside when there is not room for the
// window's frame beside it, the window narrowed to what room there is while
// a chart still reads in it (extra: the window manager's frame), else over
// the other. Frame geometries, as the window manager places them.
struct SideBySide {
  QPoint anchor;  // the other's top left
  QRect window;   // the window's frame
};
SideBySide side_by_side(const QRect& area, const QRect& anchor, const QRect& frame, int extra);

// The program's window: the classic form as its client area, unchanged, with
// a menu bar above it, so the window is taller by the menu bar alone. Runs
// keep their statistics here, for the plot and for saving.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);

  Form1* form() const { return form_; }

  // Asked when OK fails on the classic capacities, with the run's error as
  // the classic run says it: true lifts them (File > Without the classic
  // capacities checked) and runs again. A box with that button unless a test
  // puts its own in.
  using CapacityAsker = std::function<bool(const RunError&)>;
  void setCapacityAsker(CapacityAsker asker) { askCapacity_ = std::move(asker); }
  LightCurveWindow* lightCurveWindow();

  // What "Save results as..." writes.
  enum class Results { csv, listing };

  // Picks path in the drive, directory and file lists, so the file-name box
  // shows it. Returns why it could not, or an empty string.
  QString openFile(const QString& path);
  // Writes the last run's bins as CSV with their statistics, or the listing
  // pane's text as it stands. Returns why it failed, or an empty string.
  QString saveResults(const QString& path, Results what);
  // The name "Save results as..." and "Save plot as..." propose, with suffix:
  // the last run's file's, beside it, so the name and what is written come
  // from the same run even when another file has been clicked since.
  QString proposedSaveName(const QString& suffix) const;

  // The fold dialog's period, epoch, band and bins for a source, kept for
  // the session; a fold's output leads back to its source.
  void rememberFold(const FoldDialog& dialog);
  // Analyse > ...: the one dialog, opened on the star last folded (its band
  // and period), else on the form's file, at the tab asked for.
  void showAnalysis(int tab);
  class AnalysisDialog* analysisDialog() const {
    return analysis_;
  }
  void recallFold(FoldDialog& dialog) const;
  QString foldSourceOf(const QString& path) const;
  // That the fold dialog wrote written from source.
  void recordFold(const QString& written, const QString& source);
  // What OK in the fold dialog leads to: its fold recorded, with its bins
  // for the light curve, and its output opened in the form.
  void acceptFold(const FoldDialog& dialog);
  // The fold dialog's source, columns and band against time, in the
  // time-series window, which stays usable while the dialog is open.
  void showRawCurve(FoldDialog& dialog);
  // The light curve's title: a fold's object, band and period, else the file's name.
  QString plotTitle(const QString& path) const;
  // The window of the time series against time; null until first shown.
  LightCurveWindow* timeSeriesWindow() const { return timeSeries_; }

  QAction* openAction;
  QAction* foldAction;
  QAction* noLimitsAction;  // checkable: runs without the classic capacities
  QAction* saveResultsAction;
  QAction* savePlotAction;
  QAction* quitAction;
  QAction* lightCurveAction;
  QAction* oneCycleAction;
  QAction* twoCyclesAction;         // phase 0 to 2
  QAction* twoCyclesCentredAction;  // phase -0.5 to 1.5
  QAction* pointErrorsAction;
  // A fold of a multi-band series: the band folded, each band on its own or
  // every band in its colour; offsets set the combined view's bands apart.
  QMenu* bandsMenu;
  QAction* asFoldedAction;
  QAction* everyBandAction;
  QMenu* bandOffsetMenu;
  QAction* timeSeriesAction;  // the chosen file's time series against time
  QAction* fitAction;
  QAction* prewhitenAction;
  QAction* ocAction;
  QAction* dataFilesAction;
  QAction* aboutAction;
  // Edit: undo and redo of the observations left out, and taking them all back.
  QAction* undoAction;
  QAction* redoAction;
  QAction* clearExclusionsAction;
  QAction* clipAction;     // asks K, then clipAt(K)
  QAction* offsetsAction;  // asks a column, then offsetsBy(column)

  // Shift and a drag over points in either light curve: the rows there left
  // out of source's every computation, or taken back when all of them
  // already are; undoable. The exclusions are kept beside the series
  // (SERIES.exclude), so the command line gets the same numbers.
  void toggleExclusions(const QString& source, const std::vector<long>& rows);
  // Edit > Take back every point left out: source's exclusions emptied, undoably.
  void clearExclusions(const QString& source);
  // The exclusions of source as they stand (none without a file of them).
  Exclusions exclusionsOf(const QString& source) const;
  // Makes them source's, on disk and in every view and result that reads it;
  // the window's message when they cannot be written, else "".
  QString setExclusions(const QString& source, const Exclusions& exclusions);
  QUndoStack* undoStack() const { return undo_; }
  // The rows of the run's fold more than k times the rms from a Fourier
  // series at its period, iterated, left out as one undoable change beside
  // the points already left out. What it did, for the status bar, or why it
  // could not.
  QString clipAt(double k);
  // One zero point for each group of rows column names (observer, camera),
  // fitted with a Fourier series at the run's fold's period and taken off,
  // the fold and its run made again, as one undoable change; "" takes them
  // off. The offsets found, for the user, or why there are none.
  QString offsetsBy(const QString& column);
  // The column the run's fold takes offsets by; "" for none.
  QString foldOffsetsColumn() const;

  // The View menu's choices as they stand; set, they are drawn.
  struct ViewState {
    QString cycles;  // the checked cycles action's text
    bool errors = true;
    QString bands;  // the band view's data: "" as folded, "*" every band, else a band
    double offset = 0.0;
    bool operator==(const ViewState&) const = default;
  };
  ViewState viewState() const;
  void setViewState(const ViewState& state);

  // How source is read, as last applied in a reading panel this session.
  std::optional<ReadingChoices> readingOf(const QString& source) const;
  // A panel's choices for source applied (a fold, a curve, an analysis): one
  // undoable step when they differ from those before.
  void applyReading(const QString& source, const ReadingChoices& choices);
  // Makes them source's reading, in every view that reads it.
  void setReading(const QString& source, const ReadingChoices& choices, bool refoldRun);
  // The panel of the time series against time and its Apply; null until shown.
  ReadingPanel* timeSeriesReading() const { return timeSeriesReading_; }
  QPushButton* timeSeriesApplyButton() const { return timeSeriesApply_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void runEnded(bool ok);
  void chooseOpen();
  void chooseFold();
  void chooseSaveResults();
  void chooseSavePlot();
  void showLightCurve();
  void showDataFiles();
  void showAbout();
  void warn(const QString& message);

  bool askToLiftCapacities(const RunError& error);

  Form1* form_;
  CapacityAsker askCapacity_;
  LightCurveWindow* lightCurve_ = nullptr;
  QPointer<LightCurveWindow> timeSeries_;
  void showTimeSeries();
  bool showTimeSeriesOf(const QString& source, const TimeSeriesOptions& options, bool allBands,
                        const QString& title, QWidget* owner, bool raise = true,
                        const ReadingChoices* readWith = nullptr);
  void adoptTimeSeries();  // back to this window once a dialog that held it ends
  // What a fold this session wrote was made of, for its light curve.
  struct FoldRecord {
    QString source;
    FoldSettings settings;  // with the epoch it used
    BinSettings bins;
    std::shared_ptr<const FoldedSeries> folded;
    std::vector<std::string> bands;  // of the source's band column
    QDateTime modified;              // the output as written: changed since, it is not this fold's
    qint64 size = 0;
    std::optional<TransitBox> box;  // the box search's, when the fold is at its period
  };
  std::map<QString, FoldRecord> foldRecords_;  // by output written
  const FoldRecord* runFold() const;           // the last run's fold, if one is known
  LightCurve runCurve();                       // the last run's light curve as View asks
  LightCurve foldedRunCurve();
  void showRunCurve();
  void fillBandsMenu();
  QActionGroup* bandViews_;
  QActionGroup* bandOffsets_;
  struct FoldChoice {
    QString period, epoch, band;
    QString bin_width, bin_count;  // the plot's bins, as typed
    bool weighted = false;
    double period_error = NAN;              // the search's, while the period is the one it found
    std::optional<ReadingChoices> reading;  // as the dialog was left
    QString titlePeriod() const;
  };
  std::map<QString, FoldChoice> foldChoices_;  // by source
  QUndoStack* undo_;
  // What the time-series window shows, to draw it again when it changes.
  struct TimeSeriesShown {
    QString source;
    TimeSeriesOptions options;
    bool allBands = false;
    QString title;
  } timeSeriesShown_;
  QString exclusionSourceOf(const LightCurveChart* chart) const;
  // series: read so instead, kept once it folds.
  void refold(const QString& source, const TimeSeriesOptions* series = nullptr);
  friend class OffsetsChange;
  void setFoldOffsets(const QString& runFile, const QString& column);
  QString lastFoldSource_;                  // of the last fold made, for Analyse
  bool refolding_ = false;                  // a fold made again under the window the user works in
  QString analysisTaken_;                   // the fold Analyse last opened on
  std::map<QString, QString> foldSources_;  // by output written
  void placeBeside(QWidget* window, QWidget* anchor);
  void applyView();
  void viewChanged();  // a View choice made: drawn, and one undo step
  ViewState viewState_;
  bool settingView_ = false;
  std::map<QString, ReadingChoices> readingChoices_;  // by source
  ReadingPanel* timeSeriesReading_ = nullptr;
  QPointer<FoldDialog> foldDialog_;  // while one is open
  QPushButton* timeSeriesApply_ = nullptr;
  void applyTimeSeriesReading();
  class AnalysisDialog* analysis_ = nullptr;
  bool haveResults_ = false;  // the last run ended normally
  QString runFile_;           // the file of that run
};

}  // namespace tessivar::ui
