#include "base/posting.h"

#include <tinyxml.h>

#include <cstdio>
#include <string>

#include "base/host_records.h"
#include "base/module_flags.h"
#include "xml/xml_print.h"

namespace {

// A record with RecordSize and RecordVersion set and every other byte zero.
// Copied from a constant rather than cleared with memset: compilers copy a
// constant record with a few vector stores, where a memset of this size
// becomes a string instruction that costs more than the rest of a frame's
// posting.
constexpr HostEvent kBlankEvent = {
    HostEventRecordSize, RecordVersion1, 0, 0, nullptr, 0, 0, 0, 0, {}};

HostEvent BlankEvent() { return kBlankEvent; }

// Hands the event to the core. A core that gave no callback receives
// nothing (and accepts nothing).
std::int32_t Deliver(const HostEvent& event) {
    const EventCallbackFn callback = EventCallback.load(std::memory_order_acquire);
    if (callback == nullptr) return 0;
    return callback(&event, 0);
}

}  // namespace

void PostXmlEvent(const TiXmlDocument& doc, std::uint64_t kind) {
    const std::string text = PrintXmlForCore(doc);

    HostEvent event = BlankEvent();
    event.Length = static_cast<std::uint32_t>(text.size());
    event.Data = text.c_str();
    event.Address = ModuleId;
    event.Kind = kind;
    event.Code = CodeXmlEvent;
    const std::int32_t ret = Deliver(event);
    if (ret != 0) std::fprintf(stderr, "corvane: xml event ret %d", ret);
}

void posting_detail::ReportPesRefused(std::int32_t ret) {
    std::fprintf(stderr, "corvane: pes event ret %d", ret);
}

void PostDeviceEvent(const TiXmlElement& element) {
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("", "", ""));
    auto* root = new TiXmlElement("Qvor");
    doc.LinkEndChild(root);
    auto* devices = new TiXmlElement("Devices");
    devices->SetAttribute("ID", static_cast<int>(ModuleId));
    root->LinkEndChild(devices);
    devices->InsertEndChild(element);
    PostXmlEvent(doc, KindDeviceEvent);
}

void PostDeviceElement(std::uint32_t number, const TiXmlElement& element) {
    TiXmlElement device("Device");
    device.SetAttribute("Number", static_cast<int>(number));
    device.InsertEndChild(element);
    PostDeviceEvent(device);
}

void PostHeartbeatEvent() {
    HostEvent event = BlankEvent();
    event.Address = ModuleId;
    event.Kind = KindHeartbeat;
    event.Code = CodeHeartbeat;
    const std::int32_t ret = Deliver(event);
    if (ret != 0) std::fprintf(stderr, "corvane: watch dog event ret %d", ret);
}
