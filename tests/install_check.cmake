# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks of the installed tree, run with -DSTEP=...:
#   install   installs BUILD_DIR into PREFIX (emptied first), checks that the
#             files a user and the desktop look for are there, and runs the
#             installed tessivar-cli on an installed example: same bytes as
#             the build tree's program on the source's example, and the
#             version of project() (VERSION).
#   desktop   desktop-file-validate on the installed desktop entry
#   metainfo  appstreamcli validate --no-net on the installed metainfo
#   manual    every installed program has a manual page, and man renders each
#             one without a warning
# A validator that is not installed skips its step.

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

# The program each validating step needs; without it the step is skipped.
set(validator_desktop desktop-file-validate)
set(validator_metainfo appstreamcli)
set(validator_manual man)
if(DEFINED validator_${STEP})
  find_program(validator ${validator_${STEP}})
  if(NOT validator)
    message("${validator_${STEP}} is not installed: skipped")
    return()
  endif()
endif()

# Runs a validator: a failure, anything on stderr, or a line on stdout that
# FINDING matches is a finding (desktop-file-validate does not fail on its
# warnings).
function(validate finding)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR out MATCHES "${finding}")
    string(JOIN " " command ${ARGN})
    fail("${command}: exit status ${status}\n${out}${err}")
  endif()
endfunction()

set(app_id org.tessivar.Tessivar)
set(doc ${PREFIX}/share/doc/tessivar)

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${PREFIX})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("cmake --install failed: ${err}")
  endif()
  set(expected bin/tessivar-cli share/man/man1/tessivar-cli.1.gz
    share/doc/tessivar/README.md share/doc/tessivar/LICENSE
    share/doc/tessivar/examples/pulsating.dat)
  if(WINDOW)
    list(APPEND expected bin/tessivar share/man/man1/tessivar.1.gz
      share/applications/${app_id}.desktop
      share/icons/hicolor/scalable/apps/${app_id}.svg
      share/metainfo/${app_id}.metainfo.xml)
  endif()
  foreach(file IN LISTS expected)
    if(NOT EXISTS ${PREFIX}/${file})
      fail("not installed: ${file}")
    endif()
  endforeach()
  # Only the shipped examples: a file left in examples/ stays out.
  file(GLOB installed_examples RELATIVE ${doc}/examples ${doc}/examples/*)
  list(SORT installed_examples)
  set(shipped aavso-cepheid.csv asassn-rrlyrae.csv contact.dat eclipsing.dat multiperiodic.csv
    period-change.csv pulsating.dat survey.csv tess-eclipse.csv tess-planet.fits)
  if(NOT installed_examples STREQUAL shipped)
    fail("installed examples: ${installed_examples}, expected ${shipped}")
  endif()

  execute_process(COMMAND ${PREFIX}/bin/tessivar-cli --version
    OUTPUT_VARIABLE version RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT version STREQUAL "tessivar-cli ${VERSION}\n")
    fail("installed tessivar-cli --version: '${version}' (status ${status}), expected "
         "'tessivar-cli ${VERSION}'")
  endif()
  foreach(example pulsating eclipsing contact)
    execute_process(COMMAND ${PREFIX}/bin/tessivar-cli ${doc}/examples/${example}.dat
      OUTPUT_VARIABLE installed RESULT_VARIABLE status ERROR_VARIABLE err)
    execute_process(COMMAND ${BUILT_CLI} ${SOURCE_DIR}/examples/${example}.dat
      OUTPUT_VARIABLE built)
    if(NOT status EQUAL 0 OR installed STREQUAL "" OR NOT installed STREQUAL built)
      fail("installed tessivar-cli on the installed ${example}.dat: status ${status}, ${err}"
           "output differs from the build tree's on the source's example")
    endif()
  endforeach()

elseif(STEP STREQUAL "desktop")
  validate("." desktop-file-validate ${PREFIX}/share/applications/${app_id}.desktop)

elseif(STEP STREQUAL "metainfo")
  validate("(^|\n)[EW]: "
    appstreamcli validate --no-net --no-color ${PREFIX}/share/metainfo/${app_id}.metainfo.xml)

elseif(STEP STREQUAL "manual")
  file(GLOB programs RELATIVE ${PREFIX}/bin ${PREFIX}/bin/*)
  foreach(program IN LISTS programs)
    set(page ${PREFIX}/share/man/man1/${program}.1.gz)
    if(NOT EXISTS ${page})
      fail("${program} is installed without a manual page (man/${program}.1.in)")
    endif()
    set(ENV{MANWIDTH} 80)
    execute_process(COMMAND man --warnings -l ${page}
      RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT text MATCHES "NAME")
      fail("man --warnings -l ${program}.1.gz: status ${status}\n${err}")
    endif()
  endforeach()

else()
  fail("unknown STEP '${STEP}'")
endif()
