// record_format.h - the journal's texts of SDK records.
//
// Journal texts of the SDK records: "{field=value, ...}" with the fields'
// names; masks and identifiers in hexadecimal, texts quoted.
#ifndef SDVR_SIM_CALLS_RECORD_FORMAT_H
#define SDVR_SIM_CALLS_RECORD_FORMAT_H

#include <string>

#include "sdvr_sdk.h"

namespace sdvr_sim {

// A text as the journal writes it: in double quotes, with \" and \\ escaped
// and control characters as \xHH; "null" for a null pointer.
std::string QuoteText(const char* text);

std::string FormatRecord(const SdkParameters& r);
std::string FormatRecord(const PciAttributes& r);
std::string FormatRecord(const FirmwareVersion& r);
std::string FormatRecord(const FirmwareVersionEx& r);
std::string FormatRecord(const BoardSettings& r);
std::string FormatRecord(const BoardConfiguration& r);
std::string FormatRecord(const BoardAttributes& r);
std::string FormatRecord(const SmoAttributes& r);
std::string FormatRecord(const VideoInParams& r);
std::string FormatRecord(const ChannelDefinition& r);
std::string FormatRecord(const EncoderParams& r);
std::string FormatRecord(const SmoGridRecord& r);
std::string FormatRecord(const OverlayPlacement& r);
std::string FormatRecord(const SignalRecord& r);

}  // namespace sdvr_sim

#endif  // SDVR_SIM_CALLS_RECORD_FORMAT_H
