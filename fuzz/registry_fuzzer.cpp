// registry_fuzzer.cpp - libFuzzer target for "CorvanePI.xml" as Open reads
// it: the saved registry file, loaded through the file store, its Device
// elements matched to the simulated boards by serial number and applied
// with the start-up flag, unnumbered boards numbered, then the module
// description built, saved and posted and the start-up report sent.
//
// The boards are the simulated SDK's default two, brought up once; before
// every input their device numbers and the stored elements of absent boards
// are cleared, so that each input starts from the board list Open has when
// it reads the file. What one input applied stays on the boards (as a
// registry file is applied over whatever the boards hold). The run works in
// a folder of its own (on a memory file system when there is one: every
// input ends in a save with fsync).
//
// Checks, besides the sanitizers': every board ends with a device number
// from 1 to 255 and no two boards share one; the saved file loads back with
// a Qvor root element.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "board/corvane_board.h"
#include "fuzz_module.h"
#include "module/board_access.h"
#include "module/bring_up.h"
#include "module/module_state.h"
#include "module/registry.h"
#include "xml/xml_document.h"
#include "xml/xml_file_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        EnterFuzzFolder("registry");
        StartModuleOnSimulatedBoards();
        return true;
    }();
    (void)ready;

    WriteFuzzFile(RegistryFileName, data, size);
    (void)std::remove((std::string(RegistryFileName) + XmlFileStore::PendingSuffix).c_str());
    ForEachBoard([](CCorvaneBoard& board) { board.DeviceNumber.store(0); });
    ResizeDeviceConfigList(0);
    ResizeDeviceConfigList(DeviceConfigSlots);

    RestoreDeviceRegistry();
    PublishModuleDescription();
    ReportStartupDevices();

    std::set<std::uint32_t> numbers;
    int boards = 0;
    ForEachBoard([&](CCorvaneBoard& board) {
        const std::uint32_t number = board.DeviceNumber.load();
        RequireFuzz(number >= 1 && number <= 255, "a board without a device number");
        numbers.insert(number);
        ++boards;
    });
    RequireFuzz(static_cast<int>(numbers.size()) == boards, "two boards share a device number");

    XmlDocument saved;
    RequireFuzz(XmlFileStore::Load(saved, RegistryFileName), "the saved registry does not load");
    RequireFuzz(saved.RootElement() != nullptr && saved.RootElement()->ValueStr() == "Qvor",
                "the saved registry has no Qvor root");
    return 0;
}
