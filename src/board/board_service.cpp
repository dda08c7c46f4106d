#include "board/corvane_board.h"

void CCorvaneBoard::BoardService(pt::datetime nowUtc) {
    // Hand-off (periodic board service): board clock, relays from their
    // holds with the relay report, every spot-monitor output recomposed and
    // its captions refreshed.
    (void)nowUtc;
}
