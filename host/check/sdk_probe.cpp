/*
 * Asks the SDK library already loaded in this process about its boards, without linking to its
 * functions. Find looks them up by name and must come first; the other methods call through the
 * pointers it stored and check them for null.
 */
#include "check/sdk_probe.h"

#include "sdvr_sdk.h"

#include <dlfcn.h>

#include <cstring>

namespace corvane::host::check {

SdkProbe SdkProbe::Find() {
    SdkProbe probe;
    // RTLD_NOLOAD yields a handle only if the library is already loaded, and dlclose below gives
    // back just the reference taken here.
    void* sdk = dlopen("libsdvr_sdk.so", RTLD_NOW | RTLD_NOLOAD);
    if (sdk == nullptr) return probe;
    probe.BoardCountFn = reinterpret_cast<std::uint32_t (*)()>(dlsym(sdk, "sdvr_get_board_count"));
    probe.PciFn =
        reinterpret_cast<std::int32_t (*)(std::uint32_t, void*)>(dlsym(sdk, "sdvr_get_pci_attrib"));
    probe.ConfigFn = reinterpret_cast<std::int32_t (*)(std::uint32_t, void*)>(
        dlsym(sdk, "sdvr_get_board_config"));
    probe.DateTimeFn = reinterpret_cast<std::int32_t (*)(std::uint32_t, std::int64_t*)>(
        dlsym(sdk, "sdvr_get_date_time"));
    probe.ErrorTextFn =
        reinterpret_cast<const char* (*)(std::int32_t)>(dlsym(sdk, "sdvr_get_error_text"));
    // The module keeps the library loaded.
    dlclose(sdk);
    // Without these two calls the probe reports zero boards.
    if (probe.PciFn == nullptr || probe.DateTimeFn == nullptr) probe.BoardCountFn = nullptr;
    return probe;
}

std::uint32_t SdkProbe::BoardCount() const { return BoardCountFn != nullptr ? BoardCountFn() : 0; }

std::optional<BoardFacts> SdkProbe::Board(std::uint32_t index) const {
    if (PciFn == nullptr) return std::nullopt;
    PciAttributes pci{};
    if (PciFn(index, &pci) != SDVR_ERR_NONE) return std::nullopt;
    BoardFacts facts;
    // strnlen stops at the field's size in case the serial fills it without a terminator.
    facts.Serial.assign(pci.serial_number, strnlen(pci.serial_number, sizeof pci.serial_number));
    BoardConfiguration config{};
    // The configuration is optional: if it cannot be read, the serial is still returned and
    // HaveConfig is not set.
    if (ConfigFn != nullptr && ConfigFn(index, &config) == SDVR_ERR_NONE) {
        facts.HaveConfig = true;
        facts.Cameras = config.num_cameras;
        facts.Microphones = config.num_microphones;
        facts.Sensors = config.num_sensors;
        facts.Relays = config.num_relays;
        facts.SpotMonitors = config.has_smo != 0 ? config.num_smos : 0;
    }
    return facts;
}

std::optional<std::int64_t> SdkProbe::BoardClock(std::uint32_t index, std::string& error) const {
    if (DateTimeFn == nullptr) {
        error = "the SDK has no clock call";
        return std::nullopt;
    }
    std::int64_t seconds = 0;
    if (const std::int32_t code = DateTimeFn(index, &seconds); code != SDVR_ERR_NONE) {
        // Without the SDK's text function the code itself is shown, such as "error 5".
        error = ErrorTextFn != nullptr ? ErrorTextFn(code) : "error " + std::to_string(code);
        return std::nullopt;
    }
    return seconds;
}

}  // namespace corvane::host::check
