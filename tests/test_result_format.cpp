// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/output/result_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/data_file.h"
#include "support/temp_dir.h"

namespace tessivar {
namespace {

// Checks the text that bins and observations are written as: CSV against exact strings, JSON by
// parsing it back, and the phased file by reading it with DataFileReader. NaN stands for an
// undefined statistic in the input, and it must come out as an empty CSV field or a JSON null.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// An empty bin, a bin of one, a bin of two, at accumulated sweep phases.
std::vector<BinStatistics> three_bins() {
  // The last bin below is that of magnitudes 10.0 and 10.5: mean 10.25, deviation sqrt(0.125) =
  // 0.35355, and error 0.35355 / sqrt(2) = 0.25.
  const double p1 = 0.0 + 0.01;
  double p30 = 0.0;
  for (int k = 0; k < 30; ++k) p30 += 0.01;  // 0.30000000000000004 or so
  return {{0.0, 0, nan, nan, nan, nan, nan},
          {p1, 1, 12.5, nan, nan, 12.5, 12.5},
          {p30, 2, 10.25, 0.3535533905932738, 0.25, 10.0, 10.5}};
}

// Phases take six decimals, while the other numbers are as short as they can be, so 10.0 becomes
// 10. Undefined fields keep their commas, which leaves seven columns in each row.
TEST(ResultFormat, BinsAsCsv) {
  EXPECT_EQ(bins_csv(three_bins()),
            "phase,magnitude,count,std_dev,std_error,min,max\n"
            "0.000000,,0,,,,\n"
            "0.010000,12.5,1,,,12.5,12.5\n"
            "0.300000,10.25,2,0.3535533905932738,0.25,10,10.5\n");
}

TEST(ResultFormat, BinsAsJsonParseBackWithNullsForUndefined) {
  // The quotes in the file name must be escaped, or the parse below would throw.
  const std::string text = bins_json(three_bins(), 0.3, "stars/rr \"lyr\".csv");
  ASSERT_EQ(text.back(), '\n');
  const auto doc = nlohmann::json::parse(text);
  EXPECT_EQ(doc["range_end"], 0.3);
  EXPECT_EQ(doc["file"], "stars/rr \"lyr\".csv");
  ASSERT_EQ(doc["bins"].size(), 3u);
  const auto& empty = doc["bins"][0];
  EXPECT_EQ(empty["count"], 0);
  for (const char* key : {"magnitude", "std_dev", "std_error", "min", "max"}) {
    EXPECT_TRUE(empty[key].is_null()) << key;
  }
  EXPECT_TRUE(doc["bins"][1]["std_dev"].is_null());
  const auto& two = doc["bins"][2];
  EXPECT_EQ(two["phase"].get<double>(), 0.3);  // the listing's 0.300000, not the sweep's sum
  EXPECT_EQ(two["magnitude"].get<double>(), 10.25);
  EXPECT_EQ(two["std_dev"].get<double>(), 0.3535533905932738);
  EXPECT_EQ(two["std_error"].get<double>(), 0.25);
  EXPECT_EQ(two["min"].get<double>(), 10.0);
  EXPECT_EQ(two["max"].get<double>(), 10.5);
  // The keys in the documented order.
  EXPECT_LT(text.find("\"range_end\""), text.find("\"file\""));
  // nlohmann::json sorts keys when it parses, so their order has to be checked in the text itself.
  EXPECT_LT(text.find("\"phase\""), text.find("\"magnitude\""));
  EXPECT_LT(text.find("\"min\""), text.find("\"max\""));
}

// The byte 0xFF cannot occur in UTF-8. It is replaced by U+FFFD, the bytes EF BF BD, rather than
// making the writer fail.
TEST(ResultFormat, FileNameThatIsNotUtf8StillGivesValidJson) {
  const std::string text = bins_json({}, 1.0, "bad\xff.csv");
  EXPECT_EQ(nlohmann::json::parse(text)["file"], "bad\xEF\xBF\xBD.csv");
}

TEST(ResultFormat, ObservationsAsCsvAndJson) {
  // 1e-7 would vanish at the six decimals used for bins; observation phases are written unrounded.
  const std::vector<double> phase = {0.0, 0.1, 1e-7};
  const std::vector<double> mag = {12.0, -0.5, 100.125};
  EXPECT_EQ(observations_csv(phase, mag), "phase,magnitude\n0,12\n0.1,-0.5\n1e-07,100.125\n");
  const auto doc = nlohmann::json::parse(observations_json(phase, mag, 1.0, "x.dat"));
  ASSERT_EQ(doc["observations"].size(), 3u);
  EXPECT_EQ(doc["observations"][2]["phase"].get<double>(), 1e-7);
  EXPECT_EQ(doc["observations"][1]["magnitude"].get<double>(), -0.5);
}

TEST(ResultFormat, PhasedFileReadsBackToTheSameDoubles) {
  // Hard cases for a round trip: a sum that needs 17 digits, the largest double below 1, the
  // smallest subnormal, and a negative zero.
  const std::vector<double> phase = {0.0, 0.1 + 0.2, 1.0 - 1e-16, 5e-324, 0.5};
  const std::vector<double> mag = {12.345678901234567, -3.0, 1e300, 0.0, -0.0};
  const std::string text = phased_file_text(phase, mag);
  EXPECT_EQ(text.substr(0, 25), "0 12.345678901234567\n0.30");
  const testing::TempDir dir;
  DataFileReader reader(dir.write("folded.dat", text));
  for (std::size_t i = 0; i < phase.size(); ++i) {
    ASSERT_FALSE(reader.at_end());
    EXPECT_EQ(reader.read_phase(), phase[i]);
    const double m = reader.read_magnitude();
    EXPECT_EQ(m, mag[i]);
    // -0.0 == 0.0 holds, so the sign needs its own check.
    EXPECT_EQ(std::signbit(m), std::signbit(mag[i]));
  }
  EXPECT_TRUE(reader.at_end());
}

}  // namespace
}  // namespace tessivar
