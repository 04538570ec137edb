// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/batch/table_pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/batch/batch.h"
#include "support/temp_dir.h"

namespace tessivar {
namespace {

using testing::TempDir;

// About 3 MB of rows, objects in runs that come back later in the table (so
// that an object's rows fall in several pieces), a skipped row deep inside.
std::string survey_rows(const std::string& end, const std::string& odd_row) {
  std::string rows;
  for (int i = 0; i < 90000; ++i) {
    const int star = (i / 40) % 700;
    rows.append(1, 's').append(std::to_string(star)).append(1, ',');
    rows.append(std::to_string(50000 + i)).append(".25,");
    rows.append(std::to_string(10 + (i % 97) / 100.0)).append(1, ',');
    rows.append(i % 2 == 0 ? "g" : "r").append(end);
    if (i == 61234) rows.append(odd_row).append(end);
  }
  return rows;
}

void expect_same_groups(const TableGroups& pieces, const TableGroups& whole) {
  EXPECT_EQ(pieces.skipped_count, whole.skipped_count);
  EXPECT_EQ(pieces.first_skipped_line, whole.first_skipped_line);
  EXPECT_EQ(pieces.table.source, whole.table.source);
  EXPECT_EQ(pieces.table.band, whole.table.band);
  EXPECT_EQ(pieces.table.time_column, whole.table.time_column);
  ASSERT_EQ(pieces.objects.size(), whole.objects.size());
  for (std::size_t i = 0; i < whole.objects.size(); ++i) {
    const ObjectRows& a = *pieces.objects[i];
    const ObjectRows& b = *whole.objects[i];
    ASSERT_EQ(a.object, b.object);
    ASSERT_EQ(a.rows.size(), b.rows.size()) << a.object;
    for (std::size_t r = 0; r < b.rows.size(); ++r) {
      EXPECT_EQ(a.rows[r].line, b.rows[r].line);
      EXPECT_EQ(a.rows[r].time, b.rows[r].time);
      EXPECT_EQ(a.rows[r].mag, b.rows[r].mag);
      EXPECT_EQ(a.rows[r].band, b.rows[r].band);
      if (a.rows[r].line != b.rows[r].line) return;
    }
  }
}

// A large table read in pieces on several threads gives what one reader of
// the whole table gives: the objects in order, each with its rows and their
// lines, the skipped rows. Where a cut could fall inside a quoted field, or
// a row has a fault, it is not cut: the whole table is read as before and
// says what it always said.
TEST(TablePieces, GiveWhatTheWholeTableGives) {
  struct Case {
    const char* name;
    std::string text;
    bool cut;
  };
  const Case cases[] = {
      {"plain", "star,jd,mag,band\n" + survey_rows("\n", "s1,51000.5,<14.2,g"), true},
      {"crlf", "star,jd,mag,band\r\n" + survey_rows("\r\n", "s2,51000.5,NA,r"), true},
      {"comments first",
       "# exported\n\n  # by hand\nstar,jd,mag,band\n" + survey_rows("\n", "# a comment"), true},
      {"quoted", "star,jd,mag,band\n" + survey_rows("\n", "\"s3\",51000.5,12.0,g"), false},
      {"no header", survey_rows("\n", "s4,51000.5,12.0,g"), false},
  };
  const TempDir dir;
  TimeSeriesOptions options;
  options.object_column = "1";
  options.mixed_bands = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(std::string(c.name) + ".csv", c.text);
    const auto pieces = read_table_groups_in_pieces(path, options, 4);
    ASSERT_EQ(pieces.has_value(), c.cut);
    if (pieces) expect_same_groups(*pieces, read_table_groups(path, options, path));
  }

  // A fault: the message names the table's own line.
  const std::string bad =
      dir.write("bad.csv", "star,jd,mag,band\n" + survey_rows("\n", "s5,yesterday,12.0,g"));
  const std::vector<GroupedInput> grouped = group_inputs({bad}, {}, "star", 4);
  ASSERT_TRUE(grouped[0].error);
  EXPECT_STREQ(grouped[0].error->what(), "line 61237: the time \"yesterday\" is not a number");
}

}  // namespace
}  // namespace tessivar
