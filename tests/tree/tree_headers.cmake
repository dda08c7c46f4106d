# The headers of the tree below ROOT, for the checks that hold every header
# to a rule: sets `headers` to their paths relative to ROOT, sorted. The
# layering test's fixture (tests/tree/forbidden/) is a tree of its own, not
# part of this one.
file(GLOB_RECURSE headers RELATIVE "${ROOT}"
    "${ROOT}/src/*.h" "${ROOT}/ptypes/*.h" "${ROOT}/sdk/*.h" "${ROOT}/host/*.h"
    "${ROOT}/tests/*.h" "${ROOT}/bench/*.h" "${ROOT}/fuzz/*.h")
list(FILTER headers EXCLUDE REGEX "^tests/tree/forbidden/")
list(SORT headers)
