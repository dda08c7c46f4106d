/*
 * Takes the module's settings out of the parsed configuration document and the environment.
 * Module-wide values go straight to DefaultVideoStandard and the SDK, while per-board values are
 * returned to the caller as options or as a matching entry. An attribute that is missing or does
 * not read as a number leaves the setting it controls as it was.
 */
#include "module/module_config.h"

#include <strings.h>
#include <tinyxml.h>

#include <cstdlib>

#include "base/log_message.h"
#include "base/sdk_error.h"
#include "module/module_state.h"

// A variable that is set but empty counts as unset and gives the default path.
std::string ConfigFilePath() {
    const char* path = std::getenv(ConfigFileEnvironment);
    return path != nullptr && path[0] != '\0' ? std::string(path)
                                              : std::string(DefaultConfigFilePath);
}

void ApplyModuleSettings(const TiXmlElement& root) {
    // Only "NTSC", in any letter case, changes the standard; other text leaves it alone without a
    // log line.
    if (const char* standard = root.Attribute("DefaultVideoStandard");
        standard != nullptr && strcasecmp(standard, "NTSC") == 0)
        DefaultVideoStandard = VideoStandard::NTSC;

    int debugFlag = 0;
    // Without a readable DebugFlag the SDK parameters are not touched at all, whereas
    // DebugFlag="0" still writes them, file name included.
    if (root.QueryIntAttribute("DebugFlag", &debugFlag) != TIXML_SUCCESS) return;
    SdkParameters params{};
    // Read first and then written back, so that the fields not set here keep the SDK's values; if
    // the read fails, nothing is written.
    sdvr_err_t code = sdvr_get_sdk_params(&params);
    if (code == SDVR_ERR_NONE) {
        params.debug_flags = static_cast<std::uint32_t>(debugFlag);
        // A name with static storage: valid for as long as any SDK may keep
        // the pointer.
        params.debug_file_name = SdkDebugLogName;
        code = sdvr_set_sdk_params(&params);
    }
    // The same text for both calls.
    if (code != SDVR_ERR_NONE)
        LogMessage(LogError, "get sdk parameters error %s", SdkErrorText(code));
}

namespace {

// The word is widened to int, so a Value of 65537 does not match word 1. The status check keeps an
// element without Value from matching word 0.
bool ValueMatches(const TiXmlElement& element, std::uint16_t word) {
    int value = 0;
    return element.QueryIntAttribute("Value", &value) == TIXML_SUCCESS &&
           value == static_cast<int>(word);
}

void ApplyOptionElement(const TiXmlElement& element, unsigned index, BoardOptions& options) {
    int value = 0;
    if (element.QueryIntAttribute("EnableWatchdog", &value) == TIXML_SUCCESS) {
        LogMessage(LogInfo, "board %u enable watchdog %d", index, value);
        options.Watchdog = value != 0;
    }
    if (element.QueryIntAttribute("D1", &value) == TIXML_SUCCESS) {
        LogMessage(LogInfo, "board %u enable D1 resolution %d", index, value);
        options.D1 = value != 0;
    }
    if (element.QueryIntAttribute("MPEG4", &value) == TIXML_SUCCESS) {
        LogMessage(LogInfo, "board %u enable MPEG4 compression %d", index, value);
        options.Mpeg4 = value != 0;
    }
    if (const std::string* name = element.Attribute(std::string("Name"))) options.Name = *name;
    if (const std::string* file = element.Attribute(std::string("File"))) {
        LogMessage(LogInfo, "board %u firmware %s", index, file->c_str());
        options.FirmwareFile = *file;
    }
}

}  // namespace

// Matches on two levels by Value alone, whatever the elements are called: board type outside,
// device id inside. The walk does not stop at a match, so later entries are laid over earlier
// ones: D1="1" followed by D1="0" MPEG4="1" ends with D1 off and Mpeg4 on. The index serves only
// the log lines.
BoardOptions ReadBoardOptions(const TiXmlElement* root, std::uint8_t index,
                              const PciAttributes& pci) {
    BoardOptions options;
    if (root == nullptr) return options;
    for (const TiXmlElement* type = root->FirstChildElement(); type != nullptr;
         type = type->NextSiblingElement()) {
        if (!ValueMatches(*type, pci.board_type)) continue;
        for (const TiXmlElement* device = type->FirstChildElement(); device != nullptr;
             device = device->NextSiblingElement()) {
            if (ValueMatches(*device, pci.device_id))
                ApplyOptionElement(*device, static_cast<unsigned>(index), options);
        }
    }
    return options;
}

// Unlike the option walk, the first match wins, and a Device without a readable idx is passed
// over, not taken as 0. The result points into root's tree and lives no longer than it.
const TiXmlElement* FindBoardConfigEntry(const TiXmlElement* root, std::uint32_t index) {
    if (root == nullptr) return nullptr;
    for (const TiXmlElement* device = root->FirstChildElement("Device"); device != nullptr;
         device = device->NextSiblingElement("Device")) {
        unsigned idx = 0;
        if (device->QueryValueAttribute(std::string("idx"), &idx) == TIXML_SUCCESS && idx == index)
            return device;
    }
    return nullptr;
}
