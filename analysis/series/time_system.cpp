// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/series/time_system.h"

#include <erfa.h>
#include <erfam.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "analysis/run_error.h"
#include "analysis/text/number_text.h"

namespace tessivar {
namespace {

// Puts observation times of several Julian-date kinds on one scale, barycentric dates in TDB, and
// reads the sky angles this needs. A constant table ties each kind to its name, offset and label.
// A conversion adds the offset first; barycentric kinds stop there, while the others find the
// Earth's position at that UTC with ERFA and add the light time toward the target. Text that
// cannot be read gives an empty optional, but a time that cannot be converted throws RunError.
struct KindInfo {
  TimeKind kind;
  std::string_view name;
  // Days to add to reach a full Julian date: MJD 59000 becomes 2459000.5.
  double offset;
  std::string_view label;
};

// info() indexes this table by the enumerator's value, so the rows must keep the order of
// TimeKind. epoch_offset_warning() takes the first row that fits, so mjd must also stay ahead of
// rjd.
constexpr std::array<KindInfo, 7> kinds{{
    {TimeKind::jd, "jd", 0.0, "JD (UTC)"},
    {TimeKind::mjd, "mjd", 2400000.5, "MJD = JD - 2400000.5 (UTC)"},
    {TimeKind::rjd, "rjd", 2400000.0, "RJD = JD - 2400000 (UTC)"},
    {TimeKind::hjd, "hjd", 0.0, "HJD (UTC)"},
    {TimeKind::bjd, "bjd", 0.0, "BJD_TDB"},
    {TimeKind::btjd, "btjd", 2457000.0, "BTJD = BJD_TDB - 2457000"},
    {TimeKind::bkjd, "bkjd", 2454833.0, "BKJD = BJD_TDB - 2454833"},
}};

const KindInfo& info(TimeKind kind) { return kinds[static_cast<std::size_t>(kind)]; }

// Blanks go everywhere, not just at the ends: "BJD - 2457000" becomes "bjd-2457000", a name
// time_kind_of_column() lists. Only ASCII letters change, whatever the locale.
std::string lowered(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' || c == '\t') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// Without a precision, to_chars writes the fewest digits that read back as the same double; it may
// choose exponent form.
std::string shortest(double value) {
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return std::string(text.data(), end);
}

// value with as many decimals as the epoch and the offset it came from have,
// so that 2459000.317 - 2400000.5 reads 59000.317.
std::string same_decimals(double value, double epoch, double offset) {
  // Counts the digits after the point in the shortest text: 2459000.317 has 3 and 2400000.5 has 1,
  // so 3 are written. Exponent form counts as none.
  const auto decimals = [](double x) {
    const std::string text = shortest(x);
    const auto point = text.find('.');
    return point == std::string::npos || text.find('e') != std::string::npos
               ? 0
               : static_cast<int>(text.size() - point - 1);
  };
  std::array<char, 64> text{};
  const auto end =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed,
                    std::max(decimals(epoch), decimals(offset)))
          .ptr;
  return std::string(text.data(), end);
}

// An angle of one to three parts: a decimal number alone, or whole parts and
// a last one that may have a fraction, apart by blanks, ':' or unit letters.
struct Angle {
  // Kept apart from value so that "-0 30 0" does not lose its sign. A plain decimal carries its
  // sign in value and leaves this false.
  bool negative = false;
  bool sexagesimal = false;
  bool degree_units = false;  // 'd' or a degree sign among the separators
  double value = 0.0;         // in the unit of the first part
};

// Bytes from 0x80 up all separate, so a UTF-8 degree sign splits the parts without being decoded.
// The argument is unsigned because plain char may be negative there.
bool is_separator(unsigned char c) {
  return c == ' ' || c == '\t' || c == ':' || c == 'h' || c == 'd' || c == 'm' || c == 's' ||
         c == '\'' || c == '"' || c >= 0x80;
}

std::optional<Angle> parse_angle(std::string_view text) {
  Angle angle;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  // Tried first, since a lone number is not sexagesimal: as a right ascension "10.5" is degrees,
  // but "10 30" is hours.
  if (auto plain = parse_decimal(text)) {
    angle.value = *plain;
    return angle;
  }
  if (text.front() == '+' || text.front() == '-') {
    angle.negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (is_separator(c)) {
      angle.degree_units = angle.degree_units || c == 'd' || c >= 0x80;
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && !is_separator(static_cast<unsigned char>(text[i]))) ++i;
    parts.push_back(text.substr(start, i - start));
  }
  // There are no parts when the text holds only separators or a lone sign.
  if (parts.empty() || parts.size() > 3) return std::nullopt;
  double scale = 1.0;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const std::string_view part = parts[p];
    // Tested on the text, because the value test below would let a negative zero through.
    if (part.front() == '+' || part.front() == '-') return std::nullopt;
    const auto value = parse_decimal(part);
    if (!value || *value < 0.0) return std::nullopt;
    const bool last = p + 1 == parts.size();
    if (!last && part.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;  // only the last part has a fraction
    }
    // The first part has no limit here; the callers check the range of the whole angle.
    if (p > 0 && *value >= 60.0) return std::nullopt;
    // For "12 30 36" this sums 12 + 30/60 + 36/3600 = 12.51.
    angle.value += *value * scale;
    scale /= 60.0;
  }
  angle.sexagesimal = true;
  return angle;
}

// The light time, in days, across a position in au toward a unit vector.
double light_days(double position[3], double toward[3]) {
  // The dot product is the distance along the line of sight, positive on the target's side, where
  // light arrives earlier. One au straight toward it gives about 499 s, or 0.0058 days.
  return eraPdp(position, toward) * ERFA_AULT / ERFA_DAYSEC;
}

// The Earth's centre at one moment, in au from the Sun and from the solar-system barycentre.
struct EarthAt {
  double tdb1 = 0.0, tdb2 = 0.0;  // the time in TDB, two parts
  double heliocentric[3] = {0.0, 0.0, 0.0};
  double barycentric[3] = {0.0, 0.0, 0.0};
};

// The first UTC date with a leap-second table entry: 1960 January 1.
constexpr double first_utc_jd = 2436934.5;

EarthAt earth_at_utc(double jd_utc) {
  // NaN compares false with the bound, so it needs the isfinite test.
  if (!std::isfinite(jd_utc) || jd_utc < first_utc_jd) {
    throw RunError(ErrorNumber::field,
                   "the time " + shortest(jd_utc) +
                       " (as a JD) is before 1960 or not a number: there is no UTC to convert "
                       "it from; give times that are already barycentric");
  }
  // Splits at midnight, which is at .5 in a Julian date: 2459000.75 gives 2459000.5 and 0.25. The
  // small part keeps its precision, and eraDtdb takes it below as the fraction of the day.
  const double utc1 = std::floor(jd_utc - 0.5) + 0.5;
  const double utc2 = jd_utc - utc1;
  double tai1 = 0.0, tai2 = 0.0, tt1 = 0.0, tt2 = 0.0;
  // A positive status from eraUtctai only marks a year its leap-second table may not cover, so it
  // passes; a negative one is an unusable date.
  if (eraUtctai(utc1, utc2, &tai1, &tai2) < 0 || eraTaitt(tai1, tai2, &tt1, &tt2) != 0) {
    throw RunError(ErrorNumber::field, "the time " + shortest(jd_utc) + " cannot be read as UTC");
  }
  // Seen from the Earth's centre, the TDB - TT terms of the observatory vanish.
  const double tdb_minus_tt = eraDtdb(tt1, tt2, utc2, 0.0, 0.0, 0.0);
  EarthAt earth;
  eraTttdb(tt1, tt2, tdb_minus_tt, &earth.tdb1, &earth.tdb2);
  double pvh[2][3], pvb[2][3];
  eraEpv00(earth.tdb1, earth.tdb2, pvh, pvb);  // a warning status: outside 1900-2100, still close
  // Row 0 holds the position; row 1, the velocity, is not needed.
  for (int k = 0; k < 3; ++k) {
    earth.heliocentric[k] = pvh[0][k];
    earth.barycentric[k] = pvb[0][k];
  }
  return earth;
}

}  // namespace

std::string_view time_kind_name(TimeKind kind) { return info(kind).name; }

std::optional<TimeKind> parse_time_kind(std::string_view name) {
  const std::string key = lowered(name);
  for (const KindInfo& k : kinds) {
    if (k.name == key) return k.kind;
  }
  return std::nullopt;
}

// The whole name must match, so "time" or "t" gives no kind.
std::optional<TimeKind> time_kind_of_column(std::string_view column_name) {
  const std::string key = lowered(column_name);
  struct Named {
    std::string_view name;
    TimeKind kind;
  };
  static constexpr std::array<Named, 13> names{{
      {"jd", TimeKind::jd},
      {"jd_utc", TimeKind::jd},
      {"mjd", TimeKind::mjd},
      {"mjd_utc", TimeKind::mjd},
      {"mjd_obs", TimeKind::mjd},
      {"rjd", TimeKind::rjd},
      {"hjd", TimeKind::hjd},
      {"hjd_utc", TimeKind::hjd},
      {"bjd", TimeKind::bjd},
      {"bjd_tdb", TimeKind::bjd},
      {"btjd", TimeKind::btjd},
      {"bkjd", TimeKind::bkjd},
      {"bjd-2457000", TimeKind::btjd},
  }};
  for (const Named& n : names) {
    if (n.name == key) return n.kind;
  }
  return std::nullopt;
}

double time_kind_offset(TimeKind kind) { return info(kind).offset; }

std::string time_system_label(TimeKind kind) { return std::string(info(kind).label); }

std::optional<double> parse_right_ascension(std::string_view text) {
  const auto angle = parse_angle(text);
  if (!angle || angle->negative) return std::nullopt;
  // "10 30" is hours and gives 157.5 degrees; "10d30" stays 10.5.
  const bool hours = angle->sexagesimal && !angle->degree_units;
  const double degrees = hours ? angle->value * 15.0 : angle->value;
  // 360 is refused, not wrapped to 0. A plain negative number also ends here, since its sign is in
  // the value.
  if (!(degrees >= 0.0 && degrees < 360.0)) return std::nullopt;
  return degrees;
}

std::optional<double> parse_declination(std::string_view text) {
  const auto angle = parse_angle(text);
  if (!angle) return std::nullopt;
  const double degrees = angle->negative ? -angle->value : angle->value;
  if (!(degrees >= -90.0 && degrees <= 90.0)) return std::nullopt;
  return degrees;
}

double to_bjd_tdb(double time, TimeKind kind, const SkyPosition& where) {
  const double full = time + time_kind_offset(kind);
  // These kinds need only the offset, so the position is not used and the 1960 limit does not
  // apply.
  if (kind == TimeKind::bjd || kind == TimeKind::btjd || kind == TimeKind::bkjd) return full;
  double toward[3];
  eraS2c(where.ra * ERFA_DD2R, where.dec * ERFA_DD2R, toward);
  double jd_utc = full;
  if (kind == TimeKind::hjd) {
    // HJD = JD + heliocentric light time at JD; that light time changes by
    // under 1e-4 of the step, so three rounds leave far below a microsecond.
    for (int round = 0; round < 3; ++round) {
      EarthAt earth = earth_at_utc(jd_utc);
      jd_utc = full - light_days(earth.heliocentric, toward);
    }
  }
  // Computed again because the loop's last Earth belongs to the time before its final correction.
  EarthAt earth = earth_at_utc(jd_utc);
  // The light time joins the small part first, so the large part is rounded only once.
  return earth.tdb1 + (earth.tdb2 + light_days(earth.barycentric, toward));
}

std::string epoch_offset_warning(double epoch, double first, double last) {
  if (!std::isfinite(epoch) || !std::isfinite(first) || !std::isfinite(last)) return "";
  const double span = last - first;
  // Times 2459000 to 2459100 have a span of 100, so the margin is 1000 and epochs from 2458000 to
  // 2460100 pass.
  const double margin = std::max(span, 1000.0);
  if (epoch >= first - margin && epoch <= last + margin) return "";
  const double middle = first + span / 2.0;
  // The first kind that fits: MJD before the rarer RJD, half a day apart.
  const KindInfo* best = nullptr;
  double fixed = 0.0;
  for (const KindInfo& k : kinds) {
    if (k.offset == 0.0 || best != nullptr) continue;
    for (const double sign : {1.0, -1.0}) {
      // Tries the epoch with the offset taken off, then added, against the same window seen from
      // its middle. Epoch 2459050 beside times 59000 to 59100 becomes 59049.5 as MJD, 0.5 from the
      // middle and within 1050.
      if (std::abs(epoch - sign * k.offset - middle) <= margin + span / 2.0) {
        best = &k;
        fixed = epoch - sign * k.offset;
      }
    }
  }
  if (best == nullptr) return "";
  // A smaller corrected epoch means the offset was taken off, so the epoch was the full date.
  const bool epoch_full = fixed < epoch;
  return "the epoch " + shortest(epoch) + " lies about " + shortest(best->offset) +
         " days from the times (" + shortest(first) + " to " + shortest(last) +
         "), the offset of " + std::string(best->label) + ": " +
         (epoch_full ? "the epoch looks like a full Julian date beside reduced times"
                     : "the epoch looks reduced beside full Julian dates") +
         "; give --epoch " + same_decimals(fixed, epoch, best->offset) +
         ", or --time-format for the times' kind";
}

}  // namespace tessivar
