// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/text/name_text.h"

#include <locale.h>
#include <string.h>
#include <cstddef>
#include <cstring>

namespace tessivar {
namespace {

// Length of the valid UTF-8 sequence at the start of s (shortest form, no
// surrogates, at most U+10FFFF), or 0 when it does not start with one.
std::size_t utf8_length(std::string_view s) {
  // Needs a non-empty s: the first byte is read before any length check.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(0);
  std::size_t n = 0;
  // lo and hi bound the second byte, the one place where the lead byte can narrow the usual
  // 0x80..0xbf.
  unsigned char lo = 0x80;
  unsigned char hi = 0xbf;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    n = 2;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    n = 3;
    // A lower second byte after 0xe0 would spell a character that fits in two bytes.
    if (b0 == 0xe0) lo = 0xa0;
    // From 0xed 0xa0 on, the sequences would be surrogates.
    if (b0 == 0xed) hi = 0x9f;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    n = 4;
    if (b0 == 0xf0) lo = 0x90;
    // 0xf4 0x8f starts the last block below U+10FFFF; 0xf4 0x90 would lie beyond it.
    if (b0 == 0xf4) hi = 0x8f;
  } else {
    return 0;
  }
  // The size test comes first, so a sequence cut off by the end of s is refused before its missing
  // bytes are read.
  if (s.size() < n || byte(1) < lo || byte(1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  }
  return n;
}

// The C1 controls U+0080..U+009F: some terminals act on them as on ESC.
bool is_c1(std::string_view s, std::size_t n) {
  // Expects n from utf8_length(), which has already made sure that the second byte is at least
  // 0x80; only the upper bound is left to test.
  return n == 2 && static_cast<unsigned char>(s[0]) == 0xc2 &&
         static_cast<unsigned char>(s[1]) <= 0x9f;
}

// Quotes and backslashes do not count here: a name such as a"b alone does not switch quoted_name()
// to escaping.
bool needs_escapes(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7f) return true;
    if (c < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_length(name.substr(i));
    if (n == 0 || is_c1(name.substr(i), n)) return true;
    i += n;
  }
  return false;
}

void append_hex(std::string& out, unsigned char c) {
  static const char hex[] = "0123456789abcdef";
  out += "\\x";
  out += hex[c >> 4];
  out += hex[c & 15];
}

}  // namespace

std::string quoted_name(std::string_view name) {
  std::string out = "\"";
  if (!needs_escapes(name)) {
    out += name;
    return out + "\"";
  }
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80) {
      const std::size_t n = utf8_length(name.substr(i));
      if (n != 0 && !is_c1(name.substr(i), n)) {
        out += name.substr(i, n);
        i += n;
      } else {
        // One byte is escaped and the scan resumes at the next. U+0085, the bytes c2 85, thus
        // becomes \xc2\x85: first as a C1 control, then as a stray continuation byte.
        append_hex(out, c);
        ++i;
      }
      continue;
    }
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          append_hex(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out + "\"";
}

std::string shown_name(std::string_view name) {
  std::string quoted = quoted_name(name);
  // Kept unchanged means exactly two bytes longer, the quotes, with the same bytes between them;
  // each escape makes the text longer.
  if (quoted.size() == name.size() + 2 && std::string_view(quoted).substr(1, name.size()) == name) {
    return std::string(name);
  }
  return quoted;
}

std::string quoted_field(std::string_view field) {
  constexpr std::size_t limit = 40;
  std::string out = "\"";
  // The limit counts bytes of the field, not of the output: 40 escaped bytes take 160 characters.
  for (std::size_t i = 0; i < field.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(field[i]);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  if (field.size() > limit) out += "...";
  return out + "\"";
}

std::string system_reason(int error) {
  // Created on the first call and kept for the life of the process; if that fails, strerror()
  // answers in the process locale instead.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c_locale != static_cast<locale_t>(nullptr) ? strerror_l(error, c_locale)
                                                    : std::strerror(error);
}

}  // namespace tessivar
