// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/series/time_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "analysis/run_error.h"
#include "analysis/series/flux.h"

namespace tessivar {
namespace {

// BJD_TDB from python3-astropy 5.2 (Time.tdb + light_travel_time, geocentric,
// builtin ephemeris), computed once; the HJD inputs are astropy's HJD of a UTC
// time. The expected value is kept as astropy's two parts.
struct BarycentricCase {
  TimeKind kind;
  double time, ra, dec;
  // The date is bjd1 + bjd2. A double near 2.45 million moves in steps of about 4.7e-10 d, or 40
  // microseconds, so a single number would lose the last digits of the second part.
  double bjd1, bjd2;
};

// The shift holds both the light travel time and the step from UTC to TDB: the first row moves by
// about 433 s. The HJD rows already contain the travel time to the Sun and move by only about 65
// to 69 s.
constexpr BarycentricCase barycentric_cases[] = {
    {TimeKind::jd, 2459000.5, 201.365063, -43.019112, 2459001.0, -0.49498661321228477},
    {TimeKind::jd, 2451545.0, 83.633083, 22.0145, 2451545.0, 0.006172635455367205},
    {TimeKind::mjd, 58849.25, 279.234735, 38.783689, 2458850.0, -0.25189961047665677},
    // Seconds before the last leap second.
    {TimeKind::jd, 2457754.49999, 10.684708, 41.26875, 2457755.0, -0.49777389022229385},
    {TimeKind::jd, 2445000.123, 0.0, 90.0, 2445000.0, 0.1253325643567745},
    {TimeKind::mjd, 60310.75, 266.416833, -29.007806, 2460311.0, 0.24532694007388783},
    {TimeKind::rjd, 53000.4, 150.0, 2.2, 2453000.0, 0.40379799436703384},
    {TimeKind::hjd, 2458000.2985230503, 120.5, -60.25, 2458000.0, 0.29932246574880483},
    {TimeKind::hjd, 2455555.895792051, 300.0, 10.0, 2455556.0, -0.10345686547348365},
};

TEST(TimeSystem, BarycentricDatesAgreeWithAnIndependentComputation) {
  for (const BarycentricCase& c : barycentric_cases) {
    SCOPED_TRACE(std::string(time_kind_name(c.kind)) + " " + std::to_string(c.time));
    const double bjd = to_bjd_tdb(c.time, c.kind, {c.ra, c.dec});
    // The large part goes first: it is so close to bjd that the difference is exact, and the small
    // part then comes off at full precision. Adding bjd1 and bjd2 first would round.
    const double seconds = ((bjd - c.bjd1) - c.bjd2) * 86400.0;
    EXPECT_LT(std::abs(seconds), 0.001);
  }
}

TEST(TimeSystem, BarycentricKindsOnlyGainTheirOffset) {
  EXPECT_EQ(to_bjd_tdb(1500.25, TimeKind::btjd, {10.0, 20.0}), 2458500.25);
  EXPECT_EQ(to_bjd_tdb(1500.25, TimeKind::bkjd, {10.0, 20.0}), 2456333.25);
  EXPECT_EQ(to_bjd_tdb(2458500.25, TimeKind::bjd, {10.0, 20.0}), 2458500.25);
}

TEST(TimeSystem, UtcBefore1960IsRefused) {
  EXPECT_THROW(to_bjd_tdb(2415020.0, TimeKind::jd, {0.0, 0.0}), RunError);
  // Comparisons with NaN are false, so a plain "before 1960" test would let it through; it has to
  // be refused too.
  EXPECT_THROW(to_bjd_tdb(double(NAN), TimeKind::mjd, {0.0, 0.0}), RunError);
}

TEST(TimeSystem, KindFromColumnNameOrOption) {
  struct Case {
    const char* name;
    std::optional<TimeKind> kind;
  };
  // An offset in the name decides the kind, so "BJD - 2457000" is BTJD and not BJD. Names such as
  // time or date do not tell the kind and give no value.
  const Case cases[] = {
      {"JD", TimeKind::jd},
      {"mjd", TimeKind::mjd},
      {"HJD_UTC", TimeKind::hjd},
      {"hjd", TimeKind::hjd},
      {"BJD_TDB", TimeKind::bjd},
      {"BTJD", TimeKind::btjd},
      {"BJD - 2457000", TimeKind::btjd},
      {"bkjd", TimeKind::bkjd},
      {"rjd", TimeKind::rjd},
      {"time", std::nullopt},
      {"t", std::nullopt},
      {"date", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(time_kind_of_column(c.name), c.kind);
  }
  EXPECT_EQ(parse_time_kind("BTJD"), TimeKind::btjd);
  EXPECT_EQ(parse_time_kind("utc"), std::nullopt);
  EXPECT_EQ(time_kind_offset(TimeKind::mjd), 2400000.5);
  EXPECT_EQ(time_system_label(TimeKind::btjd), "BTJD = BJD_TDB - 2457000");
}

TEST(TimeSystem, SkyPositionsInDegreesOrSexagesimal) {
  struct Case {
    bool ra;  // else a declination
    const char* text;
    std::optional<double> degrees;
  };
  const double ra = 15.0 * (13.0 + 25.0 / 60 + 27.6 / 3600);
  // For a right ascension, parts with colons, blanks or h are hours, 15 degrees each; a plain
  // number or one marked d is degrees. It must stay below 360, minutes below 60, and a fraction
  // before the last part is refused. The minus of -00:30:00 must apply to the minutes although the
  // degrees are 0. The degree sign's literal is split because \xb0 followed by 00 would be read as
  // one longer escape.
  const Case cases[] = {
      {true, "201.365", 201.365},
      {true, "13:25:27.6", ra},
      {true, " 13 25 27.6 ", ra},
      {true, "13h25m27.6s", ra},
      {true, "201d21m54s", 201.365},
      {true, "24:00:00", std::nullopt},
      {true, "360", std::nullopt},
      {true, "-10", std::nullopt},
      {true, "12:60:00", std::nullopt},
      {true, "12.5:30", std::nullopt},
      {true, "1:2:3:4", std::nullopt},
      {true, "abc", std::nullopt},
      {true, "", std::nullopt},
      {false, "-43.019", -43.019},
      {false, "-00:30:00", -0.5},
      {false, "-43d01m08.8s", -(43.0 + 1.0 / 60 + 8.8 / 3600)},
      {false,
       "+22\xc2\xb0"
       "00'52\"",
       22.0 + 52.0 / 3600},
      {false, "90:00:01", std::nullopt},
      {false, "-91", std::nullopt},
      {false, "12:-30", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto degrees = c.ra ? parse_right_ascension(c.text) : parse_declination(c.text);
    ASSERT_EQ(degrees.has_value(), c.degrees.has_value());
    if (degrees) {
      EXPECT_NEAR(*degrees, *c.degrees, 1e-9);
    }
  }
}

TEST(TimeSystem, AnEpochOneOffsetAwayFromTheDataIsNamed) {
  // A JD epoch beside MJD times, and an MJD epoch beside JD times.
  const std::string full = epoch_offset_warning(2459000.317, 58990.0, 59110.0);
  EXPECT_NE(full.find("2400000.5"), std::string::npos) << full;
  // 2459000.317 - 2400000.5 = 58999.817 lies between 58990 and 59110, so the warning can offer it
  // as the epoch.
  EXPECT_NE(full.find("--epoch 58999.817"), std::string::npos) << full;
  const std::string reduced = epoch_offset_warning(1500.2, 2458480.0, 2458510.0);
  // Here the offset is added: 2457000 + 1500.2 = 2458500.2 falls within the data.
  EXPECT_NE(reduced.find("--epoch 2458500.2"), std::string::npos) << reduced;
  // Near the data, or far but at no known offset: nothing to say.
  EXPECT_EQ(epoch_offset_warning(2459300.0, 2459000.0, 2459120.0), "");
  // Adding 2400000.5 or 2457000 gives a date far past the data, so neither offset explains this
  // epoch.
  EXPECT_EQ(epoch_offset_warning(1.0e6, 2459000.0, 2459120.0), "");
}

TEST(Flux, MagnitudesAndErrorsFromFluxes) {
  EXPECT_DOUBLE_EQ(*flux_magnitude(100.0, 0.0), -5.0);
  EXPECT_DOUBLE_EQ(*flux_magnitude(1.0e4, 20.44), 10.44);
  // 1.0857 = 2.5 / ln 10: a 1 % flux error is about 0.010857 mag.
  EXPECT_NEAR(*flux_magnitude_error(1000.0, 10.0), 0.0108574, 1e-7);
  // A flux of zero or below has no magnitude; a negative error is no error.
  for (const double flux : {0.0, -3.0, double(NAN), double(INFINITY)}) {
    SCOPED_TRACE(flux);
    EXPECT_FALSE(flux_magnitude(flux, 20.0).has_value());
    EXPECT_FALSE(flux_magnitude_error(flux, 1.0).has_value());
  }
  // The flux is good here, so the negative error alone must leave the result empty.
  EXPECT_FALSE(flux_magnitude_error(10.0, -1.0).has_value());
}

TEST(Flux, FluxNamedColumns) {
  // The word counts in either case and inside a longer name, as in forcediffimflux, and a flux
  // error column matches too.
  for (const char* name : {"flux", "SAP_FLUX", "PDCSAP_FLUX", "flux_err", "forcediffimflux"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(flux_like_name(name));
  }
  for (const char* name : {"mag", "Magnitude", "V", "counts_ratio"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(flux_like_name(name));
  }
}

}  // namespace
}  // namespace tessivar
