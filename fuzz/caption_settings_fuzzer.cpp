// caption_settings_fuzzer.cpp - libFuzzer target for the caption settings
// of the core's configuration deltas: the OSD elements of the video inputs
// (position, font size, colour, name, time and date), applied to the
// simulated boards and then drawn by a watchdog kick, whose service pass
// composes every caption of every spot-monitor pane, renders it with the
// built-in fonts and sends it to the SDK's overlays.
//
// The input is the delta text, applied through the registry as IOCTL code 2
// applies it (without the description's save, which every input would
// otherwise make). The boards are the simulated SDK's default two, brought
// up once; what one input configured stays for the next, as on a running
// system. Checks are the sanitizers' and the stand-in's own: an overlay
// buffer the module did not send back, or any misuse of an overlay call, is
// reported by the stand-in at the next call and aborts here.
#include <cstddef>
#include <cstdint>

#include "fuzz_module.h"
#include "module/board_access.h"
#include "module/core_xml.h"
#include "module/host_channel.h"
#include "module/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        EnterFuzzFolder("caption_settings");
        StartModuleOnSimulatedBoards();
        return true;
    }();
    (void)ready;

    CoreXmlDocument doc;
    if (const TiXmlElement* root = ParseCoreXml(doc, data, size, "configuration delta")) {
        int delta = 0;
        if (root->QueryIntAttribute("Delta", &delta) == TIXML_SUCCESS && delta != 0) {
            BoardListReadLock lock(WaitMode::UntilFree);
            (void)UpdateDeviceRegistry(*root, false);
        }
    }
    KickAllBoards();
    return 0;
}
