# The layering rule of the module's folders, checked over every header and
# source file under SRC against the table TABLE (src/layers.txt).
#
#   cmake -DSRC=<folder holding module/, board/, ...> -DTABLE=<layers.txt>
#         -DSDK_INCLUDE=<sdk/include> -DPTYPES=<ptypes> -P check_layers.cmake
#
# A quoted include names its folder ("board/corvane_board.h"); a bare name
# must be a header of the SDK interface or of the pt layer. On success prints
# the number of includes checked. On failure prints one line per include
# that points against the order ("forbidden include: FILE -> INCLUDE (FOLDER
# may include ...)") and exits non-zero.
cmake_minimum_required(VERSION 3.25)

foreach(var SRC TABLE SDK_INCLUDE PTYPES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_layers.cmake: -D${var}=... is required")
  endif()
  get_filename_component(${var} "${${var}}" ABSOLUTE)
endforeach()

# The table: "folder: allowed folders ..." lines; # starts a comment.
file(STRINGS "${TABLE}" rows)
set(folders "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "#.*" "" row "${row}")
  if(row MATCHES "^[ \t]*([a-z_]+):(.*)$")
    set(folder "${CMAKE_MATCH_1}")
    string(STRIP "${CMAKE_MATCH_2}" allowed)
    separate_arguments(allowed UNIX_COMMAND "${allowed}")
    list(APPEND folders "${folder}")
    set(allowed_${folder} "${folder};${allowed}")
  elseif(NOT row MATCHES "^[ \t]*$")
    message(FATAL_ERROR "${TABLE}: unreadable row '${row}'")
  endif()
endforeach()

# Bare header names and the pseudo-folder they belong to.
file(GLOB sdk_headers RELATIVE "${SDK_INCLUDE}" "${SDK_INCLUDE}/*.h")
file(GLOB pt_headers RELATIVE "${PTYPES}" "${PTYPES}/*.h")
list(REMOVE_ITEM sdk_headers "sdvr_sim.h")

set(violations "")
set(checked 0)
file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.cpp")
list(SORT files)
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" folder "${file}")
  if(NOT folder IN_LIST folders)
    list(APPEND violations "folder without a row in the table: ${folder}/ (${file})")
    continue()
  endif()
  file(STRINGS "${SRC}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS includes)
    if(NOT line MATCHES "#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
      continue()
    endif()
    set(quote "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(name MATCHES "^([a-z_]+)/")
      set(target "${CMAKE_MATCH_1}")
      if(quote STREQUAL "<")
        continue()  # a system or library header in a folder, <sys/types.h>
      endif()
    elseif(name IN_LIST sdk_headers)
      set(target sdk)
    elseif(name IN_LIST pt_headers)
      set(target ptypes)
    elseif(quote STREQUAL "<" AND NOT name STREQUAL "sdvr_sim.h")
      continue()  # a system or library header
    else()
      set(target "?")
    endif()
    math(EXPR checked "${checked} + 1")
    if(NOT target IN_LIST allowed_${folder})
      list(JOIN allowed_${folder} " " may)
      list(APPEND violations "forbidden include: ${file} -> ${name} (${folder}/ may include: ${may})")
    endif()
  endforeach()
endforeach()

if(violations)
  foreach(v IN LISTS violations)
    message("${v}")
  endforeach()
  list(LENGTH violations n)
  message(FATAL_ERROR "${n} include(s) against the layers of ${TABLE}")
endif()
message("layers kept: ${checked} includes checked in ${SRC}")
