// Which inputs an output shows on a pass: display holds first, else the
// tour with its dwell time and page turning.
#include <gtest/gtest.h>

#include "output/corvane_output.h"
#include "output/output_page.h"

namespace {

using Inputs = std::vector<std::int32_t>;

constexpr pt::datetime kStart = pt::UnixEpoch + 1700000000000;

class OutputPageTest : public ::testing::Test {
protected:
    OutputPageTest() : output(2, 9, 704, 576, 0, 1) {
        output.TourInputs = {10, 11, 12, 13, 14, 15};
        output.TourCount = 4;
        output.Dwell = 5000;
    }

    OutputPage Pass(pt::datetime at) { return ComposeOutputPage(output, at); }

    CCorvaneOutput output;
};

TEST_F(OutputPageTest, SixInputTourOfFourTurnsPagesAfterTheDwell) {
    OutputPage page = Pass(kStart);  // the first pass turns at once
    EXPECT_EQ(page.Inputs, (Inputs{14, 15}));
    EXPECT_EQ(page.Columns, 2);  // from TourCount, not from the two listed
    EXPECT_EQ(Pass(kStart + 4999).Inputs, (Inputs{14, 15}));
    EXPECT_EQ(Pass(kStart + 5000).Inputs, (Inputs{10, 11, 12, 13}));
    EXPECT_EQ(Pass(kStart + 9999).Inputs, (Inputs{10, 11, 12, 13}));
    // A late pass: the page lasts until the pass that sees the dwell over.
    EXPECT_EQ(Pass(kStart + 12000).Inputs, (Inputs{14, 15}));
    EXPECT_EQ(output.TourStepTime, kStart + 12000);
    EXPECT_EQ(Pass(kStart + 16999).Inputs, (Inputs{14, 15}));
}

TEST_F(OutputPageTest, ClockGoingBackTurnsThePage) {
    Pass(kStart);
    EXPECT_EQ(Pass(kStart - 1).Inputs, (Inputs{10, 11, 12, 13}));
    EXPECT_EQ(output.TourStepTime, kStart - 1);
}

TEST_F(OutputPageTest, ColumnsFollowTheTourCount) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {{1, 1}, {2, 2},  {4, 2}, {5, 3},
                                                           {9, 3}, {10, 4}, {16, 4}};
    for (auto [count, columns] : cases) {
        output.TourCount = count;
        output.TourStepTime = 0;
        EXPECT_EQ(Pass(kStart).Columns, columns) << count;
    }
}

TEST_F(OutputPageTest, HoldShowsItsInputAloneWithoutTouchingTheTour) {
    Pass(kStart);
    const pt::datetime step = output.TourStepTime;
    const std::uint32_t index = output.TourIndex;
    output.Holds[MakeHoldKey(7, 3)] = kStart + 20000;
    output.Holds[MakeHoldKey(2, 5)] = NoEnd;  // smaller action: shown first
    OutputPage held = Pass(kStart + 10000);
    EXPECT_EQ(held.Inputs, (Inputs{5}));
    EXPECT_EQ(held.Columns, 1);
    EXPECT_EQ(output.TourStepTime, step);
    EXPECT_EQ(output.TourIndex, index);

    output.Holds.erase(MakeHoldKey(2, 5));
    EXPECT_EQ(Pass(kStart + 19999).Inputs, (Inputs{3}));
    // The hold ends at its time; the dwell has long run out, so the tour
    // turns in the same pass.
    OutputPage after = Pass(kStart + 20000);
    EXPECT_TRUE(output.Holds.empty());
    EXPECT_EQ(after.Inputs, (Inputs{10, 11, 12, 13}));
    EXPECT_EQ(after.Columns, 2);
    EXPECT_EQ(output.TourStepTime, kStart + 20000);
}

TEST_F(OutputPageTest, HoldsWithoutEndStayAndExpiredOnesGo) {
    output.Holds[MakeHoldKey(1, 0)] = kStart;      // ends now
    output.Holds[MakeHoldKey(1, 2)] = kStart - 1;  // ended
    output.Holds[MakeHoldKey(3, 4)] = NoEnd;
    EXPECT_EQ(Pass(kStart).Inputs, (Inputs{4}));
    ASSERT_EQ(output.Holds.size(), 1u);
    EXPECT_EQ(output.Holds.begin()->first, MakeHoldKey(3, 4));
}

TEST_F(OutputPageTest, ShrunkenTourNeverReadsPastItsEnd) {
    Pass(kStart);                // TourIndex 4
    output.TourInputs = {1, 2};  // configuration keeps the index
    output.Dwell = 60000;
    output.TourStepTime = kStart;  // page still current
    EXPECT_TRUE(Pass(kStart + 1).Inputs.empty());
    output.TourStepTime = 0;
    EXPECT_EQ(Pass(kStart + 2).Inputs, (Inputs{1, 2}));
}

TEST_F(OutputPageTest, EmptyTourGivesAnEmptyPage) {
    output.TourInputs.clear();
    output.TourCount = 1;
    OutputPage page = Pass(kStart);
    EXPECT_TRUE(page.Inputs.empty());
    EXPECT_EQ(page.Columns, 1);
}

}  // namespace
