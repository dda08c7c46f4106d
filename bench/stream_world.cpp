#include "stream_world.h"

#include <memory>
#include <mutex>

#include "bench_core.h"
#include "board/corvane_board.h"
#include "channel/corvane_input.h"
#include "channel/stream_callback.h"
#include "module/board_access.h"
#include "module/module_state.h"
#include "output/hold_key.h"
#include "prepared_sdk.h"
#include "sdvr_sim.h"

namespace bench {
namespace {

std::string Scenario() {
    std::string text = "<SdvrSimulator>";
    for (int i = 0; i < kWorldBoards; ++i)
        text += "<Board num_cameras=\"16\" num_microphones=\"16\"/>";
    return text + "</SdvrSimulator>";
}

std::string SdkError(const char* what, sdvr_err_t code) {
    return std::string(what) + ": " + sdvr_get_error_text(code);
}

}  // namespace

bool BuildStreamWorld(std::string* error) {
    SetSdkMode(SdkMode::Simulated);
    sdvr_sim_reset();
    sdvr_err_t code = sdvr_sim_load_scenario_text(Scenario().c_str());
    if (code == SDVR_ERR_NONE) code = sdvr_sdk_init();
    if (code == SDVR_ERR_NONE) code = sdvr_set_stream_callback(&StreamCallback);
    if (code != SDVR_ERR_NONE) {
        *error = SdkError("starting the simulated SDK", code);
        return false;
    }
    EventCallback = &BenchCore;
    ResizeBoardList(kWorldBoards);
    for (int b = 0; b < kWorldBoards; ++b) {
        PciAttributes pci{};
        if ((code = sdvr_get_pci_attrib(static_cast<uint32_t>(b), &pci)) != SDVR_ERR_NONE) {
            *error = SdkError("sdvr_get_pci_attrib", code);
            return false;
        }
        auto board = std::make_unique<CCorvaneBoard>(static_cast<std::uint8_t>(b), false, false,
                                                     false, "", "", pci, nullptr);
        board->DeviceNumber = static_cast<std::uint32_t>(b + 1);
        if (board->Inputs.get_count() != kWorldCameras) {
            *error = "board " + std::to_string(b) + " has " +
                     std::to_string(board->Inputs.get_count()) + " inputs";
            return false;
        }
        for (int c = 0; c < kWorldCameras; ++c) {
            CCorvaneInput& input = *board->Inputs[c];
            const sdvr_chan_handle_t h = input.ChannelHandle.load();
            // The prepared SDK reads board and channel from the handle the
            // way the simulator lays it out; check that they agree.
            if (h == 0 || sdvr_get_board_index(h) != BoardIndexOf(h) ||
                sdvr_get_chan_num(h) != ChanNumOf(h) || BoardIndexOf(h) != static_cast<uint32_t>(b) ||
                ChanNumOf(h) != static_cast<uint32_t>(c)) {
                *error = "channel handle of board " + std::to_string(b) + " camera " +
                         std::to_string(c) + " is not laid out as expected";
                return false;
            }
            std::lock_guard lock(input.Lock);
            input.RecordHolds[1] = NoEnd;
        }
        StoreBoard(static_cast<std::uint32_t>(b), std::move(board));
    }
    return true;
}

bool TearDownStreamWorld(std::string* error) {
    SetSdkMode(SdkMode::Simulated);
    CloseBoardLists();
    const sdvr_err_t code = sdvr_sdk_close();
    sdvr_sim_reset();
    if (code != SDVR_ERR_NONE) {
        *error = SdkError("sdvr_sdk_close", code);
        return false;
    }
    return true;
}

sdvr_chan_handle_t WorldHandle(int board, int camera) {
    return WorldInput(board, camera).ChannelHandle.load();
}

CCorvaneInput& WorldInput(int board, int camera) {
    BoardListReadLock lock(WaitMode::UntilFree);
    return *BoardAt(static_cast<std::uint32_t>(board))->Inputs[camera];
}

std::uint64_t WorldVideoAddress(int board, int camera) {
    // Device number in bits 8 to 15; the camera's low four bits, then its
    // bits 4 and 5 in bits 5 and 6 (bit 4 clear: video).
    const auto c = static_cast<std::uint64_t>(camera);
    return 0x270000u | static_cast<std::uint64_t>(board + 1) << 8 | (c & 15) | ((c >> 4) & 3) << 5;
}

}  // namespace bench
