// core_text_fuzzer.cpp - libFuzzer target for the XML text the core sends:
// device commands (Write, kind 4) and configuration deltas (IOCTL code 2).
//
// The text goes through the module's own routing with two boards present
// (device numbers 1 and 2), so that every element the routing reaches is
// handed on as it would be on a running system. TinyXML keeps its asserts
// in Debian's build; an assertion reachable from the core's text would
// abort the host, so any abort here is a finding.
//
// The delta is applied through the registry (UpdateDeviceRegistry with the
// start-up flag false) rather than through IOCTL, which would also save the
// module description to disk on every input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "base/host_records.h"
#include "board/corvane_board.h"
#include "module/board_access.h"
#include "module/core_xml.h"
#include "module/exports.h"
#include "module/module_state.h"
#include "module/registry.h"

namespace {

std::int32_t QuietCore(const HostEvent*, std::uint64_t) { return 0; }

bool PrepareBoards() {
    // Every routed message logs to standard output; keep the run readable.
    (void)std::freopen("/dev/null", "w", stdout);
    EventCallback.store(&QuietCore);
    ResizeBoardList(2);
    for (std::uint8_t i = 0; i < 2; ++i) {
        auto board =
            std::make_unique<CCorvaneBoard>(BareBoardForTests{}, i, "FUZZ-" + std::to_string(i));
        board->DeviceNumber.store(i + 1u);
        StoreBoard(i, std::move(board));
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = PrepareBoards();
    (void)ready;
    if (size == 0) return 0;

    HostMessage command{};
    command.Length = static_cast<std::int32_t>(size);
    command.Data = data;
    command.Address = ModuleId + 0x100;
    command.Kind = 4;
    command.Code = 0x10;
    Write(&command);

    CoreXmlDocument doc;
    if (const TiXmlElement* root = ParseCoreXml(doc, data, size, "configuration delta")) {
        int delta = 0;
        if (root->QueryIntAttribute("Delta", &delta) == TIXML_SUCCESS && delta != 0)
            UpdateDeviceRegistry(*root, false);
    }
    return 0;
}
