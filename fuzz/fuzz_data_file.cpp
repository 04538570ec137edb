// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The data-file reader on arbitrary bytes: it either reads complete pairs of
// finite numbers, one per two fields, or raises one of the run-time errors.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analysis/data_file.h"
#include "analysis/run_error.h"
#include "check.h"
#include "temp_file.h"

using namespace tessivar::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = scratch().write(data, size);
  std::size_t values = 0;
  try {
    tessivar::DataFileReader file(path);
    while (!file.at_end()) {
      const double phase = file.read_phase();
      const double mag = file.read_magnitude();
      check(std::isfinite(phase) && std::isfinite(mag), "a value read is not finite");
      values += 2;
    }
  } catch (const tessivar::RunError& e) {
    const int number = static_cast<int>(e.number());
    check(number == 1 || number == 2 || number == 3, "unexpected error kind", e.what());
    check(std::string_view(e.what()).rfind("data file \"" + path + "\", line ", 0) == 0 ||
              number == 1,
          "error names no file and line", e.what());
    return 0;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(values == count_fields(bytes), "pairs read do not match the fields in the file");
  return 0;
}
