// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/fold_dialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "analysis/output/result_format.h"
#include "analysis/run_error.h"
#include "analysis/series/fold.h"
#include "analysis/text/number_text.h"
#include "ui/period_finder.h"
#include "ui/save_file.h"

namespace tessivar::ui {
namespace {

// Without a header the columns are offered by number, as many as a
// photometry table usually has, or more when the defaults reach further.
constexpr std::size_t unnamed_columns = 6;

std::string encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString run_error_text(const RunError& error) {
  return QStringLiteral("error %1: %2")
      .arg(static_cast<int>(error.number()))
      .arg(QString::fromStdString(error.what()));
}

// A column choice as the command line's column options take it: the 1-based
// number, which names the column even where two header names are alike.
std::optional<std::string> column_choice(const QComboBox* combo) {
  const QVariant v = combo->currentData();
  if (!v.isValid() || v.toInt() == 0) return std::nullopt;
  return std::to_string(v.toInt());
}

void select_column(QComboBox* combo, std::size_t column) {
  const int at = combo->findData(static_cast<int>(column));
  combo->setCurrentIndex(at >= 0 ? at : 0);
}

}  // namespace

FoldDialog::FoldDialog(QWidget* parent)
    : QDialog(parent),
      sourceEdit(new QLineEdit(this)),
      browseButton(new QPushButton(tr("Browse..."), this)),
      timeCombo(new QComboBox(this)),
      magCombo(new QComboBox(this)),
      bandColumnCombo(new QComboBox(this)),
      bandCombo(new QComboBox(this)),
      periodEdit(new QLineEdit(this)),
      epochEdit(new QLineEdit(this)),
      buttons(new QDialogButtonBox(this)),
      form_(new QFormLayout),
      periodRow_(new QHBoxLayout),
      message_(new QLabel(this)),
      chooseOutput_([this](const QString& suggested) {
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
  form_->addRow(tr("&Time column:"), timeCombo);
  form_->addRow(tr("&Magnitude column:"), magCombo);
  form_->addRow(tr("Band &column:"), bandColumnCombo);
  form_->addRow(tr("&Band:"), bandCombo);
  periodEdit->setPlaceholderText(tr("days"));
  periodRow_->addWidget(periodEdit, 1);
  form_->addRow(label(tr("&Period (days):"), periodEdit), periodRow_);
  epochEdit->setPlaceholderText(tr("the first observation's time"));
  form_->addRow(tr("&Epoch:"), epochEdit);

  message_->setWordWrap(true);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  message_->setStyleSheet(QStringLiteral("color: #b00000"));
  buttons->addButton(tr("&Fold..."), QDialogButtonBox::AcceptRole);
  buttons->addButton(QDialogButtonBox::Cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form_);
  layout->addWidget(message_);
  layout->addWidget(buttons);
  setMinimumWidth(460);

  connect(browseButton, &QPushButton::clicked, this, &FoldDialog::browse);
  connect(sourceEdit, &QLineEdit::editingFinished, this, [this] {
    if (sourceEdit->text() != source_) setSource(sourceEdit->text());
  });
  connect(bandColumnCombo, &QComboBox::currentIndexChanged, this, [this] { readLayout(true); });
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (fold()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  readLayout(false);
  periodFinder_ = new PeriodFinder(this);
}

void FoldDialog::browse() {
  const QString start = source_.isEmpty() ? QDir::currentPath() : QFileInfo(source_).path();
  const QString path =
      QFileDialog::getOpenFileName(this, tr("Choose a time series"), start,
                                   tr("Time series (*.csv *.tsv *.txt *.dat);;All files (*)"));
  if (!path.isEmpty()) setSource(path);
}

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
  const QSignalBlocker quietBandColumn(bandColumnCombo);
  message_->clear();
  if (!keepColumns) {
    timeCombo->clear();
    magCombo->clear();
    bandColumnCombo->clear();
    bandColumnCombo->addItem(tr("(none)"), 0);
  }
  bandCombo->clear();
  bandCombo->addItem(tr("(every band)"));
  bandCombo->setEnabled(false);
  if (source_.isEmpty()) return;

  TimeSeriesOptions options;
  if (keepColumns) {
    options.time_column = column_choice(timeCombo);
    options.mag_column = column_choice(magCombo);
    options.band_column = column_choice(bandColumnCombo);
    if (!options.band_column) {
      return;  // no band column: every row is kept
    }
  }
  TimeSeriesLayout layout;
  try {
    layout = inspect_time_series(encoded(source_), options);
  } catch (const RunError& error) {
    showError(run_error_text(error));
    return;
  }
  if (!keepColumns) {
    const std::size_t count = layout.header.empty()
                                  ? std::max({unnamed_columns, layout.columns.time,
                                              layout.columns.mag, layout.columns.band})
                                  : layout.header.size();
    for (std::size_t c = 1; c <= count; ++c) {
      const QString name = layout.header.empty() ? tr("column %1").arg(c)
                                                 : QString::fromStdString(layout.header[c - 1]);
      const int column = static_cast<int>(c);
      timeCombo->addItem(name, column);
      magCombo->addItem(name, column);
      bandColumnCombo->addItem(name, column);
    }
    select_column(timeCombo, layout.columns.time);
    select_column(magCombo, layout.columns.mag);
    select_column(bandColumnCombo, layout.columns.band);
  }
  if (layout.columns.band != 0) fillBands(layout.bands);
}

void FoldDialog::fillBands(const std::vector<std::string>& bands) {
  for (const std::string& b : bands) bandCombo->addItem(QString::fromStdString(b));
  bandCombo->setEnabled(!bands.empty());
}

QString FoldDialog::suggestedOutput() const {
  if (source_.isEmpty()) return {};
  const QFileInfo source(source_);
  const QString name = source.completeBaseName() + QStringLiteral("-phased.dat");
  const QFileInfo dir(source.absolutePath());
  return QDir(dir.isWritable() ? dir.absoluteFilePath() : QDir::homePath()).filePath(name);
}

std::optional<FoldSettings> FoldDialog::settings() {
  FoldSettings s;
  s.series.time_column = column_choice(timeCombo);
  s.series.mag_column = column_choice(magCombo);
  s.series.band_column = column_choice(bandColumnCombo);
  if (s.series.band_column && bandCombo->currentIndex() > 0)
    s.series.band = bandCombo->currentText().toStdString();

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

bool FoldDialog::fold() {
  message_->clear();
  written_.clear();
  warning_.clear();
  if (source_.isEmpty()) {
    showError(tr("choose the time series to fold"));
    return false;
  }
  const std::optional<FoldSettings> s = settings();
  if (!s) return false;
  // The whole series folds before anything is asked or written.
  std::string text;
  FoldedSeries series;
  try {
    series = fold_time_series(encoded(source_), *s);
    text = phased_file_text(series.phase, series.mag);
  } catch (const RunError& error) {
    showError(run_error_text(error));
    return false;
  }
  const QString path = chooseOutput_(suggestedOutput());
  if (path.isEmpty()) return false;
  if (const QString error =
          save_file(path, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
      !error.isEmpty()) {
    showError(error);
    return false;
  }
  written_ = path;
  warning_ =
      QString::fromStdString(skipped_rows_warning(series.skipped_count, series.first_skipped_line));
  return true;
}

void FoldDialog::showError(const QString& text) { message_->setText(text); }

}  // namespace tessivar::ui
