// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_window.h"

#include <QActionGroup>
#include <QInputDialog>
#include <QUndoCommand>
#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "analysis/fourier/clipping.h"
#include "analysis/output/result_format.h"
#include "analysis/period/series_period.h"
#include "analysis/run_error.h"
#include "analysis/series/fold.h"
#include "analysis/text/number_text.h"
#include "analysis/version.h"
#include "ui/analysis_dialog.h"
#include "ui/file_dialog.h"
#include "ui/file_lists.h"
#include "ui/fold_dialog.h"
#include "ui/icon.h"
#include "ui/light_curve.h"
#include "ui/message_text.h"
#include "ui/period_finder.h"
#include "ui/save_file.h"

namespace tessivar::ui {
namespace {

// This is rich text that showDataFiles hands to a QTextBrowser as it stands, without tr(). Its
// figures and column names are typed by hand: the 5000 and 1000 appear again in
// askToLiftCapacities, and nothing ties the CSV header to bins_csv. A change to a capacity or a
// format has to be repeated here.
const char* const data_files_page = R"(
<h3>Phased data files</h3>
<p>Plain text, no header, no comments: numbers taken two at a time, phase then
magnitude. Fields are separated by runs of spaces, tabs and line ends holding at
most one comma; line ends carry no meaning. A field is a decimal number with
<tt>.</tt> as the decimal point. At most 5000 observations, counting the copies
at phase + 1 of those at the start of the file below phase 0.005; at most 1000
in one bin.</p>
<pre>0.0021 10.886
0.0123,10.881</pre>
<h3>Time series</h3>
<p>A table of observations, one a line: comma, tab, semicolon or blank
separated, <tt>#</tt> comment lines, an optional header row naming the
columns. <b>File &gt; Fold a time series&hellip;</b> chooses the time, magnitude
and band columns, a band, the period and the epoch, and writes a phased data
file (phase, one space, magnitude, a line each) that OK then reduces.
<b>Find period</b> beside the period searches the series for it (every band at
once when asked), shows the periodogram and takes the best peak; a click on
another peak's marker takes that one.</p>
<pre># exported 2026-05-01
time,mag,magerr,band
2459000.5123,10.886,0.004,V</pre>
<h3>Saved results</h3>
<p><b>File &gt; Save results as&hellip;</b> writes the bins as CSV with the header
<tt>phase,magnitude,count,std_dev,std_error,min,max</tt>, one row a bin, empty
bins included, or the listing pane's text as it stands.</p>
)";

}  // namespace

// Wraps the form in a main window and builds the menus around it. The hints name the title bar,
// system menu, minimize and close buttons but no maximize button, which agrees with the fixed size
// set at the end. The form is made first, since title, icon, size and the run's options all come
// from it.
MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      form_(new Form1(this)) {
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(form_->windowTitle());
  setWindowIcon(form_->windowIcon());
  setCentralWidget(form_);

  QMenu* file = menuBar()->addMenu(tr("&File"));
  openAction = file->addAction(tr("&Open..."), this, &MainWindow::chooseOpen);
  openAction->setShortcut(QKeySequence::Open);
  foldAction = file->addAction(tr("&Fold a time series..."), this, &MainWindow::chooseFold);
  file->addSeparator();
  // Off by default: the classic run as it always was. On, a run takes any
  // number of observations, as tessivar-cli --no-limits does.
  noLimitsAction = file->addAction(tr("Without the classic &capacities"));
  noLimitsAction->setCheckable(true);
  // Works on a copy of the current options and changes the limits alone, so the statistics
  // switched on further down stay on. The new limits count from the next run; results already
  // shown are not made again here.
  connect(noLimitsAction, &QAction::toggled, this, [this](bool on) {
    RunOptions options = form_->analysis().options();
    options.limits = on ? Limits::none : Limits::classic;
    form_->analysis().set_options(options);
  });
  file->addSeparator();
  saveResultsAction =
      file->addAction(tr("Save &results as..."), this, &MainWindow::chooseSaveResults);
  savePlotAction = file->addAction(tr("Save &plot as..."), this, &MainWindow::chooseSavePlot);
  file->addSeparator();
  quitAction = file->addAction(tr("&Quit"), this, &MainWindow::close);
  quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  // One stack takes the changes of exclusions, view, reading and offsets, so Undo goes back
  // through them in the order they were made, whichever window they came from. QUndoStack::push
  // calls the command's redo() at once: pushing a change is what carries it out, and the callers
  // below rely on that.
  undo_ = new QUndoStack(this);
  QMenu* edit = menuBar()->addMenu(tr("&Edit"));
  undoAction = undo_->createUndoAction(this, tr("&Undo"));
  undoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  redoAction = undo_->createRedoAction(this, tr("&Redo"));
  redoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  edit->addAction(undoAction);
  edit->addAction(redoAction);
  edit->addSeparator();
  clearExclusionsAction = edit->addAction(tr("&Take back every point left out"), this, [this] {
    clearExclusions(foldSourceOf(QFileInfo(form_->Text1->text()).absoluteFilePath()));
  });
  clipAction = edit->addAction(tr("&Clip at K sigma..."), this, [this] {
    bool ok = false;
    // On Cancel getDouble returns the starting value, so ok is the one sign that tells Cancel from
    // an accepted 3.0. Without the test below, a cancelled box would clip at 3 sigma.
    const double k = QInputDialog::getDouble(this, tr("Clip at K sigma"),
                                             tr("Leave out the points more than K times the rms "
                                                "from the fold's Fourier series; K:"),
                                             3.0, 0.5, 100.0, 1, &ok);
    if (!ok) return;
    const int before = undo_->count();
    const QString said = clipAt(k);
    if (undo_->count() == before) QMessageBox::information(this, windowTitle(), said);
  });
  offsetsAction = edit->addAction(tr("&Offsets by column..."), this, [this] {
    // Without a usable fold the list holds just "(none)", and offsetsBy then answers that a series
    // must be folded first. A header that cannot be read ends in the same short list, because the
    // call throws before the loop adds a name.
    const FoldRecord* fold = runFold();
    QStringList columns{tr("(none)")};
    if (fold != nullptr) {
      try {
        for (const std::string& name :
             inspect_time_series_header(QFile::encodeName(fold->source).toStdString(),
                                        fold->settings.series)
                 .header)
          columns << QString::fromStdString(name);
      } catch (const RunError&) {
      }
    }
    bool ok = false;
    const QString now = foldOffsetsColumn();
    // The box opens on the column now in use. With no offsets the name is empty, indexOf gives -1
    // and max turns that into 0, the "(none)" entry. On the way back that entry becomes an empty
    // string, which offsetsBy takes as no offsets.
    const QString chosen = QInputDialog::getItem(
        this, tr("Offsets by column"),
        tr("One zero point for each observer, camera or field this column names:"), columns,
        std::max<int>(0, static_cast<int>(columns.indexOf(now))), false, &ok);
    if (!ok) return;
    QMessageBox::information(this, windowTitle(),
                             offsetsBy(chosen == columns.front() ? QString() : chosen));
  });
  QMenu* view = menuBar()->addMenu(tr("&View"));
  lightCurveAction = view->addAction(tr("&Light curve"), this, &MainWindow::showLightCurve);
  lightCurveAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  timeSeriesAction =
      view->addAction(tr("&Time series against time"), this, &MainWindow::showTimeSeries);
  timeSeriesAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  view->addSeparator();
  auto* cycles = new QActionGroup(this);
  oneCycleAction = view->addAction(tr("&One cycle"));
  twoCyclesAction = view->addAction(tr("&Two cycles, phase 0 to 2"));
  twoCyclesCentredAction = view->addAction(tr("Two cycles, phase -0.5 to &1.5"));
  for (QAction* a : {oneCycleAction, twoCyclesAction, twoCyclesCentredAction}) {
    a->setCheckable(true);
    cycles->addAction(a);
    // triggered comes from the user's choice and not from setChecked(), so the code can tick an
    // entry without ending up in viewChanged. toggled would also fire twice for one choice in the
    // group, once for the entry left and once for the entry taken.
    connect(a, &QAction::triggered, this, &MainWindow::viewChanged);
  }
  oneCycleAction->setChecked(true);
  view->addSeparator();
  pointErrorsAction = view->addAction(tr("&Error bars on observations"));
  pointErrorsAction->setCheckable(true);
  pointErrorsAction->setChecked(true);
  // Connected after the first setChecked(true), because viewChanged reads bandViews_ and
  // bandOffsets_, which are not made yet at this point. As toggled fires for changes made by code
  // too, setViewState needs its settingView_ guard.
  connect(pointErrorsAction, &QAction::toggled, this, &MainWindow::viewChanged);
  view->addSeparator();
  bandsMenu = view->addMenu(tr("&Bands"));
  bandViews_ = new QActionGroup(this);
  asFoldedAction = bandsMenu->addAction(tr("&As folded"));
  everyBandAction = bandsMenu->addAction(tr("&Every band, each in its colour"));
  for (QAction* a : {asFoldedAction, everyBandAction}) {
    a->setCheckable(true);
    bandViews_->addAction(a);
  }
  // The data of a band entry says what to draw: nothing for the fold as it was, "*" for the bands
  // together, else a band's name. foldedRunCurve, fillBandsMenu and viewState read this value and
  // leave the translated text alone.
  everyBandAction->setData(QStringLiteral("*"));
  asFoldedAction->setChecked(true);
  bandsMenu->addSeparator();
  connect(bandViews_, &QActionGroup::triggered, this, &MainWindow::viewChanged);
  bandOffsetMenu = view->addMenu(tr("Band &offset"));
  bandOffsets_ = new QActionGroup(this);
  // The value is the step in magnitudes between neighbouring bands and travels in the action's
  // data. With 0.25 chosen, foldedRunCurve gives the first three bands the offsets 0, 0.25 and
  // 0.5.
  for (const double d : {0.0, 0.25, 0.5, 1.0}) {
    QAction* a = bandOffsetMenu->addAction(d == 0.0 ? tr("&None") : tr("%L1 mag apart").arg(d));
    a->setCheckable(true);
    a->setChecked(d == 0.0);
    a->setData(d);
    bandOffsets_->addAction(a);
  }
  connect(bandOffsets_, &QActionGroup::triggered, this, &MainWindow::viewChanged);
  // The state that the first viewChanged compares with and that its undo returns to. It has to be
  // taken once the default entries are ticked, or the first Undo would go back to a view that was
  // not on the screen.
  viewState_ = viewState();
  bandsMenu->setEnabled(false);
  bandOffsetMenu->setEnabled(false);
  QMenu* analyse = menuBar()->addMenu(tr("&Analyse"));
  fitAction = analyse->addAction(tr("&Fourier fit..."), this,
                                 [this] { showAnalysis(AnalysisDialog::fit_tab); });
  prewhitenAction = analyse->addAction(tr("&Prewhitening..."), this,
                                       [this] { showAnalysis(AnalysisDialog::prewhiten_tab); });
  ocAction =
      analyse->addAction(tr("&O-C..."), this, [this] { showAnalysis(AnalysisDialog::oc_tab); });
  QMenu* help = menuBar()->addMenu(tr("&Help"));
  dataFilesAction = help->addAction(tr("&Data files"), this, &MainWindow::showDataFiles);
  aboutAction = help->addAction(tr("&About"), this, &MainWindow::showAbout);
  saveResultsAction->setEnabled(false);
  savePlotAction->setEnabled(false);

  // Statistics for the plot and the CSV; the classic results stay bit for bit.
  RunOptions options;
  options.statistics = true;
  form_->analysis().set_options(options);
  connect(form_, &Form1::runEnded, this, &MainWindow::runEnded);
  askCapacity_ = [this](const RunError& error) { return askToLiftCapacities(error); };
  // A run stopped by a capacity asks first and, on yes, runs again. The tick comes before the
  // click because its toggled handler is what puts Limits::none into the options; the other way
  // round, the second run would meet the same capacity. The tick stays on for later runs.
  form_->setCapacityReporter([this](const RunError& error) {
    if (!askCapacity_(error)) return;
    noLimitsAction->setChecked(true);
    form_->Command1->click();
  });

  // The form's client area as it always was, the menu bar above it.
  setFixedSize(form_->width(), form_->height() + menuBar()->sizeHint().height());
  // Centres the window in the part of the screen that panels leave free. It follows setFixedSize,
  // since rect() has to hold the final size for the subtraction to give the right corner.
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

// Called when the form's run is over. runFile_ is set before anything else is drawn, because
// runFold looks up the fold's record by it, and through runFold both the band menu and the curve
// depend on it. A failed run empties runFile_, so no fold counts as the current one afterwards.
void MainWindow::runEnded(bool ok) {
  haveResults_ = ok;
  runFile_ = ok ? QFileInfo(form_->Text1->text()).absoluteFilePath() : QString();
  saveResultsAction->setEnabled(ok);
  savePlotAction->setEnabled(ok);
  if (!ok) {
    // Never an earlier file's points as this one's.
    if (lightCurve_ != nullptr) lightCurve_->chart()->clear();
    return;
  }
  // The menu is filled before the curve is built, as foldedRunCurve asks it which band is ticked.
  // A band that this run's fold does not have falls back to "As folded" here. The next call also
  // makes the window if need be, so lightCurve_ is not null from there on.
  fillBandsMenu();
  lightCurveWindow()->chart()->setLightCurve(runCurve());
  if (!lightCurve_->isVisible()) {
    placeBeside(lightCurve_, this);
    lightCurve_->show();
  }
  // In front after every OK, the focus left in the form; not when points left
  // out in another window made the fold again under it.
  if (!refolding_) lightCurve_->raise();
}

// Works out where a window goes beside an anchor, without touching either. QRect::right() is the
// last pixel inside. In an area from 0 to 1919 with the form at 700 to 1099, the right side has
// 1919 - 1099 - 8 = 812 pixels and the left 692. A side may come out negative when the form stands
// at the edge.
SideBySide side_by_side(const QRect& area, const QRect& anchor, const QRect& frame, int extra) {
  constexpr int gap = 8;
  QRect form = anchor;
  const int right = area.right() - form.right() - gap;
  const int left = form.left() - area.left() - gap;
  // The wider side; narrower than the window, the form makes way, as far as
  // the screen lets it, so that neither covers the other; the window then
  // takes the room there while a chart still reads well in it, and else
  // overlaps the form.
  const bool on_right = right >= frame.width() || right >= left;
  int room = on_right ? right : left;
  if (room < frame.width()) {
    // The form moves by what is lacking and at most by the room on its other side. Continuing with
    // 812 pixels for a frame of 900: the shift is 88, the form then spans 612 to 1011, and the
    // window starts at 1020 and ends exactly at the area's last pixel, 1919.
    const int shift = std::min(frame.width() - room, on_right ? left : right);
    if (shift > 0) {
      form.translate(on_right ? -shift : shift, 0);
      room += shift;
    }
  }
  constexpr int readable = 520;
  QSize size = frame.size();
  // The limit of 520 holds for the chart without its frame. In an area 1200 wide with a form 400
  // wide at its left edge, 792 pixels remain; less a frame of 10 that is well over 520, so a 900
  // wide window shrinks to 792. With too little room it keeps its width.
  if (room < frame.width() && room - extra >= readable) size.setWidth(room);
  QPoint at(on_right ? form.right() + gap + 1 : form.left() - gap - size.width(), form.top());
  // Pulls the window back into the area, over the form if it must: 900 pixels in an area 1200 wide
  // can start at 300 at the latest. For a window larger than the area the upper bound would fall
  // below the lower, which std::clamp does not allow; the inner max then pins it to the left or
  // top edge.
  at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
  at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
  return {form.topLeft(), QRect(at, size)};
}

// Beside the form (or the dialog in use), where there is room, so neither
// hides the other.
void MainWindow::placeBeside(QWidget* window, QWidget* anchor) {
  // Measures with frames and sets sizes without them: move() places the frame's corner, while
  // resize() takes the width inside it, hence the subtraction of extra. Anchor and window are
  // touched just where the answer differs from what they have. Without a screen both stay where
  // they are.
  const QScreen* s = anchor->screen();
  if (s == nullptr) return;
  const QRect frame = window->frameGeometry();
  const int extra = frame.width() - window->width();  // the window manager's frame
  const SideBySide placed =
      side_by_side(s->availableGeometry(), anchor->frameGeometry(), frame, extra);
  if (placed.anchor != anchor->frameGeometry().topLeft())
    anchor->move(anchor->pos() + (placed.anchor - anchor->frameGeometry().topLeft()));
  if (placed.window.width() != frame.width())
    window->resize(placed.window.width() - extra, window->height());
  window->move(placed.window.topLeft());
}

// Brings the charts in line with the ticks for cycles and error bars. It goes through
// lightCurveWindow(), so a choice made before the first run creates the window, still hidden, and
// is not lost. The time series has no phase, so it takes the error bars alone.
void MainWindow::applyView() {
  CycleView view;
  if (twoCyclesAction->isChecked()) view = {2, 0.0};
  if (twoCyclesCentredAction->isChecked()) view = {2, -0.5};
  LightCurveChart* chart = lightCurveWindow()->chart();
  chart->setCycleView(view);
  chart->setPointErrorsShown(pointErrorsAction->isChecked());
  if (timeSeries_ != nullptr)
    timeSeries_->chart()->setPointErrorsShown(pointErrorsAction->isChecked());
}

// Made when first needed: a chart costs a tenth of the window's start.
LightCurveWindow* MainWindow::lightCurveWindow() {
  if (lightCurve_ == nullptr) {
    lightCurve_ = new LightCurveWindow(this);
    // Follows runs without taking the focus from the form.
    lightCurve_->setAttribute(Qt::WA_ShowWithoutActivating);
    // The same keys work while the light curve has the focus.
    lightCurve_->addActions({savePlotAction, quitAction, lightCurveAction});
    // The view's choices on the chart's own context menu too.
    lightCurve_->chart()->addActions({oneCycleAction, twoCyclesAction, twoCyclesCentredAction,
                                      pointErrorsAction, bandsMenu->menuAction(),
                                      bandOffsetMenu->menuAction()});
    lightCurve_->chart()->setContextMenuPolicy(Qt::ActionsContextMenu);
    lightCurve_->addActions({undoAction, redoAction});
    // The source is looked up when the points are chosen, not when the window is made, because the
    // chart goes on to show other runs. The rows are line numbers of that source, set as
    // curve.rows in foldedRunCurve.
    connect(lightCurve_->chart(), &LightCurveChart::exclusionToggled, this,
            [this](const std::vector<long>& rows) {
              toggleExclusions(exclusionSourceOf(lightCurve_->chart()), rows);
            });
  }
  return lightCurve_;
}

// Chooses a file as a user would: drive, then folder, then the entry in the list. An empty string
// means success, as with saveResults and setExclusions; otherwise the text is ready to be shown. A
// path that is no file changes nothing, but when the list does not show the file, drive and folder
// have already moved.
QString MainWindow::openFile(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) return tr("\"%1\" is not a file").arg(path);
  const QString dir = QDir::toNativeSeparators(info.absolutePath());
  form_->Drive1->setDrive(DriveList::driveOf(dir));
  form_->Dir1->setPath(dir);
  form_->File1->refresh();  // the file may be newer than the list
  const auto items = form_->File1->findItems(info.fileName(), Qt::MatchExactly);
  if (items.isEmpty()) return tr("\"%1\" is not shown in the file list").arg(path);
  form_->File1->setCurrentItem(items.front());
  form_->File1_Click();  // as a click on it would
  // The panes and the plot held the previous file's results: none is this one's.
  form_->Text2->clear();
  form_->Text3->clear();
  // Saving stays off until the next run ends well. showRunCurve tests this flag too, so a change
  // of view in the meantime does not bring the former file's curve back into the cleared chart.
  haveResults_ = false;
  saveResultsAction->setEnabled(false);
  savePlotAction->setEnabled(false);
  if (timeSeries_ != nullptr) timeSeries_->chart()->clear();
  if (lightCurve_ != nullptr) lightCurve_->chart()->clear();
  return {};
}

// The listing pane is saved as it stands, even when empty, whereas the CSV needs a finished run.
// Its statistics are there because the constructor switches them on in the run's options. Both
// texts are handed over with their length, so save_file gets the exact bytes.
QString MainWindow::saveResults(const QString& path, Results what) {
  if (what == Results::listing) {
    const std::string text = form_->listing_text();
    return save_file(path, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  }
  if (!haveResults_) return tr("there are no results to save: press OK first");
  const std::string csv = bins_csv(form_->analysis().statistics());
  return save_file(path, QByteArray(csv.data(), static_cast<qsizetype>(csv.size())));
}

// Proposes a name beside the file of the last good run, not beside whatever is chosen in the form
// now. Just the last extension is replaced: for /data/star.v2.txt and ".csv" it gives
// /data/star.v2.csv. Before a good run, the name in the form and the folder of the list serve
// instead.
QString MainWindow::proposedSaveName(const QString& suffix) const {
  if (runFile_.isEmpty()) {
    const QString base = QFileInfo(form_->Text1->text()).completeBaseName();
    return QDir(form_->File1->path()).filePath(base + suffix);
  }
  const QFileInfo run(runFile_);
  return run.dir().filePath(run.completeBaseName() + suffix);
}

void MainWindow::chooseOpen() {
  const QString path = open_file_name(this, tr("Open a data file"), form_->File1->path());
  if (path.isEmpty()) return;
  if (const QString error = openFile(path); !error.isEmpty()) warn(error);
}

// Runs the fold dialog from start to finish. The source is set first, since recallFold finds the
// former choices by it; if the form holds a file folded in this session, its source is taken. The
// choices are remembered after Cancel too, so the dialog reopens as it was left.
void MainWindow::chooseFold() {
  FoldDialog dialog(this);
  foldDialog_ = &dialog;
  const QFileInfo current(form_->Text1->text());
  if (current.isFile()) dialog.setSource(foldSourceOf(current.absoluteFilePath()));
  recallFold(dialog);
  connect(&dialog, &FoldDialog::rawCurveRequested, this, [this, &dialog] { showRawCurve(dialog); });
  const int answer = dialog.exec();
  // Has to come before the dialog goes out of scope. The time series window may be the dialog's
  // child by now, and Qt deletes children together with their parent.
  adoptTimeSeries();
  rememberFold(dialog);
  if (answer != QDialog::Accepted) return;
  acceptFold(dialog);
  if (!dialog.warning().isEmpty()) QMessageBox::information(this, windowTitle(), dialog.warning());
}

// Takes a finished fold over into the window: its reading, where the file came from, the full
// record, and last the file itself. Both maps are filled before openFile, so that the file is
// known as a fold when its title or its source is asked for.
void MainWindow::acceptFold(const FoldDialog& dialog) {
  applyReading(dialog.sourceEdit->text(), dialog.reading->choices());
  const QString written = QFileInfo(dialog.writtenPath()).absoluteFilePath();
  recordFold(written, dialog.sourceEdit->text());
  const QFileInfo output(written);
  // The time and size of the file as just written go into the record. runFold compares them later,
  // and a file that something else has written over is then no longer taken for this fold. The box
  // is kept only if the period finder has one for the period in the edit field.
  foldRecords_[written] = {QFileInfo(dialog.sourceEdit->text()).absoluteFilePath(),
                           dialog.foldedSettings(),
                           dialog.foldedBins(),
                           dialog.folded(),
                           dialog.bands(),
                           output.lastModified(),
                           output.size(),
                           dialog.periodFinder() != nullptr
                               ? dialog.periodFinder()->boxOf(dialog.periodEdit->text())
                               : std::nullopt};
  // The series shown against time is the new file's source still.
  const bool timeShown = timeSeries_ != nullptr && timeSeries_->isVisible();
  if (const QString error = openFile(written); !error.isEmpty()) {
    warn(error);
    return;
  }
  // openFile has emptied the time series chart, so a window that was open is drawn again. The form
  // now names the new file, and recordFold lets showTimeSeries find the series behind it.
  if (timeShown) showTimeSeries();
}

// Draws the series the dialog is set to, before anything is folded. Options the dialog cannot make
// sense of end it without a window. The reading is applied only after the series was read with it,
// so choices that fail do not get recorded or put on the undo stack.
void MainWindow::showRawCurve(FoldDialog& dialog) {
  const std::optional<TimeSeriesOptions> options = dialog.seriesOptions();
  if (!options) return;
  const QString source = dialog.sourceEdit->text();
  QString title = QFileInfo(source).fileName();
  if (options->band) title += tr(", band %1").arg(QString::fromStdString(*options->band));
  // A band column and no band chosen: each band in its colour.
  const ReadingChoices chosen = dialog.reading->choices();
  if (showTimeSeriesOf(source, *options, options->band_column && !options->band, title, &dialog,
                       true, &chosen))
    applyReading(source, chosen);
}

// The time series behind the chosen file (a fold's source, or the file
// itself) against time, each band in its colour, in a window of its own.
void MainWindow::showTimeSeries() {
  const QString chosen = form_->Text1->text();
  if (!QFileInfo(chosen).isFile()) {
    warn(tr("choose a time series first, or a file folded from one"));
    return;
  }
  const QString source = foldSourceOf(QFileInfo(chosen).absoluteFilePath());
  TimeSeriesOptions options;
  // Choices applied earlier to this series decide how it is read. Without them, or when they do
  // not yield options, the default options are used.
  if (const std::optional<ReadingChoices> reading = readingOf(source))
    options = reading_options(*reading).value_or(TimeSeriesOptions{});
  showTimeSeriesOf(source, options, true, QFileInfo(source).fileName(), this);
}

// A modal dialog blocks every window but its own: while one asks for the
// curve, the window is the dialog's, and comes back to this one after it.
bool MainWindow::showTimeSeriesOf(const QString& source, const TimeSeriesOptions& options,
                                  bool allBands, const QString& title, QWidget* owner, bool raise,
                                  const ReadingChoices* readWith) {
  // Made on first use and kept after that. The handlers connected here look at timeSeriesShown_
  // and the panel at the moment they run, so they need no new connection when another series is
  // shown.
  if (timeSeries_ == nullptr) {
    timeSeries_ = new LightCurveWindow(owner);
    timeSeries_->setWindowTitle(tr("Tessivar time series"));
    timeSeries_->addActions({quitAction, timeSeriesAction, undoAction, redoAction});
    connect(timeSeries_->chart(), &LightCurveChart::exclusionToggled, this,
            [this](const std::vector<long>& rows) {
              toggleExclusions(exclusionSourceOf(timeSeries_->chart()), rows);
            });
    // How the series is read, under the chart: Apply draws it so.
    auto* reading = new QWidget(timeSeries_);
    auto* row = new QHBoxLayout(reading);
    timeSeriesReading_ = new ReadingPanel(reading);
    timeSeriesApply_ = new QPushButton(tr("&Apply"), reading);
    timeSeriesApply_->setToolTip(tr("The series read again with these choices"));
    row->addWidget(timeSeriesReading_, 1);
    row->addWidget(timeSeriesApply_, 0, Qt::AlignBottom);
    timeSeries_->layout()->addWidget(reading);
    timeSeries_->resize(timeSeries_->width(), timeSeries_->height() + reading->sizeHint().height());
    connect(timeSeriesApply_, &QPushButton::clicked, this, &MainWindow::applyTimeSeriesReading);
  } else if (timeSeries_->parentWidget() != owner) {
    // setParent() hides a window and can move it, so the geometry is put back by hand. As the
    // window is hidden afterwards, the visibility test further down sees a closed one, sets it
    // beside its new owner and shows it again.
    const QRect at = timeSeries_->geometry();
    timeSeries_->setParent(owner, Qt::Window);
    timeSeries_->setGeometry(at);
  }
  // The panel says how the series is read: as given, else as last applied
  // for a series it did not show.
  std::optional<ReadingChoices> shownWith =
      readWith != nullptr ? std::optional<ReadingChoices>(*readWith) : std::nullopt;
  // The panel is filled afresh only when the series changes, so choices not yet applied survive a
  // mere redraw. Choices passed in through readWith take precedence over those last applied.
  if (timeSeriesReading_->source() != source) {
    timeSeriesReading_->setSource(source);
    if (!shownWith) shownWith = readingOf(source);
  }
  if (shownWith && *shownWith != timeSeriesReading_->choices())
    timeSeriesReading_->setChoices(*shownWith);
  // Kept before the series is read, so that after a failure Apply still knows which series it is
  // for. The options go in as they were given; the mark for the exclusions file is added to a copy
  // below.
  timeSeriesShown_ = {source, options, allBands, title};
  // The observations left out drawn hollow, to be taken back.
  TimeSeriesOptions marked = options;
  marked.exclude_file = "auto";
  QString error;
  try {
    const TimedCurve timed =
        time_series_curve(QFile::encodeName(source).toStdString(), marked, allBands, title);
    timeSeries_->chart()->setPointErrorsShown(pointErrorsAction->isChecked());
    timeSeries_->chart()->setLightCurve(timed.curve);
  } catch (const RunError& e) {
    // Nothing read is drawn; the panel stays, to read it otherwise.
    error = QString::fromStdString(e.what());
    timeSeries_->chart()->clear();
  }
  if (!timeSeries_->isVisible()) placeBeside(timeSeries_, owner);
  timeSeries_->show();
  // A redraw caused by a change elsewhere passes raise as false and leaves the order of the
  // windows alone. The message for a failed reading comes last, over a window that already shows
  // the emptied chart and the panel to correct.
  if (raise) timeSeries_->raise();
  if (!error.isEmpty()) QMessageBox::warning(timeSeries_, windowTitle(), error);
  return error.isEmpty();
}

// Takes the window back from the dialog it was lent to. setParent() hides it and can move it, so
// geometry and visibility are noted first and restored; one the user had closed stays closed.
void MainWindow::adoptTimeSeries() {
  if (timeSeries_ == nullptr || timeSeries_->parentWidget() == this) return;
  const bool shown = timeSeries_->isVisible();
  const QRect at = timeSeries_->geometry();
  timeSeries_->setParent(this, Qt::Window);
  timeSeries_->setGeometry(at);
  if (shown) timeSeries_->show();
}

// The record of the fold behind the current run, or null. Null also covers a file that was not
// folded in this session, and one whose time or size no longer fits the record. Callers test for
// null, since without the record there is no source, period or line number to work with.
const MainWindow::FoldRecord* MainWindow::runFold() const {
  const auto found = foldRecords_.find(runFile_);
  if (runFile_.isEmpty() || found == foldRecords_.end() || found->second.folded == nullptr)
    return nullptr;
  const QFileInfo now(runFile_);
  // Written over since: these are not the fold's observations.
  if (now.lastModified() != found->second.modified || now.size() != found->second.size)
    return nullptr;
  return &found->second;
}

// The run's curve, with the box of a box search drawn over a single curve
// folded at its period.
LightCurve MainWindow::runCurve() {
  LightCurve curve = foldedRunCurve();
  const FoldRecord* fold = runFold();
  // The box belongs to one curve, so bands drawn side by side go without it. Its phases and
  // magnitudes are those of the curve as drawn, with the epoch the fold really used, not the one
  // in the settings.
  if (fold == nullptr || !fold->box || !curve.bands.empty()) return curve;
  std::vector<double> phase, mag;
  for (const QPointF& p : curve.observations) {
    phase.push_back(p.x());
    mag.push_back(p.y());
  }
  curve.model.clear();
  for (const auto& [x, y] :
       box_model_curve(phase, mag, fold->settings.period, fold->folded->epoch, *fold->box))
    curve.model.emplace_back(x, y);
  curve.model_name = tr("transit box");
  return curve;
}

// The classic run's curve, unless the fold that wrote the file asked for other
// bins or View for its bands. The panes keep the classic results either way.
LightCurve MainWindow::foldedRunCurve() {
  // Starts from the classic curve and then decides how far to depart from it. Without a fold
  // record it is returned as it is; with "As folded" the run's observations stay and at most the
  // bins change; with a band chosen, the curve is built anew from the source.
  const PhaseBinAnalysis& analysis = form_->analysis();
  LightCurve curve = light_curve_of(analysis, plotTitle(form_->Text1->text()));
  const FoldRecord* fold = runFold();
  if (fold == nullptr) return curve;
  const double range_end = analysis.phase_max_value();
  const Capacities& capacities =
      analysis.options().limits == Limits::none ? unlimited_capacities : classic_capacities;
  // last_bin counts bins of 0.01 in phase, so 200 would give 2.0. The binning below thus ends
  // where the run's own capacities end.
  const double last_phase = static_cast<double>(capacities.last_bin) / 100.0;
  const QString chosen = bandsMenu->isEnabled() && bandViews_->checkedAction() != nullptr
                             ? bandViews_->checkedAction()->data().toString()
                             : QString();
  try {
    if (chosen.isEmpty()) {
      // The run's observations are the fold's rows, in order: a selection
      // names them by their lines; the rows left out are drawn hollow.
      if (fold->folded->line.size() == curve.observations.size()) {
        curve.rows = fold->folded->line;
        curve.times = fold->folded->time;
        LightCurveBand left_out = excluded_of_fold(QFile::encodeName(fold->source).toStdString(),
                                                   fold->settings, fold->folded->epoch);
        curve.excluded = std::move(left_out.excluded);
        curve.excluded_rows = std::move(left_out.excluded_rows);
      }
      if (fold->bins.classic()) return curve;  // the plot as it always was
      // The run's own observations; the fold's errors where they are its rows.
      PhasedObservations o;
      for (const QPointF& p : curve.observations) {
        o.phase.push_back(p.x());
        o.mag.push_back(p.y());
      }
      // The errors and line numbers are carried over by position, so they are used only if the
      // counts agree. Otherwise the bins are made from phase and magnitude alone.
      if (fold->folded->mag.size() == o.mag.size()) {
        o.mag_err = fold->folded->mag_err;
        o.line = fold->folded->line;
      }
      curve.bins = chart_bins(bin_observations(o, range_end, fold->bins, last_phase));
      // The copies made for the classic bins no longer fit. The first bin is centred on phase 0
      // and reaches half a width up, so with a width of 0.05 a point at 0.021 gets a copy at 1.021
      // and one at 0.03 does not. The loop stops at the first point beyond that and so counts on
      // ascending phases.
      curve.copies.clear();
      for (const QPointF& p : curve.observations) {
        if (!(p.x() < fold->bins.width / 2.0)) break;
        curve.copies.emplace_back(p.x() + 1.0, p.y());
      }
      return curve;
    }
    // The source's bands folded alike: the same period, epoch and bins.
    std::vector<std::string> bands = fold->bands;
    if (chosen != QLatin1String("*")) bands = {chosen.toStdString()};
    const std::string source = QFile::encodeName(fold->source).toStdString();
    TimeSeriesOptions limits_options = fold->settings.series;
    // The upper limits are read once for the whole source and shared out by band in the loop. For
    // that the band filter is dropped and mixed bands are allowed; one chosen band would hide the
    // limits of the others.
    limits_options.band.reset();
    limits_options.keep_fainter_than = true;
    limits_options.mixed_bands = true;
    const TimeSeries with_limits = read_time_series(source, limits_options);
    const double offset = bandOffsets_->checkedAction() != nullptr
                              ? bandOffsets_->checkedAction()->data().toDouble()
                              : 0.0;
    LightCurve banded;
    banded.range_end = curve.range_end;
    for (const std::string& b : bands) {
      FoldSettings settings = fold->settings;
      settings.series.band = b;
      const FoldedSeries folded = fold_time_series(source, settings);
      std::vector<TimeSeriesRow> limits;
      for (const TimeSeriesRow& r : with_limits.fainter_than)
        if (r.band == b) limits.push_back(r);
      banded.bands.push_back(folded_band(QString::fromStdString(b), folded, limits, settings.period,
                                         range_end, fold->bins, last_phase));
      LightCurveBand left_out = excluded_of_fold(source, settings, folded.epoch);
      banded.bands.back().excluded = std::move(left_out.excluded);
      banded.bands.back().excluded_rows = std::move(left_out.excluded_rows);
      // The band is already in the list here, hence the minus one: the first band stays at its
      // true magnitude and the later ones move by one step more each.
      banded.bands.back().offset = offset * static_cast<double>(banded.bands.size() - 1);
    }
    QString title = QFileInfo(fold->source).completeBaseName();
    if (bands.size() == 1) {
      title += tr(", band %1").arg(QString::fromStdString(bands.front()));
      take_single_band(banded, std::move(banded.bands.front()), fold->bins.width);
    }
    // The period as it was given, as the single band's title has it.
    const auto choice = foldChoices_.find(QFileInfo(fold->source).absoluteFilePath());
    // The text typed by the user is preferred to the number, which would show up to 17 digits. The
    // number serves when the source has no remembered choices or an empty period.
    const QString period = choice != foldChoices_.end() && !choice->second.period.isEmpty()
                               ? choice->second.titlePeriod()
                               : QString::number(fold->settings.period, 'g', 17);
    banded.title = title + tr(", P = %1 d").arg(period);
    return banded;
  } catch (const RunError& error) {
    // The source is read again for the bands and may have changed or gone since the fold. The user
    // is told, and the curve begun at the top is drawn. setChecked() does not emit triggered, so
    // this does not start viewChanged again.
    warn(QString::fromStdString(error.what()));
    // What is drawn is the fold as it was: the menu says so.
    asFoldedAction->setChecked(true);
    return curve;
  }
}

void MainWindow::showRunCurve() {
  if (!haveResults_ || lightCurve_ == nullptr) return;
  lightCurve_->chart()->setLightCurve(runCurve());
}

// The bands of the last run's fold, each a view of its own.
void MainWindow::fillBandsMenu() {
  // Rebuilds the single band entries for the current fold and keeps the ticked one if a band of
  // that name still exists. With fewer than two bands there is nothing to choose, so the menus are
  // switched off. The name is read before the old entries are deleted, since it lives in their
  // data.
  const FoldRecord* fold = runFold();
  const std::vector<std::string> bands =
      fold != nullptr && fold->bands.size() >= 2 ? fold->bands : std::vector<std::string>{};
  const QString chosen =
      bandViews_->checkedAction() != nullptr ? bandViews_->checkedAction()->data().toString() : "";
  for (QAction* a : bandViews_->actions()) {
    if (a == asFoldedAction || a == everyBandAction) continue;
    bandViews_->removeAction(a);
    bandsMenu->removeAction(a);
    delete a;
  }
  bool kept = chosen.isEmpty() || chosen == QLatin1String("*");
  for (const std::string& b : bands) {
    const QString name = QString::fromStdString(b);
    QAction* a = bandsMenu->addAction(tr("Band %1").arg(name));
    a->setCheckable(true);
    a->setData(name);
    bandViews_->addAction(a);
    if (name == chosen) {
      a->setChecked(true);
      kept = true;
    }
  }
  if (!kept) asFoldedAction->setChecked(true);
  bandsMenu->setEnabled(!bands.empty());
  bandOffsetMenu->setEnabled(!bands.empty());
}

// Keeps the dialog's fields as text, so that recallFold can put them back exactly as typed. The
// key is the absolute path, the form in which the other maps look a source up as well. Entry 0 of
// the band list stands for no band and is kept as an empty name.
void MainWindow::rememberFold(const FoldDialog& dialog) {
  const QString source = dialog.sourceEdit->text();
  if (source.isEmpty()) return;
  lastFoldSource_ = QFileInfo(source).absoluteFilePath();
  foldChoices_[QFileInfo(source).absoluteFilePath()] = {
      dialog.periodEdit->text(),
      dialog.epochEdit->text(),
      dialog.bandCombo->currentIndex() > 0 ? dialog.bandCombo->currentText() : QString(),
      dialog.binWidthEdit->text(),
      dialog.binCountEdit->text(),
      dialog.weightedCheck->isChecked(),
      dialog.periodFinder() != nullptr
          ? dialog.periodFinder()->uncertaintyOf(dialog.periodEdit->text())
          : NAN,
      dialog.reading->choices()};
}

QString MainWindow::FoldChoice::titlePeriod() const {
  return period_with_error(period, parse_decimal(period.toStdString()).value_or(NAN), period_error);
}

// The counterpart of rememberFold; the dialog must have its source by now, or nothing is recalled.
// A reading applied elsewhere can be restored even for a series that was never in this dialog.
void MainWindow::recallFold(FoldDialog& dialog) const {
  const QString source = dialog.sourceEdit->text();
  if (source.isEmpty()) return;
  const auto found = foldChoices_.find(QFileInfo(source).absoluteFilePath());
  // As the dialog was left, else as last applied.
  const std::optional<ReadingChoices> reading = found != foldChoices_.end() && found->second.reading
                                                    ? found->second.reading
                                                    : readingOf(source);
  if (reading) dialog.reading->setChoices(*reading);
  if (found == foldChoices_.end()) return;
  dialog.periodEdit->setText(found->second.period);
  dialog.epochEdit->setText(found->second.epoch);
  dialog.binWidthEdit->setText(found->second.bin_width);
  dialog.binCountEdit->setText(found->second.bin_count);
  dialog.weightedCheck->setChecked(found->second.weighted);
  const QString band = found->second.band;
  // The band is captured by value because this may run long after recallFold has returned, when
  // the list of bands arrives. A name that is not in the list leaves the choice alone. The
  // single-shot connection keeps a later reading of the bands from overriding what the user picked
  // meanwhile.
  const auto choose = [&dialog, band] {
    const int index = band.isEmpty() ? 0 : dialog.bandCombo->findText(band);
    if (index >= 0) dialog.bandCombo->setCurrentIndex(index);
  };
  choose();
  // The band list is read off the window's thread: choose once it is there.
  if (!band.isEmpty() && dialog.bandCombo->findText(band) < 0)
    QObject::connect(&dialog, &FoldDialog::bandsRead, &dialog, choose, Qt::SingleShotConnection);
}

void MainWindow::recordFold(const QString& written, const QString& source) {
  foldSources_[QFileInfo(written).absoluteFilePath()] = QFileInfo(source).absoluteFilePath();
}

// A file that is not a fold of this session, or whose period is unknown, is titled by its name.
// Otherwise the source gives the title: star.csv folded in band V gives "star, band V, P = "
// followed by the period and "d".
QString MainWindow::plotTitle(const QString& path) const {
  const QString source = foldSourceOf(QFileInfo(path).absoluteFilePath());
  const auto found = foldChoices_.find(source);
  if (source == QFileInfo(path).absoluteFilePath() || found == foldChoices_.end() ||
      found->second.period.isEmpty())
    return QFileInfo(path).fileName();
  // A fold this session made: what was folded, as the plot program titles it.
  QString title = QFileInfo(source).completeBaseName();
  if (!found->second.band.isEmpty()) title += tr(", band %1").arg(found->second.band);
  return title + tr(", P = %1 d").arg(found->second.titlePeriod());
}

// Gives the series a file was folded from, or the path itself. It falls back to the path when the
// source has since been removed, so callers get something they can try to open.
QString MainWindow::foldSourceOf(const QString& path) const {
  const auto found = foldSources_.find(QFileInfo(path).absoluteFilePath());
  return found != foldSources_.end() && QFileInfo(found->second).isFile() ? found->second : path;
}

void MainWindow::chooseSaveResults() {
  const QString csv = tr("CSV with statistics (*.csv)");
  const QString listing = tr("Listing pane text (*.txt)");
  QString filter = csv;
  QString path = save_file_name(this, tr("Save results as"), proposedSaveName(".csv"),
                                csv + ";;" + listing, &filter);
  if (path.isEmpty()) return;
  // The filter decides what is written and the extension does not: a name ending in .txt under the
  // CSV filter still receives CSV. An extension is added just when the name has none.
  const bool as_listing = filter == listing;
  if (QFileInfo(path).suffix().isEmpty()) path += as_listing ? ".txt" : ".csv";
  const QString error = saveResults(path, as_listing ? Results::listing : Results::csv);
  if (!error.isEmpty()) warn(error);
}

void MainWindow::chooseSavePlot() {
  const QStringList filters = {tr("PNG image (*.png)"), tr("SVG drawing (*.svg)"),
                               tr("PDF document (*.pdf)")};
  const QStringList suffixes = {".png", ".svg", ".pdf"};
  QString filter = filters.front();
  QString path = save_file_name(this, tr("Save plot as"), proposedSaveName(".png"),
                                filters.join(";;"), &filter);
  if (path.isEmpty()) return;
  // The two lists run in parallel, so the position of the filter picks its extension. A filter
  // text not found in the list gives -1, and value() then returns the ".png" fallback instead of
  // reading outside the list.
  if (QFileInfo(path).suffix().isEmpty())
    path += suffixes.value(static_cast<int>(filters.indexOf(filter)), ".png");
  const QString error = lightCurveWindow()->chart()->writeImage(path);
  if (!error.isEmpty()) warn(error);
}

void MainWindow::showLightCurve() {
  // The window is set to show without taking the focus, which suits a run that ends. Here the user
  // asked for it, so it has to be activated expressly.
  lightCurveWindow()->show();
  lightCurve_->raise();
  lightCurve_->activateWindow();
}

void MainWindow::showDataFiles() {
  auto* page = new QDialog(this);
  // The page is shown without blocking the form and deletes itself when closed. The Close button
  // is therefore tied to close(), which triggers that deletion.
  page->setAttribute(Qt::WA_DeleteOnClose);
  page->setWindowTitle(tr("Data files"));
  auto* layout = new QVBoxLayout(page);
  auto* text = new QTextBrowser(page);
  text->setHtml(QString::fromUtf8(data_files_page));
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, page);
  connect(buttons, &QDialogButtonBox::rejected, page, &QDialog::close);
  layout->addWidget(buttons);
  page->resize(560, 480);
  page->show();
}

void MainWindow::showAbout() {
  QMessageBox::about(
      this, tr("About Tessivar"),
      tr("<h3>Tessivar %1</h3>"
         "<p>Reduces a phased light curve to one mean magnitude per 0.01 phase bin.</p>"
         "<p>%2</p>")
          .arg(QString::fromUtf8(version.data(), static_cast<qsizetype>(version.size())),
               tr("Free software under the GNU General Public License, version 3 or later.")));
}

// The classic error as the form says it, with the way past it one button away.
bool MainWindow::askToLiftCapacities(const RunError& error) {
  // The number is filled in first and the message last, so a percent sign in the message is not
  // mistaken for a place to fill. The button that lifts the capacities is the default: Enter
  // accepts it, while Close or Escape leaves the run as it ended.
  QMessageBox box(QMessageBox::Critical, form_->windowTitle(),
                  tr("Error %1\n\n%2")
                      .arg(static_cast<int>(error.number()))
                      .arg(elide_quoted(QString::fromStdString(error.what()))),
                  QMessageBox::Close, this);
  box.setInformativeText(
      tr("The classic run keeps its capacities: 5000 observations, 1000 in one bin, the last "
         "bin at 2.00. Without them (File > Without the classic capacities) it takes any number, "
         "with the same results wherever they hold."));
  QPushButton* lift = box.addButton(tr("&Run without them"), QMessageBox::AcceptRole);
  box.setDefaultButton(lift);
  box.exec();
  return box.clickedButton() == lift;
}

void MainWindow::warn(const QString& message) {
  QMessageBox::warning(this, windowTitle(), message);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (lightCurve_ != nullptr) lightCurve_->close();
  if (timeSeries_ != nullptr) timeSeries_->close();
  QMainWindow::closeEvent(event);
}

// Tells which series the chosen points belong to. The time series window answers with what it
// shows; other charts stand for the run's fold. An empty answer means that the run has no fold
// behind it, and toggleExclusions then does nothing.
QString MainWindow::exclusionSourceOf(const LightCurveChart* chart) const {
  if (timeSeries_ != nullptr && chart == timeSeries_->chart()) return timeSeriesShown_.source;
  const FoldRecord* fold = runFold();
  return fold != nullptr ? fold->source : QString();
}

// An empty set stands for three cases: no source, no exclusions and a file that cannot be read.
// Where the difference matters because the file would be written over, toggleExclusions reads it
// itself.
Exclusions MainWindow::exclusionsOf(const QString& source) const {
  if (source.isEmpty()) return {};
  TimeSeriesOptions options;
  options.exclude_file = "auto";
  try {
    const auto found = exclusions_of(QFile::encodeName(source).toStdString(), options);
    return found != nullptr ? *found : Exclusions{};
  } catch (const RunError&) {
    return {};  // a damaged file: the reader says so when the series is read
  }
}

namespace {

// One change of the points left out of a series, undone and redone whole.
class ExclusionChange : public QUndoCommand {
 public:
  ExclusionChange(MainWindow* window, QString source, Exclusions before, Exclusions after,
                  const QString& text)
      : QUndoCommand(text),
        window_(window),
        source_(std::move(source)),
        before_(std::move(before)),
        after_(std::move(after)) {}
  // Both directions write a whole set instead of adding or removing lines. The result thus does
  // not depend on what the file holds at that moment.
  void redo() override { apply(after_); }
  void undo() override { apply(before_); }

 private:
  void apply(const Exclusions& x) {
    const QString error = window_->setExclusions(source_, x);
    if (error.isEmpty()) return;
    QMessageBox::warning(window_, window_->windowTitle(), error);
    // Not made: the stack drops it rather than offer to undo what did not happen.
    setObsolete(true);
  }
  MainWindow* window_;
  QString source_;
  Exclusions before_, after_;
};

}  // namespace

// One change of the View menu's choices.
class ViewChange : public QUndoCommand {
 public:
  ViewChange(MainWindow* window, MainWindow::ViewState before, MainWindow::ViewState after)
      : QUndoCommand(MainWindow::tr("change the view")),
        window_(window),
        before_(std::move(before)),
        after_(std::move(after)) {}
  void redo() override {
    // push() calls redo() for a view that viewChanged has already drawn, so the first call does
    // nothing. From the second on it is a real Redo.
    if (!first_) window_->setViewState(after_);
    first_ = false;  // made, and drawn, before it was pushed
  }
  void undo() override { window_->setViewState(before_); }

 private:
  MainWindow* window_;
  MainWindow::ViewState before_, after_;
  bool first_ = true;
};

// One change of how a series is read, as applied.
class ReadingChange : public QUndoCommand {
 public:
  ReadingChange(MainWindow* window, QString source, ReadingChoices before, ReadingChoices after)
      : QUndoCommand(MainWindow::tr("change how %1 is read").arg(QFileInfo(source).fileName())),
        window_(window),
        source_(std::move(source)),
        before_(std::move(before)),
        after_(std::move(after)) {}
  void redo() override {
    // First made where it was applied, which reads the series so already.
    window_->setReading(source_, after_, !first_);
    first_ = false;
  }
  void undo() override { window_->setReading(source_, before_, true); }

 private:
  MainWindow* window_;
  QString source_;
  ReadingChoices before_, after_;
  bool first_ = true;
};

void MainWindow::toggleExclusions(const QString& source, const std::vector<long>& rows) {
  if (source.isEmpty() || rows.empty()) return;
  // A file of them the reader refuses (edited by hand since it was read) is
  // left as it is: writing the window's set over it would lose its entries.
  Exclusions before;
  try {
    TimeSeriesOptions options;
    options.exclude_file = "auto";
    if (const auto found = exclusions_of(QFile::encodeName(source).toStdString(), options))
      before = *found;
  } catch (const RunError& error) {
    warn(QString::fromStdString(error.what()));
    return;
  }
  Exclusions after = before;
  // All already left out: they are taken back; else all are left out.
  const bool restore =
      std::all_of(rows.begin(), rows.end(), [&](long r) { return before.has_line(r); });
  for (const long r : rows) restore ? after.remove_line(r) : after.add_line(r);
  // Said in full in the Edit menu: no translation loaded fills "%n point(s)".
  const QString points = rows.size() == 1 ? tr("1 point") : tr("%1 points").arg(rows.size());
  undo_->push(new ExclusionChange(
      this, source, before, after,
      restore ? tr("take back %1").arg(points) : tr("leave out %1").arg(points)));
}

void MainWindow::clearExclusions(const QString& source) {
  const Exclusions now = exclusionsOf(source);
  // Every entry, lines and times alike, in one step Undo takes back.
  if (!now.empty())
    undo_->push(
        new ExclusionChange(this, source, now, Exclusions{}, tr("take back every point left out")));
}

QString MainWindow::clipAt(double k) {
  const FoldRecord* fold = runFold();
  if (fold == nullptr) return tr("Fold a time series first: clipping takes the fold's period");
  // Clipping is tried first on a copy of the fold's options, with the period and epoch of the fold
  // for the model. Nothing is written until the command is pushed, so an error ends here with the
  // series untouched.
  TimeSeriesOptions options = fold->settings.series;
  options.exclude_file = "auto";
  options.clip = k;
  options.model_period = fold->settings.period;
  options.model_epoch = fold->settings.epoch;
  Cleaning made;
  try {
    made = clean_series(QFile::encodeName(fold->source).toStdString(), options);
  } catch (const RunError& error) {
    return QString::fromStdString(error.what());
  }
  const Exclusions before = exclusionsOf(fold->source);
  Exclusions after = before;
  // The clipped lines join those already left out, and the undo step holds both sets. Undo
  // therefore takes back the clipping and keeps the points that were left out by hand before it.
  for (const long line : made.clipped.lines) after.add_line(line);
  const auto n = static_cast<int>(after.size() - before.size());
  if (n == 0) return tr("No point lies more than %1 sigma from the fold's model").arg(k);
  undo_->push(new ExclusionChange(this, fold->source, before, after,
                                  tr("clip at %1 sigma: %n point(s)", nullptr, n).arg(k)));
  return tr("Left out %n point(s) more than %1 sigma from the fold's model", nullptr, n).arg(k);
}

namespace {

// The offsets column of a run's fold, changed and changed back whole.
QString offsets_text(const std::vector<GroupOffset>& offsets) {
  QStringList parts;
  for (const GroupOffset& g : offsets) {
    const QString name = QString::fromStdString(g.group);
    parts << (g.reference ? QObject::tr("%1: the reference").arg(name)
                          : QObject::tr("%1: %2 \u00b1 %3 mag")
                                .arg(name)
                                .arg(g.offset, 0, 'f', 4)
                                .arg(g.error, 0, 'f', 4));
  }
  return parts.join(QStringLiteral("\n"));
}

}  // namespace

class OffsetsChange : public QUndoCommand {
 public:
  OffsetsChange(MainWindow* window, QString runFile, QString before, QString after)
      : QUndoCommand(after.isEmpty() ? QObject::tr("no offsets")
                                     : QObject::tr("offsets by %1").arg(after)),
        window_(window),
        runFile_(std::move(runFile)),
        before_(std::move(before)),
        after_(std::move(after)) {}
  // The run's file is kept along with the columns, because another file may be the current run by
  // the time this is undone. setFoldOffsets finds the right record by it.
  void redo() override { window_->setFoldOffsets(runFile_, after_); }
  void undo() override { window_->setFoldOffsets(runFile_, before_); }

 private:
  MainWindow* window_;
  QString runFile_, before_, after_;
};

QString MainWindow::foldOffsetsColumn() const {
  const FoldRecord* fold = runFold();
  if (fold == nullptr || !fold->settings.series.offsets_by) return {};
  return QString::fromStdString(*fold->settings.series.offsets_by);
}

QString MainWindow::offsetsBy(const QString& column) {
  const FoldRecord* fold = runFold();
  if (fold == nullptr) return tr("Fold a time series first: the offsets take the fold's period");
  const QString before = foldOffsetsColumn();
  if (column == before) return tr("The fold already takes these offsets");
  if (column.isEmpty()) {
    undo_->push(new OffsetsChange(this, runFile_, before, column));
    return tr("The fold takes no offsets");
  }
  TimeSeriesOptions options = fold->settings.series;
  options.exclude_file = "auto";
  options.offsets_by = column.toStdString();
  options.model_period = fold->settings.period;
  options.model_epoch = fold->settings.epoch;
  Cleaning made;
  try {
    // A trial run that supplies the offsets for the message and catches a column that cannot be
    // used. It stands before the push, so a refused column leaves neither the fold nor the undo
    // stack changed.
    made = clean_series(QFile::encodeName(fold->source).toStdString(), options);
  } catch (const RunError& error) {
    return QString::fromStdString(error.what());
  }
  undo_->push(new OffsetsChange(this, runFile_, before, column));
  return tr("Offsets by %1, taken off the fold:\n").arg(column) + offsets_text(made.offsets);
}

void MainWindow::setFoldOffsets(const QString& runFile, const QString& column) {
  const auto found = foldRecords_.find(runFile);
  if (found == foldRecords_.end()) return;
  TimeSeriesOptions& series = found->second.settings.series;
  if (column.isEmpty()) {
    series.offsets_by.reset();
  } else {
    series.offsets_by = column.toStdString();
  }
  series.model_period = found->second.settings.period;
  series.model_epoch = found->second.settings.epoch;
  // The cleaner held so far was set up for the former column. It is dropped once the new column,
  // period and epoch are in place, so that use_series_cleaner works from the new options.
  series.cleaner.reset();
  use_series_cleaner(series);
  // The file is folded again only if it is the current run's. For another one the new column is
  // kept in its record.
  if (runFile == runFile_) refold(found->second.source);
}

// Stores the set beside its series and then renews what was drawn from it. An empty set removes
// the file instead of writing an empty one. On an error it returns before anything is redrawn, and
// ExclusionChange uses that text to drop its undo step.
QString MainWindow::setExclusions(const QString& source, const Exclusions& exclusions) {
  const QString path =
      QFile::decodeName(exclusions_file_of(QFile::encodeName(source).toStdString()).c_str());
  if (exclusions.empty()) {
    if (QFile::exists(path) && !QFile::remove(path))
      return tr("cannot remove \"%1\": the points stay left out").arg(path);
  } else {
    const std::string text = exclusions_text(exclusions);
    if (QString error = save_file(path, QByteArray::fromStdString(text)); !error.isEmpty())
      return error;
  }
  // Everything that read the series reads it again.
  if (timeSeries_ != nullptr && timeSeries_->isVisible() && timeSeriesShown_.source == source) {
    // A copy is needed: showTimeSeriesOf takes references and assigns timeSeriesShown_ while it
    // runs, so passing the member's own fields would change them underneath it.
    const TimeSeriesShown shown = timeSeriesShown_;
    showTimeSeriesOf(shown.source, shown.options, shown.allBands, shown.title,
                     timeSeries_->parentWidget(), false);
  }
  refold(source);
  if (analysis_ != nullptr) analysis_->dropResults();
  return {};
}

// The run's fold made again from its source, now without the rows left out,
// at the same period and epoch, and the classic run over it again.
void MainWindow::refold(const QString& source, const TimeSeriesOptions* series) {
  const FoldRecord* current = runFold();
  if (current == nullptr || current->source != source) return;
  // Works on a copy of the record, which goes into the map only after the source was read and the
  // file written. If either fails, the old record still stands.
  FoldRecord record = *current;
  try {
    FoldSettings settings = record.settings;
    if (series != nullptr) {
      // A new reading comes from the panel and replaces the series options as a whole. The band
      // was chosen for the fold and not in the panel, so it is carried over.
      const std::optional<std::string> band = settings.series.band;
      settings.series = *series;
      settings.series.band = band;
    }
    settings.series.exclude_file = "auto";
    const std::optional<FoldedSeries> folded =
        fold_time_series(QFile::encodeName(source).toStdString(), settings);
    if (!folded) return;
    const std::string text = phased_file_text(folded->phase, folded->mag);
    if (QString error = save_file(runFile_, QByteArray::fromStdString(text)); !error.isEmpty()) {
      warn(error);
      return;
    }
    record.folded = std::make_shared<const FoldedSeries>(*folded);
    record.settings.series = settings.series;
  } catch (const RunError& error) {
    warn(QString::fromStdString(error.what()));
    return;
  }
  const QFileInfo output(runFile_);
  // The file was just rewritten, so its time and size have to be noted anew, or runFold would take
  // it for a file changed by someone else. This must happen before the run below, whose end looks
  // the record up through runEnded.
  record.modified = output.lastModified();
  record.size = output.size();
  foldRecords_[runFile_] = record;
  // Set for the length of the run so that runEnded does not raise the light curve over the window
  // the user is working in.
  refolding_ = true;
  form_->Command1_Click();
  refolding_ = false;
}

// Reads the state off the menu itself, so there is no second copy to keep in step. The cycles are
// noted by the entry's text, which setViewState compares again; bands and offset come from the
// entries' data.
MainWindow::ViewState MainWindow::viewState() const {
  ViewState state;
  for (QAction* a : {oneCycleAction, twoCyclesAction, twoCyclesCentredAction})
    if (a->isChecked()) state.cycles = a->text();
  state.errors = pointErrorsAction->isChecked();
  if (bandViews_->checkedAction() != nullptr)
    state.bands = bandViews_->checkedAction()->data().toString();
  if (bandOffsets_->checkedAction() != nullptr)
    state.offset = bandOffsets_->checkedAction()->data().toDouble();
  return state;
}

void MainWindow::setViewState(const ViewState& state) {
  // Ticking the error bars emits toggled and would lead to viewChanged, which would push a new
  // change in the middle of an Undo. The flag holds that off until the ticks are set. Then
  // viewState_ is taken afresh, so the next choice is compared with what is now shown.
  settingView_ = true;
  for (QAction* a : {oneCycleAction, twoCyclesAction, twoCyclesCentredAction})
    a->setChecked(a->text() == state.cycles);
  pointErrorsAction->setChecked(state.errors);
  // A band the run's fold no longer has: the fold as it was.
  asFoldedAction->setChecked(true);
  for (QAction* a : bandViews_->actions())
    if (a->data().toString() == state.bands) a->setChecked(true);
  for (QAction* a : bandOffsets_->actions())
    if (a->data().toDouble() == state.offset) a->setChecked(true);
  settingView_ = false;
  viewState_ = viewState();
  applyView();
  showRunCurve();
}

void MainWindow::viewChanged() {
  if (settingView_) return;
  const ViewState before = viewState_;
  viewState_ = viewState();
  applyView();
  // Cycles and error bars are settings of the chart that applyView has already made. Bands and
  // offset change the curve itself, so only they are worth building it again, which may read the
  // source anew.
  if (before.bands != viewState_.bands || before.offset != viewState_.offset) showRunCurve();
  // Choosing the entry that is already ticked changes nothing and leaves no undo step. The view is
  // drawn by now, and ViewChange skips its first redo() for that reason.
  if (before != viewState_) undo_->push(new ViewChange(this, before, viewState_));
}

std::optional<ReadingChoices> MainWindow::readingOf(const QString& source) const {
  const auto found = readingChoices_.find(QFileInfo(source).absoluteFilePath());
  if (found == readingChoices_.end()) return std::nullopt;
  return found->second;
}

void MainWindow::applyReading(const QString& source, const ReadingChoices& choices) {
  if (source.isEmpty()) return;
  std::optional<ReadingChoices> before = readingOf(source);
  if (!before) {
    // Never applied: the choices a panel starts with.
    ReadingPanel fresh;
    fresh.setSource(source);
    before = fresh.choices();
  }
  // Equal choices are still recorded, so that readingOf knows the series from now on, but they
  // make no undo step. Otherwise the command stores them itself, as push() runs setReading at
  // once.
  if (*before == choices) {
    readingChoices_[QFileInfo(source).absoluteFilePath()] = choices;
    return;
  }
  undo_->push(new ReadingChange(this, QFileInfo(source).absoluteFilePath(), *before, choices));
}

void MainWindow::setReading(const QString& source, const ReadingChoices& choices, bool refoldRun) {
  // The source is used as a key as it comes and has to be an absolute path, which applyReading
  // sees to. The remembered fold is changed along with it, since recallFold prefers its reading
  // and would otherwise bring back the old one.
  readingChoices_[source] = choices;
  if (const auto found = foldChoices_.find(source); found != foldChoices_.end())
    found->second.reading = choices;
  // Every panel on the series shows them; the one they came from already does.
  const auto shows = [&](ReadingPanel* panel) {
    return panel != nullptr && QFileInfo(panel->source()).absoluteFilePath() == source &&
           panel->choices() != choices;
  };
  if (foldDialog_ != nullptr && shows(foldDialog_->reading))
    foldDialog_->reading->setChoices(choices);
  if (analysis_ != nullptr && shows(analysis_->reading)) analysis_->reading->setChoices(choices);
  // The series against time drawn so again.
  if (timeSeries_ != nullptr && timeSeries_->isVisible() && timeSeriesShown_.source == source &&
      (refoldRun || shows(timeSeriesReading_))) {
    TimeSeriesShown shown = timeSeriesShown_;
    const std::optional<std::string> band = shown.options.band;
    shown.options = reading_options(choices).value_or(TimeSeriesOptions{});
    shown.options.band = band;
    showTimeSeriesOf(shown.source, shown.options, shown.options.band_column && !band, shown.title,
                     timeSeries_->parentWidget(), false, &choices);
  }
  if (!refoldRun) return;
  const FoldRecord* fold = runFold();
  if (fold == nullptr || fold->source != source) return;
  // Choices that do not yield options leave the fold as it is. The remembered reading and the
  // panels have been changed by then.
  const std::optional<TimeSeriesOptions> options = reading_options(choices);
  if (options) refold(source, &*options);
}

void MainWindow::applyTimeSeriesReading() {
  const QString source = timeSeriesShown_.source;
  QString error;
  // Apply in the time series window. The band is kept as long as there is a band column and
  // dropped with it. With band V and its column, V alone is drawn; with the column and no band,
  // the bands are drawn in their colours; without the column, a single curve.
  std::optional<TimeSeriesOptions> options = timeSeriesReading_->options(&error);
  if (!options) {
    QMessageBox::warning(timeSeries_, windowTitle(), error);
    return;
  }
  options->band = timeSeriesShown_.options.band;
  if (options->band && !options->band_column) options->band.reset();
  const bool allBands = options->band_column && !options->band;
  const TimeSeriesShown shown = timeSeriesShown_;
  // Taken before the drawing, which may set the panel. The reading is applied, and so made
  // undoable, only if the series could be read with it.
  const ReadingChoices chosen = timeSeriesReading_->choices();
  if (showTimeSeriesOf(source, *options, allBands, shown.title, timeSeries_->parentWidget(), true,
                       &chosen))
    applyReading(source, chosen);
}

// One dialog for the three, made when first asked for; it starts on the
// file chosen in the form, and takes each fold made since it last took one.
void MainWindow::showAnalysis(int tab) {
  // Noted before the dialog is made, because a new dialog needs a source in any case. The file in
  // the form serves as one just then; later, without a remembered fold, the dialog keeps what it
  // has.
  const bool made = analysis_ == nullptr;
  if (made) {
    analysis_ = new AnalysisDialog(this);
    connect(analysis_, &AnalysisDialog::readingApplied, this, &MainWindow::applyReading);
  }
  // The star last folded, its band and period; else the file in the form
  // (a fold it wrote stands for its source).
  QString chosen = lastFoldSource_;
  if (chosen.isEmpty() && made) {
    const QString inForm = form_->Text1->text();
    if (!inForm.isEmpty()) chosen = foldSourceOf(QFileInfo(inForm).absoluteFilePath());
  }
  if (!chosen.isEmpty() && QFileInfo(chosen).isFile()) {
    const auto found = foldChoices_.find(QFileInfo(chosen).absoluteFilePath());
    // Source, band and period joined by line ends form the mark of what the dialog last took, such
    // as "/data/star.csv", "V" and "0.5". If one of the three differs, the dialog is filled anew;
    // a change of epoch or bins alone does not count.
    const QString taken = found != foldChoices_.end()
                              ? chosen + '\n' + found->second.band + '\n' + found->second.period
                              : chosen;
    // Reopened without a fold since, the dialog keeps what the observer typed.
    if (made || taken != analysisTaken_) {
      if (found != foldChoices_.end())
        analysis_->recall(chosen, found->second.band, found->second.period);
      else
        analysis_->setSource(chosen);
      if (const std::optional<ReadingChoices> reading = readingOf(chosen))
        analysis_->reading->setChoices(*reading);
      analysisTaken_ = taken;
    }
  }
  analysis_->showTab(static_cast<AnalysisDialog::Tab>(tab));
  analysis_->show();
  analysis_->raise();
}

}  // namespace tessivar::ui
