# Every header of the tree opens with a one-line summary of what it is:
#
#   // event_sink.h - EventSink, the core's event callback.
#
# or, in the C headers of the SDK interface, "/*" and then " * NAME.h - ...".
#
#   cmake -DROOT=<top of the tree> -P check_header_summaries.cmake
#
# On success prints the number of headers checked; on failure one line per
# header whose opening is not its name, " - " and a summary, and exits
# non-zero.
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED ROOT)
  message(FATAL_ERROR "check_header_summaries.cmake: -DROOT=... is required")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

include(${CMAKE_CURRENT_LIST_DIR}/tree_headers.cmake)

set(faults "")
foreach(header IN LISTS headers)
  get_filename_component(name "${header}" NAME)
  string(REPLACE "." "\\." pattern "${name}")
  file(STRINGS "${ROOT}/${header}" opening LIMIT_COUNT 2)
  list(LENGTH opening count)
  set(ok FALSE)
  if(count GREATER_EQUAL 1)
    list(GET opening 0 first)
    if(first MATCHES "^// ${pattern} - [^ ]")
      set(ok TRUE)
    elseif(first STREQUAL "/*" AND count EQUAL 2)
      list(GET opening 1 second)
      if(second MATCHES "^ \\* ${pattern} - [^ ]")
        set(ok TRUE)
      endif()
    endif()
  endif()
  if(NOT ok)
    list(APPEND faults "${header}: wants a first line \"// ${name} - <what it is>\"")
  endif()
endforeach()

if(faults)
  foreach(f IN LISTS faults)
    message("${f}")
  endforeach()
  list(LENGTH faults n)
  message(FATAL_ERROR "${n} header(s) without a one-line summary")
endif()
list(LENGTH headers n)
message("header summaries kept: ${n} headers checked")
