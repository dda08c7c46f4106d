// board_checks.h - the judgement of a corvane-check run.
//
// The judgement of a corvane-check run: from what the module sent (the
// observer's records), what the check sent it (the driver's steps) and what
// the run left (threads, the site's files), the results board by board and
// channel by channel, and those of the module as a whole.
#ifndef CORVANE_HOST_CHECK_BOARD_CHECKS_H
#define CORVANE_HOST_CHECK_BOARD_CHECKS_H

#include "check/check_driver.h"
#include "check/check_options.h"
#include "check/check_report.h"
#include "check/run_observer.h"

#include <string>
#include <vector>

namespace corvane::host::check {

struct RunFacts {
    bool Loaded = false;  // Load accepted the core
    bool HeartbeatReturned = true;
    std::vector<std::string> CoreFailures;  // the tally's first reasons
    std::uint64_t CoreFailureCount = 0;
    int ThreadsBefore = 0;                  // of the process, before Load
    int ThreadsAfter = 0;                   // after the module was unloaded
    std::vector<std::string> SiteProblems;  // from SiteGuard::Restore
    std::string LastDescription;
};

// A log message of the module with the board it names ("board N ...").
struct BoardMessage {
    std::optional<std::uint32_t> Board;
    int Level = 0;
    std::string Text;
    double Arrival = 0;
    std::uint64_t KicksBefore = 0;
};
std::vector<BoardMessage> ReadBoardMessages(const std::vector<XmlRecord>& xml);

// The check a board message counts against, for a board error or a
// refused SDK call: "relay2", "alarm-inputs", "spot-monitor0", "board-clock",
// "watchdog", "temperature", "connected", "versions", "description", or
// "board-errors" for anything else. Empty for messages that are no error.
std::string CheckOfMessage(const BoardMessage& message);

// The check of one --all variant: the frames of the channel between from
// and to (observer seconds) settle on the variant's kind, picture size and
// rate.
CheckResult CheckVariant(const ChannelVariant& variant, double from, double to, std::int32_t result,
                         const std::vector<FrameSample>& frames, const DecodeResult& decoding,
                         double tolerancePercent);

std::vector<ResultGroup> JudgeRun(const CheckOptions& options, const CheckDriver& driver,
                                  const RunObserver& observer, const RunFacts& facts);

}  // namespace corvane::host::check

#endif  // CORVANE_HOST_CHECK_BOARD_CHECKS_H
