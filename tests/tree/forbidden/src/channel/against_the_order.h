// A header of the channel layer that breaks the tree's rules on purpose: it
// reaches up into the board layer, and it has no include guard. The checks
// must refuse it (tests/tree/CMakeLists.txt).
#include "base/log_message.h"
#include "board/corvane_board.h"
