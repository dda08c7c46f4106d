// config_file_fuzzer.cpp - libFuzzer target for the module's configuration
// file ("/etc/corvane.conf") as Open reads it: the module settings (video
// standard, SDK debug parameters), every board's options by PCI words, its
// configuration entry by idx, and the boards built with them (the entry's
// caps on the SDK's counts, relay mask, sensor inversion, and the encoder
// settings each input's first channel reads from it).
//
// The file is written to the run folder and named through the variable
// that names the configuration file; every input brings the simulated
// SDK's default two boards up afresh (the old boards are torn down first,
// as Close does, and the numbering bases start from zero, as at load).
//
// Checks, besides the sanitizers': no board has more inputs, alarm inputs
// or relays than the simulated board reports.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "board/corvane_board.h"
#include "board/numbering_bases.h"
#include "fuzz_module.h"
#include "module/board_access.h"
#include "module/bring_up.h"
#include "module/module_config.h"
#include "module/module_state.h"
#include "sdvr_sim.h"

namespace {

std::uint32_t SimCount(std::uint32_t board, const char* field) {
    char value[32] = {};
    if (sdvr_sim_get_field(board, field, value, sizeof value) != SDVR_ERR_NONE) return 0;
    return static_cast<std::uint32_t>(std::strtoul(value, nullptr, 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        EnterFuzzFolder("config");
        ::setenv(ConfigFileEnvironment, "corvane.conf", 1);
        StartModuleOnSimulatedBoards();
        return true;
    }();
    (void)ready;

    WriteFuzzFile("corvane.conf", data, size);
    CloseBoardLists();
    ResetNumberingBasesForTest();
    DefaultVideoStandard = VideoStandard::PAL;
    BringUpBoards();

    ForEachBoard([](CCorvaneBoard& board) {
        MutexLock boardLock(board.BoardLock);
        const std::uint32_t index = board.BoardIndex;
        RequireFuzz(static_cast<std::uint32_t>(board.Inputs.get_count()) <=
                        SimCount(index, "num_cameras"),
                    "more inputs than the board has cameras");
        RequireFuzz(static_cast<std::uint32_t>(board.Sensors.get_count()) <=
                        SimCount(index, "num_sensors"),
                    "more alarm inputs than the board has");
        RequireFuzz(static_cast<std::uint32_t>(board.Relays.get_count()) <=
                        SimCount(index, "num_relays"),
                    "more alarm outputs than the board has");
    });
    return 0;
}
