# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules (GNUInstallDirs) and the Debian package (cpack -G DEB).
# Included at the end of the top CMakeLists.txt, once every program's target
# exists: a program is installed, with its manual page man/NAME.1.in, when its
# target is part of the build.
include(GNUInstallDirs)

set(TESSIVAR_APP_ID org.tessivar.Tessivar)
set(tessivar_programs tessivar tessivar-cli tessivar-plot)

find_program(TESSIVAR_GZIP gzip REQUIRED)
set(metainfo_binaries "")
set(manual_pages "")
foreach(program IN LISTS tessivar_programs)
  if(NOT TARGET ${program})
    continue()
  endif()
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  string(APPEND metainfo_binaries "    <binary>${program}</binary>\n")
  set(page_source ${PROJECT_SOURCE_DIR}/man/${program}.1.in)
  if(NOT EXISTS ${page_source})
    message(AUTHOR_WARNING "${program} is installed without a manual page: add man/${program}.1.in")
    continue()
  endif()
  # Compressed as Debian wants them (-n: no name or time stamp, so the bytes
  # depend on the text alone).
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
  configure_file(${page_source} ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${TESSIVAR_GZIP} -9nkf ${page}
    DEPENDS ${page}
    VERBATIM)
  list(APPEND manual_pages ${page}.gz)
endforeach()
add_custom_target(tessivar_manual_pages ALL DEPENDS ${manual_pages})
install(FILES ${manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(TARGET tessivar)
  install(FILES ${PROJECT_SOURCE_DIR}/data/${TESSIVAR_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/data/${TESSIVAR_APP_ID}.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  configure_file(${PROJECT_SOURCE_DIR}/data/${TESSIVAR_APP_ID}.metainfo.xml.in
    ${PROJECT_BINARY_DIR}/data/${TESSIVAR_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/data/${TESSIVAR_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The examples by name: whatever else lies in examples/ (a fold made there) is not shipped.
set(TESSIVAR_SHIPPED_EXAMPLES pulsating.dat eclipsing.dat contact.dat survey.csv
  multiperiodic.csv period-change.csv aavso-cepheid.csv tess-eclipse.csv asassn-rrlyrae.csv
  tess-planet.fits)
list(TRANSFORM TESSIVAR_SHIPPED_EXAMPLES PREPEND ${PROJECT_SOURCE_DIR}/examples/
  OUTPUT_VARIABLE shipped_example_files)
install(FILES ${shipped_example_files} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The README's pages and pictures, at the place its links name.
file(GLOB doc_pages ${PROJECT_SOURCE_DIR}/doc/*.md ${PROJECT_SOURCE_DIR}/doc/*.png)
install(FILES ${doc_pages} DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)

# The Debian package: cpack -G DEB in a build folder configured with
# -DCMAKE_INSTALL_PREFIX=/usr (paths derived from the prefix at configure time,
# such as the Python module's, then match the package's), after the build.
# Its dependencies come from the libraries the programs link (dpkg-shlibdeps),
# plus what Qt loads at run time and no linker sees.
set(TESSIVAR_PACKAGE_MAINTAINER "The Tessivar developers <tessivar@tessivar.org>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessivar)
set(CPACK_PACKAGE_VENDOR "The Tessivar developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mean magnitudes of a phased light curve per 0.01 phase bin")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Tessivar is a small, exact tool for variable-star observers. It reduces a"
  "phased light curve, a plain-text file of phase and magnitude pairs, to one"
  "mean magnitude per 0.01 phase bin, so that a folded curve of hundreds or"
  "thousands of points becomes an even, readable series of bins."
  ""
  "It has one fixed window, which also draws the light curve, and"
  "tessivar-cli, a command-line program for scripts that gives byte for byte"
  "the same text; tessivar-plot draws the chart to PNG, SVG or PDF.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TESSIVAR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(run_time_depends "")
if(TARGET tessivar)
  # The SVG icon engine, a Qt plug-in.
  list(APPEND run_time_depends libqt6svg6)
endif()
if(TARGET tessivar_python)
  # The extension module is built for one minor version of the interpreter.
  math(EXPR next_minor "${Python3_VERSION_MINOR} + 1")
  list(APPEND run_time_depends
    "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~)"
    "python3 (<< ${Python3_VERSION_MAJOR}.${next_minor})" python3-numpy)
endif()
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS ${run_time_depends})

# What Debian wants beside the programs, in the package only: the copyright
# notice and changelog where it looks for them, and the reason for the static
# tessivar-cli.
set(debian_files ${PROJECT_BINARY_DIR}/debian-files)
file(REMOVE_RECURSE ${debian_files})
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright
  ${debian_files}/share/doc/tessivar/copyright COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
  ${debian_files}/share/lintian/overrides/tessivar COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${debian_files}/changelog @ONLY)
execute_process(COMMAND ${TESSIVAR_GZIP} -9n ${debian_files}/changelog)
file(RENAME ${debian_files}/changelog.gz ${debian_files}/share/doc/tessivar/changelog.gz)
string(REGEX REPLACE "^/" "" packaging_prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")
set(CPACK_INSTALLED_DIRECTORIES "${debian_files};${packaging_prefix}")
include(CPack)
