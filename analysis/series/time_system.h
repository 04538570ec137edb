// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessivar {

// What the numbers of a time column count: days of a Julian date, whole or
// less a known offset. jd, mjd and rjd are read as UTC, hjd as heliocentric
// UTC; bjd, btjd and bkjd are barycentric TDB already.
enum class TimeKind { jd, mjd, rjd, hjd, bjd, btjd, bkjd };

// "jd", "mjd", ... as --time-format spells them.
std::string_view time_kind_name(TimeKind kind);
std::optional<TimeKind> parse_time_kind(std::string_view name);

// The kind a column's header name says (jd, mjd, hjd_utc, bjd_tdb, btjd...,
// case-insensitive); none for a name such as "time" that says nothing.
std::optional<TimeKind> time_kind_of_column(std::string_view column_name);

// The full Julian date is the column's value plus this: 2400000.5 for MJD,
// 2457000 for BTJD, and so on.
double time_kind_offset(TimeKind kind);

// How outputs name the time system: "JD (UTC)", "MJD = JD - 2400000.5 (UTC)",
// "BTJD = BJD_TDB - 2457000"...
std::string time_system_label(TimeKind kind);

// A sky position in degrees (ICRS).
struct SkyPosition {
  double ra = 0.0;
  double dec = 0.0;
};

// Right ascension from degrees ("201.5") or hours sexagesimal ("13:26:00",
// "13 26 00", "13h26m00s"); declination from degrees ("-47.48") or
// sexagesimal degrees ("-47:28:46", "-47d28m46s"). None for a text that is
// neither or lies outside [0, 360) / [-90, 90].
std::optional<double> parse_right_ascension(std::string_view text);
std::optional<double> parse_declination(std::string_view text);

// The barycentric Julian date in TDB of a time of the given kind at the given
// position: UTC becomes TT through the leap-second table, TDB through the
// periodic terms, and the light time across the Earth's barycentric position
// (ERFA's ephemeris) is added; an HJD first loses its heliocentric light time.
// Seen from the Earth's centre: an observatory adds at most 21 ms. Times of a
// barycentric kind only gain their offset. A UTC time before 1960 (no UTC,
// and no leap-second table) or not finite is a RunError.
double to_bjd_tdb(double time, TimeKind kind, const SkyPosition& where);

// The warning for an epoch that lies about one of the known offsets away
// from the data (a JD epoch with MJD times, say), naming the likely fix; ""
// when the epoch does not look like that. first and last: the data's span.
std::string epoch_offset_warning(double epoch, double first, double last);

}  // namespace tessivar
