// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/text/name_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the exact bytes quoted_name returns for a table of file names, from plain text through
// control characters to malformed UTF-8. Each row stands alone, and its label shows in the trace
// when it fails.
struct Case {
  const char* what;
  std::string name;
  std::string quoted;
};

TEST(QuotedName, EscapesOnlyNamesThatNeedIt) {
  // A quote or backslash stays bare unless another byte needs an escape, and then both are escaped
  // too. The C1 literal is split so that \x9b does not take the 2 as a further hex digit; the NUL
  // row gives its length, or the name would end at a.
  const Case cases[] = {
      {"plain", "star.dat", "\"star.dat\""},
      {"UTF-8 kept", "\xc3\xa9toile.dat", "\"\xc3\xa9toile.dat\""},
      {"quote and backslash alone kept", "a\"b\\c", "\"a\"b\\c\""},
      {"newline", "a\nb", "\"a\\nb\""},
      {"tab and CR", "a\tb\r", "\"a\\tb\\r\""},
      {"escape sequence", "\x1b[2J", "\"\\x1b[2J\""},
      {"DEL", "a\x7f", "\"a\\x7f\""},
      {"invalid byte", "a\xff.dat", "\"a\\xff.dat\""},
      {"with escapes, quote and backslash escaped", "\n\"\\", "\"\\n\\\"\\\\\""},
      {"UTF-8 kept beside an invalid byte", "\xc3\xa9\xff", "\"\xc3\xa9\\xff\""},
      {"cut sequence", "a\xe2\x82", "\"a\\xe2\\x82\""},
      {"overlong form", "\xc0\xaf", "\"\\xc0\\xaf\""},
      {"surrogate", "\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},
      {"C1 control",
       "a\xc2\x9b"
       "2J",
       "\"a\\xc2\\x9b2J\""},
      {"four-byte character", "\xf0\x9f\x8c\x9f", "\"\xf0\x9f\x8c\x9f\""},
      {"NUL", std::string("a\0b", 3), "\"a\\x00b\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tessivar::quoted_name(c.name), c.quoted);
  }
}

}  // namespace
