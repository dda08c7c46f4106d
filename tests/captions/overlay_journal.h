// overlay_journal.h - what the simulator's journal shows of a port's
// overlays being re-created, for the caption tests.
#ifndef CORVANE_TESTS_CAPTIONS_OVERLAY_JOURNAL_H
#define CORVANE_TESTS_CAPTIONS_OVERLAY_JOURNAL_H

#include <gtest/gtest.h>

#include <string>

#include "sim_journal.h"

namespace corvane_test {

// Since the journal was last cleared: `deleted` overlays deleted, then one
// overlay of the whole 704 x 576 picture added, placed at (0, 0) and shown
// with alpha 128.
inline void ExpectOneFullPictureOverlay(std::size_t deleted) {
    EXPECT_EQ(SimJournalOf("sdvr_smo_delete_overlay").size(), deleted);
    const auto adds = SimJournalOf("sdvr_smo_add_overlay");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_NE(adds[0].find("width=704, height=576, format=1) = 0"), std::string::npos) << adds[0];
    const auto positions = SimJournalOf("sdvr_smo_set_overlay_pos");
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_NE(positions[0].find("x=0, y=0) = 0"), std::string::npos) << positions[0];
    const auto shows = SimJournalOf("sdvr_smo_show_overlay");
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_NE(shows[0].find("alpha=128) = 0"), std::string::npos) << shows[0];
}

}  // namespace corvane_test

#endif  // CORVANE_TESTS_CAPTIONS_OVERLAY_JOURNAL_H
