# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
# The include graph against the layers: every include of analysis/ names a
# header of its own area or of one it builds on (USES in the areas'
# CMakeLists.txt, followed through), and none names Qt or a host. The link
# check catches a call the wrong way; this catches a header-only one too.
# Run as: cmake -DSOURCE_DIR=... -P layers.cmake
cmake_minimum_required(VERSION 3.25)

# The area a file of analysis/ belongs to, by its folder; the top of
# analysis/ is the core, except what every area may use.
function(area_of path out)
  file(RELATIVE_PATH rel ${SOURCE_DIR}/analysis ${path})
  if(rel MATCHES "^([a-z_]+)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  elseif(rel MATCHES "^(run_error|version)\\.h")
    set(${out} text PARENT_SCOPE)
  else()
    set(${out} core PARENT_SCOPE)
  endif()
endfunction()

# The areas each area uses, from the build's own declarations.
file(GLOB_RECURSE lists ${SOURCE_DIR}/analysis/CMakeLists.txt)
set(areas)
foreach(list IN LISTS lists)
  file(READ ${list} text)
  string(REGEX MATCHALL "tessivar_area\\(([a-z_]+)[^)]*\\)" calls "${text}")
  foreach(call IN LISTS calls)
    string(REGEX MATCH "tessivar_area\\(([a-z_]+)" _ "${call}")
    set(name ${CMAKE_MATCH_1})
    list(APPEND areas ${name})
    set(uses_${name})
    if(call MATCHES "USES([^)]*)")
      string(REGEX MATCHALL "tessivar_([a-z_]+)" used "${CMAKE_MATCH_1}")
      list(TRANSFORM used REPLACE "tessivar_" "")
      set(uses_${name} ${used})
    endif()
  endforeach()
endforeach()
if(NOT areas)
  message(FATAL_ERROR "no tessivar_area() found under ${SOURCE_DIR}/analysis")
endif()

# Followed through: an area may include what the areas it uses may.
foreach(name IN LISTS areas)
  set(reach ${name})
  set(todo ${uses_${name}})
  while(todo)
    list(POP_FRONT todo next)
    if(NOT next IN_LIST reach)
      list(APPEND reach ${next})
      list(APPEND todo ${uses_${next}})
    endif()
  endwhile()
  set(reach_${name} ${reach})
endforeach()

set(faults)
file(GLOB_RECURSE sources ${SOURCE_DIR}/analysis/*.h ${SOURCE_DIR}/analysis/*.cpp)
foreach(source IN LISTS sources)
  area_of(${source} from)
  file(STRINGS ${source} includes REGEX "^#include")
  foreach(line IN LISTS includes)
    if(line MATCHES "^#include [<\"](Q[A-Za-z]*|ui/|cli/|plot/|python/|app/)")
      list(APPEND faults "${source}: ${line}: a host's or Qt's header in the core")
    elseif(line MATCHES "^#include \"(analysis/[^\"]+)\"")
      area_of(${SOURCE_DIR}/${CMAKE_MATCH_1} to)
      if(NOT to IN_LIST reach_${from})
        list(APPEND faults "${source}: ${line}: area ${from} does not build on area ${to}")
      endif()
    endif()
  endforeach()
endforeach()
# The hosts stand side by side: none includes another's headers, but for the
# plot program's use of the window's chart (it reads its options through
# analysis/options/, not cli/).
foreach(host cli plot python ui)
  file(GLOB_RECURSE host_sources ${SOURCE_DIR}/${host}/*.h ${SOURCE_DIR}/${host}/*.cpp)
  foreach(source IN LISTS host_sources)
    file(STRINGS ${source} includes REGEX "^#include \"(cli|plot|python|ui)/")
    foreach(line IN LISTS includes)
      if(NOT line MATCHES "^#include \"${host}/" AND NOT (host STREQUAL "plot" AND line MATCHES "\"ui/"))
        list(APPEND faults "${source}: ${line}: one host's header in another")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "includes against the layers:\n${text}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files of analysis/ include along the layers")
