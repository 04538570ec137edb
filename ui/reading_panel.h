// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "analysis/series/time_series.h"

namespace tessivar::ui {

// How a time series is read, as chosen in the window: what the command
// line's reading options say, kept as the user gave it so it can be shown
// again, remembered for the session and undone.
struct ReadingChoices {
  int time = 0, mag = 0, error = 0, band = 0;  // 1-based columns; 0: the default (band: none)
  // The header the columns are counted in: a column is given by its name
  // where the name is the header's only one of it, as a reader of any
  // format (a FITS table's own columns, a CSV's) finds it alike.
  std::vector<std::string> header;
  bool flux = false;   // the magnitude column holds fluxes
  QString zeroPoint;   // with a flux; empty: 0
  QString timeFormat;  // jd, mjd...; empty: what the column's name says
  bool decimalComma = false;
  QString delimiter;  // comma, semicolon, tab or space; empty: found from the first line
  bool toBjd = false;
  QString ra, dec;
  bool keepFlagged = false;  // rows whose quality flag is not 0 kept
  QString quality;           // a FITS light curve's flags skipped; empty: default
  QString detrend;           // a running filter's window in days; empty: none
  bool detrendMedian = false;
  QString detrendPoly;  // a polynomial's degree; empty: none
  bool operator==(const ReadingChoices&) const = default;
};

// The choices as the command line's options, in its order and spelling,
// each a name and its value ("--to-bjd" has none).
std::vector<std::pair<std::string, std::optional<std::string>>> reading_arguments(
    const ReadingChoices& choices, bool layoutOnly = false);

// The options they give, read and checked by the command line's own code,
// so a value it refuses is refused here with its message (in *error); the
// points left out in the window are read too. layoutOnly: the columns and
// the way fields are split alone, which cannot be refused.
std::optional<TimeSeriesOptions> reading_options(const ReadingChoices& choices,
                                                 QString* error = nullptr, bool layoutOnly = false);

// The reading options of the command line in one panel, shared by the fold
// dialog, the Analyse dialog and the time series against time. The columns
// come from the source's header, read with the delimiter and decimal chosen,
// preselected as the command line would choose them.
class ReadingPanel : public QWidget {
  Q_OBJECT
 public:
  explicit ReadingPanel(QWidget* parent = nullptr);

  // Reads the header of path and fills the columns from it; the way fields
  // are split is kept. "" when it read, else the reader's error.
  QString setSource(const QString& path);
  QString source() const { return source_; }
  // Why the header could not be read last time, or "".
  QString headerError() const { return headerError_; }
  const std::vector<std::string>& header() const { return header_; }

  ReadingChoices choices() const;
  // Shows choices (read for this source before): the columns where the
  // header has them.
  void setChoices(const ReadingChoices& choices);

  // The options, or nothing with the command line's message in *error.
  std::optional<TimeSeriesOptions> options(QString* error) const;
  // The columns and the splitting alone: for listing bands.
  TimeSeriesOptions layoutOptions() const;

  QComboBox* timeCombo;
  QComboBox* timeFormatCombo;  // first item: what the column's name says
  QComboBox* magCombo;         // a column named as a flux is read as one
  QComboBox* errorCombo;       // first item: the default, by the header's names
  QComboBox* bandColumnCombo;  // first item: no band column
  QCheckBox* fluxCheck;        // the magnitude column holds fluxes
  QLineEdit* zeroPointEdit;    // for a flux; empty: 0, instrumental magnitudes
  QComboBox* delimiterCombo;   // first item: found from the first line
  QComboBox* decimalCombo;     // point or comma
  QCheckBox* toBjdCheck;
  QLineEdit* raEdit;
  QLineEdit* decEdit;
  QCheckBox* keepFlaggedCheck;
  QComboBox* qualityCombo;  // editable: default, none, hard, any or a bit mask
  QLineEdit* detrendEdit;   // days; empty: no filter
  QComboBox* detrendFilterCombo;
  QLineEdit* detrendPolyEdit;  // a degree; empty: none

 signals:
  // The columns or the splitting changed: the bands are listed again.
  void layoutChanged();
  // Any choice changed.
  void edited();

 private:
  QString readHeader();
  void updateFlux();
  void updateEnabled();

  QString source_;
  QString headerError_;
  std::vector<std::string> header_;
  bool filling_ = false;
};

}  // namespace tessivar::ui
