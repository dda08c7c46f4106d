# The tree follows its .clang-format: every C and C++ source of the tree,
# formatted again, is unchanged.
#
#   cmake -DROOT=<top of the tree> -DCLANG_FORMAT=<clang-format> -P check_format.cmake
#
# On success prints the number of files checked; on failure clang-format's
# own report of each line that strays, and exits non-zero. `make format`
# formats the tree in place.
cmake_minimum_required(VERSION 3.25)

foreach(var ROOT CLANG_FORMAT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_format.cmake: -D${var}=... is required")
  endif()
endforeach()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

set(patterns)
foreach(folder src ptypes sdk host tests bench fuzz)
  foreach(ext c cc cpp h)
    list(APPEND patterns "${ROOT}/${folder}/*.${ext}")
  endforeach()
endforeach()
file(GLOB_RECURSE sources RELATIVE "${ROOT}" ${patterns})
list(SORT sources)

execute_process(
    COMMAND "${CLANG_FORMAT}" --style=file --dry-run --Werror ${sources}
    WORKING_DIRECTORY "${ROOT}"
    RESULT_VARIABLE result
    ERROR_VARIABLE report)
if(NOT result EQUAL 0)
  message("${report}")
  message(FATAL_ERROR "check_format.cmake: sources stray from .clang-format (run make format)")
endif()
list(LENGTH sources count)
message(STATUS "check_format.cmake: ${count} sources follow .clang-format")
