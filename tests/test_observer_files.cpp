// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Files as observers get them from databases, space photometry and surveys:
// the columns each must give, or why it is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "analysis/data_line.h"
#include "analysis/output/result_format.h"
#include "analysis/run_error.h"
#include "analysis/series/folded_series.h"
#include "analysis/series/time_series.h"
#include "support/temp_dir.h"

namespace tessivar {
namespace {

using testing::TempDir;

// Turns the outcome of a read into one string: the message of the RunError, or an empty string
// when the file was read. The rows themselves are thrown away, so a test that also wants them
// reads the file a second time. An exception of another type is not caught here and fails the test
// that called.
std::string error_of(const std::string& path, const TimeSeriesOptions& options) {
  try {
    read_time_series(path, options);
  } catch (const RunError& error) {
    return error.what();
  }
  return "";
}

// The header decides the columns. A name such as mag wins wherever it stands; without one, the
// second of three named columns is taken as the magnitude (HJD,V,err gives V), while four named
// columns are refused, as is a second column whose name says flux. A file with no header gives its
// second column too, named "column 2".
TEST(ObserverFiles, RealShapedHeadersChooseOrRefuse) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> flux;  // --flux
    // The columns chosen (time, magnitude, error, band) and the time system,
    // or the start of the refusal.
    std::string chosen;
  };
  // An expected text is either a whole list of columns or just the start of a refusal, so a long
  // message need not be spelled out to its end. A column that was not found leaves an empty name
  // between its blanks: with no band there are two blanks before the bar, with neither error nor
  // band three.
  const Case cases[] = {
      {"observer database export",
       "JD,Magnitude,Uncertainty,HQuncertainty,Band,Observer Code,Comment Code(s)\n"
       "2459600.1057,3.616,0.014,,V,TLB,\n2459600.1516,3.5,,,V,TLB,\n",
       {},
       "JD Magnitude Uncertainty Band | JD (UTC)"},
      {"space photometry without a magnitude column",
       "BTJD,SAP_FLUX,SAP_FLUX_ERR,PDCSAP_FLUX,PDCSAP_FLUX_ERR,QUALITY\n"
       "1325.293,14885.5,5.7,15216.8,5.8,0\n",
       {},
       "no column is named mag, magnitude or vmag, and column 2, \"SAP_FLUX\", holds a flux"},
      {"the same, its corrected flux converted",
       "BTJD,SAP_FLUX,SAP_FLUX_ERR,PDCSAP_FLUX,PDCSAP_FLUX_ERR,QUALITY\n"
       "1325.293,14885.5,5.7,15216.8,5.8,0\n",
       "pdcsap_flux", "BTJD PDCSAP_FLUX PDCSAP_FLUX_ERR  | BTJD = BJD_TDB - 2457000"},
      {"a FITS export whose second column is no magnitude",
       "TIME,TIMECORR,CADENCENO,SAP_FLUX,SAP_FLUX_ERR,PDCSAP_FLUX,PDCSAP_FLUX_ERR,SAP_QUALITY\n"
       "1325.293,0.0012,9001,14885.5,5.7,15216.8,5.8,0\n",
       {},
       "no column is named mag, magnitude or vmag, and the header names 8 columns (\"TIME\", "
       "\"TIMECORR\", \"CADENCENO\", \"SAP_FLUX\", \"SAP_FLUX_ERR\", \"PDCSAP_FLUX\", "
       "\"PDCSAP_FLUX_ERR\", \"SAP_QUALITY\"): choose the magnitude column (--mag COL, "
       "tessivar.load(mag=...)) or convert a flux column to magnitudes (--flux COL, "
       "tessivar.load(flux=...))"},
      {"the same, its corrected flux converted",
       "TIME,TIMECORR,CADENCENO,SAP_FLUX,SAP_FLUX_ERR,PDCSAP_FLUX,PDCSAP_FLUX_ERR,SAP_QUALITY\n"
       "1325.293,0.0012,9001,14885.5,5.7,15216.8,5.8,0\n",
       "PDCSAP_FLUX", "TIME PDCSAP_FLUX PDCSAP_FLUX_ERR  | unknown"},
      {"four named columns, none a magnitude",
       "HJD,V,remark,observer\n2457004.27,12.6,x,A\n",
       {},
       "no column is named mag, magnitude or vmag, and the header names 4 columns"},
      {"three named columns: the second is the magnitude",
       "HJD,V,err\n2457004.27,12.6,0.01\n",
       {},
       "HJD V err  | HJD (UTC)"},
      {"no header: the second column",
       "2457004.27 12.6 0.01 x\n",
       {},
       "column 1 column 2   | unknown"},
      {"a pipeline's lower-case names",
       "time,flux,flux_err,quality\n1325.293,1.0002,0.0004,0\n",
       {},
       "no column is named mag, magnitude or vmag, and column 2, \"flux\", holds a flux"},
      {"ground survey table",
       "HJD,UT Date,Camera,FWHM,Limit,mag,mag_err,flux(mJy),flux_err,Filter\n"
       "2456800.55988,2014-05-23T01:26:13.33,bb,1.46,16.601,13.935,0.024,9.687,0.212,V\n",
       {},
       "HJD mag mag_err Filter | HJD (UTC)"},
      {"transient survey table: filtercode is its band",
       "oid,expid,hjd,mjd,mag,magerr,catflags,filtercode,ra,dec\n"
       "1,2,2458300.71,58300.21,15.2,0.02,0,zg,201.3,-43.0\n",
       {},
       "hjd mag magerr filtercode | HJD (UTC)"},
      {"multi-band survey light curve",
       "time,mag,magerr,band\n51081.346189,17.236,0.005,r\n",
       {},
       "time mag magerr band | unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh directory for each case, so that the same name, table.csv, never meets the file of
    // the case before.
    TempDir dir;
    const std::string path = dir.write("table.csv", c.bytes);
    TimeSeriesOptions options;
    // An empty optional leaves the choice to the header. The name is matched without regard to
    // case: pdcsap_flux finds PDCSAP_FLUX, the series reports the header's spelling, and the error
    // column is the one that belongs to that flux, not the first error in the table.
    options.flux_column = c.flux;
    const std::string refused = error_of(path, options);
    if (!refused.empty()) {
      // rfind with position 0 can match only at the start, so this asks whether the refusal begins
      // with the expected text. A case that expected columns but was refused fails here too, and
      // the message is printed.
      EXPECT_EQ(refused.rfind(c.chosen, 0), 0u) << refused;
      continue;
    }
    const TimeSeries series = read_time_series(path, options);
    // Reached only when the file was read. If a refusal was expected, its text cannot equal this
    // list and the case fails here.
    EXPECT_EQ(series.time_column + " " + series.mag_column + " " + series.mag_err_column + " " +
                  series.band_column + " | " + series.time_system,
              c.chosen);
  }
}

// The magnitude is the zero point minus 2.5 log10(flux): 20 - 2.5 * 3 = 12.5 for a flux of 1000,
// and 20 - 2.5 * 2 = 15 for 100.
TEST(ObserverFiles, FluxesBecomeMagnitudesAndNonPositiveOnesAreSkipped) {
  TempDir dir;
  const std::string path = dir.write("tess.csv",
                                     "BTJD,PDCSAP_FLUX,PDCSAP_FLUX_ERR\n"
                                     "1.0,1000,10\n2.0,nan,nan\n3.0,0,1\n4.0,-5,1\n5.0,100,\n");
  TimeSeriesOptions options;
  options.flux_column = "PDCSAP_FLUX";
  options.zero_point = 20.0;
  const TimeSeries series = read_time_series(path, options);
  // An assertion rather than an expectation, because the lines below index both rows.
  ASSERT_EQ(series.rows.size(), 2u);
  EXPECT_DOUBLE_EQ(series.rows[0].mag, 12.5);
  // The error is 2.5 / ln 10 times the relative error of the flux: 1.085736 * 10 / 1000 =
  // 0.0108574.
  EXPECT_NEAR(*series.rows[0].mag_err, 0.0108574, 1e-7);
  EXPECT_DOUBLE_EQ(series.rows[1].mag, 15.0);
  // An empty error field does not cost the row its place; the row is kept with no error.
  EXPECT_FALSE(series.rows[1].mag_err.has_value());
  EXPECT_EQ(series.skipped_count, 3);
  EXPECT_EQ(series.first_skipped_line, 3);
  EXPECT_TRUE(series.from_flux);
  EXPECT_NE(skipped_rows_warning(3, 3, true).find("flux"), std::string::npos);
  // Both a magnitude and a flux chosen: one of them must go.
  options.mag_column = "PDCSAP_FLUX";
  // The flux column is still set in the options, so the two choices clash even though they name
  // the same column.
  EXPECT_NE(error_of(path, options).find("choose one of them"), std::string::npos);
}

TEST(ObserverFiles, RowsFlaggedForQualityAreSkippedAndCounted) {
  TempDir dir;
  const std::string path = dir.write("tess.csv",
                                     "TIME,PDCSAP_FLUX,PDCSAP_FLUX_ERR,SAP_QUALITY\n"
                                     "1,1000,10,0\n2,1000,10,128\nnan,nan,nan,1024\n"
                                     "3,nan,nan,2048\n4,100,1,\n5,100,1,0\n");
  TimeSeriesOptions options;
  options.flux_column = "PDCSAP_FLUX";
  const auto times = [](const TimeSeries& series) {
    std::vector<double> out;
    for (const TimeSeriesRow& row : series.rows) out.push_back(row.time);
    return out;
  };
  const TimeSeries series = read_time_series(path, options);
  // The row at time 4 has an empty flag and is kept like one flagged 0.
  EXPECT_EQ(times(series), (std::vector<double>{1, 4, 5}));
  // A flagged row without a flux is counted with the rows without one, as before flags were read.
  EXPECT_EQ(series.skipped_count, 1);
  EXPECT_EQ(series.first_skipped_line, 5);
  EXPECT_EQ(series.flagged.count, 2);
  EXPECT_EQ(series.flagged.first_line, 3);
  EXPECT_EQ(flagged_rows_warning(series.flagged, "--keep-flagged"),
            "skipped 2 rows whose quality flag in the column \"SAP_QUALITY\" is not 0, the first "
            "on line 3 (--keep-flagged keeps them)");
  // Kept, the flags are not read: the flagged row without a time is an error again.
  options.keep_flagged = true;
  EXPECT_EQ(error_of(path, options), "line 4: the time \"nan\" is not a number");
  TimeSeriesOptions kept;
  kept.keep_flagged = true;
  // A quality column is read in a file of magnitudes as well. Its flag G stops the read by
  // default, and does no harm once flags are kept, since they are then not looked at.
  const std::string text_flag = dir.write("kept.csv", "time,mag,quality\n1,10,0\n2,11,G\n");
  EXPECT_EQ(times(read_time_series(text_flag, kept)), (std::vector<double>{1, 2}));
  EXPECT_EQ(
      error_of(text_flag, {}),
      "line 3: the quality flag \"G\" in the column \"quality\" is not a number (0 for a good "
      "row); --keep-flagged (tessivar.load(keep_flagged=True)) reads the rows without their "
      "flags");
  // Every row flagged: the fold says why none is left.
  FoldSettings fold;
  fold.period = 1.0;
  fold.series.flux_column = "PDCSAP_FLUX";
  try {
    fold_time_series(dir.write("all.csv", "TIME,PDCSAP_FLUX,QUALITY\n1,10,1\n2,10,1\n"), fold);
    ADD_FAILURE() << "no error";
  } catch (const RunError& error) {
    // An empty fold carries the warning about skipped rows inside its error, so the cause is not
    // lost with the rows.
    EXPECT_NE(std::string(error.what())
                  .find("no observation to fold: skipped 2 rows whose "
                        "quality flag"),
              std::string::npos)
        << error.what();
  }
}

TEST(ObserverFiles, BandsAreNeverMixed) {
  TempDir dir;
  const std::string path =
      dir.write("star.csv", "jd,mag,err,band\n1,10,0.1,V\n2,11,0.1,B\n3,10.5,,Vis.\n4,10,0.1,V\n");
  // No band chosen: refused, each band named with its rows.
  EXPECT_EQ(error_of(path, {}),
            "the time series holds 3 bands, \"V\" (2 rows), \"B\" (1 row), \"Vis.\" (1 row): "
            "choose one band, or take every band on its own; one curve of them all would mix "
            "their magnitudes");
  // Folding refuses alike; a band chosen folds and names its phased file.
  FoldSettings fold;
  fold.period = 1.0;
  EXPECT_THROW(fold_time_series(path, fold), RunError);
  fold.series.band = "V";
  // Rows 1 and 4 are the ones in V. Both have magnitude 10, so the comparison does not depend on
  // their order in the fold.
  EXPECT_EQ(fold_time_series(path, fold).mag, (std::vector<double>{10, 10}));
  EXPECT_EQ(phased_file_name("star", "V"), "star-V-phased.dat");
  // A slash in a band would otherwise split the file name into a directory and a file.
  EXPECT_EQ(phased_file_name("star", "g/r"), "star-g_r-phased.dat");
  EXPECT_EQ(phased_file_name("star", ""), "star-phased.dat");
  // Counting works with no band chosen, on the very file that a read with the same options
  // refuses.
  const auto counts = count_bands(path, {});
  ASSERT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts[2], (std::pair<std::string, long>("Vis.", 1)));
}

TEST(ObserverFiles, DecimalCommasInEuropeanExports) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string rows_or_error;
    // Cases that leave this out are read with a decimal comma; those that end in false are read
    // with a point.
    bool decimal_comma = true;
  };
  const Case cases[] = {
      {"semicolons", "JD;Magnitude\n2459000,5;12,25\n2459001,75;12,5\n",
       "2459000.5 12.25;2459001.75 12.5;"},
      {"tabs, no header", "2459000,5\t12,25\n", "2459000.5 12.25;"},
      {"a point is no decimal mark then", "JD;Magnitude\n2459000.5;12,25\n",
       "line 2: the time \"2459000.5\" is written with a decimal point, where a decimal comma is "
       "read (--decimal comma): a point is then no decimal mark"},
      {"nor in a magnitude", "JD;Magnitude\n2459000,5;12,25\n2459001,5;12.5\n",
       "line 3: the magnitude \"12.5\" is written with a decimal point, where a decimal comma is "
       "read (--decimal comma): a point is then no decimal mark"},
      {"nor in its error", "JD;mag;err\n2459000,5;12,25;0.02\n",
       "line 2: the magnitude error \"0.02\" is written with a decimal point, where a decimal "
       "comma is read (--decimal comma): a point is then no decimal mark"},
      {"a point", "JD;Magnitude\n2459100,32819;12.5\n",
       "line 2: the time \"2459100,32819\" is not a number: numbers written with a decimal comma "
       "are read with --decimal comma (tessivar.load(decimal=\"comma\"))",
       false},
      {"a point, a magnitude between tabs", "JD\tmag\n2459100.5\t12,5\n",
       "line 2: the magnitude \"12,5\" is not a number: numbers written with a decimal comma "
       "are read with --decimal comma (tessivar.load(decimal=\"comma\"))",
       false},
      {"a point, a decimal comma read as a delimiter", "JD,mag\n2459000.1,12,1\n",
       "line 2: 3 fields, more than the 2 columns the header names (numbers written with a "
       "decimal comma? such a file needs --decimal comma and semicolons, tabs or blanks between "
       "its fields)",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.write("export.csv", c.bytes);
    TimeSeriesOptions options;
    options.decimal_comma = c.decimal_comma;
    const std::string refused = error_of(path, options);
    if (!refused.empty()) {
      // The whole message is compared here, unlike the headers' test, because the advice at its
      // end differs from case to case.
      EXPECT_EQ(refused, c.rows_or_error);
      continue;
    }
    std::string rows;
    // The series is a temporary, but the loop binds to its member rows, which keeps the whole
    // series alive until the loop ends. A function returning a reference to the rows would not
    // give that guarantee.
    for (const TimeSeriesRow& row : read_time_series(path, options).rows) {
      rows += shortest_number(row.time) + " " + shortest_number(row.mag) + ";";
    }
    EXPECT_EQ(rows, c.rows_or_error);
  }
  // A comma cannot be both the delimiter and the decimal mark.
  TempDir dir;
  TimeSeriesOptions options;
  options.decimal_comma = true;
  // The clash lies in the options: 1,5 could be one number or two fields.
  options.delimiter = ',';
  EXPECT_NE(error_of(dir.write("x.csv", "1,5\n"), options).find("decimal comma"),
            std::string::npos);
}

TEST(ObserverFiles, TimesBecomeBarycentricWhenAsked) {
  TempDir dir;
  const std::string path = dir.write("mjd.csv", "MJD,mag\n58849.25,12.0\n");
  TimeSeriesOptions options;
  options.to_bjd = SkyPosition{279.234735, 38.783689};
  const TimeSeries series = read_time_series(path, options);
  // The value astropy gives for this time and star (see the time system tests).
  EXPECT_NEAR(series.rows.at(0).time, 2458850.0 - 0.25189961047665677, 1e-8);
  EXPECT_EQ(series.time_system, "BJD_TDB (from MJD = JD - 2400000.5 (UTC))");
  // A time column that does not say what it counts cannot be converted.
  EXPECT_NE(error_of(dir.write("t.csv", "time,mag\n58849.25,12\n"), options).find("time format"),
            std::string::npos);
  // The same content is accepted once the format is given: the options still ask for barycentric
  // times, and the empty string means no error.
  options.time_format = TimeKind::mjd;
  EXPECT_EQ(error_of(dir.write("t2.csv", "time,mag\n58849.25,12\n"), options), "");
}

}  // namespace
}  // namespace tessivar
