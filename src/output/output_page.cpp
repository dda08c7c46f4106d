/*
 * Decides what an output shows on one pass. Expired holds are dropped first, then a remaining hold
 * takes the whole picture, and only without one does the tour advance. The tour's position and
 * page start time stay in the output between calls.
 */
#include "output/output_page.h"

#include <cstddef>

#include "base/hold_expiry.h"
#include "output/corvane_output.h"

namespace {

std::int32_t ColumnsFor(std::int32_t tourCount) {
    if (tourCount <= 1) return 1;
    if (tourCount <= 4) return 2;
    if (tourCount <= 9) return 3;
    return 4;
}

}  // namespace

OutputPage ComposeOutputPage(CCorvaneOutput& output, pt::datetime nowUtc) {
    OutputPage page;
    EraseExpiredHolds(output.Holds, nowUtc);
    if (!output.Holds.empty()) {
        page.Inputs.push_back(HeldInput(output.Holds.begin()->first));
        page.Columns = 1;
        return page;
    }

    const bool onPage =
        output.TourStepTime <= nowUtc && nowUtc < output.TourStepTime + output.Dwell;
    if (!onPage) {
        output.TourStepTime = nowUtc;
        // Added in 64 bits so the sum cannot wrap. With 6 inputs and a count of 4, index 0 moves
        // to 4, and then 8 is past the end and restarts at 0.
        const std::uint64_t next =
            std::uint64_t{output.TourIndex} +
            static_cast<std::uint64_t>(output.TourCount > 0 ? output.TourCount : 0);
        output.TourIndex = next < output.TourInputs.size() ? static_cast<std::uint32_t>(next) : 0;
    }

    const std::size_t size = output.TourInputs.size();
    for (std::size_t i = output.TourIndex;
         i < size && static_cast<std::int64_t>(page.Inputs.size()) < output.TourCount; ++i) {
        page.Inputs.push_back(output.TourInputs[i]);
    }
    page.Columns = ColumnsFor(output.TourCount);
    return page;
}
