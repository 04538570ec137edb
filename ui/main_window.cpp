// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_window.h"

#include <QActionGroup>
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

#include "analysis/output/result_format.h"
#include "analysis/run_error.h"
#include "analysis/version.h"
#include "ui/analysis_dialog.h"
#include "ui/file_dialog.h"
#include "ui/file_lists.h"
#include "ui/fold_dialog.h"
#include "ui/icon.h"
#include "ui/light_curve.h"
#include "ui/save_file.h"

namespace tessivar::ui {
namespace {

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
    connect(a, &QAction::triggered, this, &MainWindow::applyView);
  }
  oneCycleAction->setChecked(true);
  view->addSeparator();
  pointErrorsAction = view->addAction(tr("&Error bars on observations"));
  pointErrorsAction->setCheckable(true);
  pointErrorsAction->setChecked(true);
  connect(pointErrorsAction, &QAction::toggled, this, &MainWindow::applyView);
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

  // The form's client area as it always was, the menu bar above it.
  setFixedSize(form_->width(), form_->height() + menuBar()->sizeHint().height());
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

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
  LightCurveChart* chart = lightCurveWindow()->chart();
  chart->setLightCurve(light_curve_of(form_->analysis(), plotTitle(form_->Text1->text())));
  if (!lightCurve_->isVisible()) {
    placeBesideForm(lightCurve_);
    lightCurve_->show();
  }
  lightCurve_->raise();  // in front after every OK, the focus left in the form
}

// Beside the form, where there is room, so neither hides the other.
void MainWindow::placeBesideForm(QWidget* window) {
  const QScreen* s = screen();
  if (s == nullptr) return;
  const QRect area = s->availableGeometry();
  const QRect form = frameGeometry();
  const QRect frame = window->frameGeometry();
  const int extra = frame.width() - window->width();  // the window manager's frame
  constexpr int gap = 8;
  const int right = area.right() - form.right() - gap;
  const int left = form.left() - area.left() - gap;
  // The wider side; narrower than the window, the window takes the room there
  // while a chart still reads well in it, and else overlaps the form.
  const bool on_right = right >= frame.width() || right >= left;
  const int room = on_right ? right : left;
  constexpr int readable = 520;
  if (room < frame.width() && room - extra >= readable)
    window->resize(room - extra, window->height());
  const int width = window->frameGeometry().width();
  QPoint at(on_right ? form.right() + gap : form.left() - gap - width, form.top());
  at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width)));
  at.setY(std::clamp(at.y(), area.top(),
                     std::max(area.top(), area.bottom() - window->frameGeometry().height())));
  window->move(at);
}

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
    lightCurve_->chart()->addActions(
        {oneCycleAction, twoCyclesAction, twoCyclesCentredAction, pointErrorsAction});
    lightCurve_->chart()->setContextMenuPolicy(Qt::ActionsContextMenu);
  }
  return lightCurve_;
}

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
  haveResults_ = false;
  saveResultsAction->setEnabled(false);
  savePlotAction->setEnabled(false);
  if (timeSeries_ != nullptr) timeSeries_->chart()->clear();
  if (lightCurve_ != nullptr) lightCurve_->chart()->clear();
  return {};
}

QString MainWindow::saveResults(const QString& path, Results what) {
  if (what == Results::listing) {
    const std::string text = form_->listing_text();
    return save_file(path, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  }
  if (!haveResults_) return tr("there are no results to save: press OK first");
  const std::string csv = bins_csv(form_->analysis().statistics());
  return save_file(path, QByteArray(csv.data(), static_cast<qsizetype>(csv.size())));
}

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

void MainWindow::chooseFold() {
  FoldDialog dialog(this);
  const QFileInfo current(form_->Text1->text());
  if (current.isFile()) dialog.setSource(foldSourceOf(current.absoluteFilePath()));
  recallFold(dialog);
  const int answer = dialog.exec();
  rememberFold(dialog);
  if (answer != QDialog::Accepted) return;
  recordFold(dialog.writtenPath(), dialog.sourceEdit->text());
  if (const QString error = openFile(dialog.writtenPath()); !error.isEmpty()) warn(error);
  if (!dialog.warning().isEmpty()) QMessageBox::information(this, windowTitle(), dialog.warning());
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
  TimedCurve timed;
  try {
    timed = time_series_curve(QFile::encodeName(source).toStdString(), {}, true,
                              QFileInfo(source).fileName());
  } catch (const RunError& error) {
    warn(QString::fromStdString(error.what()));
    return;
  }
  if (timeSeries_ == nullptr) {
    timeSeries_ = new LightCurveWindow(this);
    timeSeries_->setWindowTitle(tr("Tessivar time series"));
    timeSeries_->addActions({quitAction, timeSeriesAction});
  }
  timeSeries_->chart()->setPointErrorsShown(pointErrorsAction->isChecked());
  timeSeries_->chart()->setLightCurve(timed.curve);
  if (!timeSeries_->isVisible()) placeBesideForm(timeSeries_);
  timeSeries_->show();
  timeSeries_->raise();
}

void MainWindow::rememberFold(const FoldDialog& dialog) {
  const QString source = dialog.sourceEdit->text();
  if (source.isEmpty()) return;
  foldChoices_[QFileInfo(source).absoluteFilePath()] = {
      dialog.periodEdit->text(), dialog.epochEdit->text(),
      dialog.bandCombo->currentIndex() > 0 ? dialog.bandCombo->currentText() : QString(),
      dialog.zeroPointEdit->text()};
}

void MainWindow::recallFold(FoldDialog& dialog) const {
  const QString source = dialog.sourceEdit->text();
  if (source.isEmpty()) return;
  const auto found = foldChoices_.find(QFileInfo(source).absoluteFilePath());
  if (found == foldChoices_.end()) return;
  dialog.periodEdit->setText(found->second.period);
  dialog.epochEdit->setText(found->second.epoch);
  dialog.zeroPointEdit->setText(found->second.zero_point);
  const QString band = found->second.band;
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

QString MainWindow::plotTitle(const QString& path) const {
  const QString source = foldSourceOf(QFileInfo(path).absoluteFilePath());
  const auto found = foldChoices_.find(source);
  if (source == QFileInfo(path).absoluteFilePath() || found == foldChoices_.end() ||
      found->second.period.isEmpty())
    return QFileInfo(path).fileName();
  // A fold this session made: what was folded, as the plot program titles it.
  QString title = QFileInfo(source).completeBaseName();
  if (!found->second.band.isEmpty()) title += tr(", band %1").arg(found->second.band);
  return title + tr(", P = %1 d").arg(found->second.period);
}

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
  if (QFileInfo(path).suffix().isEmpty())
    path += suffixes.value(static_cast<int>(filters.indexOf(filter)), ".png");
  const QString error = lightCurveWindow()->chart()->writeImage(path);
  if (!error.isEmpty()) warn(error);
}

void MainWindow::showLightCurve() {
  lightCurveWindow()->show();
  lightCurve_->raise();
  lightCurve_->activateWindow();
}

void MainWindow::showDataFiles() {
  auto* page = new QDialog(this);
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

void MainWindow::warn(const QString& message) {
  QMessageBox::warning(this, windowTitle(), message);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (lightCurve_ != nullptr) lightCurve_->close();
  if (timeSeries_ != nullptr) timeSeries_->close();
  QMainWindow::closeEvent(event);
}

// One dialog for the three, made when first asked for; it starts on the
// file chosen in the form.
void MainWindow::showAnalysis(int tab) {
  if (analysis_ == nullptr) {
    analysis_ = new AnalysisDialog(this);
    const QString chosen = form_->Text1->text();
    if (!chosen.isEmpty() && QFileInfo(chosen).isFile()) analysis_->setSource(chosen);
  }
  analysis_->showTab(static_cast<AnalysisDialog::Tab>(tab));
  analysis_->show();
  analysis_->raise();
}

}  // namespace tessivar::ui
