# The release version, written once: project(... VERSION) in the top
# CMakeLists.txt. corvane_version.h carries it to the code (the module
# description's Module Version, corvane-host --version) and CPack takes it
# for the packages, so the three always agree.
configure_file(${CMAKE_CURRENT_LIST_DIR}/corvane_version.h.in
               ${CMAKE_BINARY_DIR}/generated/corvane_version.h @ONLY)
add_library(corvane_version INTERFACE)
target_include_directories(corvane_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
