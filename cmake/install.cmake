# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules, following GNUInstallDirs.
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
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
