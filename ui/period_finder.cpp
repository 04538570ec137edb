// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/period_finder.h"

#include <QFile>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>
#include <system_error>

#include "analysis/data_line.h"
#include "analysis/run_error.h"
#include "ui/axis_ticks.h"
#include "ui/fold_dialog.h"

namespace tessivar::ui {
namespace {

// The periodogram is drawn from at most this many points, each the highest
// of its stretch of the grid, so that no peak is lost to the thinning.
constexpr std::size_t drawn_points = 2000;
// Progress appears once a search has taken this many 50 ms ticks.
constexpr int blink_ticks = 4;

// Why peak i (best first) stands where it does, and which has the highest
// power where that is another: the first need not be the highest.
QString rank_note(const std::vector<Peak>& peaks, std::size_t i) {
  const Peak& p = peaks[i];
  QString note;
  switch (p.ranked_by) {
    case RankReason::power: note = QObject::tr("ranked by power"); break;
    case RankReason::criterion:
      note = i == 0 ? QObject::tr(
                          "first by the information criterion, the lowest of the "
                          "candidates compared")
                    : QObject::tr("ranked by the information criterion, %1 above the first's")
                          .arg(p.criterion_delta, 0, 'f', 1);
      break;
    case RankReason::kept:
      note = QObject::tr(
          "first as the robust fit's best: no candidate whose period is a whole "
          "multiple or fraction of it has a clearly lower criterion");
      break;
    case RankReason::fundamental:
      note = QObject::tr(
          "first as the fundamental: a multiple of this period has a lower "
          "criterion but predicts held-out stretches of time no better");
      break;
    case RankReason::given: note = QObject::tr("the period asked about"); break;
    case RankReason::alias: note = QObject::tr("an alias of the period asked about"); break;
  }
  // The strict comparison keeps the earliest of equal powers. Indexes count from 0 here and from 1
  // in the text, so index 2 reads as peak 3.
  std::size_t strongest = 0;
  for (std::size_t j = 1; j < peaks.size(); ++j)
    if (peaks[j].power > peaks[strongest].power) strongest = j;
  if (strongest != i) note += QObject::tr("; peak %1 has the highest power").arg(strongest + 1);
  return note;
}

}  // namespace

// Places the controls in the dialog and connects them. The dialog's form, period row, bandCombo,
// sourceEdit and reading must exist already, because the body uses them. As QObject parent the
// dialog also deletes this finder. The four series start without a parent and pass to the chart
// when they are added to it.
PeriodFinder::PeriodFinder(FoldDialog* dialog)
    : QObject(dialog),
      findButton(new QPushButton(tr("Find &period"), dialog)),
      allBandsBox(new QCheckBox(tr("search &all bands at once"), dialog)),
      modelCombo(new QComboBox(dialog)),
      windowBox(new QCheckBox(tr("draw the spectral &window"), dialog)),
      chartView(new QChartView(dialog)),
      periodogramSeries(new QLineSeries),
      windowSeries(new QLineSeries),
      peakSeries(new QScatterSeries),
      chosenSeries(new QScatterSeries),
      progressBar(new QProgressBar(dialog)),
      cancelButton(new QPushButton(tr("Cancel search"), dialog)),
      dialog_(dialog),
      status_(new QLabel(dialog)),
      note_(new QLabel(dialog)) {
  findButton->setObjectName(QStringLiteral("findPeriodButton"));
  dialog->periodRow()->addWidget(findButton);
  allBandsBox->setToolTip(
      tr("Every band with its own mean and a light-curve shape they share, for files that "
         "hold several bands"));
  modelCombo->setObjectName(QStringLiteral("periodModelCombo"));
  modelCombo->addItem(tr("harmonic fit, aliases compared (default)"));
  modelCombo->addItem(tr("one sinusoid per band (Lomb-Scargle)"));
  modelCombo->addItem(tr("box least squares, for transits (bls)"));
  modelCombo->setToolTip(
      tr("The harmonic fit follows saw-tooth light curves and tells a period from its "
         "aliases; a sinusoid is the classic periodogram; a box finds the short dips of a "
         "transit or a detached eclipse"));
  QFormLayout* form = dialog->formLayout();
  // The band's row is looked up so that the three new rows follow it directly: with the band at
  // row 3 they become 4, 5 and 6.
  int bandRow = 0;
  QFormLayout::ItemRole role;
  form->getWidgetPosition(dialog->bandCombo, &bandRow, &role);
  form->insertRow(bandRow + 1, QString(), allBandsBox);
  form->insertRow(bandRow + 2, tr("Period &model:"), modelCombo);
  windowBox->setObjectName(QStringLiteral("spectralWindowBox"));
  windowBox->setToolTip(
      tr("The periodogram of the sampling alone, scaled to the highest power: its peaks away "
         "from zero are where aliases of every true peak fall"));
  form->insertRow(bandRow + 3, QString(), windowBox);

  auto* chart = new QChart;
  chart->legend()->hide();
  chart->setMargins(QMargins(2, 2, 2, 2));
  chart->addSeries(windowSeries);  // beneath the periodogram
  chart->addSeries(periodogramSeries);
  chart->addSeries(chosenSeries);  // under the markers, so they keep the clicks
  chart->addSeries(peakSeries);
  auto* frequencyAxis = new QValueAxis;
  frequencyAxis->setTitleText(tr("frequency (cycles per day)"));
  auto* powerAxis = new QValueAxis;
  powerAxis->setTitleText(tr("power"));
  use_round_ticks(frequencyAxis, 5);
  use_round_ticks(powerAxis, 4);
  chart->addAxis(frequencyAxis, Qt::AlignBottom);
  chart->addAxis(powerAxis, Qt::AlignLeft);
  // Qt lets a series attach only to axes its chart already holds, so this comes after addAxis.
  // Sharing both axes keeps markers, ring and window aligned with the periodogram.
  for (QAbstractSeries* s : chart->series()) {
    s->attachAxis(frequencyAxis);
    s->attachAxis(powerAxis);
  }
  windowSeries->setPen(QPen(QColor(0xa0, 0xa0, 0xa0), 1.0));
  windowSeries->hide();
  peakSeries->setMarkerSize(11);
  peakSeries->setColor(QColor(0xc0, 0x30, 0x20));
  // A ring around the chosen marker.
  chosenSeries->setMarkerSize(19);
  chosenSeries->setColor(Qt::transparent);
  chosenSeries->setBorderColor(QColor(0x20, 0x20, 0x20));
  chosenSeries->setPen(QPen(QColor(0x20, 0x20, 0x20), 2.0));
  // setChart() lets go of the chart the view made for itself without deleting it.
  QChart* own = chartView->chart();
  chartView->setChart(chart);
  delete own;
  chartView->setRenderHint(QPainter::Antialiasing);
  chartView->setMinimumHeight(190);
  chartView->hide();

  auto* progressRow = new QHBoxLayout;
  progressRow->addWidget(progressBar, 1);
  progressRow->addWidget(cancelButton);
  // Thousandths of the search, the unit updateProgress() computes.
  progressBar->setRange(0, 1000);
  progressBar->hide();
  cancelButton->hide();
  status_->setWordWrap(true);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The insertions run in rising order, so chart, progress row, status and note end at positions 1
  // to 4, below whatever the layout holds at 0.
  if (auto* layout = qobject_cast<QVBoxLayout*>(dialog->layout())) {
    layout->insertWidget(1, chartView, 1);
    layout->insertLayout(2, progressRow);
    layout->insertWidget(3, status_);
    layout->insertWidget(4, note_);
  }
  note_->setWordWrap(true);
  note_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  connect(findButton, &QPushButton::clicked, this, &PeriodFinder::find);
  connect(cancelButton, &QPushButton::clicked, this, &PeriodFinder::cancel);
  // The click reports a point, not an index, so the peak nearest in frequency is taken. With no
  // peaks nearest stays -1 and nothing is chosen.
  connect(peakSeries, &QScatterSeries::clicked, this, [this](const QPointF& point) {
    int nearest = -1;
    double distance = INFINITY;
    for (std::size_t i = 0; i < result_.search.peaks.size(); ++i) {
      const double d = std::abs(result_.search.peaks[i].frequency - point.x());
      if (d < distance) distance = d, nearest = static_cast<int>(i);
    }
    if (nearest >= 0) choosePeak(nearest);
  });
  connect(&progressTimer_, &QTimer::timeout, this, &PeriodFinder::updateProgress);
  // Any change of what would be searched makes the shown result another file's.
  connect(dialog->sourceEdit, &QLineEdit::textChanged, this, &PeriodFinder::changed);
  connect(dialog->reading, &ReadingPanel::edited, this, &PeriodFinder::changed);
  connect(dialog->bandCombo, &QComboBox::currentIndexChanged, this, &PeriodFinder::changed);
  connect(allBandsBox, &QCheckBox::toggled, this, &PeriodFinder::changed);
  connect(modelCombo, &QComboBox::currentIndexChanged, this, &PeriodFinder::changed);
  // The window is of the sampling, not a choice of what is searched: ticked
  // after a search that did not compute it, the search runs again with it.
  connect(windowBox, &QCheckBox::toggled, this, [this](bool on) {
    if (on && window_.empty() && !result_.search.peaks.empty() && !running())
      find();
    else
      showWindow();
  });
}

// The worker writes to members through this, so it has to end before they are destroyed;
// destroying a joinable std::thread would also terminate the program. Raising cancel_ first makes
// the progress callback return false, which shortens the wait. A done() call still queued for this
// object is dropped by Qt.
PeriodFinder::~PeriodFinder() {
  cancel_ = true;
  join();
}

// Blocks until the worker has returned, and does nothing when no thread was started. Afterwards
// running() is false, since it reads joinable().
void PeriodFinder::join() {
  if (worker_.joinable()) worker_.join();
}

// Advancing generation_ is what makes done() discard a search still under way; cancel_ merely
// shortens it. Emptying result_ at once also makes uncertaintyOf() and boxOf() find nothing,
// although chosen_ keeps its old index.
void PeriodFinder::changed() {
  ++generation_;
  if (running()) cancel_ = true;
  result_ = {};
  window_.clear();
  periodogramSeries->clear();
  windowSeries->clear();
  peakSeries->clear();
  chosenSeries->clear();
  // isHidden() asks about the chart's own state; isVisible() would also be false whenever the
  // dialog itself is not on screen.
  if (!chartView->isHidden()) {
    chartView->hide();
    // The dialog gives back the periodogram's height once the layout has
    // let it go; its width stays as the user left it.
    QTimer::singleShot(0, dialog_, [dialog = dialog_] {
      dialog->resize(dialog->width(), dialog->minimumSizeHint().height());
    });
  }
  status_->clear();
  note_->clear();
}

// Only raises the flag and returns. The progress callback passes it on at its next call, and
// done() then reports the outcome and restores the button.
void PeriodFinder::cancel() {
  if (running()) cancel_ = true;
}

// Runs one search at a time: a further call returns at once until done() has joined the thread,
// even if the work itself has ended. With no source, or columns that cannot be read from the
// panel, it shows why and starts nothing, so finished() is not emitted.
void PeriodFinder::find() {
  if (running()) return;
  const QString source = dialog_->sourceEdit->text();
  if (source.isEmpty()) {
    status_->setText(tr("choose the time series to search"));
    return;
  }
  SeriesPeriodOptions options;
  QString why;
  const std::optional<TimeSeriesOptions> read = dialog_->reading->options(&why);
  if (!read) {
    status_->setText(why);
    return;
  }
  options.series = *read;
  options.all_bands = allBandsBox->isChecked();
  // A band is passed on only when there is a band column and an entry after the first is selected.
  // Searching all bands takes precedence over that selection.
  if (options.series.band_column && dialog_->bandCombo->currentIndex() > 0 && !options.all_bands)
    options.series.band = dialog_->bandCombo->currentText().toStdString();
  options.search.keep_periodogram = true;
  // Index 0 sets nothing and so leaves the search's own defaults in force. The tests depend on the
  // order in which the constructor adds the items.
  if (modelCombo->currentIndex() == 1) options.search.model.nterms = 1;
  if (modelCombo->currentIndex() == 2) options.search.method = PeriodMethod::bls;
  // Called from the search, off the window's thread, so it touches atomics and no widget.
  // Returning false asks the search to stop. The copy of options made for the spectral window
  // carries this callback too, so both searches share the counters and the cancel flag.
  options.search.progress = [this](std::size_t done, std::size_t total) {
    done_ = done;
    total_ = total;
    return !cancel_.load();
  };

  // Must be reset before the thread starts: a flag left from an earlier cancel would stop the new
  // search at its first progress call.
  cancel_ = false;
  done_ = 0;
  total_ = 0;
  ticks_ = 0;
  status_->setText(tr("searching..."));
  note_->clear();
  findButton->setEnabled(false);
  progressTimer_.start(50);
  // The worker gets copies of the generation, path, options and window choice, all read here on
  // the window's thread, so later edits in the dialog cannot alter a search in progress.
  const quint64 generation = generation_;
  const std::string path = QFile::encodeName(source).toStdString();
  const bool window = windowBox->isChecked();
  try {
    worker_ = std::thread([this, generation, path, options, window] {
      bool ok = false;
      QString error;
      try {
        // Written without a lock: the window's thread reads pending_ and pendingWindow_ only in
        // done(), after the join.
        pending_ = search_series_periods(path, options);
        pendingWindow_.clear();
        if (window && !pending_.search.cancelled && !pending_.search.peaks.empty()) {
          // The second search differs only in window_function and runs only once the first has
          // found peaks. Cancelling during it does not discard the first result, because done()
          // looks at the cancelled flag of pending_ alone.
          SeriesPeriodOptions sampling = options;
          sampling.search.window_function = true;
          SeriesPeriodResult w = search_series_periods(path, sampling);
          // The same grid, as the same choices make it.
          if (w.search.power.size() == pending_.search.power.size())
            pendingWindow_ = std::move(w.search.power);
        }
        ok = true;
      } catch (const RunError& e) {
        error = QStringLiteral("error %1: %2")
                    .arg(static_cast<int>(e.number()))
                    .arg(QString::fromStdString(e.what()));
      } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
      }
      // Queued so that done() runs in this object's thread. Called directly it would run on the
      // worker, and join() would have the thread wait for itself.
      QMetaObject::invokeMethod(
          this, [this, generation, ok, error] { done(generation, ok, error); },
          Qt::QueuedConnection);
    });
  } catch (const std::system_error& e) {
    // No thread to be had: said, and the dialog goes on as before.
    done(generation, false,
         tr("cannot start the search: %1").arg(QString::fromLocal8Bit(e.what())));
  }
}

// Joining comes first: it ends the worker's writes to pending_ and makes running() false, so a
// receiver of finished() can start the next search. A thread that could not be started also ends
// here, with nothing to join. The generation is tested before the rest, so a stale search shows
// neither its error nor a cancel message.
void PeriodFinder::done(quint64 generation, bool ok, const QString& error) {
  join();
  progressTimer_.stop();
  progressBar->hide();
  cancelButton->hide();
  findButton->setEnabled(true);
  if (generation != generation_) {
    status_->clear();  // searched what is no longer chosen
  } else if (!ok) {
    status_->setText(error);
  } else if (pending_.search.cancelled) {
    status_->setText(tr("search cancelled"));
  } else if (pending_.search.peaks.empty()) {
    status_->setText(tr("the periodogram has no peak in this range"));
  } else {
    result_ = std::move(pending_);
    window_ = std::move(pendingWindow_);
    showResult();
  }
  // Cleared on every path, so a dropped or cancelled search leaves no data behind.
  pending_ = {};
  pendingWindow_.clear();
  emit finished();
}

// Cuts power into equal stretches and keeps the highest point of each at its own frequency. For
// 5000 values the stretch rounds up to 3, which gives 1667 points. Frequencies come from result_'s
// grid, so result_ must be set first and power must lie on that same grid.
QList<QPointF> PeriodFinder::thinned(const std::vector<double>& power, double scale) const {
  const FrequencyGrid& grid = result_.search.grid;
  QList<QPointF> line;
  const std::size_t n = power.size();
  const std::size_t stretch = std::max<std::size_t>(1, (n + drawn_points - 1) / drawn_points);
  for (std::size_t first = 0; first < n; first += stretch) {
    std::size_t best = first;
    for (std::size_t i = first; i < std::min(n, first + stretch); ++i)
      if (power[i] > power[best]) best = i;
    line.append(QPointF(grid.at(best), scale * power[best]));
  }
  return line;
}

// Needs result_ in place with a power array that is not empty, since the last grid index and the
// minimum are taken from it. That is why find() asks for keep_periodogram.
void PeriodFinder::showResult() {
  const PeriodSearch& s = result_.search;
  const std::size_t n = s.power.size();
  const QList<QPointF> line = thinned(s.power, 1.0);
  double top = 0;
  for (const QPointF& point : line) top = std::max(top, point.y());
  QList<QPointF> peaks;
  for (const Peak& p : s.peaks) {
    peaks.append(QPointF(p.frequency, p.power));
    // Markers count towards the top as well, so one that stands above the drawn line still fits.
    top = std::max(top, p.power);
  }
  periodogramSeries->replace(line);
  peakSeries->replace(peaks);
  QChart* chart = chartView->chart();
  set_round_range(static_cast<QValueAxis*>(chart->axes(Qt::Horizontal).front()), s.grid.f_min,
                  s.grid.at(n - 1), 5);
  // The axis starts at 0 unless some power is negative. Above, 5% is left free: a top of 0.8 asks
  // for 0.84. A top of 0 falls back to 1, so the range is not empty.
  const double bottom = std::min(0.0, *std::min_element(s.power.begin(), s.power.end()));
  set_round_range(static_cast<QValueAxis*>(chart->axes(Qt::Vertical).front()), bottom,
                  top > 0 ? 1.05 * top : 1.0, 4);
  chartView->show();
  showWindow();
  choosePeak(0);
}

void PeriodFinder::showWindow() {
  if (!windowBox->isChecked() || window_.empty()) {
    windowSeries->clear();
    windowSeries->hide();
    return;
  }
  // Scales the window to the highest power among peaks and grid: with a window top of 0.5 and a
  // power of 0.4 the factor is 0.8. A window without a positive value gets 0 in place of a
  // division by zero.
  const double window_top = *std::max_element(window_.begin(), window_.end());
  double top = 0;
  for (const Peak& p : result_.search.peaks) top = std::max(top, p.power);
  for (double v : result_.search.power) top = std::max(top, v);
  windowSeries->replace(thinned(window_, window_top > 0 ? top / window_top : 0.0));
  windowSeries->show();
}

// An index outside the peaks is ignored and the earlier choice stands. The period is written with
// shortest_number, the same text uncertaintyOf() and boxOf() later compare against.
void PeriodFinder::choosePeak(int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= result_.search.peaks.size()) return;
  const Peak& p = result_.search.peaks[static_cast<std::size_t>(i)];
  chosen_ = i;
  const QString period = QString::fromStdString(shortest_number(p.period));
  chosenSeries->replace(QList<QPointF>{QPointF(p.frequency, p.power)});
  {
    // Blocks the edit's signals while the period is written, so whatever listens to its changes is
    // not triggered by this one.
    const QSignalBlocker quiet(dialog_->periodEdit);
    dialog_->periodEdit->setText(period);
  }
  // A probability below 1e-4 reads as certainty either way: say so plainly.
  const QString chance =
      p.false_alarm < 1e-4 ? tr("below 0.0001") : QString::number(p.false_alarm, 'g', 2);
  if (std::isnan(p.uncertainty) || std::isnan(p.false_alarm)) {
    // A box search gives neither: said without them.
    status_->setText(tr("peak %1 of %2: period %3 d, power %4; click a marker to take another")
                         .arg(i + 1)
                         .arg(result_.search.peaks.size())
                         .arg(period)
                         .arg(p.power, 0, 'f', 3));
  } else {
    status_->setText(tr("peak %1 of %2: period %3 ± %4 d, power %5, false-alarm probability %6; "
                        "click a marker to take another")
                         .arg(i + 1)
                         .arg(result_.search.peaks.size())
                         .arg(period)
                         .arg(QString::number(p.uncertainty, 'g', 2))
                         .arg(p.power, 0, 'f', 3)
                         .arg(chance));
  }
  // Appends to the status already set, so it has to follow both branches above.
  if (p.box) {
    status_->setText(status_->text() +
                     tr("; box: depth %1 mag (S/N %2), duration %3 d, "
                        "mid-transit %4")
                         .arg(p.box->depth, 0, 'g', 3)
                         .arg(p.box->depth_snr, 0, 'f', 1)
                         .arg(QString::fromStdString(shortest_number(p.box->duration)))
                         .arg(p.box->mid_transit, 0, 'f', 5));
  }
  note_->setText(rank_note(result_.search.peaks, static_cast<std::size_t>(i)));
}

// Compares text, not numbers: a period put there as 0.5 and retyped as 0.50 gives NaN. The range
// check covers both no choice yet (-1) and a result emptied by changed().
double PeriodFinder::uncertaintyOf(const QString& periodText) const {
  if (chosen_ < 0 || static_cast<std::size_t>(chosen_) >= result_.search.peaks.size()) return NAN;
  const Peak& p = result_.search.peaks[static_cast<std::size_t>(chosen_)];
  return periodText == QString::fromStdString(shortest_number(p.period)) ? p.uncertainty : NAN;
}

// Matches the period text as uncertaintyOf() does. A matching peak that carries no box also gives
// none.
std::optional<TransitBox> PeriodFinder::boxOf(const QString& periodText) const {
  if (chosen_ < 0 || static_cast<std::size_t>(chosen_) >= result_.search.peaks.size()) return {};
  const Peak& p = result_.search.peaks[static_cast<std::size_t>(chosen_)];
  if (periodText != QString::fromStdString(shortest_number(p.period))) return {};
  return p.box;
}

// With a 50 ms timer the first three ticks return early, so bar and button appear after about 200
// ms and a short search shows neither.
void PeriodFinder::updateProgress() {
  if (++ticks_ < blink_ticks) return;
  progressBar->show();
  cancelButton->show();
  const std::size_t total = total_.load();
  // total is 0 until the first progress call, and the bar then stays at 0. Dividing as double
  // keeps the fraction: 30 of 120 steps gives 250.
  progressBar->setValue(total == 0 ? 0
                                   : static_cast<int>(1000.0 * static_cast<double>(done_.load()) /
                                                      static_cast<double>(total)));
}

}  // namespace tessivar::ui
