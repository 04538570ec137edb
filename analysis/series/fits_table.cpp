// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/series/fits_table.h"

#include <fitsio.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "analysis/data_file.h"
#include "analysis/series/flux.h"
#include "analysis/text/fields.h"
#include "analysis/text/name_text.h"

// CFITSIO's archive refers to an HTTP library for the remote files of its
// extended file names, and to bzip2 for .bz2 files. Tables are opened here
// from memory only, so those calls answer as a library that cannot would.
// Hidden: a module loaded beside the real libraries never takes these.
extern "C" {
#define TESSIVAR_NO_DRIVER [[gnu::visibility("hidden")]]
TESSIVAR_NO_DRIVER int curl_global_init(long) { return 2; }
TESSIVAR_NO_DRIVER void curl_global_cleanup() {}
TESSIVAR_NO_DRIVER void* curl_easy_init() { return nullptr; }
TESSIVAR_NO_DRIVER int curl_easy_setopt(void*, int, ...) { return 2; }
TESSIVAR_NO_DRIVER int curl_easy_perform(void*) { return 2; }
TESSIVAR_NO_DRIVER void curl_easy_cleanup(void*) {}
TESSIVAR_NO_DRIVER void* BZ2_bzReadOpen(int* error, FILE*, int, int, void*, int) {
  *error = -1;
  return nullptr;
}
TESSIVAR_NO_DRIVER int BZ2_bzRead(int* error, void*, void*, int) {
  *error = -1;
  return 0;
}
TESSIVAR_NO_DRIVER void BZ2_bzReadClose(int* error, void*) { *error = 0; }
#undef TESSIVAR_NO_DRIVER
}

namespace tessivar {
namespace {

constexpr std::string_view fits_start = "SIMPLE  =";
// A FITS file is made of 2880-byte blocks; one decompressed past this is refused.
constexpr std::size_t max_table_bytes = std::size_t{1} << 32;

[[noreturn]] void fail(const std::string& file_name, const std::string& what, int status = 0) {
  std::string text = "FITS file " + quoted_name(file_name) + ": " + what;
  if (status != 0) {
    std::array<char, FLEN_STATUS> reason{};
    fits_get_errstatus(status, reason.data());
    text += " (" + std::string(reason.data()) + ")";
  }
  throw RunError(ErrorNumber::field, text);
}

// A whole number of a header card's value field, or nothing.
std::optional<long long> card_integer(std::string_view card) {
  std::string_view value = trimmed(card.substr(10));
  if (const std::size_t slash = value.find('/'); slash != std::string_view::npos)
    value = trimmed(value.substr(0, slash));
  long long n = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return n;
}

// Every header of the file checked as the standard writes one, before
// CFITSIO parses it: it copies a value into a buffer of the standard's size
// unchecked, and a card of bytes that are not text, a string not closed, or
// a bare value filling the card (70 characters, no blank) overruns it. The
// headers are found as CFITSIO finds them, each after the data of the one
// before (BITPIX, NAXISn, PCOUNT, GCOUNT); past what the file holds is left
// to CFITSIO's own checks.
void check_headers(const std::string& file_name, const std::vector<unsigned char>& bytes) {
  std::size_t at = 0;
  // A last header cut short is checked as far as it goes: CFITSIO reads it
  // filled out to its block.
  for (int hdu = 1; at + 80 <= bytes.size(); ++hdu) {
    long long bitpix = 0, pcount = 0, gcount = 1, naxis = 0;
    std::vector<long long> axes;
    std::size_t header_end = 0;
    for (std::size_t card = at; card + 80 <= bytes.size(); card += 80) {
      const std::string_view text(reinterpret_cast<const char*>(bytes.data()) + card, 80);
      const auto where = [&] {
        return "header " + std::to_string(hdu) + ", card " + std::to_string((card - at) / 80 + 1);
      };
      for (const char c : text)
        if (c < 0x20 || c > 0x7e) fail(file_name, where() + " holds a byte that is not text");
      // The keyword starts the card, letters, digits, '-' and '_': a card moved
      // by a byte has CFITSIO find keywords where none are written.
      const std::string_view field = text.substr(0, 8);
      const bool blank = field.find_first_not_of(' ') == std::string_view::npos;
      if (!blank && (field[0] == ' ' ||
                     field.find_first_not_of(
                         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_ ") !=
                         std::string_view::npos))
        fail(file_name, where() + " does not start with a keyword");
      const std::string_view key = trimmed(field);
      if (key == "END") {
        header_end = card + 80;
        break;
      }
      if (text.substr(8, 2) != "= ") continue;
      const std::string_view value = trimmed(text.substr(10));
      if (value.starts_with('\'')) {
        std::size_t i = 1;
        while (i < value.size() &&
               !(value[i] == '\'' && (i + 1 == value.size() || value[i + 1] != '\'')))
          i += value[i] == '\'' ? 2 : 1;
        if (i >= value.size()) fail(file_name, where() + " holds a string that is not closed");
      } else {
        const std::string_view bare = trimmed(value.substr(0, value.find('/')));
        if (bare.size() > 40)
          fail(file_name, where() + " holds a value of " + std::to_string(bare.size()) +
                              " characters that is neither a string nor a number");
      }
      const std::optional<long long> n = card_integer(text);
      if (!n) continue;
      if (key == "BITPIX") bitpix = *n;
      if (key == "NAXIS") naxis = *n;
      if (key == "PCOUNT") pcount = *n;
      if (key == "GCOUNT") gcount = *n;
      if (key.starts_with("NAXIS") && key.size() > 5) axes.push_back(*n);
    }
    if (header_end == 0) return;  // cut short: CFITSIO says so
    // The data's size, within what the file can hold; else CFITSIO judges.
    long double data = naxis > 0 && !axes.empty() ? 1.0L : 0.0L;
    for (const long long a : axes) data *= static_cast<long double>(a);
    data = (data + static_cast<long double>(pcount)) * static_cast<long double>(gcount) *
           static_cast<long double>(bitpix < 0 ? -bitpix : bitpix) / 8;
    if (!(data >= 0) || data > static_cast<long double>(bytes.size())) return;
    const auto blocks = [](std::size_t n) { return (n + 2879) / 2880 * 2880; };
    at = blocks(header_end) + blocks(static_cast<std::size_t>(data));
  }
}

bool ends_with_lowered(std::string_view name, std::string_view end) {
  return name.size() >= end.size() && lowered(name.substr(name.size() - end.size())) == end;
}

std::vector<unsigned char> gunzip(const std::string& file_name,
                                  const std::vector<unsigned char>& packed) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 32) != Z_OK) fail(file_name, "cannot start decompressing");
  std::vector<unsigned char> out(std::max<std::size_t>(packed.size() * 4, 1 << 16));
  stream.next_in = const_cast<unsigned char*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  std::size_t have = 0;
  int result = Z_OK;
  for (;;) {
    if (have == out.size()) {
      if (out.size() >= max_table_bytes) {
        inflateEnd(&stream);
        fail(file_name, "decompresses to more than 4 GiB");
      }
      out.resize(std::min(out.size() * 2, max_table_bytes));
    }
    stream.next_out = out.data() + have;
    stream.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - have, 1u << 30));
    const uInt before = stream.avail_out;
    result = inflate(&stream, Z_NO_FLUSH);
    have += before - stream.avail_out;
    if (result == Z_STREAM_END) {
      // Another gzip member may follow, as concatenated files have.
      if (stream.avail_in == 0) break;
      if (inflateReset(&stream) != Z_OK) break;
      continue;
    }
    if (result != Z_OK && result != Z_BUF_ERROR) break;
    if (result == Z_BUF_ERROR && stream.avail_in == 0) break;
  }
  inflateEnd(&stream);
  if (result != Z_STREAM_END) {
    fail(file_name, result == Z_BUF_ERROR || result == Z_OK
                        ? "the compressed data end too soon (the file is cut short)"
                        : "the compressed data are damaged");
  }
  out.resize(have);
  return out;
}

struct FitsCloser {
  void operator()(fitsfile* f) const {
    int status = 0;
    fits_close_file(f, &status);
  }
};
using FitsHandle = std::unique_ptr<fitsfile, FitsCloser>;

std::optional<std::string> string_key(fitsfile* f, const char* key) {
  std::array<char, FLEN_VALUE> value{};
  int status = 0;
  if (fits_read_key(f, TSTRING, key, value.data(), nullptr, &status) != 0) return std::nullopt;
  return std::string(trimmed(std::string_view(value.data())));
}

std::optional<double> number_key(fitsfile* f, const char* key) {
  double value = 0.0;
  int status = 0;
  if (fits_read_key(f, TDOUBLE, key, &value, nullptr, &status) != 0 || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// A key of the table's header, else of the primary one.
template <typename Read>
auto table_or_primary(fitsfile* f, int table_hdu, const char* key, Read read) {
  int status = 0;
  int type = 0;
  auto value = read(f, key);
  if (!value && fits_movabs_hdu(f, 1, &type, &status) == 0) {
    value = read(f, key);
    fits_movabs_hdu(f, table_hdu, &type, &status);
  }
  return value;
}

struct Column {
  int number = 0;  // 1-based in the table
  std::string name;
  bool text = false;
  std::vector<double> numbers;
  std::vector<std::string> strings;
};

std::string clean_text(std::string_view text) {
  std::string out(trimmed(text));
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return out;
}

void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) return;  // empty: the reader's "not a number"
  std::array<char, 32> digits;
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  out.append(digits.data(), end);
}

bool names(const std::optional<std::string>& choice, std::string_view name) {
  return choice && lowered(trimmed(*choice)) == lowered(name);
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool looks_like_fits(std::string_view file_name, std::string_view first_bytes) {
  if (first_bytes.starts_with(fits_start)) return true;
  return first_bytes.size() >= 2 && static_cast<unsigned char>(first_bytes[0]) == 0x1f &&
         static_cast<unsigned char>(first_bytes[1]) == 0x8b &&
         (ends_with_lowered(file_name, ".fits.gz") || ends_with_lowered(file_name, ".fit.gz") ||
          ends_with_lowered(file_name, ".fts.gz"));
}

std::uint32_t quality_mask(std::string_view spelling, std::string_view telescope) {
  const std::string word = lowered(trimmed(spelling));
  const bool kepler = lowered(telescope) == "kepler" || lowered(telescope) == "k2";
  // The bits by their meaning: attitude tweak 1, safe mode 2, coarse point 4,
  // Earth point 8, argabrightening 16, desaturation 32, manual exclude 128,
  // impulsive outlier 512; hard adds the cosmic rays (64, 1024) and scattered
  // light (2048, 4096). Kepler numbers its flags otherwise.
  const std::uint32_t standard = kepler ? 1130799u : 703u;
  const std::uint32_t hard = kepler ? 1664431u : 703u | 64u | 1024u | 2048u | 4096u;
  if (word == "none") return 0;
  if (word == "default") return standard;
  if (word == "hard") return hard;
  if (word == "any") return std::numeric_limits<std::uint32_t>::max();
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (!word.empty() && error == std::errc() && end == word.data() + word.size()) return value;
  throw RunError(ErrorNumber::field, "the quality filter " + quoted_field(std::string(spelling)) +
                                         " is none of none, default, hard, any or a bit mask");
}

FitsTable read_fits_table(const std::string& file_name, std::FILE* file,
                          const TimeSeriesOptions& options) {
  std::vector<unsigned char> bytes;
  errno = 0;
  // A regular file in one read, into room for its padding too; anything else
  // (a pipe) as it comes.
  std::size_t expected = 1 << 16;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    if (size > 0) expected = static_cast<std::size_t>(size) + 1;
  }
  if (std::fseek(file, 0, SEEK_SET) != 0) throw read_error(file_name);
  bytes.reserve(expected + 2880);
  for (;;) {
    const std::size_t have = bytes.size();
    bytes.resize(std::max(bytes.capacity(), have + (1 << 16)));
    const std::size_t got = std::fread(bytes.data() + have, 1, bytes.size() - have, file);
    bytes.resize(have + got);
    if (got == 0) break;
  }
  if (std::ferror(file) != 0) throw read_error(file_name);
  return read_fits_table(file_name, std::move(bytes), options);
}

FitsTable read_fits_table(const std::string& file_name, std::vector<unsigned char> bytes,
                          const TimeSeriesOptions& options) {
  if (bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b) bytes = gunzip(file_name, bytes);
  if (bytes.size() < fits_start.size() ||
      std::memcmp(bytes.data(), fits_start.data(), fits_start.size()) != 0) {
    fail(file_name, "it does not start as a FITS file does (SIMPLE  =)");
  }
  if (bytes.size() < 2880) fail(file_name, "it is cut short within its first header");
  // The standard's most columns: CFITSIO takes TFIELDS as it stands and
  // would ask for memory for any number.
  for (std::size_t card = 0; card + 80 <= bytes.size(); card += 80) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()) + card, 80);
    if (!text.starts_with("TFIELDS =")) continue;
    const std::string_view value = trimmed(text.substr(9, 21));
    long fields = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), fields);
    if (error != std::errc() || end != value.data() + value.size() || fields < 0 || fields > 999)
      fail(file_name, "a table header gives TFIELDS " + quoted_field(std::string(value)) +
                          ", not a number of columns from 0 to 999");
  }
  check_headers(file_name, bytes);
  // CFITSIO reads whole blocks of 2880 bytes: the last one is filled out, and
  // whether the table's rows lie within the file's own bytes is checked below.
  const std::size_t file_size = bytes.size();
  bytes.resize((file_size + 2879) / 2880 * 2880, 0);
  int status = 0;
  fitsfile* opened = nullptr;
  void* memory = bytes.data();
  std::size_t size = bytes.size();
  fits_open_memfile(&opened, "table", READONLY, &memory, &size, 0, nullptr, &status);
  FitsHandle f(opened);
  if (status != 0) fail(file_name, "its primary header cannot be read", status);

  // The table: the LIGHTCURVE extension, else the first table.
  int hdus = 0;
  fits_get_num_hdus(f.get(), &hdus, &status);
  if (status != 0) fail(file_name, "its headers cannot be read", status);
  int table_hdu = 0;
  FitsTable out;
  for (int h = 2; h <= hdus; ++h) {
    int type = 0;
    if (fits_movabs_hdu(f.get(), h, &type, &status) != 0) {
      fail(file_name, "header " + std::to_string(h) + " cannot be read", status);
    }
    if (type != BINARY_TBL && type != ASCII_TBL) continue;
    const std::string extname = string_key(f.get(), "EXTNAME").value_or("");
    if (lowered(extname) == "lightcurve" || table_hdu == 0) {
      table_hdu = h;
      out.extension = extname.empty() ? "HDU " + std::to_string(h) : extname;
      if (lowered(extname) == "lightcurve") break;
    }
  }
  if (table_hdu == 0) {
    fail(file_name, file_size % 2880 != 0
                        ? "it is cut short (" + std::to_string(file_size) +
                              " bytes, not whole blocks of 2880) before any table"
                        : "it holds no table (no binary or ASCII table extension)");
  }
  int type = 0;
  fits_movabs_hdu(f.get(), table_hdu, &type, &status);
  long long rows = 0;
  int columns = 0;
  fits_get_num_rowsll(f.get(), &rows, &status);
  fits_get_num_cols(f.get(), &columns, &status);
  if (status != 0) fail(file_name, "the table's size cannot be read", status);
  long long header_start = 0;
  long long data_start = 0;
  long long data_end = 0;
  fits_get_hduaddrll(f.get(), &header_start, &data_start, &data_end, &status);
  if (status != 0) fail(file_name, "the table's place cannot be read", status);
  // The rows and the heap after them must lie within the file; its last
  // block's padding may be missing.
  long long row_bytes = 0;
  long long heap_bytes = 0;
  fits_read_key(f.get(), TLONGLONG, "NAXIS1", &row_bytes, nullptr, &status);
  fits_read_key(f.get(), TLONGLONG, "PCOUNT", &heap_bytes, nullptr, &status);
  if (status != 0) fail(file_name, "the table's size cannot be read", status);
  long long needed = 0;
  const bool too_large = row_bytes < 0 || heap_bytes < 0 || rows < 0 ||
                         __builtin_mul_overflow(row_bytes, rows, &needed) ||
                         __builtin_add_overflow(needed, data_start + heap_bytes, &needed);
  if (row_bytes == 0 && rows > 0) fail(file_name, "its table's rows are 0 bytes long");
  if (too_large || needed > static_cast<long long>(file_size) ||
      data_end > static_cast<long long>(bytes.size())) {
    fail(file_name, "it is cut short: table " + quoted_name(out.extension) + " needs " +
                        std::to_string(needed) + " bytes, the file has " +
                        std::to_string(file_size));
  }
  // The scalar columns by name; arrays (a pixel's time series) are left out.
  std::vector<Column> table;
  for (int c = 1; c <= columns; ++c) {
    int typecode = 0;
    long repeat = 0;
    long width = 0;
    if (fits_get_coltype(f.get(), c, &typecode, &repeat, &width, &status) != 0) {
      fail(file_name, "column " + std::to_string(c) + " of " + out.extension + " is damaged",
           status);
    }
    const bool text = typecode == TSTRING;
    if (!text && repeat != 1) continue;
    if (typecode == TBIT || typecode == TCOMPLEX || typecode == TDBLCOMPLEX || typecode < 0) {
      continue;
    }
    std::array<char, FLEN_KEYWORD> key{};
    fits_make_keyn("TTYPE", c, key.data(), &status);
    std::string name = clean_text(string_key(f.get(), key.data()).value_or(""));
    if (name.empty()) name = "COL" + std::to_string(c);
    table.push_back({c, name, text, {}, {}});
  }
  auto find = [&](std::string_view name) -> Column* {
    for (Column& column : table)
      if (lowered(column.name) == lowered(name)) return &column;
    return nullptr;
  };

  out.options = options;
  out.options.delimiter = '\t';
  out.options.decimal_comma = false;
  out.telescope = table_or_primary(f.get(), table_hdu, "TELESCOP", string_key).value_or("");
  if (auto object = table_or_primary(f.get(), table_hdu, "OBJECT", string_key)) {
    out.object = *object;
  } else if (auto tic = table_or_primary(f.get(), table_hdu, "TICID", string_key)) {
    out.object = "TIC " + *tic;
  } else if (auto kic = table_or_primary(f.get(), table_hdu, "KEPLERID", string_key)) {
    out.object = "KIC " + *kic;
  }
  Column* time = find("TIME");
  out.mission_layout =
      lowered(out.extension) == "lightcurve" ||
      (time != nullptr && (find("PDCSAP_FLUX") != nullptr || find("SAP_FLUX") != nullptr));
  TimeSeriesOptions& o = out.options;
  if (out.mission_layout) {
    if (!o.time_column && time != nullptr) o.time_column = time->name;
    if (!o.mag_column && !o.flux_column) {
      for (const char* flux : {"PDCSAP_FLUX", "SAP_FLUX", "FLUX"}) {
        if (find(flux) != nullptr) {
          o.flux_column = flux;
          break;
        }
      }
    }
  }
  // The reference of the times: BJD_TDB less BJDREFI + BJDREFF.
  double time_offset = 0.0;
  const bool time_is_time = time != nullptr && (!o.time_column || names(o.time_column, "TIME"));
  if (time_is_time && !o.time_format) {
    const auto refi = table_or_primary(f.get(), table_hdu, "BJDREFI", number_key);
    const auto reff = table_or_primary(f.get(), table_hdu, "BJDREFF", number_key);
    const std::string timesys =
        lowered(table_or_primary(f.get(), table_hdu, "TIMESYS", string_key).value_or("tdb"));
    if ((refi || reff) && timesys == "tdb") {
      const double ref = refi.value_or(0.0) + reff.value_or(0.0);
      if (ref == 2457000.0) {
        o.time_format = TimeKind::btjd;
      } else if (ref == 2454833.0) {
        o.time_format = TimeKind::bkjd;
      } else {
        o.time_format = TimeKind::bjd;
        time_offset = ref;
      }
    }
  }

  // The columns written: in the mission layout, those the options name (the
  // flux's error by its name too); in any other table, all of them.
  const std::array<const std::optional<std::string>*, 7> choices = {
      &o.time_column,   &o.mag_column,  &o.mag_err_column, &o.band_column,
      &o.object_column, &o.flux_column, &o.flux_err_column};
  const bool by_number = std::any_of(
      choices.begin(), choices.end(),
      [](const std::optional<std::string>* c) { return *c && all_digits(trimmed(**c)); });
  std::vector<Column*> written;
  if (out.mission_layout && !by_number) {
    auto add = [&](const std::optional<std::string>& name) {
      if (!name) return;
      Column* column = find(trimmed(*name));
      if (column != nullptr && std::find(written.begin(), written.end(), column) == written.end())
        written.push_back(column);
    };
    add(o.time_column);
    for (const auto* choice : {&o.mag_column, &o.mag_err_column, &o.band_column, &o.object_column,
                               &o.flux_column, &o.flux_err_column})
      add(*choice);
    if (o.flux_column && !o.flux_err_column) {
      add(*o.flux_column + "_ERR");
      add(*o.flux_column + "_ERROR");
    }
    if (!o.flux_column && !o.mag_err_column) {
      for (const char* err : {"magerr", "mag_err", "err", "uncertainty"}) add(std::string(err));
    }
    if (written.empty() || (o.time_column && find(trimmed(*o.time_column)) == nullptr)) {
      written.clear();  // an unknown column: the reader names it among them all
      for (Column& column : table) written.push_back(&column);
    }
  } else {
    for (Column& column : table) written.push_back(&column);
  }

  const auto count = static_cast<std::size_t>(rows);
  for (Column* column : written) {
    if (column->text) {
      int typecode = 0;
      long repeat = 0;
      long width = 0;
      fits_get_coltype(f.get(), column->number, &typecode, &repeat, &width, &status);
      // No wider than a row, so the texts take no more memory than the file.
      const auto length = static_cast<std::size_t>(std::clamp(static_cast<long long>(width), 1LL,
                                                              std::min(row_bytes, 4096LL))) +
                          1;
      std::vector<char> store(count * length, '\0');
      std::vector<char*> pointers(count);
      for (std::size_t r = 0; r < count; ++r) pointers[r] = store.data() + r * length;
      int any_null = 0;
      char null_text[] = "";
      if (count > 0) {
        fits_read_col_str(f.get(), column->number, 1, 1, rows, null_text, pointers.data(),
                          &any_null, &status);
      }
      column->strings.reserve(count);
      for (std::size_t r = 0; r < count; ++r) {
        column->strings.push_back(
            clean_text(std::string_view(pointers[r], strnlen(pointers[r], length))));
      }
    } else {
      column->numbers.resize(count);
      double null_value = std::numeric_limits<double>::quiet_NaN();
      int any_null = 0;
      if (count > 0) {
        fits_read_col(f.get(), TDOUBLE, column->number, 1, 1, rows, &null_value,
                      column->numbers.data(), &any_null, &status);
      }
    }
    if (status != 0) {
      fail(file_name, "column " + quoted_name(column->name) + " cannot be read", status);
    }
  }

  // The rows dropped: a NaN time, or a quality flag of the mask.
  std::vector<std::uint32_t> quality;
  if (Column* q = find("QUALITY"); q != nullptr && !q->text) {
    out.quality_mask = quality_mask(o.quality.value_or("default"), out.telescope);
    if (out.quality_mask != 0) {
      quality.resize(count);
      int any_null = 0;
      long long null_value = 0;
      std::vector<long long> flags(count);
      if (count > 0) {
        fits_read_col(f.get(), TLONGLONG, q->number, 1, 1, rows, &null_value, flags.data(),
                      &any_null, &status);
      }
      if (status != 0) fail(file_name, "column \"QUALITY\" cannot be read", status);
      for (std::size_t r = 0; r < count; ++r) quality[r] = static_cast<std::uint32_t>(flags[r]);
    }
  }
  const Column* time_column = nullptr;
  if (o.time_column) {
    for (Column* column : written)
      if (lowered(column->name) == lowered(trimmed(*o.time_column))) time_column = column;
  }
  const Column* value_column = nullptr;
  for (const auto* choice : {&o.flux_column, &o.mag_column}) {
    if (*choice && value_column == nullptr) {
      for (Column* column : written)
        if (lowered(column->name) == lowered(trimmed(**choice))) value_column = column;
    }
  }

  std::vector<char> dropped(count, 0);
  for (std::size_t r = 0; r < count; ++r) {
    const bool nan_time =
        time_column != nullptr && !time_column->text && !std::isfinite(time_column->numbers[r]);
    const bool flagged = !quality.empty() && (quality[r] & out.quality_mask) != 0;
    dropped[r] = nan_time || flagged;
    if (nan_time) {
      ++out.nan_time_rows;
    } else if (flagged) {
      ++out.quality_rows;
    } else if (value_column != nullptr && !value_column->text &&
               !std::isfinite(value_column->numbers[r])) {
      ++out.nan_flux_rows;
    }
  }
  if (time_column != nullptr && !time_column->text && time_offset != 0.0) {
    for (Column* column : written)
      if (column == time_column)
        for (double& t : column->numbers) t += time_offset;
  }
  std::string& text = out.text;
  for (std::size_t c = 0; c < written.size(); ++c) {
    if (c != 0) text += '\t';
    text += written[c]->name;
  }
  text += '\n';
  // Numbers alone go to the reader as they are; a table with text columns
  // (bands, objects) as the lines of a text.
  out.direct =
      std::none_of(written.begin(), written.end(), [](const Column* c) { return c->text; });
  if (out.direct) {
    for (Column* column : written) out.columns.push_back(std::move(column->numbers));
    out.dropped = std::move(dropped);
    out.rows = static_cast<long>(rows);
    return out;
  }
  text.reserve(count * written.size() * 12 + 256);
  for (std::size_t r = 0; r < count; ++r) {
    for (std::size_t c = 0; c < written.size(); ++c) {
      const Column* column = written[c];
      if (c != 0) text += '\t';
      if (column->text) {
        text += column->strings[r];
      } else if (dropped[r]) {
        if (column == time_column) text += '0';  // a time, so the row counts as skipped
      } else {
        append_number(text, column->numbers[r]);
      }
    }
    text += '\n';
  }
  out.rows = static_cast<long>(rows);
  return out;
}

// A table of numbers alone, row by row from its columns, as the text of it
// would be read: a dropped row or one whose value is not a number skipped
// and counted on its row number.
bool TimeSeriesReader::next_fits_row(TimeSeriesRow& row) {
  const std::size_t needed = fields_needed();
  if (needed > fits_columns_.size()) {
    fail(1, "the table has " + std::to_string(fits_columns_.size()) +
                (fits_columns_.size() == 1 ? " column" : " columns") + ", too few for column " +
                std::to_string(needed));
  }
  while (fits_next_ < fits_dropped_.size()) {
    const std::size_t r = fits_next_++;
    record_line_ = static_cast<long>(r) + 1;
    // The observer's exclusions, by the table's row or its time, as the text
    // of the table would be read.
    if (options_.exclude &&
        options_.exclude->excludes(record_line_, fits_columns_[columns_.time - 1][r])) {
      ++excluded_count_;
      continue;
    }
    const double value = fits_columns_[columns_.mag - 1][r];
    const auto mag = fits_dropped_[r] != 0 || !std::isfinite(value) ? std::optional<double>()
                     : from_flux_ ? flux_magnitude(value, options_.zero_point)
                                  : std::optional<double>(value);
    if (!mag) {
      if (skipped_count_++ == 0) first_skipped_line_ = record_line_;
      continue;
    }
    if (options_.cleaning && options_.cleaning->clipped.has_line(record_line_)) {
      ++clipped_count_;
      continue;
    }
    const double time = fits_columns_[columns_.time - 1][r];
    if (!std::isfinite(time)) fail(record_line_, "the time is not a number");
    row.time = options_.to_bjd ? barycentric(time) : time;
    row.mag = *mag;
    row.mag_err.reset();
    if (columns_.mag_err != 0) {
      const double error = fits_columns_[columns_.mag_err - 1][r];
      if (std::isfinite(error))
        row.mag_err = from_flux_ ? flux_magnitude_error(value, error) : error;
    }
    row.band.clear();
    row.object.clear();
    row.group.clear();
    row.line = record_line_;
    return true;
  }
  check_exclusions_met();
  return false;
}

std::string fits_table_note(const std::string& file_name, const TimeSeriesOptions& options) {
  DataFileHandle file = open_data_file(file_name, FileKinds::any);
  std::array<char, 16> start{};
  const std::size_t got = std::fread(start.data(), 1, start.size(), file.get());
  if (!looks_like_fits(file_name, std::string_view(start.data(), got))) return "";
  const FitsTable table = read_fits_table(file_name, file.get(), options);
  const TimeSeriesOptions& o = table.options;
  std::string note = quoted_name(file_name) + ": FITS table " + quoted_name(table.extension);
  if (!table.object.empty()) note += " of " + table.object;
  if (!table.telescope.empty()) note += " (" + table.telescope + ")";
  if (o.time_column) {
    note += ", times " + quoted_name(*o.time_column);
    if (o.time_format) note += " as " + time_system_label(*o.time_format);
  }
  if (o.flux_column && table.mission_layout && !options.flux_column) {
    note += ", flux " + quoted_name(*o.flux_column) + " (--flux chooses another)";
  }
  std::vector<std::string> dropped;
  auto rows = [](long n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); };
  if (table.nan_time_rows > 0) dropped.push_back(rows(table.nan_time_rows) + " with a NaN time");
  if (table.nan_flux_rows > 0) dropped.push_back(rows(table.nan_flux_rows) + " with a NaN value");
  if (table.quality_rows > 0) {
    dropped.push_back(rows(table.quality_rows) + " flagged in QUALITY (bit mask " +
                      std::to_string(table.quality_mask) + ", --quality none keeps them)");
  }
  if (!dropped.empty())
    note += "; skipped " + joined(dropped, [](std::string_view s) { return std::string(s); });
  return note;
}

}  // namespace tessivar
