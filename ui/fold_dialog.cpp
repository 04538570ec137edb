// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/fold_dialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <system_error>

#include "analysis/options/arguments.h"
#include "analysis/options/settings.h"
#include "analysis/output/result_format.h"
#include "analysis/run_error.h"
#include "analysis/series/flux.h"
#include "analysis/series/fold.h"
#include "analysis/series/time_system.h"
#include "analysis/text/number_text.h"
#include "ui/period_finder.h"
#include "ui/save_file.h"

namespace tessivar::ui {
namespace {

// Progress appears once work has taken this many 50 ms ticks.
constexpr int blink_ticks = 4;

// Gives the analysis code the path as the bytes the file system uses rather than as UTF-16.
std::string encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The number goes in first and the text last, so a percent sign in the error's own text is not
// taken for a placeholder.
QString run_error_text(const RunError& error) {
  return QStringLiteral("error %1: %2")
      .arg(static_cast<int>(error.number()))
      .arg(QString::fromStdString(error.what()));
}

}  // namespace

FoldDialog::FoldDialog(QWidget* parent)
    : QDialog(parent),
      sourceEdit(new QLineEdit(this)),
      browseButton(new QPushButton(tr("Browse..."), this)),
      reading(new ReadingPanel(this)),
      bandCombo(new QComboBox(this)),
      periodEdit(new QLineEdit(this)),
      epochEdit(new QLineEdit(this)),
      binWidthEdit(new QLineEdit(this)),
      binCountEdit(new QLineEdit(this)),
      weightedCheck(new QCheckBox(tr("Error-weighted mea&n (1/\u03c3\u00b2)"), this)),
      rawCurveButton(new QPushButton(tr("&Raw light curve"), this)),
      buttons(new QDialogButtonBox(this)),
      progressBar(new QProgressBar(this)),
      cancelButton(new QPushButton(tr("Stop"), this)),
      progressText_(new QLabel(this)),
      form_(new QFormLayout),
      periodRow_(new QHBoxLayout),
      message_(new QLabel(this)),
      chooseOutput_([this](const QString& suggested) {
        // An empty result means the user backed out; written() then ends the fold without an error
        // message.
        return QFileDialog::getSaveFileName(this, tr("Write the phased file"), suggested,
                                            tr("Phased data files (*.dat);;All files (*)"));
      }) {
  setObjectName(QStringLiteral("FoldDialog"));
  setWindowTitle(tr("Fold a time series"));

  auto* sourceRow = new QHBoxLayout;
  sourceRow->addWidget(sourceEdit, 1);
  sourceRow->addWidget(browseButton);
  // A row whose field is a layout takes no buddy by itself: the label is given one.
  const auto label = [this](const QString& text, QWidget* buddy) {
    auto* l = new QLabel(text, this);
    l->setBuddy(buddy);
    return l;
  };
  form_->addRow(label(tr("&Source file:"), sourceEdit), sourceRow);
  form_->addRow(reading);
  form_->addRow(tr("&Band:"), bandCombo);
  periodEdit->setPlaceholderText(tr("days"));
  periodRow_->addWidget(periodEdit, 1);
  form_->addRow(label(tr("&Period (days):"), periodEdit), periodRow_);
  epochEdit->setPlaceholderText(tr("the first observation's time"));
  form_->addRow(tr("&Epoch:"), epochEdit);
  // The plot's bins; the classic run's panes keep the classic ones.
  binWidthEdit->setPlaceholderText(QStringLiteral("0.01"));
  binWidthEdit->setToolTip(
      tr("The light curve's bins: their width in phase, above 0 and at most 0.5. "
         "The form's panes keep the classic 0.01 bins."));
  binCountEdit->setPlaceholderText(tr("or bins a cycle"));
  binCountEdit->setToolTip(tr("Or a whole number of bins a cycle, 2 to 10000"));
  weightedCheck->setToolTip(
      tr("Each bin's magnitude the mean weighted by 1/error\u00b2, its error 1/sqrt(sum of "
         "the weights); every observation needs an error above 0"));
  auto* binRow = new QHBoxLayout;
  binRow->addWidget(binWidthEdit, 1);
  binRow->addWidget(binCountEdit, 1);
  form_->addRow(label(tr("Bin &width (plot):"), binWidthEdit), binRow);
  form_->addRow(QString(), weightedCheck);

  message_->setWordWrap(true);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  message_->setStyleSheet(QStringLiteral("color: #b00000"));
  // The accept role only starts fold(). The dialog closes later, when foldFinished(true) arrives,
  // so a failed fold leaves it open with its message.
  foldButton_ = buttons->addButton(tr("&Fold..."), QDialogButtonBox::AcceptRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  rawCurveButton->setToolTip(
      tr("The chosen columns and band against time, in the time-series "
         "window"));
  // The action role raises neither accepted nor rejected, so this button needs its own connection
  // below.
  buttons->addButton(rawCurveButton, QDialogButtonBox::ActionRole);

  // While the file is read: rows so far (a file's length says little about
  // how many rows it holds), and a way out.
  progressBar->setRange(0, 0);
  progressBar->hide();
  progressText_->hide();
  cancelButton->hide();
  auto* progressRow = new QHBoxLayout;
  progressRow->addWidget(progressText_);
  progressRow->addWidget(progressBar, 1);
  progressRow->addWidget(cancelButton);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form_);
  layout->addLayout(progressRow);
  layout->addWidget(message_);
  layout->addWidget(buttons);
  setMinimumWidth(560);

  connect(browseButton, &QPushButton::clicked, this, &FoldDialog::browse);
  // editingFinished comes on Enter and on losing focus, even with the text unchanged. Without the
  // comparison, merely leaving the box would stop the work under way and read the file again.
  connect(sourceEdit, &QLineEdit::editingFinished, this, [this] {
    if (sourceEdit->text() != source_) setSource(sourceEdit->text());
  });
  // The user changed how the columns are read, so only the bands are listed again; the panel's
  // choices stay.
  connect(reading, &ReadingPanel::layoutChanged, this, [this] { readLayout(true); });
  connect(buttons, &QDialogButtonBox::accepted, this, &FoldDialog::fold);
  connect(this, &FoldDialog::foldFinished, this, [this](bool written) {
    if (written) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(rawCurveButton, &QPushButton::clicked, this, [this] {
    message_->clear();
    if (source_.isEmpty()) {
      showError(tr("choose the time series to show"));
      return;
    }
    // Called for its check alone: the options are dropped here, and a refused choice has already
    // shown its message.
    if (seriesOptions()) emit rawCurveRequested();
  });
  connect(cancelButton, &QPushButton::clicked, this, &FoldDialog::cancel);
  connect(&progressTimer_, &QTimer::timeout, this, &FoldDialog::updateProgress);
  // With no source yet, this puts the band list in its starting state: one item, "(every band)",
  // disabled.
  readLayout(false);
  // Made last, so that it is handed a dialog whose boxes and rows already exist.
  periodFinder_ = new PeriodFinder(this);
}

// The worker uses this object, and destroying a std::thread that is still joinable ends the
// process, so it is joined before any member goes.
FoldDialog::~FoldDialog() { stop(); }

// Only raises the flag and returns. The worker sees it at its next progress call and ends the
// usual way: a band listing delivers what it has, a fold reports that nothing was written.
void FoldDialog::cancel() {
  if (busy()) cancel_ = true;
}

// Waits for the work under way, told to stop; whatever it finds is dropped.
void FoldDialog::stop() {
  // Joinable means started and not yet joined, so this also covers work that has ended but whose
  // result still waits in the event queue.
  if (!worker_.joinable()) return;
  cancel_ = true;
  worker_.join();
  // The joined worker may already have queued its finish. Advancing the number makes that call
  // return at once instead of joining a second time and delivering a stale result.
  ++generation_;
  progressTimer_.stop();
  progressBar->hide();
  progressText_->hide();
  cancelButton->hide();
}

// work runs on the worker and must not touch widgets; the function it returns, like failed, runs
// on the window's thread. Calling this while other work runs blocks until that work notices the
// flag.
void FoldDialog::start(const QString& what, std::function<std::function<void()>()> work,
                       std::function<void(const QString&)> failed) {
  stop();
  // Must follow stop(), which may have set the flag; left set, the new work would give up at its
  // first progress call.
  cancel_ = false;
  rows_ = 0;
  ticks_ = 0;
  doing_ = what;
  // Say the first work holds 1. Starting another while it runs makes stop() advance to 2 and this
  // line to 3, so the first one's finish compares 1 with 3 and is dropped.
  const quint64 generation = ++generation_;
  // Runs on this thread once the work ended, unless newer work replaced it.
  const auto finish = [this, generation](const std::function<void()>& then) {
    if (generation != generation_) return;
    // The worker queued this call as its last act, so the join hardly waits. It comes before
    // then(), so busy() is already false and then() may start new work.
    worker_.join();
    progressTimer_.stop();
    progressBar->hide();
    progressText_->hide();
    cancelButton->hide();
    // Last, because it may open a file dialog that runs its own event loop; the timer and the
    // progress row must be out of the way by then.
    then();
  };
  try {
    // work is moved in, but failed is copied: the handler below still needs it when the thread
    // cannot be created.
    worker_ = std::thread([this, work = std::move(work), failed, finish] {
      std::function<void()> then;
      try {
        // An exception leaving a thread's function would end the process, so errors are turned
        // into a call of failed, made later on the window's thread.
        then = work();
      } catch (const RunError& error) {
        then = [failed, text = run_error_text(error)] { failed(text); };
      } catch (const std::exception& error) {
        then = [failed, text = QString::fromLocal8Bit(error.what())] { failed(text); };
      }
      // Queued to this object's thread, since widgets may be touched only there.
      QMetaObject::invokeMethod(
          this, [finish, then] { finish(then); }, Qt::QueuedConnection);
    });
  } catch (const std::system_error& error) {
    // Here failed runs before start() returns, with no worker to join and the timer not started.
    failed(tr("cannot start reading the file: %1").arg(QString::fromLocal8Bit(error.what())));
    return;
  }
  progressTimer_.start(50);
}

// The first three ticks show nothing; the fourth, about 200 ms after the start, brings up the row,
// and later ticks renew its count.
void FoldDialog::updateProgress() {
  if (++ticks_ < blink_ticks) return;
  progressText_->setText(
      tr("%1: %2 rows read").arg(doing_, QLocale().toString(static_cast<qlonglong>(rows_.load()))));
  progressText_->show();
  progressBar->show();
  cancelButton->show();
}

void FoldDialog::browse() {
  const QString start = source_.isEmpty() ? QDir::currentPath() : QFileInfo(source_).path();
  const QString path =
      QFileDialog::getOpenFileName(this, tr("Choose a time series"), start,
                                   tr("Time series (*.csv *.tsv *.txt *.dat);;All files (*)"));
  if (!path.isEmpty()) setSource(path);
}

// The path is kept even when the file cannot be read; readLayout() then shows why.
void FoldDialog::setSource(const QString& path) {
  source_ = path;
  if (sourceEdit->text() != path) sourceEdit->setText(path);
  readLayout(false);
}

// The choices from the file: the header's names (by number without one), the
// columns the command line's defaults take, and the bands of the band column.
// keepColumns reads the bands again for the band column chosen, leaving the
// user's other choices alone.
void FoldDialog::readLayout(bool keepColumns) {
  stop();  // what it was reading or folding is no longer chosen
  message_->clear();
  // The band chosen stays chosen while the columns are, if it is listed again.
  const QString band =
      keepColumns && bandCombo->currentIndex() > 0 ? bandCombo->currentText() : QString();
  // The chosen band was saved above, before this empties the list. The item added next becomes
  // current at index 0, so an index above 0 means one band is chosen.
  bandCombo->clear();
  bandCombo->addItem(tr("(every band)"));
  bandCombo->setEnabled(false);
  if (!keepColumns) {
    // A layoutChanged raised while the panel is being filled would run readLayout(true) inside
    // this call.
    const QSignalBlocker quiet(reading);
    if (const QString error = reading->setSource(source_); !error.isEmpty()) {
      showError(error);
      // The early returns raise bandsRead() too, so a listener is not left waiting when there is
      // nothing to list.
      emit bandsRead();
      return;
    }
  }
  if (!reading->headerError().isEmpty()) {
    showError(reading->headerError());
    emit bandsRead();
    return;
  }
  if (source_.isEmpty() || !reading->layoutOptions().band_column) {
    emit bandsRead();
    return;  // no band column: every row is kept
  }
  // Path and options are copied here, on the window's thread, because the worker must not read
  // them from the widgets.
  const std::string path = encoded(source_);
  const TimeSeriesOptions options = reading->layoutOptions();
  // The bands take the whole file.
  start(
      tr("listing the bands"),
      [this, path, options, band]() -> std::function<void()> {
        // Each progress call counts as 4096 rows, so after three the count stands at 12288.
        // Returning false asks the reading to stop.
        const TimeSeriesLayout layout = inspect_time_series(path, options, [this] {
          rows_ += 4096;
          return !cancel_.load();
        });
        // Noted on the worker, since a cut listing still returns a layout, holding only the bands
        // met so far.
        const bool cut = cancel_.load();
        return [this, bands = layout.bands, cut, band] {
          fillBands(bands);
          // findText() gives -1 for a band no longer listed and 0 for "(every band)"; in both
          // cases the first item stays current.
          if (!band.isEmpty() && bandCombo->findText(band) > 0)
            bandCombo->setCurrentIndex(bandCombo->findText(band));
          if (cut)
            showError(tr("listing the bands was cancelled: only those met so far are offered"));
          emit bandsRead();
        };
      },
      [this](const QString& error) {
        showError(error);
        emit bandsRead();
      });
}

// Appends after the "(every band)" item, so bands[0] lands at index 1; bands() counts on that
// offset.
void FoldDialog::fillBands(const std::vector<std::string>& bands) {
  for (const std::string& b : bands) bandCombo->addItem(QString::fromStdString(b));
  bandCombo->setEnabled(!bands.empty());
}

// Only the last suffix is dropped: "star.v2.csv" gives "star.v2-phased.dat", or
// "star.v2-V-phased.dat" with band V chosen. The band counts only while a band column is chosen as
// well.
QString FoldDialog::suggestedOutput() const {
  if (source_.isEmpty()) return {};
  const QFileInfo source(source_);
  const std::string band =
      reading->bandColumnCombo->currentIndex() > 0 && bandCombo->currentIndex() > 0
          ? bandCombo->currentText().toStdString()
          : std::string();
  const QString name = QString::fromStdString(
      phased_file_name(QFile::encodeName(source.completeBaseName()).toStdString(), band));
  const QFileInfo dir(source.absolutePath());
  return QDir(dir.isWritable() ? dir.absoluteFilePath() : QDir::homePath()).filePath(name);
}

std::vector<std::string> FoldDialog::bands() const {
  std::vector<std::string> out;
  if (reading->bandColumnCombo->currentIndex() <= 0) return out;
  for (int i = 1; i < bandCombo->count(); ++i) out.push_back(bandCombo->itemText(i).toStdString());
  return out;
}

std::optional<TimeSeriesOptions> FoldDialog::seriesOptions() {
  QString error;
  std::optional<TimeSeriesOptions> o = reading->options(&error);
  if (!o) {
    showError(error);
    return std::nullopt;
  }
  // With "(every band)" current, band is left as the panel gave it.
  if (o->band_column && bandCombo->currentIndex() > 0)
    o->band = bandCombo->currentText().toStdString();
  return o;
}

// Both boxes end up in bins.width, a count being turned into a width: 50 bins a cycle are 0.02 of
// phase each. With both empty the default width stays.
std::optional<BinSettings> FoldDialog::binSettings() {
  BinSettings bins;
  const std::string width = binWidthEdit->text().trimmed().toStdString();
  const std::string count = binCountEdit->text().trimmed().toStdString();
  try {
    if (!width.empty() && !count.empty())
      throw cli::UsageError("give a bin width or a number of bins, not both");
    // Checked and worded as the command line's --bin-width and --bins.
    if (!width.empty()) bins.width = bin_width_setting("the bin width", width);
    if (!count.empty()) bins.width = bins_setting("the number of bins", count);
  } catch (const cli::UsageError& error) {
    showError(QString::fromStdString(error.what()));
    return std::nullopt;
  }
  bins.weighted = weightedCheck->isChecked();
  return bins;
}

// Stops at the first fault, so the message shown belongs to the first choice refused: the columns,
// then the period, then the epoch.
std::optional<FoldSettings> FoldDialog::settings() {
  FoldSettings s;
  const std::optional<TimeSeriesOptions> series = seriesOptions();
  if (!series) return std::nullopt;
  s.series = *series;

  // Worded as the command line words the same faults of --period and --epoch.
  const std::string period_text = periodEdit->text().trimmed().toStdString();
  const std::optional<double> period = parse_decimal(period_text);
  if (!period || !valid_period(*period)) {
    showError(tr("the period takes a number of days above 0, not '%1'")
                  .arg(QString::fromStdString(period_text)));
    return std::nullopt;
  }
  s.period = *period;
  const std::string epoch_text = epochEdit->text().trimmed().toStdString();
  // An empty box leaves epoch unset, which the fold takes as the first observation's time.
  if (!epoch_text.empty()) {
    const std::optional<double> epoch = parse_decimal(epoch_text);
    if (!epoch) {
      showError(tr("the epoch takes a time (a number), not '%1'")
                    .arg(QString::fromStdString(epoch_text)));
      return std::nullopt;
    }
    s.epoch = *epoch;
  }
  return s;
}

void FoldDialog::fold() {
  message_->clear();
  // Results of an earlier fold are dropped first, so after a failure the accessors do not return
  // the old ones.
  written_.clear();
  warning_.clear();
  folded_.reset();
  if (source_.isEmpty()) {
    showError(tr("choose the time series to fold"));
    emit foldFinished(false);
    return;
  }
  const std::optional<FoldSettings> s = settings();
  // Asked only once the settings hold, or a bin error would replace the message just shown.
  const std::optional<BinSettings> bins = s ? binSettings() : std::nullopt;
  if (!s || !bins) {
    emit foldFinished(false);
    return;
  }
  // The whole series folds before anything is asked or written.
  const auto failed = [this](const QString& error) {
    foldButton_->setEnabled(true);
    showError(error);
    emit foldFinished(false);
  };
  // Must come before start(), which may call failed at once, and failed enables the button again.
  foldButton_->setEnabled(false);
  start(
      tr("folding"),
      [this, path = encoded(source_), settings = *s, bins = *bins,
       failed]() -> std::function<void()> {
        // The callback is given the rows so far, so the count is set, not added to as in the band
        // listing. An empty result means the fold was cancelled.
        std::optional<FoldedSeries> series =
            fold_time_series(path, settings, [this](std::size_t rows) {
              rows_ = static_cast<long>(rows);
              return !cancel_.load();
            });
        if (!series) return [failed, this] { failed(tr("fold cancelled: nothing was written")); };
        // Weights need an error on every observation: refused before anything is
        // written, in the command line's words (one bin costs next to nothing).
        if (bins.weighted) {
          // Called only for the error it may throw, which start() passes to failed; the bins
          // themselves are dropped.
          bin_observations({series->phase, series->mag, series->mag_err, series->line}, 0.0, bins,
                           0.0);
        }
        // Shared because the closure below is copied on its way to the window's thread; each copy
        // then holds a pointer, not the whole text.
        auto text =
            std::make_shared<const std::string>(phased_file_text(series->phase, series->mag));
        std::string warning = skipped_rows_warning(series->skipped_count,
                                                   series->first_skipped_line, series->from_flux);
        const std::string flagged = flagged_rows_warning(series->provenance.flagged, "");
        // A line break goes in only between two warnings: with no skipped rows, a flagged warning
        // stands alone, and an offset warning then follows on its own line.
        if (!flagged.empty()) warning += (warning.empty() ? "" : "\n") + flagged;
        // An epoch one known offset away from the times: a JD beside MJD times, say.
        if (settings.epoch) {
          const std::string offset =
              epoch_offset_warning(*settings.epoch, series->first_time, series->last_time);
          if (!offset.empty()) warning += (warning.empty() ? "" : "\n") + offset;
        }
        FoldSettings used = settings;
        // Records the epoch really used, even when the box was empty. It must be read before the
        // next line moves the series away.
        used.epoch = series->epoch;
        auto folded = std::make_shared<const FoldedSeries>(std::move(*series));
        return [this, text, warning = QString::fromStdString(warning), folded, used, bins] {
          foldButton_->setEnabled(true);
          written(*text, warning, folded, used, bins);
        };
      },
      failed);
}

// Runs on the window's thread once the whole text exists, so backing out of the file dialog or
// failing to save leaves the result members cleared, as fold() left them.
void FoldDialog::written(const std::string& text, const QString& warning,
                         std::shared_ptr<const FoldedSeries> folded, const FoldSettings& settings,
                         const BinSettings& bins) {
  const QString path = chooseOutput_(suggestedOutput());
  if (path.isEmpty()) {
    emit foldFinished(false);
    return;
  }
  if (const QString error =
          save_file(path, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
      !error.isEmpty()) {
    showError(error);
    emit foldFinished(false);
    return;
  }
  // Set only after the save succeeded and before foldFinished(true), whose listeners may read them
  // through the accessors.
  written_ = path;
  warning_ = warning;
  folded_ = std::move(folded);
  foldedSettings_ = settings;
  foldedBins_ = bins;
  emit foldFinished(true);
}

// One message at a time: a new one replaces the last, and a new fold or a new reading of the
// layout clears it.
void FoldDialog::showError(const QString& text) { message_->setText(text); }

}  // namespace tessivar::ui
