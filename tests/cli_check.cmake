# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs PROGRAM with ARGS (separated by ASCII 31) and checks its exit status, that
# stdout equals the file EXPECT_STDOUT byte for byte, and that stderr is the
# one line EXPECT_STDERR when that is given.
string(ASCII 31 unit_separator)
string(REPLACE "${unit_separator}" ";" args "${ARGS}")
file(MAKE_DIRECTORY "${WORK_DIR}")
string(MD5 tag "${ARGS}")
set(out "${WORK_DIR}/${tag}.out")
set(err "${WORK_DIR}/${tag}.err")
execute_process(COMMAND "${PROGRAM}" ${args}
  OUTPUT_FILE "${out}" ERROR_FILE "${err}" RESULT_VARIABLE status)
file(READ "${err}" stderr_text)
if(NOT status STREQUAL EXPECT_STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${EXPECT_STATUS}; stderr: ${stderr_text}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${out}" "${EXPECT_STDOUT}"
  RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "stdout differs from ${EXPECT_STDOUT} (see ${out})")
endif()
if(DEFINED EXPECT_STDERR AND NOT EXPECT_STDERR STREQUAL "")
  if(NOT stderr_text STREQUAL "${EXPECT_STDERR}\n")
    message(FATAL_ERROR "stderr is '${stderr_text}', expected '${EXPECT_STDERR}'")
  endif()
endif()
