// A file of the channel layer that reaches up into the board layer: the
// layering check must refuse it (tests/layering/CMakeLists.txt).
#include "base/log_message.h"
#include "board/corvane_board.h"
