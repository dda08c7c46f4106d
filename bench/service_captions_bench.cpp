// One periodic service pass of a board with 16 cameras and four 4 x 4 spot
// monitors, each showing all 16 cameras with a caption on
// every pane (its name or the time), against the floor of the same pass with the captions
// switched off (the overlays stay, nothing is drawn). Both run on the
// simulated SDK in the same process, so the ratio of the two is what the
// captions cost; the simulator's own work (its lock, a journal line per call,
// drawing each caption into its overlay) is part of both.
#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <cstdint>
#include <memory>
#include <string>

#include "board/corvane_board.h"
#include "output/corvane_output.h"
#include "sdvr_sdk.h"
#include "sdvr_sim.h"

namespace {

constexpr int kCameras = 16;
constexpr int kOutputs = 4;

// The SDK with one board of 16 cameras and four 704 x 576 ports with grid
// and overlays; every output runs a one-page tour of all 16 cameras.
class CaptionBoard {
public:
    explicit CaptionBoard(bool captions) {
        sdvr_sim_reset();
        std::string scenario =
            "<SdvrSimulator><Board num_cameras=\"16\" num_encoders=\"16\" "
            "num_microphones=\"0\" num_smos=\"4\">";
        for (int p = 0; p < kOutputs; ++p) scenario += "<Smo width=\"704\" height=\"576\"/>";
        scenario += "</Board></SdvrSimulator>";
        sdvr_sim_load_scenario_text(scenario.c_str());
        sdvr_sdk_init();
        PciAttributes pci{};
        sdvr_get_pci_attrib(0, &pci);
        board_ = std::make_unique<CCorvaneBoard>(0, false, false, false, "", "", pci, nullptr);
        std::lock_guard<std::mutex> lock(board_->BoardLock);
        for (int j = 0; j < kCameras && captions; ++j) {
            TiXmlElement osd("OSD");
            osd.SetAttribute("Position", 1 + j % 9);
            osd.SetAttribute("FontSize", 5);
            osd.SetAttribute("Color", j % 2 == 0 ? "YELLOW" : "CYAN");
            // Name or time, so that every caption fits its 176 x 144 pane
            // wherever it stands.
            osd.SetAttribute(j % 2 == 0 ? "Name" : "Time", 1);
            board_->Inputs[j]->OsdElement.reset(static_cast<TiXmlElement*>(osd.Clone()));
        }
        for (int i = 0; i < board_->Outputs.get_count(); ++i) {
            CCorvaneOutput* output = board_->Outputs[i];
            output->TourCount = kCameras;
            output->Dwell = 60000;
            output->TourInputs.clear();
            for (int j = 0; j < kCameras; ++j) output->TourInputs.push_back(j);
        }
        // The first pass lays the panes out and adds the overlays; the
        // measured passes find them in place.
        board_->BoardService(pt::now(true));
        sdvr_sim_journal_clear();
    }
    ~CaptionBoard() {
        board_.reset();
        sdvr_sdk_close();
        sdvr_sim_reset();
    }
    CaptionBoard(const CaptionBoard&) = delete;
    CaptionBoard& operator=(const CaptionBoard&) = delete;

    void Pass(pt::datetime now) {
        std::lock_guard<std::mutex> lock(board_->BoardLock);
        board_->BoardService(now);
    }

    std::size_t Overlays() const {
        std::size_t count = 0;
        for (int i = 0; i < board_->Outputs.get_count(); ++i)
            count += board_->Outputs[i]->Placements.size();
        return count;
    }

private:
    std::unique_ptr<CCorvaneBoard> board_;
};

void Run(benchmark::State& state, bool captions) {
    CaptionBoard board(captions);
    const pt::datetime start = pt::now(true);
    std::int64_t passes = 0;
    for (auto _ : state) {
        // 100 ms apart: the tour page stays, the clock text moves on.
        board.Pass(start + 100 * passes++);
        if (passes % 1000 == 0) sdvr_sim_journal_clear();
    }
    state.counters["captions"] = static_cast<double>(board.Overlays());
    state.counters["panes"] = kCameras * kOutputs;
}

// The floor: the same pass, captions off.
void BM_ServicePassNoCaptions(benchmark::State& state) { Run(state, false); }
BENCHMARK(BM_ServicePassNoCaptions)->Unit(benchmark::kMicrosecond);

// 16 captioned panes on each of the four outputs: 64 captions rendered,
// converted and sent per pass.
void BM_ServicePassWithCaptions(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_ServicePassWithCaptions)->Unit(benchmark::kMicrosecond);

}  // namespace
