/*
 * Builds one process-wide setup for the stream benchmarks: a scratch working folder, a simulated
 * SDK scenario, and the loaded module with BenchCore as its event callback and each camera told to
 * record. BuildStreamWorld has to succeed before the benchmarks ask for handles or the stream
 * callback, and TearDownStreamWorld undoes it once they have run. Both share the module and folder
 * globals below. The small accessors at the end translate a board and camera index into the SDK
 * handle and the event address that the benchmarks check against.
 */
#include "stream_world.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "bench_core.h"
#include "core/module_loader.h"
#include "core/module_records.h"
#include "prepared_sdk.h"
#include "sdvr_sim.h"

namespace bench {
namespace {

namespace host = corvane::host;

// Each of these stays empty until BuildStreamWorld reaches its step. TearDownStreamWorld tests
// them one by one, so it undoes only what was really set up.
std::unique_ptr<host::LoadedModule> g_module;
std::filesystem::path g_scratch;
std::filesystem::path g_startFolder;

std::string Scenario() {
    std::string text = "<SdvrSimulator>";
    for (int i = 0; i < kWorldBoards; ++i)
        text += "<Board num_cameras=\"16\" num_microphones=\"16\"/>";
    return text + "</SdvrSimulator>";
}

// Standard output goes to /dev/null for its lifetime.
class QuietStdout {
public:
    QuietStdout() {
        // Text already buffered belongs to the real output, so it is flushed before the descriptor
        // is swapped.
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        // If /dev/null cannot be opened, output simply stays visible.
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    ~QuietStdout() {
        // Whatever was printed meanwhile must leave the stdio buffer while the descriptor still
        // points at /dev/null, or it would appear after the restore.
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_ = -1;
};

// Every camera of device number records until told otherwise.
std::string RecordCommand(int device) {
    // The ID 2555904 is 0x270000, the same base that WorldVideoAddress puts in its upper bits.
    std::string text =
        "<Qvor><Devices ID=\"2555904\"><Device Number=\"" + std::to_string(device) + "\"><Video>";
    for (int c = 0; c < kWorldCameras; ++c)
        text += "<Input Number=\"" + std::to_string(c) +
                "\" Context=\"0\" Time=\"0\" Milliseconds=\"0\" Action=\"1\" Record=\"1\"/>";
    return text + "</Video></Device></Devices></Qvor>";
}

}  // namespace

bool BuildStreamWorld(std::string* error) {
    SetSdkMode(SdkMode::Simulated);
    const char* base = std::getenv("TMPDIR");
    std::string templ =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/corvane-bench-XXXXXX";
    // mkdtemp replaces the X characters in place, so templ holds the real folder name afterwards.
    if (mkdtemp(templ.data()) == nullptr) {
        *error = "cannot make a scratch folder";
        return false;
    }
    g_scratch = templ;
    g_startFolder = std::filesystem::current_path();
    std::filesystem::current_path(g_scratch);
    // No module configuration file: every default.
    setenv("CORVANE_CONFIG_FILE", (g_scratch / "corvane.conf").c_str(), 1);

    g_module = host::LoadedModule::Open(host::DefaultModulePath(), *error);
    if (!g_module) return false;
    if (sdvr_err_t code = sdvr_sim_load_scenario_text(Scenario().c_str()); code != SDVR_ERR_NONE) {
        *error = std::string("scenario: ") + sdvr_get_error_text(code);
        return false;
    }
    const host::ModuleExports& m = g_module->Exports();
    // Lasts until the function returns, on the failure paths too; errors still reach the caller
    // because they travel through the string.
    QuietStdout quiet;
    host::CoreInfo core;
    core.InterfaceVersion = 4;
    core.EventCallback = &BenchCore;
    unsigned char moduleInfo[host::module_info::BufferSize] = {};
    if (m.Load(&core, moduleInfo) != 0) {
        *error = "Load refused the core";
        return false;
    }
    m.Open();
    // Device numbers start at 1, so board index 0 is device 1.
    for (int device = 1; device <= kWorldBoards; ++device) {
        const std::string text = RecordCommand(device);
        host::HostMessage message;
        message.Length = static_cast<std::int32_t>(text.size());
        // The message only points into text, which therefore has to outlive the Write call.
        message.Data = text.data();
        message.Kind = host::MessageKindCommand;
        message.Code = host::MessageCodeXml;
        m.Write(&message);
    }
    if (WorldStreamCallback() == nullptr) {
        *error = "the module registered no stream callback";
        return false;
    }
    for (int b = 0; b < kWorldBoards; ++b) {
        for (int c = 0; c < kWorldCameras; ++c) {
            const sdvr_chan_handle_t h = WorldHandle(b, c);
            // The prepared SDK reads board and channel from the handle the
            // way the simulator lays it out; check that they agree.
            if (h == 0 || sdvr_get_board_index(h) != BoardIndexOf(h) ||
                sdvr_get_chan_num(h) != ChanNumOf(h) ||
                BoardIndexOf(h) != static_cast<uint32_t>(b) ||
                ChanNumOf(h) != static_cast<uint32_t>(c)) {
                *error = "no channel, or a channel handle not laid out as expected, for board " +
                         std::to_string(b) + " camera " + std::to_string(c);
                return false;
            }
        }
    }
    return true;
}

bool TearDownStreamWorld(std::string* error) {
    SetSdkMode(SdkMode::Simulated);
    bool clean = true;
    if (g_module) {
        QuietStdout quiet;
        g_module->Exports().Close();
        // Counted after Close but before Unload. A leftover buffer makes the result false, yet the
        // rest of the teardown still runs.
        const std::uint32_t held = sdvr_sim_held_buffers();
        if (held != 0) {
            *error = std::to_string(held) + " stream buffers never given back";
            clean = false;
        }
        g_module->Exports().Unload();
        g_module.reset();
    }
    // Step out of the scratch folder before deleting it. A failed deletion is ignored and does not
    // affect the result.
    if (!g_startFolder.empty()) std::filesystem::current_path(g_startFolder);
    if (!g_scratch.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(g_scratch, ignored);
    }
    return clean;
}

sdvr_stream_callback_t WorldStreamCallback() { return RegisteredStreamCallback(); }

sdvr_chan_handle_t WorldHandle(int board, int camera) {
    return CreatedChannel(static_cast<std::uint32_t>(board), static_cast<std::uint32_t>(camera));
}

std::uint64_t WorldVideoAddress(int board, int camera) {
    // Device number in bits 8 to 15; the camera's low four bits, then its
    // bits 4 and 5 in bits 5 and 6 (bit 4 clear: video).
    const auto c = static_cast<std::uint64_t>(camera);
    // Board 7 camera 15 gives 0x270000 | 0x800 | 0xF = 0x27080F. A camera 17 on board 0 would give
    // 0x270121: low bits 1, and bit 4 moved up to bit 5.
    return 0x270000u | static_cast<std::uint64_t>(board + 1) << 8 | (c & 15) | ((c >> 4) & 3) << 5;
}

}  // namespace bench
