// What the broker bridge costs the module's thread, inside the core's
// callback: its Consume for a frame (it returns at once), a motion event and
// an alarm report of eight inputs (read, turned into state messages and the
// event's JSON, queued). The bridge has no connection here, so its queue is
// full and every event also drops the oldest: the dearest steady state, a
// broker gone for good. Floor: one TinyXML parse of the same document, which
// the host's own record check already pays for each XML event.
#include "broker/mqtt_bridge.h"
#include "core/console.h"
#include "core/event_check.h"
#include "core/module_records.h"

#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <string>

namespace {

namespace host = corvane::host;

const std::string Motion =
    "<?xml ?><Qvor><Devices ID=\"2555904\"><Device Number=\"1\"><Video><Input Number=\"1\" "
    "Context=\"0\" Motion=\"1\" Time=\"1797969298\" Milliseconds=\"149\" "
    "/></Video></Device></Devices></Qvor>";

std::string Alarms() {
    std::string text = "<?xml ?><Qvor><Devices ID=\"2555904\"><Device Number=\"1\"><Trigger>";
    for (int i = 0; i < 8; ++i) {
        text += "<Input Number=\"" + std::to_string(i) + "\" Alarm=\"" + (i == 0 ? "1" : "0") +
                "\" Time=\"1797969299\" Milliseconds=\"909\" />";
    }
    return text + "</Trigger></Device></Devices></Qvor>";
}

host::MqttBridge& Bridge() {
    static const host::Console console(true);
    static host::MqttBridge bridge(
        [] {
            host::MqttSettings s;
            s.Host = "127.0.0.1";
            return s;
        }(),
        console, nullptr, {});
    return bridge;
}

host::CheckedEvent Event(std::uint64_t kind, const std::string& text) {
    host::CheckedEvent e;
    e.View.Kind = kind;
    e.Text = text;
    e.XmlParsed = !text.empty();
    return e;
}

void BM_ConsumeFrame(benchmark::State& state) {
    const host::CheckedEvent e = Event(host::KindVideo, "");
    for (auto _ : state) {
        Bridge().Consume(e);
    }
}
BENCHMARK(BM_ConsumeFrame);

void ConsumeXml(benchmark::State& state, const std::string& text) {
    const host::CheckedEvent e = Event(host::KindDevice, text);
    for (auto _ : state) {
        Bridge().Consume(e);
    }
}

void FloorParse(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        TiXmlDocument doc;
        doc.Parse(text.c_str());
        benchmark::DoNotOptimize(doc.RootElement());
    }
}

void BM_ConsumeMotion(benchmark::State& state) { ConsumeXml(state, Motion); }
void BM_FloorParseMotion(benchmark::State& state) { FloorParse(state, Motion); }
void BM_ConsumeAlarms(benchmark::State& state) { ConsumeXml(state, Alarms()); }
void BM_FloorParseAlarms(benchmark::State& state) { FloorParse(state, Alarms()); }
BENCHMARK(BM_ConsumeMotion);
BENCHMARK(BM_FloorParseMotion);
BENCHMARK(BM_ConsumeAlarms);
BENCHMARK(BM_FloorParseAlarms);

}  // namespace
