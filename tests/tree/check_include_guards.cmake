# One include-guard style for every header of the tree: the first
# preprocessor lines are "#ifndef NAME" and "#define NAME", NAME made from
# the header's path, and the last is "#endif  // NAME"; no "#pragma once".
#
#   cmake -DROOT=<top of the tree> -P check_include_guards.cmake
#
# NAME by folder (path without ".h", "/" and "." as "_", upper case):
#   src/board/corvane_board.h  CORVANE_BOARD_CORVANE_BOARD_H
#   ptypes/pt_clock.h          CORVANE_PT_CLOCK_H
#   sdk/include/sdvr_sdk.h     SDVR_SDK_H        (the SDK's C interface, which
#                                                 closes with "#endif /* NAME */")
#   sdk/sim/calls/journal.h    SDVR_SIM_CALLS_JOURNAL_H
#   host/core/console.h        CORVANE_HOST_CORE_CONSOLE_H
#   tests/xml/scratch_dir.h    CORVANE_TESTS_XML_SCRATCH_DIR_H
#   anything else              CORVANE_ and the whole path
# On success prints the number of headers checked; on failure one line per
# header that breaks the rule, with the guard it should have, and exits
# non-zero.
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED ROOT)
  message(FATAL_ERROR "check_include_guards.cmake: -DROOT=... is required")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

include(${CMAKE_CURRENT_LIST_DIR}/tree_headers.cmake)

set(faults "")
foreach(header IN LISTS headers)
  string(REGEX REPLACE "\\.h$" "" stem "${header}")
  if(stem MATCHES "^src/(.*)$")
    set(name "CORVANE_${CMAKE_MATCH_1}")
  elseif(stem MATCHES "^ptypes/(.*)$")
    set(name "CORVANE_${CMAKE_MATCH_1}")
  elseif(stem MATCHES "^sdk/include/(.*)$")
    set(name "${CMAKE_MATCH_1}")
  elseif(stem MATCHES "^sdk/sim/(.*)$")
    set(name "SDVR_SIM_${CMAKE_MATCH_1}")
  elseif(stem MATCHES "^host/(.*)$")
    set(name "CORVANE_HOST_${CMAKE_MATCH_1}")
  elseif(stem MATCHES "^tests/(.*)$")
    set(name "CORVANE_TESTS_${CMAKE_MATCH_1}")
  else()
    set(name "CORVANE_${stem}")
  endif()
  string(REGEX REPLACE "[^A-Za-z0-9]" "_" name "${name}")
  string(TOUPPER "${name}_H" name)
  set(closing "#endif  // ${name}")
  if(header MATCHES "^sdk/include/")
    set(closing "#endif /* ${name} */")
  endif()

  file(STRINGS "${ROOT}/${header}" directives REGEX "^[ \t]*#")
  list(LENGTH directives count)
  set(ok FALSE)
  if(count GREATER_EQUAL 3)
    list(GET directives 0 first)
    list(GET directives 1 second)
    list(GET directives -1 last)
    if(first STREQUAL "#ifndef ${name}" AND second STREQUAL "#define ${name}" AND
       last STREQUAL closing)
      set(ok TRUE)
    endif()
  endif()
  if(NOT ok)
    list(APPEND faults "${header}: wants #ifndef ${name} / #define ${name} ... ${closing}")
  endif()
endforeach()

if(faults)
  foreach(f IN LISTS faults)
    message("${f}")
  endforeach()
  list(LENGTH faults n)
  message(FATAL_ERROR "${n} header(s) without the tree's include guard")
endif()
list(LENGTH headers n)
message("include guards kept: ${n} headers checked")
