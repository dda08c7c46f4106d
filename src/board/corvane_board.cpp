#include "board/corvane_board.h"

#include <utility>

CCorvaneBoard::CCorvaneBoard(std::uint8_t boardIndex, std::string serial)
    : BoardIndex(boardIndex), Serial(std::move(serial)) {}

// Hand-off (board work): the teardown - stop encoders and overlays, delete
// the children, sdvr_board_disconnect.
CCorvaneBoard::~CCorvaneBoard() = default;
