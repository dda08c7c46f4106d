// A header of the channel layer that breaks the tree's rules on purpose: it
// reaches up into the board layer, it has no include guard and it does not
// open with its name and a summary. The checks must refuse it
// (tests/tree/CMakeLists.txt).
#include "base/log_message.h"
#include "board/corvane_board.h"
