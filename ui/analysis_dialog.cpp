// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/analysis_dialog.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <system_error>

#include "analysis/data_line.h"
#include "analysis/fourier/fourier_output.h"
#include "analysis/period/periodogram.h"
#include "analysis/run_error.h"
#include "analysis/text/number_text.h"
#include "ui/axis_ticks.h"
#include "ui/message_text.h"
#include "ui/save_file.h"

namespace tessivar::ui {
namespace {

// Progress appears once work has taken this many 50 ms ticks.
constexpr int blink_ticks = 4;
// A spectrum is drawn from at most this many points, each the highest of its
// stretch, so that no peak is lost to the thinning.
constexpr std::size_t drawn_points = 2000;

// A chart of value axes on a view of its own; magnitudes grow downwards.
QChart* newChart(QChartView* view, const QString& xTitle, const QString& yTitle, bool magnitudes) {
  // The view already owns an empty chart. setChart hands that one back to the caller, so it is
  // fetched first and deleted after the exchange; the new chart then belongs to the view.
  auto* chart = new QChart;
  chart->legend()->hide();
  chart->setMargins(QMargins(2, 2, 2, 2));
  auto* x = new QValueAxis;
  x->setTitleText(xTitle);
  auto* y = new QValueAxis;
  y->setTitleText(yTitle);
  y->setReverse(magnitudes);
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  // Round ticks over every range a chart is given, not Qt's even fifths.
  for (auto [a, count] : {std::pair{x, 5.0}, std::pair{y, 4.0}}) {
    use_round_ticks(a, count);
    // The axis is its own context object, so the connection ends with it. Later calls of setRange,
    // such as those in fitRange, get their ticks rounded through this signal without asking for
    // it.
    QObject::connect(a, &QValueAxis::rangeChanged, a, [a = a, count = count](double lo, double hi) {
      round_ticks(a, lo, hi, count);
    });
  }
  QChart* own = view->chart();
  view->setChart(chart);
  delete own;
  view->setRenderHint(QPainter::Antialiasing);
  view->setMinimumSize(520, 260);
  return chart;
}

QValueAxis* axis(QChart* chart, Qt::Orientation o) {
  // The cast and front() hold because newChart gives every chart exactly one axis for each
  // orientation, both of them QValueAxis.
  return static_cast<QValueAxis*>(chart->axes(o).front());
}

template <class Series>
Series* addSeries(QChart* chart, Series* s) {
  // The series must be in the chart before it can be attached to the chart's axes. The chart owns
  // it from here on, so callers keep the pointer only while they fill it.
  chart->addSeries(s);
  s->attachAxis(axis(chart, Qt::Horizontal));
  s->attachAxis(axis(chart, Qt::Vertical));
  return s;
}

// Removing the series also deletes them, but the axes, their titles and their tick connections
// stay for the next drawing.
void clearChart(QChart* chart) { chart->removeAllSeries(); }

// The range of values with a margin of a twentieth each side.
void fitRange(QValueAxis* a, double lo, double hi) {
  // Equal values would give an axis of no height, so they get half a unit each side: a flat 11.2
  // becomes 10.7 to 11.7, and with the margin 10.65 to 11.75.
  if (!(hi > lo)) lo -= 0.5, hi += 0.5;
  const double pad = (hi - lo) / 20;
  a->setRange(lo - pad, hi + pad);
}

QString runErrorText(const RunError& e) {
  return QStringLiteral("error %1: %2")
      .arg(static_cast<int>(e.number()))
      .arg(QString::fromStdString(e.what()));
}

double phaseOf(double t, double epoch, double period) {
  // Taking away the floor, not the truncated value, keeps times before the epoch in 0 to 1: t = 9,
  // epoch = 10 and period = 4 give -0.25, whose floor is -1, so the phase is 0.75.
  const double x = (t - epoch) / period;
  return x - std::floor(x);
}

}  // namespace

AnalysisDialog::AnalysisDialog(QWidget* parent)
    : QDialog(parent),
      sourceEdit(new QLineEdit(this)),
      browseButton(new QPushButton(tr("&Browse..."), this)),
      reading(new ReadingPanel(this)),
      bandCombo(new QComboBox(this)),
      periodEdit(new QLineEdit(this)),
      epochEdit(new QLineEdit(this)),
      tabs(new QTabWidget(this)),
      ntermsSpin(new QSpinBox(this)),
      refineBox(new QCheckBox(tr("&refine the period"), this)),
      residualsBox(new QCheckBox(tr("show r&esiduals"), this)),
      fitButton(new QPushButton(tr("&Fit"), this)),
      fitChart(new QChartView(this)),
      fitText(new QPlainTextEdit(this)),
      fitTable(new QTableWidget(this)),
      minPeriodSpin(new QDoubleSpinBox(this)),
      snrSpin(new QDoubleSpinBox(this)),
      maxFrequenciesSpin(new QSpinBox(this)),
      prewhitenButton(new QPushButton(tr("&Prewhiten"), this)),
      frequencyTable(new QTableWidget(this)),
      spectrumChart(new QChartView(this)),
      extremumCombo(new QComboBox(this)),
      methodCombo(new QComboBox(this)),
      ocButton(new QPushButton(tr("&Compute O-C"), this)),
      ocChart(new QChartView(this)),
      ocText(new QPlainTextEdit(this)),
      progressBar(new QProgressBar(this)),
      cancelButton(new QPushButton(tr("Cancel"), this)),
      copyButton(new QPushButton(tr("Cop&y"), this)),
      saveButton(new QPushButton(tr("&Save..."), this)),
      status_(new QLabel(this)) {
  setWindowTitle(tr("Analyse a time series"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  auto* sourceRow = new QHBoxLayout;
  sourceRow->addWidget(sourceEdit, 1);
  sourceRow->addWidget(browseButton);
  form->addRow(tr("Time series:"), sourceRow);
  form->addRow(reading);
  // Entry 0 means that no band is chosen; listBands puts it back first each time, and
  // seriesOptions sets a band only for an index above 0.
  bandCombo->addItem(tr("(the file's one band)"));
  form->addRow(tr("B&and:"), bandCombo);
  form->addRow(tr("Pe&riod (days):"), periodEdit);
  epochEdit->setPlaceholderText(tr("the first observation's time"));
  form->addRow(tr("E&poch:"), epochEdit);
  layout->addLayout(form);

  auto* fitPage = new QWidget;
  auto* fitLayout = new QVBoxLayout(fitPage);
  auto* fitRow = new QHBoxLayout;
  ntermsSpin->setRange(0, 20);
  // Qt shows this text at the spin box's minimum, so 0 reads "by BIC" and runFit passes that 0 on
  // as nterms.
  ntermsSpin->setSpecialValueText(tr("by BIC"));
  fitRow->addWidget(new QLabel(tr("Harmonics:")));
  fitRow->addWidget(ntermsSpin);
  fitRow->addWidget(refineBox);
  fitRow->addWidget(residualsBox);
  fitRow->addStretch(1);
  fitRow->addWidget(fitButton);
  fitLayout->addLayout(fitRow);
  auto* fitSplit = new QHBoxLayout;
  fitSplit->addWidget(fitChart, 3);
  fitText->setReadOnly(true);
  fitText->setLineWrapMode(QPlainTextEdit::NoWrap);
  fitText->setFont(QFont(QStringLiteral("monospace")));
  // Never laid out or shown here, but drawFit still fills it with the CSV text of the fit.
  fitText->hide();
  fitTable->setColumnCount(2);
  fitTable->setHorizontalHeaderLabels({tr("quantity"), tr("value")});
  fitTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  fitTable->horizontalHeader()->setStretchLastSection(true);
  fitTable->verticalHeader()->hide();
  fitTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fitSplit->addWidget(fitTable, 2);
  fitLayout->addLayout(fitSplit, 1);
  // The tabs must be added in the order of the Tab values, because the current index is cast
  // straight to Tab when a result is copied or saved.
  tabs->addTab(fitPage, tr("Fourier fit"));
  // Called once for each view, before anything is drawn; the drawing methods rely on the axes made
  // here. True turns the magnitude axis over, so brighter is up.
  newChart(fitChart, tr("phase"), tr("magnitude"), true);

  auto* prePage = new QWidget;
  auto* preLayout = new QVBoxLayout(prePage);
  auto* preRow = new QHBoxLayout;
  minPeriodSpin->setDecimals(4);
  minPeriodSpin->setRange(0.001, 100);
  minPeriodSpin->setValue(default_min_period);
  snrSpin->setRange(0.5, 100);
  snrSpin->setValue(4);
  maxFrequenciesSpin->setRange(1, 200);
  maxFrequenciesSpin->setValue(20);
  preRow->addWidget(new QLabel(tr("Shortest period:")));
  preRow->addWidget(minPeriodSpin);
  preRow->addWidget(new QLabel(tr("S/N at least:")));
  preRow->addWidget(snrSpin);
  preRow->addWidget(new QLabel(tr("At most:")));
  preRow->addWidget(maxFrequenciesSpin);
  preRow->addStretch(1);
  preRow->addWidget(prewhitenButton);
  preLayout->addLayout(preRow);
  frequencyTable->setColumnCount(6);
  frequencyTable->setHorizontalHeaderLabels({tr("frequency (1/d)"), tr("period (d)"),
                                             tr("amplitude (mag)"), tr("phase (rad)"), tr("S/N"),
                                             tr("combination")});
  frequencyTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  frequencyTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  frequencyTable->setSelectionMode(QAbstractItemView::SingleSelection);
  frequencyTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  preLayout->addWidget(frequencyTable, 1);
  preLayout->addWidget(spectrumChart, 1);
  tabs->addTab(prePage, tr("Prewhitening"));
  newChart(spectrumChart, tr("frequency (cycles per day)"), tr("amplitude (mag)"), false);

  auto* ocPage = new QWidget;
  auto* ocLayout = new QVBoxLayout(ocPage);
  auto* ocRow = new QHBoxLayout;
  // runOc takes index 0 for the maximum and anything else for the minimum, so these two entries
  // must stay in this order.
  extremumCombo->addItem(tr("maximum"));
  extremumCombo->addItem(tr("minimum"));
  // The order matches the methods array in runOc, which is indexed by the entry's position; a
  // method added here needs its place there too.
  for (const char* m : {"auto", "cycle", "season", "kwee"}) methodCombo->addItem(m);
  ocRow->addWidget(new QLabel(tr("Times of:")));
  ocRow->addWidget(extremumCombo);
  ocRow->addWidget(new QLabel(tr("Method:")));
  ocRow->addWidget(methodCombo);
  ocRow->addStretch(1);
  ocRow->addWidget(ocButton);
  ocLayout->addLayout(ocRow);
  ocLayout->addWidget(ocChart, 3);
  ocText->setReadOnly(true);
  ocText->setFont(QFont(QStringLiteral("monospace")));
  ocText->setMaximumHeight(90);
  ocLayout->addWidget(ocText);
  tabs->addTab(ocPage, tr("O-C"));
  newChart(ocChart, tr("cycle"), tr("O-C (days)"), false);
  layout->addWidget(tabs, 1);

  auto* progressRow = new QHBoxLayout;
  progressRow->addWidget(progressBar, 1);
  progressRow->addWidget(cancelButton);
  progressRow->addStretch(0);
  progressRow->addWidget(copyButton);
  progressRow->addWidget(saveButton);
  progressBar->hide();
  cancelButton->hide();
  layout->addLayout(progressRow);
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(status_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  connect(browseButton, &QPushButton::clicked, this, &AnalysisDialog::browse);
  connect(fitButton, &QPushButton::clicked, this, &AnalysisDialog::runFit);
  connect(prewhitenButton, &QPushButton::clicked, this, &AnalysisDialog::runPrewhiten);
  connect(ocButton, &QPushButton::clicked, this, &AnalysisDialog::runOc);
  connect(cancelButton, &QPushButton::clicked, this, &AnalysisDialog::cancel);
  connect(copyButton, &QPushButton::clicked, this, &AnalysisDialog::copyResult);
  connect(saveButton, &QPushButton::clicked, this, &AnalysisDialog::saveResultAs);
  connect(tabs, &QTabWidget::currentChanged, this, &AnalysisDialog::updateResultButtons);
  // This is the signal without arguments that done() emits when a run ends, not QDialog's
  // finished(int) for a closed dialog. The buttons are refreshed after show has had the chance to
  // set a result.
  connect(this, &AnalysisDialog::finished, this, &AnalysisDialog::updateResultButtons);
  connect(residualsBox, &QCheckBox::toggled, this, [this] {
    // Redraws from the stored fit and observations; nothing is fitted again.
    if (haveFit_) drawFit();
  });
  connect(frequencyTable, &QTableWidget::currentCellChanged, this,
          [this](int row) { drawSpectrum(row + 1); });
  connect(&progressTimer_, &QTimer::timeout, this, &AnalysisDialog::updateProgress);
  // Anything that changes what would be analysed goes to changed(), which drops the results, so no
  // result stays on view beside inputs it was not made from.
  connect(sourceEdit, &QLineEdit::textChanged, this, &AnalysisDialog::changed);
  // A name typed in: its bands once the typing is done.
  connect(sourceEdit, &QLineEdit::editingFinished, this, [this] {
    if (!sourceEdit->text().isEmpty()) setSource(sourceEdit->text());
  });
  connect(periodEdit, &QLineEdit::textChanged, this, &AnalysisDialog::changed);
  connect(epochEdit, &QLineEdit::textChanged, this, &AnalysisDialog::changed);
  connect(bandCombo, &QComboBox::currentIndexChanged, this, &AnalysisDialog::changed);
  connect(reading, &ReadingPanel::edited, this, &AnalysisDialog::changed);
  // A new splitting or band column can bring other bands, so the list is made anew.
  connect(reading, &ReadingPanel::layoutChanged, this, &AnalysisDialog::listBands);
  // Nothing has been computed yet, so this disables Copy and Save from the start.
  updateResultButtons();
  resize(900, 720);
}

void AnalysisDialog::recall(const QString& source, const QString& band, const QString& period) {
  // The source goes first because setSource rebuilds the band list that the next lines search. An
  // empty source, or the one already named, is left alone.
  if (!source.isEmpty() && source != sourceEdit->text()) setSource(source);
  // An empty band picks entry 0; a band missing from the list gives -1, and the current choice
  // stays.
  const int index = band.isEmpty() ? 0 : bandCombo->findText(band);
  if (index >= 0) bandCombo->setCurrentIndex(index);
  if (!period.isEmpty()) periodEdit->setText(period);
}

// An empty string means that the tab has no result. updateResultButtons, copyResult and saveResult
// all go by that instead of looking at the flags themselves.
std::string AnalysisDialog::resultText(Tab tab, bool json) const {
  const std::string file = QFileInfo(sourceEdit->text()).fileName().toStdString();
  switch (tab) {
    case fit_tab:
      if (!haveFit_) return {};
      return json ? fit_json(fit_, file) : fit_csv(fit_);
    case prewhiten_tab:
      if (!havePrewhitening_) return {};
      return json ? prewhitening_json(prewhitening_, snrSpin->value(), file)
                  : prewhitening_csv(prewhitening_);
    case oc_tab:
      if (!haveOc_) return {};
      return json ? oc_json(oc_, file) : oc_csv(oc_);
  }
  return {};
}

// Returns an empty string on success and otherwise the message to show. The suffix decides the
// format: "fit.json" and "fit.JSON" give JSON, any other name gives CSV.
QString AnalysisDialog::saveResult(Tab tab, const QString& path) const {
  const bool json =
      QFileInfo(path).suffix().compare(QLatin1String("json"), Qt::CaseInsensitive) == 0;
  const std::string text = resultText(tab, json);
  if (text.empty()) return tr("cannot write \"%1\": there is no result to save").arg(path);
  return save_file(path, QByteArray::fromStdString(text));
}

void AnalysisDialog::updateResultButtons() {
  const bool have = !resultText(static_cast<Tab>(tabs->currentIndex()), false).empty();
  copyButton->setEnabled(have);
  saveButton->setEnabled(have);
}

void AnalysisDialog::copyResult() {
  const std::string text = resultText(static_cast<Tab>(tabs->currentIndex()), false);
  if (!text.empty()) QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

void AnalysisDialog::saveResultAs() {
  const auto tab = static_cast<Tab>(tabs->currentIndex());
  const QString base = QFileInfo(sourceEdit->text()).completeBaseName();
  // Indexed by the Tab value, so in the order of the tabs.
  const char* kind[] = {"fit", "prewhitening", "oc"};
  const QString suggested =
      QFileInfo(sourceEdit->text())
          .dir()
          .filePath(base + QLatin1Char('-') + QLatin1String(kind[tab]) + QStringLiteral(".csv"));
  const QString path = QFileDialog::getSaveFileName(this, tr("Save the result"), suggested,
                                                    tr("CSV (*.csv);;JSON (*.json)"));
  if (path.isEmpty()) return;
  const QString why = saveResult(tab, path);
  status_->setText(why.isEmpty() ? tr("saved %1").arg(QFileInfo(path).fileName()) : why);
}

AnalysisDialog::~AnalysisDialog() {
  // Destroying a std::thread that is still joinable ends the program, so the worker is joined
  // while the members it writes to still exist. The flag stops a prewhitening early through its
  // progress callback; a fit or an O-C run does not look at it, so closing waits for them.
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

void AnalysisDialog::setSource(const QString& path) {
  {
    // Without the two blockers the edit and the panel would each announce their change, and the
    // bands would be listed and the results dropped several times. They are done once below, after
    // both agree on the path.
    const QSignalBlocker quiet(sourceEdit);
    sourceEdit->setText(path);
  }
  {
    const QSignalBlocker quiet(reading);
    reading->setSource(path);
  }
  listBands();
  changed();
}

// The bands of the band column chosen, as the series is split.
void AnalysisDialog::listBands() {
  // Remembered by name, since the clearing below loses the index and the same band may stand
  // elsewhere in the new list.
  const QString band = bandCombo->currentIndex() > 0 ? bandCombo->currentText() : QString();
  // Clearing and refilling move the current index; unblocked, each move would call changed().
  const QSignalBlocker quiet(bandCombo);
  bandCombo->clear();
  bandCombo->addItem(tr("(the file's one band)"));
  if (!reading->headerError().isEmpty()) {
    status_->setText(reading->headerError());
    // Leaves the list with its first entry alone, so no band of an earlier file can still be
    // chosen.
    return;
  }
  const TimeSeriesOptions options = reading->layoutOptions();
  if (!options.band_column) {
    status_->clear();
    return;
  }
  try {
    // Reads the file to find its bands and throws RunError when it can't. The message then goes to
    // the status line and the list keeps just its first entry.
    const TimeSeriesLayout layout =
        inspect_time_series(QFile::encodeName(sourceEdit->text()).toStdString(), options);
    for (const std::string& b : layout.bands) bandCombo->addItem(QString::fromStdString(b));
    status_->clear();
  } catch (const RunError& e) {
    status_->setText(runErrorText(e));
  }
  const int at = band.isEmpty() ? 0 : bandCombo->findText(band);
  // A band that is no longer there is found at -1, which becomes entry 0.
  bandCombo->setCurrentIndex(std::max(at, 0));
}

void AnalysisDialog::browse() {
  const QString path = QFileDialog::getOpenFileName(this, tr("Time series"), sourceEdit->text());
  if (!path.isEmpty()) setSource(path);
}

void AnalysisDialog::changed() {
  // A run keeps the number it started with, so done() can tell that its result belongs to earlier
  // inputs and discard it, even when the work ended before it saw the cancel flag.
  ++generation_;
  if (running()) cancel_ = true;
  // Cleared before the widgets are emptied: taking away the table's rows can change its current
  // cell, which calls drawSpectrum, and that must find the flag down.
  haveFit_ = havePrewhitening_ = haveOc_ = false;
  clearChart(fitChart->chart());
  clearChart(spectrumChart->chart());
  clearChart(ocChart->chart());
  fitText->clear();
  fitTable->setRowCount(0);
  ocText->clear();
  frequencyTable->setRowCount(0);
  updateResultButtons();
}

void AnalysisDialog::cancel() {
  // Only raises the flag. The buttons and the progress bar are put back by done() once the worker
  // has ended.
  if (running()) cancel_ = true;
}

// Returns nothing when the panel refuses its choices, with the reason already in the status line,
// so the caller can simply stop.
std::optional<TimeSeriesOptions> AnalysisDialog::seriesOptions() {
  QString error;
  std::optional<TimeSeriesOptions> options = reading->options(&error);
  if (!options) {
    status_->setText(error);
    return std::nullopt;
  }
  if (bandCombo->currentIndex() > 0) options->band = bandCombo->currentText().toStdString();
  return options;
}

// Runs work on a thread of its own and then show on the dialog's thread, if the run succeeded and
// still counts. The work may write only to the pending members and the atomic counters; show moves
// the pending result into the member that is drawn and saved. Callers must read the widgets before
// calling, as work must not touch them.
void AnalysisDialog::start(const QString& what, std::function<void(const SeriesObservations&)> work,
                           std::function<void()> show) {
  // One run at a time: there is a single worker_, and assigning to a std::thread that is still
  // joinable would end the program.
  if (running()) return;
  if (sourceEdit->text().isEmpty()) {
    status_->setText(tr("choose the time series to analyse"));
    return;
  }
  const std::optional<TimeSeriesOptions> read = seriesOptions();
  if (!read) return;
  // The choices as they were at the start, kept for the readingApplied signal that done() sends.
  readWith_ = reading->choices();
  // Reset before the thread exists. changed() or cancel() may have left the flag up from an
  // earlier run, and a new one would then stop at once.
  cancel_ = false;
  found_ = 0;
  // Stays 0 for work that reports no progress, which updateProgress shows as a busy bar.
  most_ = 0;
  ticks_ = 0;
  status_->setText(what);
  for (QPushButton* b : {fitButton, prewhitenButton, ocButton}) b->setEnabled(false);
  progressTimer_.start(50);
  // The number, the path and the options are copied here so that the thread has its own and reads
  // neither the widgets nor generation_, which the user can change meanwhile.
  const quint64 generation = generation_;
  const std::string path = QFile::encodeName(sourceEdit->text()).toStdString();
  const TimeSeriesOptions options = *read;
  try {
    worker_ = std::thread([this, generation, path, options, work, show] {
      bool ok = false;
      QString error;
      // An exception leaving the thread's function would end the program, so it is turned into
      // text here. RunError is caught first to keep its number in the message.
      try {
        // No lock is needed: the dialog's thread looks at the pending members only after done()
        // has joined the worker.
        pendingObservations_ = read_series_observations(path, options, false);
        work(pendingObservations_);
        ok = true;
      } catch (const RunError& e) {
        error = runErrorText(e);
      } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
      }
      // Queued, so done() runs on the dialog's thread, where widgets may be touched. It is posted
      // after a failure too, since only done() enables the buttons again.
      QMetaObject::invokeMethod(
          this, [this, generation, ok, error, show] { done(generation, ok, error, show); },
          Qt::QueuedConnection);
    });
  } catch (const std::system_error& e) {
    // No thread to be had: said, and the dialog goes on as before.
    done(generation, false, tr("cannot start the work: %1").arg(QString::fromLocal8Bit(e.what())),
         show);
  }
}

void AnalysisDialog::done(quint64 generation, bool ok, const QString& error,
                          const std::function<void()>& show) {
  // The worker posts this call as its last act, so the join hardly waits. When the thread could
  // not be created there is nothing to join.
  if (worker_.joinable()) worker_.join();
  progressTimer_.stop();
  progressBar->hide();
  cancelButton->hide();
  for (QPushButton* b : {fitButton, prewhitenButton, ocButton}) b->setEnabled(true);
  // Asked first because changed() also raises cancel_: a run overtaken by new inputs should end
  // quietly, not with its error or "cancelled".
  if (generation != generation_) {
    status_->clear();  // worked on what is no longer chosen
  } else if (!ok) {
    status_->setText(error);
  } else if (cancel_) {
    status_->setText(tr("cancelled"));
  } else {
    // Moved before show is called, since drawFit plots observations_ against the new fit.
    observations_ = std::move(pendingObservations_);
    show();
    emit readingApplied(sourceEdit->text(), readWith_);  // read so, it stands
  }
  // Frees the series on every path, including those that did not use it.
  pendingObservations_ = {};
  emit finished();
}

void AnalysisDialog::updateProgress() {
  // At one tick every 50 ms the fourth comes after about 200 ms, so short work ends without the
  // bar flashing up.
  if (++ticks_ < blink_ticks) return;
  progressBar->show();
  cancelButton->show();
  const std::size_t most = most_.load();
  if (most == 0) {
    // A range from 0 to 0 is Qt's way of asking for a bar that moves without a percentage.
    progressBar->setRange(0, 0);  // no measure of the work: a busy bar
  } else {
    progressBar->setRange(0, static_cast<int>(most));
    progressBar->setValue(static_cast<int>(found_.load()));
  }
}

void AnalysisDialog::runFit() {
  const auto period = parse_decimal(periodEdit->text().trimmed().toStdString());
  // Written as not above 0, and not as at most 0, so that NaN is refused too.
  if (!period || !(*period > 0)) {
    status_->setText(tr("the period must be a number of days above 0"));
    return;
  }
  FourierFitOptions options;
  options.period = *period;
  // An empty field leaves options.epoch unset, and the placeholder names what is then used; text
  // that is no number is refused instead of being taken for empty.
  if (!epochEdit->text().trimmed().isEmpty()) {
    options.epoch = parse_decimal(epochEdit->text().trimmed().toStdString());
    if (!options.epoch) {
      status_->setText(tr("the epoch must be a number"));
      return;
    }
  }
  options.nterms = static_cast<std::size_t>(ntermsSpin->value());
  options.refine = refineBox->isChecked();
  start(
      tr("fitting..."),
      [this, options](const SeriesObservations& o) {
        // Goes to pendingFit_ because the dialog's thread may draw fit_ in the meantime, for
        // instance when the residuals box is toggled.
        pendingFit_ = fit_fourier(o.time, o.mag, o.mag_err, options);
      },
      [this] {
        fit_ = pendingFit_;
        haveFit_ = true;
        drawFit();
        status_->setText(tr("%1 harmonics%2, rms %3 mag")
                             .arg(fit_.nterms)
                             .arg(fit_.nterms_chosen ? tr(" (by BIC)") : QString())
                             .arg(fit_.rms, 0, 'f', 4));
      });
}

void AnalysisDialog::drawFit() {
  QChart* chart = fitChart->chart();
  clearChart(chart);
  const bool residuals = residualsBox->isChecked();
  auto* points = addSeries(chart, new QScatterSeries);
  points->setMarkerSize(5);
  points->setBorderColor(Qt::transparent);
  QList<QPointF> list;
  double lo = INFINITY, hi = -INFINITY;
  const std::vector<double> left =
      residuals ? fourier_residuals(fit_, observations_.time, observations_.mag)
                : std::vector<double>();
  for (std::size_t i = 0; i < observations_.time.size(); ++i) {
    const double y = residuals ? left[i] : observations_.mag[i];
    // Each observation is folded with the epoch and period held in the fit, not those in the
    // fields, because refining may have moved the period.
    list.append(QPointF(phaseOf(observations_.time[i], fit_.epoch, fit_.period), y));
    lo = std::min(lo, y);
    hi = std::max(hi, y);
  }
  points->replace(list);
  // The model is drawn only over magnitudes; residuals already have it subtracted.
  if (!residuals) {
    auto* model = addSeries(chart, new QLineSeries);
    QPen pen(QColor(0xc0, 0x30, 0x20));
    pen.setWidthF(2);
    model->setPen(pen);
    QList<QPointF> curve;
    // 501 points, so that both ends are included: i = 250 gives phase 0.5, where the model is
    // evaluated half a period after the epoch.
    for (int i = 0; i <= 500; ++i) {
      const double u = i / 500.0;
      curve.append(QPointF(u, fourier_value(fit_, fit_.epoch + u * fit_.period)));
    }
    model->replace(curve);
  }
  axis(chart, Qt::Horizontal)->setRange(0, 1);
  fitRange(axis(chart, Qt::Vertical), lo, hi);
  axis(chart, Qt::Vertical)->setTitleText(residuals ? tr("residual (mag)") : tr("magnitude"));
  const std::string csv = fit_csv(fit_);
  fitText->setPlainText(QString::fromStdString(csv));
  // The command line's quantities, each to the digits its error allows.
  QStringList rows = QString::fromStdString(csv).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  if (!rows.isEmpty()) rows.removeFirst();  // the header
  fitTable->setRowCount(static_cast<int>(rows.size()));
  for (int i = 0; i < rows.size(); ++i) {
    const QStringList f = rows[i].split(QLatin1Char(','));
    // An empty or absent field becomes NaN, not 0, so a missing value or error is not shown as a
    // measured zero.
    const double value = f.size() > 1 && !f[1].isEmpty() ? f[1].toDouble() : NAN;
    const double error = f.size() > 2 && !f[2].isEmpty() ? f[2].toDouble() : NAN;
    // These two are counts without an error, so their text is shown as it stands and is not
    // rounded to an error.
    const bool whole = f[0] == QLatin1String("nterms") || f[0] == QLatin1String("observations");
    fitTable->setItem(i, 0, new QTableWidgetItem(f[0]));
    fitTable->setItem(i, 1,
                      new QTableWidgetItem(whole ? f.value(1) : value_with_error(value, error)));
  }
}

void AnalysisDialog::runPrewhiten() {
  PrewhitenOptions options;
  options.min_period = minPeriodSpin->value();
  options.snr = snrSpin->value();
  options.max_frequencies = static_cast<std::size_t>(maxFrequenciesSpin->value());
  // drawSpectrum shows the spectrum after whichever frequency is clicked, so all of them have to
  // be kept.
  options.keep_spectra = true;
  // Called on the worker's thread, which is why it touches only atomics. Returning false asks the
  // prewhitening to stop, so Cancel and changed() both work through here.
  options.progress = [this](std::size_t found, std::size_t most) {
    found_ = found;
    most_ = most;
    return !cancel_.load();
  };
  start(
      tr("prewhitening..."),
      [this, options](const SeriesObservations& o) {
        pendingPrewhitening_ = prewhiten(o.time, o.mag, o.mag_err, options);
      },
      [this] {
        // A result marked as cancelled is not moved into prewhitening_, so the table never lists
        // an unfinished search.
        if (pendingPrewhitening_.cancelled) {
          status_->setText(tr("cancelled"));
          return;
        }
        prewhitening_ = std::move(pendingPrewhitening_);
        havePrewhitening_ = true;
        showFrequencies();
      });
}

void AnalysisDialog::showFrequencies() {
  const auto& found = prewhitening_.frequencies;
  frequencyTable->setRowCount(static_cast<int>(found.size()));
  for (std::size_t i = 0; i < found.size(); ++i) {
    const PrewhitenFrequency& f = found[i];
    // The period is 1/f, so its error is the frequency's divided by f squared: f = 2 with error
    // 0.002 gives a period of 0.5 with error 0.0005 days.
    const double period_err = f.frequency_err / (f.frequency * f.frequency);
    const QString cells[] = {value_with_error(f.frequency, f.frequency_err),
                             value_with_error(1 / f.frequency, period_err),
                             value_with_error(f.amplitude, f.amplitude_err),
                             value_with_error(f.phase, f.phase_err),
                             QString::number(f.snr, 'f', 1),
                             QString::fromStdString(f.combination)};
    for (int c = 0; c < 6; ++c)
      frequencyTable->setItem(static_cast<int>(i), c, new QTableWidgetItem(cells[c]));
  }
  status_->setText(tr("%1 frequencies with S/N of at least %2; click one for the residual "
                      "spectrum after it")
                       .arg(found.size())
                       .arg(snrSpin->value()));
  // Starts with the spectrum before anything was removed, until a row is clicked.
  drawSpectrum(0);
}

// The residual spectrum after the first `after` frequencies, those marked.
void AnalysisDialog::drawSpectrum(int after) {
  // Covers calls with no result, as when changed() empties the table, and a row for which no
  // spectrum was kept.
  if (!havePrewhitening_ || after < 0 ||
      static_cast<std::size_t>(after) >= prewhitening_.spectra.size())
    return;
  const AmplitudeSpectrum& s = prewhitening_.spectra[static_cast<std::size_t>(after)];
  QChart* chart = spectrumChart->chart();
  clearChart(chart);
  auto* line = addSeries(chart, new QLineSeries);
  QList<QPointF> points;
  const std::size_t n = s.amplitude.size();
  // Rounded up so the limit holds: 4500 values give stretches of 3 and so 1500 points, where
  // rounding down would give stretches of 2 and 2250 points. Short spectra keep a stretch of 1 and
  // every point.
  const std::size_t stretch = std::max<std::size_t>(1, (n + drawn_points - 1) / drawn_points);
  double top = 0;
  for (std::size_t first = 0; first < n; first += stretch) {
    std::size_t best = first;
    // The peak is plotted at its own frequency, not at the start of its stretch, so it stays in
    // its true place. The last stretch may be shorter, hence the min.
    for (std::size_t i = first; i < std::min(n, first + stretch); ++i)
      if (s.amplitude[i] > s.amplitude[best]) best = i;
    points.append(QPointF(s.frequency(best), s.amplitude[best]));
    top = std::max(top, s.amplitude[best]);
  }
  line->replace(points);
  auto* marks = addSeries(chart, new QScatterSeries);
  marks->setMarkerSize(8);
  marks->setColor(QColor(0xc0, 0x30, 0x20));
  // Marks sit on the axis at amplitude 0, one for each frequency already removed from this
  // spectrum.
  for (int i = 0; i < after; ++i)
    marks->append(prewhitening_.frequencies[static_cast<std::size_t>(i)].frequency, 0);
  set_round_range(axis(chart, Qt::Horizontal), s.f_min, s.frequency(n - 1), 5);
  // Leaves 5% above the highest peak; a spectrum that is zero throughout gets 0 to 1, since an
  // axis needs some height.
  axis(chart, Qt::Vertical)->setRange(0, top > 0 ? 1.05 * top : 1.0);
  chart->setTitle(after == 0   ? tr("amplitude spectrum")
                  : after == 1 ? tr("residual spectrum after f1")
                               : tr("residual spectrum after f1..f%1").arg(after));
}

void AnalysisDialog::runOc() {
  const auto period = parse_decimal(periodEdit->text().trimmed().toStdString());
  const auto epoch = parse_decimal(epochEdit->text().trimmed().toStdString());
  if (!period || !(*period > 0)) {
    status_->setText(tr("the period must be a number of days above 0"));
    return;
  }
  // Unlike the fit, O-C can't do without an epoch, as the cycles are counted from it, so an empty
  // field is refused as well.
  if (!epoch) {
    status_->setText(tr("O-C needs the epoch of the ephemeris"));
    return;
  }
  OcOptions options;
  options.period = *period;
  options.epoch = *epoch;
  options.extremum = extremumCombo->currentIndex() == 0 ? Extremum::max : Extremum::min;
  // In the order of the entries in methodCombo.
  const OcMethod methods[] = {OcMethod::automatic, OcMethod::cycle, OcMethod::season,
                              OcMethod::kwee};
  options.method = methods[methodCombo->currentIndex()];
  start(
      tr("timing the extrema..."),
      [this, options](const SeriesObservations& o) {
        pendingOc_ = observed_minus_calculated(o.time, o.mag, o.mag_err, options);
      },
      [this] {
        oc_ = std::move(pendingOc_);
        haveOc_ = true;
        drawOc();
      });
}

void AnalysisDialog::drawOc() {
  QChart* chart = ocChart->chart();
  clearChart(chart);
  auto* points = addSeries(chart, new QScatterSeries);
  points->setMarkerSize(7);
  double lo = INFINITY, hi = -INFINITY;
  // The first and last points are taken as the ends of the cycle range, so the points must be in
  // order of cycle.
  const double first = static_cast<double>(oc_.points.front().cycle);
  const double last = static_cast<double>(oc_.points.back().cycle);
  QPen bar(QColor(0x30, 0x30, 0x30));
  for (const OcPoint& p : oc_.points) {
    const auto e = static_cast<double>(p.cycle);
    points->append(e, p.oc);
    // Each error bar is a series of its own, because a line series joins all its points and a
    // shared one would link the bars together.
    auto* whisker = addSeries(chart, new QLineSeries);
    whisker->setPen(bar);
    whisker->append(e, p.oc - p.time_err);
    whisker->append(e, p.oc + p.time_err);
    lo = std::min(lo, p.oc - p.time_err);
    hi = std::max(hi, p.oc + p.time_err);
  }
  const double period = oc_.model.period;
  // The ephemeris' epoch, as the points were computed against it.
  const OcPoint& p0 = oc_.points.front();
  // O-C is the observed time less epoch + cycle * period, so the epoch follows from any point:
  // time 110.02, O-C 0.02, cycle 10 and period 10 give 10. Taking it from the result keeps the
  // curves in line with the points.
  const double epoch = p0.time - p0.oc - static_cast<double>(p0.cycle) * period;
  const auto curve = [&](const Ephemeris& eph, QColor colour, bool quadratic) {
    // An ephemeris that could not be fitted draws nothing, and the text below leaves it out too.
    if (!eph.fitted) return;
    auto* line = addSeries(chart, new QLineSeries);
    QPen pen(colour);
    pen.setWidthF(2);
    if (!quadratic) pen.setStyle(Qt::DashLine);
    line->setPen(pen);
    for (int i = 0; i <= 100; ++i) {
      const double e = first + (last - first) * i / 100.0;
      // The fitted ephemeris less the one used for the points, at cycle e. An epoch later by 0.01
      // and a period longer by 0.0002 days give 0.01 + 0.0002 * 50 = 0.02 days at cycle 50. The
      // square term bends the curve for the quadratic one only.
      line->append(e, (eph.epoch - epoch) + (eph.period - period) * e +
                          (quadratic ? eph.quadratic * e * e : 0));
    }
  };
  curve(oc_.linear, QColor(0x20, 0x60, 0xc0), false);
  curve(oc_.quadratic, QColor(0xc0, 0x30, 0x20), true);
  // At least one cycle each side, so points that all lie in one cycle still get an axis with some
  // width; cycles 0 to 100 get 5.
  const double pad = std::max(1.0, (last - first) / 20);
  set_round_range(axis(chart, Qt::Horizontal), first - pad, last + pad, 5);
  // The limits include the error bars, not just the points, so no bar is cut off.
  fitRange(axis(chart, Qt::Vertical), lo, hi);
  chart->setTitle(tr("O-C by %1: linear (dashed) and quadratic ephemerides")
                      .arg(QString::fromUtf8(oc_method_name(oc_.method).data())));
  QString text;
  if (oc_.linear.fitted)
    text += tr("linear:    P = %1 d, E0 = %2\n")
                .arg(value_with_error(oc_.linear.period, oc_.linear.period_err),
                     value_with_error(oc_.linear.epoch, oc_.linear.epoch_err));
  if (oc_.quadratic.fitted)
    text += tr("quadratic: P = %1 d, dP/dt = %2\n")
                .arg(value_with_error(oc_.quadratic.period, oc_.quadratic.period_err),
                     value_with_error(oc_.quadratic.dpdt, oc_.quadratic.dpdt_err));
  ocText->setPlainText(text);
  status_->setText(tr("%1 times of %2").arg(oc_.points.size()).arg(extremumCombo->currentText()));
}

}  // namespace tessivar::ui
