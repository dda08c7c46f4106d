# Warnings are errors in the project's own code. Third-party headers come in
# as system headers and are not held to this.
add_library(corvane_warnings INTERFACE)
target_compile_options(corvane_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor> -Wcast-align
    -Wformat=2 -Werror)

# Clang checks the module's lock rules at compile time (port/mutex.h,
# port/thread_annotations.h, base/lock_order.h). The fuzz preset is the
# Clang build that the test command runs, and it already compiles every
# source of the module, the simulator and the reference core: the check
# costs no build of its own, and a broken rule fails `make test`. (GCC has
# no such check; the macros are empty there.)
target_compile_options(corvane_warnings INTERFACE
    $<$<CXX_COMPILER_ID:Clang>:-Wthread-safety -Wthread-safety-beta>)
