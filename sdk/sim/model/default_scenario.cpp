#include "model/scenario.h"

namespace sdvr_sim {

// Board 0: an H.264 board with 8 cameras, two spot-monitor ports (the first
// with grid and overlays). Board 1: a 4-camera board of the fan-cooled type
// (board_type 0x5851) with the 100-degree sensor (vendor 0x18A2, device
// 0x002B) and one overlay-only port.
const char* DefaultScenarioText() {
    return R"(<?xml version="1.0"?>
<SdvrSimulator>
    <Sdk sdk_version="7.14.0.5" live="1"/>
    <Board serial="CVS-0001-A" pci_bus="3" pci_slot="0" vendor_id="0x18A2" device_id="0x0020"
           board_type="0x0001" driver_version="7.14.0.5" firmware_version="7.14.0.5"
           supported_vstd="0x00FF" video_std="0x0040" num_cameras="8" num_microphones="8"
           has_smo="1" num_sensors="8" num_relays="4" num_encoders="8" num_smos="2"
           attribute_level="64">
        <Smo width="704" height="576" capabilities="0x0009"/>
        <Smo width="704" height="576" capabilities="0x0001"/>
    </Board>
    <Board serial="CVS-0002-B" pci_bus="4" pci_slot="0" vendor_id="0x18A2" device_id="0x002B"
           board_type="0x5851" driver_version="7.14.0.5" firmware_version="7.14.0.5"
           supported_vstd="0x00FF" video_std="0x0040" num_cameras="4" num_microphones="4"
           has_smo="1" num_sensors="4" num_relays="2" num_encoders="4" num_smos="1"
           attribute_level="64">
        <Smo width="704" height="576" capabilities="0x0001"/>
    </Board>
</SdvrSimulator>
)";
}

}  // namespace sdvr_sim
