// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/series/time_series.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/data_line.h"
#include "analysis/run_error.h"
#include "support/temp_dir.h"

namespace tessivar {
namespace {

using testing::TempDir;

// Rows as "time mag [err] band @line", one after another: a whole read in one string.
std::string rows_text(const TimeSeries& series) {
  std::string out;
  for (const TimeSeriesRow& row : series.rows) {
    out += shortest_number(row.time) + " " + shortest_number(row.mag);
    // The error and the band are written only when present, so a missing error and an empty band
    // each leave a text of their own: "1 10 @2;" differs from "1 10 ±0.1 @2;" and from "1 10 V
    // @2;".
    if (row.mag_err) out += " ±" + shortest_number(*row.mag_err);
    if (!row.band.empty()) out += " " + row.band;
    // The line is the row's own in its file, so a reader that miscounts comments, blank lines or
    // line ends fails the comparison even when the numbers are right.
    out += " @" + std::to_string(row.line) + ";";
  }
  return out;
}

// An empty optional leaves that column for the reader to find by itself. A string is either a
// column's name, matched in any case ("OBS_TIME" finds obs_time), or its number counted from 1;
// the reader tells which.
TimeSeriesOptions with(std::optional<std::string> time, std::optional<std::string> mag,
                       std::optional<std::string> band_column = {},
                       std::optional<std::string> band = {}) {
  TimeSeriesOptions options;
  options.time_column = std::move(time);
  options.mag_column = std::move(mag);
  options.band_column = std::move(band_column);
  options.band = std::move(band);
  return options;
}

TEST(TimeSeriesReader, ReadsTheLayoutsObserversHave) {
  struct Case {
    const char* what;
    std::string bytes;
    TimeSeriesOptions options;
    std::string rows;
    // Cases that leave these two out still check them: both stay 0, so a row skipped by mistake
    // fails the case.
    long skipped = 0;
    long first_skipped_line = 0;
  };
  // Needed because "1.5;12.1;x,y,z" holds two semicolons and two commas, and a tie goes to the
  // comma. Without the delimiter given, the line would be cut into "1.5;12.1;x", "y" and "z".
  TimeSeriesOptions semicolon_given;
  semicolon_given.delimiter = ';';
  TimeSeriesOptions by_band;
  by_band.band = "V";
  const Case cases[] = {
      {"comma, header with default names",
       "time,mag,magerr,band\n1.5,12.1,0.02,V\n2.5,12.3,0.03,B\n",
       {},
       "1.5 12.1 ±0.02 V @2;2.5 12.3 ±0.03 B @3;"},
      {"names in any case, blanks around them, other columns between",
       " Source , JD , Uncertainty , Magnitude , Filter \nX,1.5,0.1,12.1,V\n",
       {},
       "1.5 12.1 ±0.1 V @2;"},
      {"tab", "hjd\tvmag\n1.5\t12.1\n2.5\t12.3\n", {}, "1.5 12.1 @2;2.5 12.3 @3;"},
      {"semicolon", "bjd_tdb;mag\n1.5;12.1\n", {}, "1.5 12.1 @2;"},
      {"runs of blanks, no header, comments, blank lines",
       "# my photometry\n\n  1.5   12.1\n# gap\n2.5 \t 12.3  \n",
       {},
       "1.5 12.1 @3;2.5 12.3 @5;"},
      {"CR LF and CR line ends, byte-order mark",
       "\xEF\xBB\xBFt,mag\r\n1.5,12.1\r2.5,12.3\r\n",
       {},
       "1.5 12.1 @2;2.5 12.3 @3;"},
      {"quoted fields with delimiters, doubled quotes and a line end inside",
       "time,mag,band,note\n1.5,\"12.1\",\"V, Johnson\",\"say \"\"hi\"\"\"\n"
       "2.5,12.3,V,\"two\nlines\"\n3.5,12.4,V,x\n",
       with({}, {}, {}, {}), "1.5 12.1 V, Johnson @2;2.5 12.3 V @3;3.5 12.4 V @5;"},
      {"quoted fields in a file of CR line ends",
       "jd,mag,band\r1,10,\"V\"\r2,11,\"B\"\r",
       {},
       "1 10 V @2;2 11 B @3;"},
      {"a quote inside a field is a character",
       "jd,mag,band,seeing\n1,10,V,5\" wide\n2,11,V,x\n",
       {},
       "1 10 V @2;2 11 V @3;"},
      {"a stray quote in a first line without a header",
       "1,2,5\" seeing\n2,3,ok\n3,4,ok\n",
       {},
       "1 2 @1;2 3 @2;3 4 @3;"},
      {"a stray quote in the header",
       "time,mag,seeing (\")\n1,10,x\n2,11,y\n",
       {},
       "1 10 @2;2 11 @3;"},
      {"a semicolon the delimiter wins over one comma",
       "mjd;mag;note\n1.5;12.1;a,b\n",
       {},
       "1.5 12.1 @2;"},
      {"a delimiter inside a quoted header name is not counted",
       "\"JD (HJD, UTC)\";mag\n1.5;12.1\n",
       {},
       "1.5 12.1 @2;"},
      {"as many commas as semicolons: comma", "1.5,12.1;x\n2.5,12.3\n", {}, "2.5 12.3 @2;", 1, 1},
      {"a byte-order mark before a header whose first column is not the time",
       "\xEF\xBB\xBFmag,hjd\n12.1,1.5\n",
       {},
       "1.5 12.1 @2;"},
      {"passband names the band column", "jd,mag,passband\n1,10,V\n", {}, "1 10 V @2;"},
      {"of two columns with one name, the first",
       "jd,mag,mag,band,band\n1,10,11,V,B\n",
       {},
       "1 10 V @2;"},
      {"the delimiter given", "1.5;12.1;x,y,z\n", semicolon_given, "1.5 12.1 @1;"},
      {"columns by number", "a b c\n9 1.5 12.1\n", with("2", "3"), "1.5 12.1 @2;"},
      {"columns by name, not the defaults", "mag,obs_time,my_mag\n1,1.5,12.1\n",
       with("OBS_TIME", "my_mag"), "1.5 12.1 @2;"},
      {"no header: first field numeric, a band field does not make it a header",
       "1.5 12.1 V\n2.5 12.3 B\n", with({}, {}, "3"), "1.5 12.1 V @1;2.5 12.3 B @2;"},
      {"band filter keeps exact matches only", "jd,mag,band\n1,10,V\n2,11,v\n3,12,V \n4,13,B\n",
       by_band, "1 10 V @2;3 12 V @4;"},
      {"magnitudes that are not numbers are skipped and counted",
       "jd,mag,band\n1,<14.2,V\n2,11,V\n3,,V\n4,NA,V\n5,1e999,V\n6,12,V\n",
       {},
       "2 11 V @3;6 12 V @7;",
       4,
       2},
      {"a skipped row of another band is not counted", "jd,mag,band\n1,<14.2,B\n2,11,V\n", by_band,
       "2 11 V @3;"},
      {"an error field that is not a number is no error",
       "jd,mag,err\n1,10,NA\n2,11,0.1\n",
       {},
       "1 10 @2;2 11 ±0.1 @3;"},
      {"empty fields past the header's columns: a delimiter that ends each row",
       "jd,mag\n1,10,\n2,11,,\n",
       {},
       "1 10 @2;2 11 @3;"},
      {"a row too short for the error column found by name has no error",
       "jd,mag,err\n1,10\n2,11,0.1\n",
       {},
       "1 10 @2;2 11 ±0.1 @3;"},
      {"empty and comment-only files", "# nothing\n\n", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // A copy, since the table is const and mixed_bands has to be set for each case.
    TimeSeriesOptions options = c.options;
    options.mixed_bands = true;  // the bands as they come, for a host that keeps them apart
    const TimeSeries series = read_time_series(dir.write("series.csv", c.bytes), options);
    // Rows and skip counts are checked apart: a skipped row leaves no trace in the text, only a
    // gap in the line numbers.
    EXPECT_EQ(rows_text(series), c.rows);
    EXPECT_EQ(series.skipped_count, c.skipped);
    EXPECT_EQ(series.first_skipped_line, c.first_skipped_line);
  }
}

// Runs through 4 delimiters, 3 line ends, with and without a byte-order mark, 3 ways of quoting,
// with and without a band: 144 texts, each read once cut short and once whole. Both reads must
// give the same rows.
TEST(TimeSeriesReader, TheLastLineReadsTheSameWithoutItsLineEnd) {
  // Many programs end a file without a line end; its last row must be whole.
  const std::string ends[] = {"\n", "\r\n", "\r"};
  const char delimiters[] = {',', ';', '\t', ' '};
  // With last_field or every_field the cut file ends on a closing quote, so the reader must take
  // the end of the file as the end of the field, not as a quote left open.
  enum class Quotes { none, last_field, every_field };
  for (const char d : delimiters) {
    for (const std::string& end : ends) {
      for (const bool bom : {false, true}) {
        for (const Quotes quotes : {Quotes::none, Quotes::last_field, Quotes::every_field}) {
          for (const bool banded : {false, true}) {
            const auto row = [&](std::vector<std::string> fields) {
              // The fields come by value, so dropping the band changes only this row. The
              // magnitude then becomes the last field, the one a lost final byte would damage
              // without an error: 12.4 would read as 12.
              if (!banded) fields.pop_back();
              std::string out;
              for (std::size_t f = 0; f < fields.size(); ++f) {
                // The size is taken after the band may have been dropped, so last_field quotes
                // whichever field really ends the row.
                const bool quoted = quotes == Quotes::every_field ||
                                    (quotes == Quotes::last_field && f + 1 == fields.size());
                // The delimiter goes before each field but the first, so no row ends in one; a
                // trailing delimiter would shield the last field from the end of the file.
                if (f != 0) out += d;
                out += quoted ? "\"" + fields[f] + "\"" : fields[f];
              }
              return out;
            };
            // The last row gets no line end here; the whole file adds it below. With a mark and
            // every field quoted, the header's opening quote follows the mark directly, so the
            // mark has to be gone before the quote is looked for.
            const std::string text =
                std::string(bom ? "\xEF\xBB\xBF" : "") + row({"JD", "mag", "band"}) + end +
                row({"2459000.12345", "12.123", "V"}) + end + row({"2459000.2", "12.4", "V"});
            // PrintToString escapes control characters, so a failure shows which line end and
            // which delimiter the text had.
            SCOPED_TRACE(::testing::PrintToString(text));
            TempDir dir;
            // The expected rows depend on the band alone: delimiter, line end, mark and quotes
            // must leave no trace in the values.
            const std::string expected = banded ? "2459000.12345 12.123 V @2;2459000.2 12.4 V @3;"
                                                : "2459000.12345 12.123 @2;2459000.2 12.4 @3;";
            // Default options: the delimiter and the columns must be found from the text itself,
            // in the cut file as in the whole one.
            EXPECT_EQ(rows_text(read_time_series(dir.write("cut.csv", text), {})), expected);
            EXPECT_EQ(rows_text(read_time_series(dir.write("whole.csv", text + end), {})),
                      expected);
          }
        }
      }
    }
  }
}

// Messages are compared whole, so a change of wording in the reader has to be made here too. Apart
// from the text, each fault must carry the field error number, the line it names and no system
// error.
TEST(TimeSeriesReader, EachFaultHasItsOwnMessage) {
  struct Case {
    const char* what;
    std::string bytes;
    TimeSeriesOptions options;
    std::string message;
  };
  TimeSeriesOptions by_band;
  by_band.band = "R";
  const Case cases[] = {
      {"bad time", "jd,mag\n1,10\nx1,11\n", {}, "line 3: the time \"x1\" is not a number"},
      {"empty time", "jd,mag\n,10\n", {}, "line 2: the time \"\" is not a number"},
      {"too few fields",
       "jd,mag,band\n1,10,V\n2,11\n",
       {},
       "line 3: 2 fields, too few for the band in column 3"},
      {"one field, no header",
       "# c\n1.5\n",
       {},
       "line 2: 1 field, too few for the magnitude in column 2"},
      {"unknown column name", "jd,mag,band\n1,10,V\n", with("hjd", {}),
       "no column named \"hjd\" for the time (the header has \"jd\", \"mag\", \"band\")"},
      {"a name without a header", "1 10\n", with({}, "mag"),
       "no column named \"mag\" for the magnitude: the file has no header row; give the "
       "column's number instead"},
      {"a number past the header", "jd,mag\n1,10\n", with("3", {}),
       "the time column is 3, but the header has 2 columns: \"jd\", \"mag\""},
      {"column 0", "1 10\n", with({}, "0"), "the magnitude column is 0: columns count from 1"},
      {"time and magnitude the same column", "1 10\n", with("2", {}),
       "the time and the magnitude are both column 2: choose another column for one of them"},
      {"band filter without a band column", "jd,mag\n1,10\n", by_band,
       "keeping only band \"R\" needs a band column, and no column is named band, filter or "
       "passband: choose the band column"},
      {"band filter that keeps nothing", "jd,mag,band\n1,10,V\n2,11,B\n", by_band,
       "no row has band \"R\" (the bands present are \"B\", \"V\")"},
      {"unclosed quote",
       "jd,mag\n1,\"10\n2,11\n",
       {},
       "line 2: a quoted field has no closing quote"},
      {"text after a closing quote",
       "jd,mag\n1,\"10\"x\n",
       {},
       "line 2: text after the closing quote of a quoted field"},
      {"more fields than the header names",
       "jd;mag\n1;10\n2;11;V\n",
       {},
       "line 3: 3 fields, more than the 2 columns the header names"},
      {"a row beyond the longest",
       "jd,mag\n1," + std::string(70000, '1') + "\n",
       {},
       "line 2: a row is longer than 65536 bytes"},
      {"a closed quoted field beyond the longest row",
       "jd,mag,note\n1,10,\"" + std::string(3 << 20, 'x') + "\"\n",
       {},
       "line 2: a row is longer than 65536 bytes (a quoted field runs on past that)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    try {
      read_time_series(dir.write("series.csv", c.bytes), c.options);
      // Reached only when the read returns; without it a fault that goes unnoticed would pass the
      // test.
      ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), ErrorNumber::field);
      EXPECT_EQ(std::string(error.what()), c.message);
      // The line the text names, for a host that points at it.
      EXPECT_EQ(error.line(), c.message.starts_with("line ") ? std::stol(c.message.substr(5)) : 0);
      // The file opened and read well; the fault is in its contents, so no errno may be left in
      // the error.
      EXPECT_EQ(error.system_error(), 0);
    }
  }
}

// Failures of the system carry their errno, unlike the faults of content above, so a host can tell
// a missing file from a bad row.
TEST(TimeSeriesReader, MissingFileIsAFileError) {
  try {
    read_time_series("/nonexistent-dir/series.csv", {});
    ADD_FAILURE() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), ErrorNumber::file);
    EXPECT_EQ(std::string(error.what()),
              "cannot open data file \"/nonexistent-dir/series.csv\": No such file or directory");
    EXPECT_EQ(error.system_error(), ENOENT);
  }
  const TempDir dir;
  try {
    // A directory is a path that exists but holds no rows. On Linux it can be opened for reading
    // and only the read fails, so an error check on opening alone would take it for an empty file.
    read_time_series(dir.path().string(), {});
    ADD_FAILURE() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.system_error(), EISDIR);
  }
}

TEST(TimeSeriesReader, RowsAcrossBufferRefillsAreWhole) {
  // Long comment lines push the header and rows over the reader's buffer edges.
  std::string bytes = "# " + std::string(200000, 'c') + "\n";
  bytes += "jd,mag,note\n";
  std::string expected;
  // The notes grow from 0 to 96 bytes and start again, so the rows differ in length and a buffer's
  // edge can fall at different places in them, also inside quotes.
  for (int i = 0; i < 3000; ++i) {
    bytes += std::to_string(i) + ",12.5,\"" + std::string(static_cast<std::size_t>(i % 97), 'x') +
             "\"\n";
    expected += std::to_string(i) + " 12.5 @" + std::to_string(i + 3) + ";";
  }
  TempDir dir;
  EXPECT_EQ(rows_text(read_time_series(dir.write("long.csv", bytes), {})), expected);
}

TEST(TimeSeriesReader, InspectShowsHeaderColumnsAndBands) {
  TempDir dir;
  const std::string path =
      dir.write("survey.csv",
                "JD,Magnitude,Uncertainty,Band,Observer\n1,10,0.1,V,A\n2,<11,,B,A\n"
                "bad,12,0.1,V,A\n3,12\n4,13,0.2,I,B\n");
  TimeSeriesOptions options;
  options.band = "Z";  // a filter that would keep nothing does not stop the dialog
  // Rows that a full read would skip or refuse, with the magnitude "<11", the time "bad" or too
  // few fields, must not stop the inspection either: a dialog needs the layout in order to choose
  // the options.
  const TimeSeriesLayout layout = inspect_time_series(path, options);
  EXPECT_EQ(layout.header,
            (std::vector<std::string>{"JD", "Magnitude", "Uncertainty", "Band", "Observer"}));
  // Columns count from 1, as in the options and the messages, not from 0 as indexes into the
  // header.
  EXPECT_EQ(layout.columns.time, 1u);
  EXPECT_EQ(layout.columns.mag, 2u);
  EXPECT_EQ(layout.columns.mag_err, 3u);
  EXPECT_EQ(layout.columns.band, 4u);
  EXPECT_EQ(layout.delimiter, ',');
  EXPECT_EQ(layout.bands, (std::vector<std::string>{"B", "I", "V"}));
}

// Each file of one star on a scale of its own, put on one scale: its median
// flux at 1 band by band, the rows in the files' order with their own lines.
TEST(TimeSeriesReader, StitchedFilesShareOneScale) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    TimeSeriesOptions options;
    std::string rows;
  };
  TimeSeriesOptions flux;
  flux.flux_column = "flux";
  // Starts from the flux options, so the flux column is set here too.
  TimeSeriesOptions zero_point = flux;
  zero_point.zero_point = 20;
  TimeSeriesOptions banded;
  banded.mixed_bands = true;
  // A flux becomes zero point - 2.5 log10(flux / median), the zero point being 0 unless given. The
  // second file's fluxes 1, 30, 10, 1000 have the median (10 + 30) / 2 = 20, so flux 1 gives 2.5
  // log10(20) = 3.252575 and flux 1000 gives -4.247425. With a zero point of 20 and the median
  // 100, flux 1000 gives 17.5. Magnitudes are shifted by their median instead, per file and per
  // band: V at 12 in one file and 7 in the other both land on 0.
  const Case cases[] = {
      {"fluxes, an even count's median between the middle two",
       {"time,flux\n1,100\n2,1000\n3,10\n", "time,flux\n4,1\n5,30\n6,10\n7,1000\n"},
       flux,
       "1 0 @2;2 -2.5 @3;3 2.5 @4;4 3.252575 @2;5 -0.440228 @3;6 0.752575 @4;7 -4.247425 @5;"},
      {"a zero point is where the median goes",
       {"time,flux\n1,10\n", "time,flux\n2,1000\n3,100\n4,10\n"},
       zero_point,
       "1 20 @2;2 17.5 @2;3 20 @3;4 22.5 @4;"},
      {"magnitudes, each band on its own",
       {"time,mag,band\n1,12,V\n2,13,B\n", "time,mag,band\n3,7,V\n4,5,B\n5,5,B\n"},
       banded,
       "1 0 V @2;2 0 B @3;3 0 V @2;4 0 B @3;5 0 B @4;"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> paths;
    for (std::size_t f = 0; f < c.files.size(); ++f)
      paths.push_back(dir.write("part" + std::to_string(f) + ".csv", c.files[f]));
    TimeSeriesOptions options = c.options;
    // The first file is the one read, the others go into the options; their order here is the
    // order of the rows in the result.
    options.stitch.assign(paths.begin() + 1, paths.end());
    const TimeSeries series = read_time_series(paths.front(), options);
    // The shift goes through a logarithm: compare at a millionth of a magnitude.
    std::string rounded;
    // A copy of the row, since the series is const and the magnitude is rounded.
    for (TimeSeriesRow row : series.rows) {
      // Rounding a tiny negative value gives -0.0, which could be written as "-0"; adding 0.0
      // turns it into plain 0 and changes no other value.
      row.mag = std::round(row.mag * 1e6) / 1e6 + 0.0;
      rounded += shortest_number(row.time) + " " + shortest_number(row.mag);
      if (!row.band.empty()) rounded += " " + row.band;
      // Lines start again with each file, so two rows of one series can both be @2.
      rounded += " @" + std::to_string(row.line) + ";";
    }
    EXPECT_EQ(rounded, c.rows) << c.what;
    // Each case has exactly two files, which this expected text relies on; a third would need its
    // path added here.
    EXPECT_EQ(series.provenance.source, paths.front() + " + " + paths[1]) << c.what;
  }
}

TEST(TimeSeriesReader, StitchedFilesRefuseWhatNamesRowsByLine) {
  TempDir dir;
  const std::string a = dir.write("a.csv", "time,mag\n1,10\n");
  const std::string b = dir.write("b.csv", "time,mag\n2,11\n");
  const std::string mjd = dir.write("c.csv", "mjd,mag\n2,11\n");
  struct Case {
    const char* what;
    std::string second;
    // A plain function pointer is enough, as the lambdas below capture nothing.
    void (*set)(TimeSeriesOptions&);
    std::string message;
  };
  // The last case sets no option: the header name mjd in the second file must be enough for the
  // refusal.
  const Case cases[] = {
      {"exclusions", b, [](TimeSeriesOptions& o) { o.exclude_file = "auto"; }, "exclusions"},
      {"clipping", b, [](TimeSeriesOptions& o) { o.clip = 3; }, "clipping"},
      {"another time system", mjd, [](TimeSeriesOptions&) {},
       "counts its times in MJD = JD - 2400000.5"},
  };
  for (const Case& c : cases) {
    TimeSeriesOptions options;
    options.stitch = {c.second};
    c.set(options);
    try {
      read_time_series(a, options);
      ADD_FAILURE() << c.what << ": read";
    } catch (const RunError& error) {
      // Only a fragment has to occur, so the rest of the wording may change freely, unlike in the
      // test of the faults.
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
          << c.what << ": " << error.what();
    }
  }
}

TEST(TimeSeriesReader, SkippedRowsWarning) {
  // Nothing skipped gives an empty text, which a caller can use as the sign that there is nothing
  // to warn of. The arguments are the count and the first skipped line; the count also chooses
  // between "row" and "rows".
  EXPECT_EQ(skipped_rows_warning(0, 0), "");
  EXPECT_EQ(skipped_rows_warning(1, 7),
            "skipped 1 row whose magnitude is not a number (a fainter-than value, empty or NA), "
            "the first on line 7");
  EXPECT_EQ(skipped_rows_warning(3, 2),
            "skipped 3 rows whose magnitude is not a number (a fainter-than value, empty or NA), "
            "the first on line 2");
}

}  // namespace
}  // namespace tessivar
