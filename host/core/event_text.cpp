/*
 * Turns a checked event and its tally result into the line for the console. DescribeEvent picks
 * the form by kind; a log, device or description event without usable content falls out of the
 * switch to a generic "not decoded" line. The helpers shorten device XML and spell out a frame's
 * address.
 */
#include "core/event_text.h"

#include "core/module_records.h"

#include <cstdio>
#include <string_view>

namespace corvane::host {
namespace {

// The document without its leading declaration.
std::string_view Body(std::string_view text) {
    // Searching backwards from position 0 makes this a plain prefix test. A declaration that is
    // not closed leaves the text whole.
    if (text.rfind("<?xml", 0) == 0) {
        const std::size_t end = text.find("?>");
        if (end != std::string_view::npos) {
            return text.substr(end + 2);
        }
    }
    return text;
}

// The total is the size of the event's full text, declaration included, so the size shown can
// exceed that of the text being cut: 1000 bytes with an 8-byte declaration print 300 characters
// and "... (1000 bytes)".
std::string Cut(std::string_view text, std::size_t total) {
    if (text.size() <= MaxEventLine) {
        return std::string(text);
    }
    return std::string(text.substr(0, MaxEventLine)) + "... (" + std::to_string(total) + " bytes)";
}

std::string Frames(const EventView& v) {
    // For example, 0x270225 gives device 2 and code 0x25: bit 4 is clear, so it is video, and the
    // channel is 5 + 16 = 21.
    const unsigned code = AddressChannelCode(v.Address);
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "frames start on 0x%llx (device %u %s channel %u), frame code %llu, %u bytes",
                  static_cast<unsigned long long>(v.Address), AddressDevice(v.Address),
                  ChannelCodeIsAudio(code) ? "audio" : "video", ChannelCodeNumber(code),
                  static_cast<unsigned long long>(v.Code - CodePesBase), v.Length);
    return buf;
}

}  // namespace

std::optional<std::string> DescribeEvent(const CheckedEvent& event,
                                         const EventTally::Counted& counted) {
    const EventView& v = event.View;
    switch (v.Kind) {
    case KindHeartbeat:
        return "heartbeat " + std::to_string(counted.Ordinal);
    case KindLog:
        if (event.XmlParsed) {
            return "log [" + std::to_string(event.Xml.LogLevel) + "] " + event.Xml.LogText;
        }
        break;
    case KindDevice:
        if (!event.Text.empty()) {
            return "device " + Cut(Body(event.Text), event.Text.size());
        }
        break;
    case KindDescription:
        if (event.XmlParsed) {
            // The size has to stay last and in brackets, because EventSink::Shown cuts the line
            // there to compare descriptions.
            return "module description: " + std::to_string(event.Xml.Watchdogs) + " watchdogs, " +
                   std::to_string(event.Xml.Devices) + " devices, module " +
                   (event.Xml.ModuleVersion.empty() ? "?" : event.Xml.ModuleVersion) +
                   ", sdvr_sdk " +
                   (event.Xml.LibraryVersion.empty() ? "?" : event.Xml.LibraryVersion) + " (" +
                   std::to_string(event.Text.size()) + " bytes)";
        }
        break;
    case KindVideo:
    case KindAudio:
        if (counted.FirstOfChannel) {
            return Frames(v);
        }
        return std::nullopt;
    default:
        break;
    }
    return KindName(v.Kind) + " (not decoded)";
}

}  // namespace corvane::host
