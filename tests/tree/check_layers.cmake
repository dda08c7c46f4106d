# The layering rule of the tree, checked over every header and source file
# of every part the table TABLE (layers.txt at the top of the tree) names.
#
#   cmake -DROOT=<top of the tree> -DTABLE=<layers.txt>
#         -DSDK_INCLUDE=<sdk/include> -DPTYPES=<ptypes> -P check_layers.cmake
#
# The table first: a row may name only folders of its part listed below it
# (so that the folders form one stack without cycles), or the names of no
# folder (sdk, sdk_sim, ptypes). Then every file: a quoted include names its
# folder from the part's path ("board/corvane_board.h"); a bare name must be
# a header of the SDK interface or of the pt layer. A part whose path is
# missing under ROOT is skipped, so that a small fixture tree can hold only
# the parts it shows. On success prints the number of includes checked. On
# failure prints one line per fault ("forbidden include: FILE -> INCLUDE
# (FOLDER may include ...)", "include cycle: HEADER -> HEADER ...",
# "folder without a row in the table: ...", "table: ...") and exits
# non-zero. Headers of one folder may include each other, but never in a
# circle.
cmake_minimum_required(VERSION 3.25)

foreach(var ROOT TABLE SDK_INCLUDE PTYPES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_layers.cmake: -D${var}=... is required")
  endif()
  get_filename_component(${var} "${${var}}" ABSOLUTE)
endforeach()

# Bare header names and the name of no folder they belong to.
file(GLOB sdk_headers RELATIVE "${SDK_INCLUDE}" "${SDK_INCLUDE}/*.h")
file(GLOB pt_headers RELATIVE "${PTYPES}" "${PTYPES}/*.h")
list(REMOVE_ITEM sdk_headers "sdvr_sim.h")
set(pseudo sdk sdk_sim ptypes)

set(violations "")

# The table: "[path]" or "[path as name]" opens a part; "folder: allowed
# folders ..." rows follow; # starts a comment.
file(STRINGS "${TABLE}" rows)
set(parts "")
set(part "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "#.*" "" row "${row}")
  if(row MATCHES "^[ \t]*\\[[ \t]*([A-Za-z0-9_./-]+)([ \t]+as[ \t]+([a-z_]+))?[ \t]*\\][ \t]*$")
    set(part "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${part}" id)
    if(CMAKE_MATCH_3)
      set(home_${id} "${CMAKE_MATCH_3}")
    else()
      get_filename_component(home_${id} "${part}" NAME)
    endif()
    set(folders_${id} "")
    list(APPEND parts "${part}")
  elseif(row MATCHES "^[ \t]*([a-z_]+):(.*)$")
    if(part STREQUAL "")
      message(FATAL_ERROR "${TABLE}: a row before the first [part]: '${row}'")
    endif()
    set(folder "${CMAKE_MATCH_1}")
    string(STRIP "${CMAKE_MATCH_2}" allowed)
    separate_arguments(allowed UNIX_COMMAND "${allowed}")
    list(APPEND folders_${id} "${folder}")
    set(allowed_${id}_${folder} ${folder} ${allowed})
    set(named_${id}_${folder} "${allowed}")
  elseif(NOT row MATCHES "^[ \t]*$")
    message(FATAL_ERROR "${TABLE}: unreadable row '${row}'")
  endif()
endforeach()

# Each row names only folders below it: the order is a stack, never a cycle.
foreach(part IN LISTS parts)
  string(MAKE_C_IDENTIFIER "${part}" id)
  set(above "")
  foreach(folder IN LISTS folders_${id})
    list(APPEND above "${folder}")
    foreach(target IN LISTS named_${id}_${folder})
      if(target IN_LIST pseudo)
        continue()
      elseif(target IN_LIST above)
        list(APPEND violations
             "table: [${part}] ${folder} may include ${target}, which is not below it (a cycle)")
      elseif(NOT target IN_LIST folders_${id})
        list(APPEND violations "table: [${part}] ${folder} names ${target}, which has no row")
      endif()
    endforeach()
  endforeach()
endforeach()

set(checked 0)
foreach(part IN LISTS parts)
  string(MAKE_C_IDENTIFIER "${part}" id)
  set(base "${ROOT}/${part}")
  if(NOT IS_DIRECTORY "${base}")
    continue()
  endif()
  file(GLOB_RECURSE files RELATIVE "${base}" "${base}/*.h" "${base}/*.cpp")
  list(SORT files)
  foreach(file IN LISTS files)
    if(file MATCHES "^([^/]+)/")
      set(folder "${CMAKE_MATCH_1}")
    else()
      set(folder "${home_${id}}")
    endif()
    if(NOT folder IN_LIST folders_${id})
      list(APPEND violations
           "folder without a row in the table: [${part}] ${folder}/ (${part}/${file})")
      continue()
    endif()
    file(STRINGS "${base}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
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
      elseif(name STREQUAL "sdvr_sim.h")
        set(target sdk_sim)
      elseif(name IN_LIST pt_headers)
        set(target ptypes)
      elseif(quote STREQUAL "<")
        continue()  # a system or library header
      else()
        set(target "?")
      endif()
      math(EXPR checked "${checked} + 1")
      # A header's includes of the part's own headers, for the cycle check.
      if(file MATCHES "\\.h$" AND quote STREQUAL "\"" AND EXISTS "${base}/${name}")
        list(APPEND edges_${id}_${file} "${name}")
      endif()
      if(NOT target IN_LIST allowed_${id}_${folder})
        list(JOIN allowed_${id}_${folder} " " may)
        list(APPEND violations
             "forbidden include: ${part}/${file} -> ${name} (${folder}/ may include: ${may})")
      endif()
    endforeach()
  endforeach()

  # No header includes itself through others: peel off, round by round, the
  # headers that include no header still left and those that no header
  # still left includes; what cannot be peeled off lies on a cycle (a
  # folder's files among themselves, which the table does not order).
  set(left "")
  foreach(file IN LISTS files)
    if(file MATCHES "\\.h$")
      list(APPEND left "${file}")
    endif()
  endforeach()
  set(peeled TRUE)
  while(peeled)
    set(peeled FALSE)
    set(included "")
    foreach(file IN LISTS left)
      foreach(name IN LISTS edges_${id}_${file})
        if(name IN_LIST left)
          list(APPEND included "${name}")
        endif()
      endforeach()
    endforeach()
    set(next "")
    foreach(file IN LISTS left)
      set(includes_left FALSE)
      foreach(name IN LISTS edges_${id}_${file})
        if(name IN_LIST left)
          set(includes_left TRUE)
          break()
        endif()
      endforeach()
      if(includes_left AND file IN_LIST included)
        list(APPEND next "${file}")
      else()
        set(peeled TRUE)
      endif()
    endforeach()
    set(left "${next}")
  endwhile()
  foreach(file IN LISTS left)
    set(on "")
    foreach(name IN LISTS edges_${id}_${file})
      if(name IN_LIST left)
        list(APPEND on "${name}")
      endif()
    endforeach()
    list(JOIN on " " on)
    list(APPEND violations "include cycle: ${part}/${file} -> ${on}")
  endforeach()
endforeach()

if(violations)
  foreach(v IN LISTS violations)
    message("${v}")
  endforeach()
  list(LENGTH violations n)
  message(FATAL_ERROR "${n} fault(s) against the layers of ${TABLE}")
endif()
message("layers kept: ${checked} includes checked in ${ROOT}")
