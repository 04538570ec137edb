// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/reading_panel.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <algorithm>

#include "analysis/options/arguments.h"
#include "analysis/options/run_options.h"
#include "analysis/run_error.h"
#include "analysis/series/flux.h"

namespace tessivar::ui {
namespace {

// Without a header the columns are offered by number, as many as a
// photometry table usually has, or more when the defaults reach further.
constexpr std::size_t unnamed_columns = 6;

// The number goes first, so the window's message is "error 3: text" for an error whose number is
// 3.
QString run_error_text(const RunError& error) {
  return QStringLiteral("error %1: %2")
      .arg(static_cast<int>(error.number()))
      .arg(QString::fromStdString(error.what()));
}

// Gives the text by which an option names a 1-based column. With the header time, mag, mag, column
// 1 gives "time" but column 3 gives "3", because "mag" would not tell the two apart. An empty
// name, or a column past the header's end, also falls back to the number.
std::string column_text(const ReadingChoices& c, int column) {
  if (column >= 1 && static_cast<std::size_t>(column) <= c.header.size()) {
    const std::string& name = c.header[static_cast<std::size_t>(column - 1)];
    if (!name.empty() && std::count(c.header.begin(), c.header.end(), name) == 1) return name;
  }
  return std::to_string(column);
}

// An empty combo, or one with nothing selected, has no valid data and counts as 0, the same value
// the "(by its name)" and "(none)" items carry. Callers therefore need not tell these cases apart.
int column_of(const QComboBox* combo) {
  const QVariant v = combo->currentData();
  return v.isValid() ? v.toInt() : 0;
}

// A column not offered (0 where none can be taken) leaves the choice empty.
void select_data(QComboBox* combo, const QVariant& data) {
  combo->setCurrentIndex(combo->findData(data));
}

}  // namespace

// Options at their default are left out, so untouched choices give an empty list. Text fields are
// trimmed here and not in choices(), which keeps what the user typed for showing again.
std::vector<std::pair<std::string, std::optional<std::string>>> reading_arguments(
    const ReadingChoices& c, bool layoutOnly) {
  std::vector<std::pair<std::string, std::optional<std::string>>> args;
  if (c.time > 0) args.emplace_back("--time", column_text(c, c.time));
  // With a flux, the same column goes out further down as --flux instead. The layoutOnly list ends
  // before that point, so there the column is still given as --mag, flux or not.
  if (c.mag > 0 && !(c.flux && !layoutOnly)) args.emplace_back("--mag", column_text(c, c.mag));
  if (c.band > 0) args.emplace_back("--band-column", column_text(c, c.band));
  if (c.decimalComma) args.emplace_back("--decimal", "comma");
  if (!c.delimiter.isEmpty()) args.emplace_back("--delimiter", c.delimiter.toStdString());
  // readHeader() and layoutOptions() dereference the result of a layoutOnly reading without
  // testing it. An option whose value can be refused, such as free text from the user, therefore
  // belongs below this line.
  if (layoutOnly) return args;
  if (c.flux) {
    if (c.mag > 0) args.emplace_back("--flux", column_text(c, c.mag));
    // An error column without a flux adds no option here; reading_options() puts it into the
    // result directly.
    if (c.error > 0) args.emplace_back("--flux-err", column_text(c, c.error));
    if (!c.zeroPoint.trimmed().isEmpty())
      args.emplace_back("--zero-point", c.zeroPoint.trimmed().toStdString());
  }
  if (!c.timeFormat.isEmpty()) args.emplace_back("--time-format", c.timeFormat.toStdString());
  if (c.toBjd) {
    // RA and Dec go out only together with the conversion. Text left in their fields while the box
    // is clear has no effect, and cannot cause a refusal.
    args.emplace_back("--to-bjd", std::nullopt);
    if (!c.ra.trimmed().isEmpty()) args.emplace_back("--ra", c.ra.trimmed().toStdString());
    if (!c.dec.trimmed().isEmpty()) args.emplace_back("--dec", c.dec.trimmed().toStdString());
  }
  if (c.keepFlagged) args.emplace_back("--keep-flagged", std::nullopt);
  if (!c.quality.trimmed().isEmpty())
    args.emplace_back("--quality", c.quality.trimmed().toStdString());
  if (!c.detrend.trimmed().isEmpty()) {
    args.emplace_back("--detrend", c.detrend.trimmed().toStdString());
    // The filter's kind matters only with a window, so "median" chosen beside an empty window adds
    // nothing. Biweight is expressed by leaving the option out.
    if (c.detrendMedian) args.emplace_back("--detrend-filter", "median");
  }
  if (!c.detrendPoly.trimmed().isEmpty())
    args.emplace_back("--detrend-poly", c.detrendPoly.trimmed().toStdString());
  return args;
}

// Feeds the argument list through the command line's parser one option at a time, then adjusts the
// result for what the window does differently. Only a UsageError becomes an empty result; any
// other exception passes on to the caller.
std::optional<TimeSeriesOptions> reading_options(const ReadingChoices& choices, QString* error,
                                                 bool layoutOnly) {
  cli::SeriesSettings settings;
  try {
    for (const auto& [name, value] : reading_arguments(choices, layoutOnly))
      cli::take_series_option(settings, name, value);
    // Called after the loop because --ra and --dec arrive as separate options, and both must have
    // been taken first.
    cli::finish_sky_position(settings);
  } catch (const cli::UsageError& e) {
    // error may be null, as readHeader() and layoutOptions() pass it; the message is then dropped.
    if (error != nullptr) *error = QString::fromStdString(e.what());
    return std::nullopt;
  }
  // The steps from here on run for layoutOnly too, so a chosen error column is also carried in a
  // layout reading when the flux box is clear.
  TimeSeriesOptions options = settings.fold.series;
  // The command line's fold has no option for it; its other commands take
  // the column as --mag-err does.
  if (!choices.flux && choices.error > 0)
    options.mag_err_column = column_text(choices, choices.error);
  options.exclude_file = "auto";  // the points left out in the window
  return options;
}

// The items are filled in before any signal is connected, so building the panel reports no edits.
// Every widget is a child of the panel, which deletes it.
ReadingPanel::ReadingPanel(QWidget* parent)
    : QWidget(parent),
      timeCombo(new QComboBox(this)),
      timeFormatCombo(new QComboBox(this)),
      magCombo(new QComboBox(this)),
      errorCombo(new QComboBox(this)),
      bandColumnCombo(new QComboBox(this)),
      fluxCheck(new QCheckBox(tr("F&lux"), this)),
      zeroPointEdit(new QLineEdit(this)),
      delimiterCombo(new QComboBox(this)),
      decimalCombo(new QComboBox(this)),
      toBjdCheck(new QCheckBox(tr("To B&JD_TDB"), this)),
      raEdit(new QLineEdit(this)),
      decEdit(new QLineEdit(this)),
      keepFlaggedCheck(new QCheckBox(tr("&Keep flagged rows"), this)),
      qualityCombo(new QComboBox(this)),
      detrendEdit(new QLineEdit(this)),
      detrendFilterCombo(new QComboBox(this)),
      detrendPolyEdit(new QLineEdit(this)) {
  setObjectName(QStringLiteral("ReadingPanel"));
  // choices() reads an item's data, not its label, so labels can be translated freely while the
  // data must stay the spelling the command line takes. Empty data means the option is left out.
  timeFormatCombo->addItem(tr("(as the column's name says)"), QString());
  for (const char* kind : {"jd", "mjd", "rjd", "hjd", "bjd", "btjd", "bkjd"})
    timeFormatCombo->addItem(QString::fromLatin1(kind).toUpper(), QString::fromLatin1(kind));
  delimiterCombo->addItem(tr("(from the first line)"), QString());
  delimiterCombo->addItem(tr("comma"), QStringLiteral("comma"));
  delimiterCombo->addItem(tr("semicolon"), QStringLiteral("semicolon"));
  delimiterCombo->addItem(tr("tab"), QStringLiteral("tab"));
  delimiterCombo->addItem(tr("blanks"), QStringLiteral("space"));
  decimalCombo->addItem(tr("point: 2459000.5"), false);
  decimalCombo->addItem(tr("comma: 2459000,5"), true);
  zeroPointEdit->setPlaceholderText(tr("0: instrumental magnitudes"));
  raEdit->setPlaceholderText(tr("degrees or 13:25:27.6"));
  decEdit->setPlaceholderText(tr("degrees or -43:01:08.8"));
  // The command line's option beside each, so a window's reading can be
  // repeated there.
  timeCombo->setToolTip(tr("The time column (--time)"));
  timeFormatCombo->setToolTip(tr("What the times count (--time-format)"));
  magCombo->setToolTip(tr("The magnitude column (--mag); a column named as a flux is read as one"));
  errorCombo->setToolTip(
      tr("The magnitude error column (--mag-err; with a flux, --flux-err); by default the first "
         "named magerr, mag_err, err or uncertainty"));
  bandColumnCombo->setToolTip(tr("The band column (--band-column)"));
  fluxCheck->setToolTip(
      tr("The magnitude column holds fluxes (--flux): m = zero point - 2.5 log10 F; a column "
         "named as a flux (flux, SAP_FLUX, PDCSAP_FLUX...) always is"));
  zeroPointEdit->setToolTip(tr("The magnitude of flux 1 (--zero-point)"));
  delimiterCombo->setToolTip(tr("What separates the fields (--delimiter)"));
  decimalCombo->setToolTip(tr("The decimal sign of the numbers (--decimal)"));
  toBjdCheck->setToolTip(
      tr("The times converted to BJD_TDB for the object at RA and Dec (--to-bjd, --ra, --dec); "
         "JD, MJD and RJD read as UTC"));

  // This must come before the lineEdit() call below, which returns null while the combo is not
  // editable. The first item is empty, which adds no --quality option.
  qualityCombo->setEditable(true);
  qualityCombo->addItems(
      {QString(), QStringLiteral("none"), QStringLiteral("hard"), QStringLiteral("any")});
  qualityCombo->lineEdit()->setPlaceholderText(tr("default"));
  detrendFilterCombo->addItem(tr("biweight"), false);
  detrendFilterCombo->addItem(tr("median"), true);
  detrendEdit->setPlaceholderText(tr("days; empty: none"));
  detrendPolyEdit->setPlaceholderText(tr("degree; empty: none"));
  keepFlaggedCheck->setToolTip(
      tr("Keep the rows whose quality flag (a column named quality or ending in _quality) is "
         "not 0 (--keep-flagged)"));
  qualityCombo->setToolTip(
      tr("A FITS light curve's QUALITY flags whose rows are skipped: default, none, hard, any or "
         "a bit mask (--quality)"));
  detrendEdit->setToolTip(
      tr("Slow changes taken out first by a running filter of this many days per continuous "
         "segment (--detrend)"));
  detrendFilterCombo->setToolTip(tr("The running filter (--detrend-filter)"));
  detrendPolyEdit->setToolTip(
      tr("A polynomial of this degree (0 to 10) taken out per segment (--detrend-poly)"));

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  // The buddy is what makes a label's & shortcut move the focus to the field beside it.
  const auto label = [this](const QString& text, QWidget* buddy) {
    auto* l = new QLabel(text, this);
    l->setBuddy(buddy);
    return l;
  };
  grid->addWidget(label(tr("&Time column:"), timeCombo), 0, 0);
  grid->addWidget(timeCombo, 0, 1);
  grid->addWidget(label(tr("Time f&ormat:"), timeFormatCombo), 0, 2);
  grid->addWidget(timeFormatCombo, 0, 3);
  grid->addWidget(label(tr("&Magnitude column:"), magCombo), 1, 0);
  grid->addWidget(magCombo, 1, 1);
  grid->addWidget(label(tr("Error col&umn:"), errorCombo), 1, 2);
  grid->addWidget(errorCombo, 1, 3);
  grid->addWidget(label(tr("Band &column:"), bandColumnCombo), 2, 0);
  grid->addWidget(bandColumnCombo, 2, 1);
  auto* fluxRow = new QHBoxLayout;
  fluxRow->addWidget(fluxCheck);
  fluxRow->addWidget(zeroPointEdit, 1);
  grid->addWidget(label(tr("&Zero point (flux):"), zeroPointEdit), 2, 2);
  grid->addLayout(fluxRow, 2, 3);
  grid->addWidget(label(tr("&Delimiter:"), delimiterCombo), 3, 0);
  grid->addWidget(delimiterCombo, 3, 1);
  grid->addWidget(label(tr("Dec&imal:"), decimalCombo), 3, 2);
  grid->addWidget(decimalCombo, 3, 3);
  auto* sky = new QHBoxLayout;
  sky->addWidget(toBjdCheck);
  sky->addWidget(label(tr("RA:"), raEdit));
  sky->addWidget(raEdit, 1);
  sky->addWidget(label(tr("Dec:"), decEdit));
  sky->addWidget(decEdit, 1);
  grid->addLayout(sky, 4, 0, 1, 4);
  grid->addWidget(label(tr("&Quality flags:"), qualityCombo), 5, 0);
  grid->addWidget(qualityCombo, 5, 1);
  grid->addWidget(keepFlaggedCheck, 5, 2, 1, 2);
  auto* detrendRow = new QHBoxLayout;
  detrendRow->addWidget(detrendEdit, 1);
  detrendRow->addWidget(detrendFilterCombo);
  detrendRow->addWidget(label(tr("Pol&ynomial:"), detrendPolyEdit));
  detrendRow->addWidget(detrendPolyEdit, 1);
  grid->addWidget(label(tr("Detrend (days):"), detrendEdit), 6, 0);
  grid->addLayout(detrendRow, 6, 1, 1, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);

  // While filling_ is set, changes made by the code are not reported as the user's. The signal
  // needs this-> because the local variable has the same name and would hide it.
  const auto edited = [this] {
    if (!filling_) emit this->edited();
  };
  for (QComboBox* c : {timeCombo, timeFormatCombo, magCombo, errorCombo, detrendFilterCombo})
    connect(c, &QComboBox::currentIndexChanged, this, edited);
  // The text is watched rather than the index, since a bit mask typed by hand need not match any
  // item.
  connect(qualityCombo, &QComboBox::currentTextChanged, this, edited);
  // Not held back by filling_: the flux box has to follow the magnitude column when the code
  // selects it as well.
  connect(magCombo, &QComboBox::currentIndexChanged, this, [this] { updateFlux(); });
  connect(bandColumnCombo, &QComboBox::currentIndexChanged, this, [this, edited] {
    if (filling_) return;
    emit layoutChanged();
    edited();
  });
  // The splitting changes the header itself: read again.
  for (QComboBox* c : {delimiterCombo, decimalCombo}) {
    connect(c, &QComboBox::currentIndexChanged, this, [this, edited] {
      if (filling_) return;
      // choices() inside readHeader() already sees the new delimiter or decimal sign. The refill
      // itself is silent, so listeners get one layoutChanged and then one edited, both after the
      // new columns are in place.
      readHeader();
      emit layoutChanged();
      edited();
    });
  }
  for (QCheckBox* b : {fluxCheck, toBjdCheck, keepFlaggedCheck}) {
    // updateEnabled() runs even while filling, so that fields follow a box set by setChoices();
    // the edited lambda does its own check.
    connect(b, &QCheckBox::toggled, this, [this, edited] {
      updateEnabled();
      edited();
    });
  }
  // textEdited reports typing but not setText(), so setChoices() can fill these fields without
  // setting off a signal for each.
  for (QLineEdit* e : {zeroPointEdit, raEdit, decEdit, detrendEdit, detrendPolyEdit})
    connect(e, &QLineEdit::textEdited, this, edited);
  // With no source yet, this gives the error and band combos their first items and leaves time and
  // magnitude empty, so all four columns read as 0.
  readHeader();
}

// Neither layoutChanged nor edited is emitted here; a caller that depends on the new columns has
// to act on its own after the call.
QString ReadingPanel::setSource(const QString& path) {
  source_ = path;
  return readHeader();
}

// The header as the choices of splitting read it, the columns preselected
// as the command line's defaults take them; a column chosen before is kept
// where its name (or number, without names) is still there.
QString ReadingPanel::readHeader() {
  // Taken before anything is cleared: emptying the combos loses the selection, and the old numbers
  // mean nothing without the header they were counted in.
  const ReadingChoices before = choices();
  const std::vector<std::string> oldHeader = header_;
  const bool hadColumns = timeCombo->count() > 0;
  // Must be set before the clearing below, which already changes the current index of the combos.
  filling_ = true;
  header_.clear();
  for (QComboBox* c : {timeCombo, magCombo, errorCombo, bandColumnCombo}) c->clear();
  // The data 0 makes these items count as "no column given", and lets select_data() find them when
  // the fallback is 0.
  errorCombo->addItem(tr("(by its name)"), 0);
  bandColumnCombo->addItem(tr("(none)"), 0);
  QString error;
  if (!source_.isEmpty()) {
    // Starts from empty choices and takes over the splitting alone. The old columns are named
    // after the previous header, and those names may not exist in the one about to be read.
    ReadingChoices split;
    split.decimalComma = before.decimalComma;
    split.delimiter = before.delimiter;
    try {
      // encodeName() turns the path into the bytes the file system uses, which may differ from
      // UTF-8.
      const TimeSeriesLayout layout = inspect_time_series_header(
          QFile::encodeName(source_).toStdString(), *reading_options(split, nullptr, true));
      header_ = layout.header;
      const TimeSeriesColumns& columns = layout.columns;
      // Without names, defaults of time 1, mag 2 and band 8 offer 8 columns, so that the default
      // can be selected; with all of them at 6 or below, 6 are offered.
      const std::size_t count =
          header_.empty() ? std::max({unnamed_columns, columns.time, columns.mag, columns.band})
                          : header_.size();
      for (std::size_t c = 1; c <= count; ++c) {
        const QString name =
            header_.empty() ? tr("column %1").arg(c) : QString::fromStdString(header_[c - 1]);
        const int column = static_cast<int>(c);
        for (QComboBox* combo : {timeCombo, magCombo, errorCombo, bandColumnCombo})
          combo->addItem(name, column);
      }
      // The same column again, by its name where there are names.
      const auto kept = [&](int old, std::size_t fallback) -> int {
        // An old value of 0 held no column, so the fallback applies.
        if (!hadColumns || old <= 0) return static_cast<int>(fallback);
        if (oldHeader.empty() || header_.empty())
          return static_cast<std::size_t>(old) <= count ? old : static_cast<int>(fallback);
        // The index is in range because, with names, the combos offered exactly one item per
        // header entry. For example, magnitude column 2 of "t, V, err" becomes column 3 when the
        // new header is "t, err, V".
        const std::string& name = oldHeader[static_cast<std::size_t>(old - 1)];
        const auto at = std::find(header_.begin(), header_.end(), name);
        return at != header_.end() ? static_cast<int>(at - header_.begin()) + 1
                                   : static_cast<int>(fallback);
      };
      select_data(timeCombo, kept(before.time, columns.time));
      select_data(magCombo, kept(before.mag, columns.mag));
      // The fallback 0 selects "(by its name)", which leaves finding the error column to the
      // reader.
      select_data(errorCombo, kept(before.error, 0));
      select_data(bandColumnCombo, kept(before.band, columns.band));
    } catch (const RunError& e) {
      // A failure in reading the header comes before header_ is assigned, so the panel is left
      // without names and with just the first items of the error and band combos.
      error = run_error_text(e);
    }
  }
  filling_ = false;
  // Called outright as well as through the combo's signal, because an index that does not change,
  // such as that of a combo which stays empty, emits nothing.
  updateFlux();
  headerError_ = error;
  return error;
}

// A column named as a flux is never read as magnitudes: the box says so and
// cannot be cleared.
void ReadingPanel::updateFlux() {
  // Without names header_ is empty, so the range check fails and the box stays free for the user
  // to set.
  const int mag = column_of(magCombo);
  const bool named = mag > 0 && static_cast<std::size_t>(mag) <= header_.size() &&
                     flux_like_name(header_[static_cast<std::size_t>(mag - 1)]);
  if (named) {
    // Blocking keeps a tick made by the code from being reported as an edit. It also silences the
    // call to updateEnabled() that the toggle would make, hence the explicit one at the end.
    const QSignalBlocker quiet(fluxCheck);
    fluxCheck->setChecked(true);
  }
  fluxCheck->setEnabled(!named);
  updateEnabled();
}

// Disabled fields keep their text, so clearing a box and ticking it again brings back what was
// typed.
void ReadingPanel::updateEnabled() {
  zeroPointEdit->setEnabled(fluxCheck->isChecked());
  raEdit->setEnabled(toBjdCheck->isChecked());
  decEdit->setEnabled(toBjdCheck->isChecked());
}

ReadingChoices ReadingPanel::choices() const {
  ReadingChoices c;
  c.header = header_;
  c.time = column_of(timeCombo);
  c.mag = column_of(magCombo);
  c.error = column_of(errorCombo);
  c.band = column_of(bandColumnCombo);
  c.flux = fluxCheck->isChecked();
  c.zeroPoint = zeroPointEdit->text();
  c.timeFormat = timeFormatCombo->currentData().toString();
  c.decimalComma = decimalCombo->currentData().toBool();
  c.delimiter = delimiterCombo->currentData().toString();
  c.toBjd = toBjdCheck->isChecked();
  c.ra = raEdit->text();
  c.dec = decEdit->text();
  c.keepFlagged = keepFlaggedCheck->isChecked();
  // The text and not the item's data: these items have none, and the value may have been typed.
  c.quality = qualityCombo->currentText();
  c.detrend = detrendEdit->text();
  c.detrendMedian = detrendFilterCombo->currentData().toBool();
  c.detrendPoly = detrendPolyEdit->text();
  return c;
}

// Works in two passes, because changing the splitting rebuilds the column combos and would undo
// columns selected earlier. Columns are selected by number in the current header; the header
// inside the given choices is not consulted.
void ReadingPanel::setChoices(const ReadingChoices& c) {
  filling_ = true;
  // Compared before the combos change, so the file is read again only when the splitting really
  // differs.
  const bool split = c.decimalComma != decimalCombo->currentData().toBool() ||
                     c.delimiter != delimiterCombo->currentData().toString();
  select_data(decimalCombo, c.decimalComma);
  select_data(delimiterCombo, c.delimiter);
  filling_ = false;
  if (split) readHeader();
  // Set again because readHeader() leaves the flag cleared.
  filling_ = true;
  select_data(timeCombo, c.time);
  select_data(magCombo, c.mag);
  select_data(errorCombo, c.error);
  select_data(bandColumnCombo, c.band);
  select_data(timeFormatCombo, c.timeFormat);
  zeroPointEdit->setText(c.zeroPoint);
  toBjdCheck->setChecked(c.toBjd);
  raEdit->setText(c.ra);
  decEdit->setText(c.dec);
  keepFlaggedCheck->setChecked(c.keepFlagged);
  // On an editable combo this sets the text itself, so a bit mask that is not in the list is shown
  // too.
  qualityCombo->setCurrentText(c.quality);
  detrendEdit->setText(c.detrend);
  select_data(detrendFilterCombo, c.detrendMedian);
  detrendPolyEdit->setText(c.detrendPoly);
  // Set after the magnitude column, whose selection may already have ticked the box by name.
  // updateFlux() below ticks it again if the column is named as a flux but the choices say
  // otherwise.
  fluxCheck->setChecked(c.flux);
  filling_ = false;
  updateFlux();
  // Both signals are emitted once, after every field is in place and even if nothing changed, so a
  // listener calling choices() does not see a half-filled panel.
  emit layoutChanged();
  emit edited();
}

// Checks everything afresh on each call; the panel itself keeps no parsed options, so the result
// matches what the fields show now.
std::optional<TimeSeriesOptions> ReadingPanel::options(QString* error) const {
  return reading_options(choices(), error);
}

// Usable while a field such as the zero point holds text that options() would refuse, since those
// fields are not part of a layout reading.
TimeSeriesOptions ReadingPanel::layoutOptions() const {
  return *reading_options(choices(), nullptr, true);
}

}  // namespace tessivar::ui
