// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace tessivar {

// A file name as a message quotes it. A name of printable characters (valid
// UTF-8) is quoted as it is; a name holding a control character or a byte
// that is not UTF-8 is quoted with every such character escaped (\n, \t, \r,
// \xNN) and with backslashes and quotes escaped too, so a message stays one
// line, reaches the terminal without escape sequences and still says which
// file it was.
std::string quoted_name(std::string_view name);

// A name where a message shows it bare (before a colon, as a prefix): as it
// is when quoted_name() would keep it unchanged, else quoted and escaped.
std::string shown_name(std::string_view name);

// A field of a data file as a message quotes it: printable ASCII kept,
// anything else as \xNN, cut after 40 characters with "...", so a binary
// file cannot garble the error text.
std::string quoted_field(std::string_view field);

// The system's text for errno value error, in English whatever the process
// locale (the window's locale is the desktop's), to match the rest of the
// message.
std::string system_reason(int error);

}  // namespace tessivar
