// Placing the inputs of a page as panes on an output port.
#include <algorithm>
#include <cstddef>
#include <iterator>

#include "board/corvane_board.h"
#include "board/output_layout.h"
#include "channel/corvane_input.h"
#include "channel/grid_cells.h"
#include "output/corvane_output.h"

namespace {

// Position of the first occurrence of j in the list, or -1.
std::ptrdiff_t FirstPosition(const std::vector<std::int32_t>& inputs, std::int32_t j) {
    auto it = std::find(inputs.begin(), inputs.end(), j);
    return it == inputs.end() ? -1 : std::distance(inputs.begin(), it);
}

std::uint32_t ScaleCodeFor(std::int32_t columns) {
    if (columns == 4) return 4;
    if (columns == 2 || columns == 3) return 2;
    return 1;
}

void ApplyGrid(CCorvaneBoard& board, const CCorvaneOutput& output, std::uint8_t port,
               const std::vector<std::int32_t>& inputs, std::int32_t columns) {
    const auto n = static_cast<std::uint32_t>(columns);
    const auto paneWidth = static_cast<std::uint16_t>(output.Width / n);
    const auto paneHeight = static_cast<std::uint16_t>(output.Height / n);
    for (int j = 0; j < board.Inputs.get_count(); ++j) {
        CCorvaneInput* input = board.Inputs[j];
        if (input == nullptr) continue;
        SmoGridCell cell;
        const std::ptrdiff_t k = FirstPosition(inputs, j);
        if (k >= 0) {
            const auto pos = static_cast<std::uint32_t>(k);
            cell.X = static_cast<std::uint16_t>((pos % n) * paneWidth);
            cell.Y = static_cast<std::uint16_t>((pos / n) * paneHeight);
            cell.ScaleCode = ScaleCodeFor(columns);
            cell.Enable = 1;
            cell.Width = paneWidth;
            cell.Height = paneHeight;
            cell.Show = 1;
        } else {
            cell.ScaleCode = 4;
            cell.Enable = 1;
        }
        if (cell == GetGridCell(*input, port)) continue;
        (void)SetGridCell(*input, port, cell);
        // Paused or resumed even when the set failed: the pause follows the
        // page, and the cell is retried on the next pass anyway.
        PauseGridCell(*input, port, cell.Show == 0);
    }
}

void ApplySingle(CCorvaneBoard& board, std::uint8_t port, const std::vector<std::int32_t>& inputs) {
    // Removals first, so that the board never holds more panes than the
    // page needs.
    for (int j = 0; j < board.Inputs.get_count(); ++j) {
        CCorvaneInput* input = board.Inputs[j];
        if (input == nullptr || FirstPosition(inputs, j) >= 0) continue;
        SmoGridCell cached = GetGridCell(*input, port);
        if (cached.Enable == 0) continue;
        cached.Enable = 0;
        (void)SetGridCell(*input, port, cached);
    }
    SmoGridCell single;
    single.ScaleCode = 1;
    single.Enable = 1;
    for (int j = 0; j < board.Inputs.get_count(); ++j) {
        CCorvaneInput* input = board.Inputs[j];
        if (input == nullptr || FirstPosition(inputs, j) < 0) continue;
        if (single == GetGridCell(*input, port)) continue;
        (void)SetGridCell(*input, port, single);
    }
}

}  // namespace

void ApplyOutputLayout(CCorvaneBoard& board, const CCorvaneOutput& output, std::uint8_t port,
                       const std::vector<std::int32_t>& inputs, std::int32_t columns) {
    if (output.MaxCount > 1 && !inputs.empty()) {
        // A page has 1 to 4 columns; a count outside that range is taken as
        // its nearest bound, so that a zero never divides the picture.
        ApplyGrid(board, output, port, inputs, std::clamp(columns, 1, 4));
    } else {
        ApplySingle(board, port, inputs);
    }
}
