// motion_mask_fuzzer.cpp - libFuzzer target for the motion mask text of a
// Channel element ("Mask"), which the core sends in configuration deltas.
//
// Input: two bytes that choose a picture size (width and height in blocks
// of 16 pixels, 0 to 127 each), then the text. Checks, besides the
// sanitizers':
//   - the decoder gives exactly the bytes asked for, whatever the text;
//   - the motion map has one byte per block, each 0 or 1;
//   - a text of whole four-character groups of the mask alphabet (" " to
//     "_") decodes to bytes that encode back to the same text;
//   - the text applied to a simulated board's input (through the SDK's
//     regions map, at the board's own picture size) leaves the input's
//     MotionMask either as it was or equal to the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "board/corvane_board.h"
#include "channel/motion_mask.h"
#include "fuzz_module.h"
#include "module/board_access.h"

namespace {

std::string EncodeMask(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::size_t at = 0; at + 3 <= bytes.size(); at += 3) {
        const unsigned v = (bytes[at] << 16) | (bytes[at + 1] << 8) | bytes[at + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            text += static_cast<char>(32 + ((v >> shift) & 63));
    }
    return text;
}

bool WholeGroupsOfTheAlphabet(std::string_view text) {
    if (text.size() % 4 != 0) return false;
    for (char c : text)
        if (c < ' ' || c > '_') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        EnterFuzzFolder("motion_mask");
        StartModuleOnSimulatedBoards();
        return true;
    }();
    (void)ready;
    if (size < 2) return 0;

    const MaskGeometry g = MaskGeometry::Of((data[0] & 127u) * 16u, (data[1] & 127u) * 16u);
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

    const std::vector<std::uint8_t> mask = DecodeMotionMask(text, g.MaskBytes());
    RequireFuzz(mask.size() == g.MaskBytes(), "decoded mask of the wrong size");
    const std::vector<std::uint8_t> map = BuildMotionMap(mask, g);
    RequireFuzz(map.size() == static_cast<std::size_t>(g.cols) * g.rows, "map of the wrong size");
    for (std::uint8_t block : map) RequireFuzz(block <= 1, "map byte other than 0 or 1");

    if (WholeGroupsOfTheAlphabet(text)) {
        const std::vector<std::uint8_t> all = DecodeMotionMask(text, text.size() / 4 * 3);
        RequireFuzz(EncodeMask(all) == text, "mask text does not encode back to itself");
    }

    WithBoard(0, [&](CCorvaneBoard& board) {
        if (board.Inputs.get_count() == 0) return;
        MutexLock boardLock(board.BoardLock);
        CCorvaneInput& input = *board.Inputs[0];
        const std::string before = input.MotionMask;
        ApplyMotionMask(input, text, board.Width, board.Height);
        RequireFuzz(input.MotionMask == before || input.MotionMask == text,
                    "MotionMask neither kept nor the text applied");
    });
    return 0;
}
