// check_report.h - corvane-check's results and their reports.
//
// The results of corvane-check and the ways they are printed: one line per
// check ("test NAME: OK", "OK (Not Supported)", "FAIL: reason", "WARN:
// reason"), a total per group (a device, or the module as a whole), the last
// line "N passed, N failed"; and the same as JSON and as JUnit XML for CI
// systems. A check named in the known-issues list that fails is listed as
// "FAIL (known issue)" and not counted as failed.
#ifndef CORVANE_HOST_CHECK_CHECK_REPORT_H
#define CORVANE_HOST_CHECK_CHECK_REPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::host::check {

enum class Outcome { Ok, NotSupported, Fail, Warn };

struct CheckResult {
    std::string Name;  // e.g. "stream-rate video0"
    Outcome Result = Outcome::Ok;
    std::string Reason;       // for Fail, Warn and (optionally) NotSupported
    bool KnownIssue = false;  // a failure the known-issues list expects
};

struct ResultGroup {
    std::string Title;  // "Device 1 (CVS-0001-A, board 0)" or "Module"
    std::string Label;  // "device 1" or "the module": used in the total line
    int Device = 0;     // 0 for the module
    std::vector<CheckResult> Results;
};

struct GroupTotals {
    int Total = 0;
    int Succeeded = 0;
    int Failed = 0;
    int Warnings = 0;
    int Known = 0;
};
GroupTotals TotalsOf(const ResultGroup& group);

// Patterns of expected failures, one per line: a check name, optionally
// after "device N: " (otherwise every device); '*' matches any run of
// characters; '#' starts a comment; blank lines are ignored.
class KnownIssues {
public:
    // On failure returns none and sets error ("FILE:LINE: reason" or the
    // system's reason).
    static std::optional<KnownIssues> Read(const std::string& path, std::string& error);
    static std::optional<KnownIssues> Parse(std::string_view text, std::string_view name,
                                            std::string& error);
    bool Matches(int device, std::string_view name) const;
    // Marks every matching failure of the groups.
    void Apply(std::vector<ResultGroup>& groups) const;

private:
    struct Pattern {
        std::optional<int> Device;
        std::string Glob;
    };
    std::vector<Pattern> Patterns;
};

bool GlobMatch(std::string_view pattern, std::string_view text);

// "OK", "OK (Not Supported)", "FAIL: reason", "WARN: reason", "FAIL (known
// issue): reason".
std::string OutcomeText(const CheckResult& result);

// The whole text report, with the totals and the last line.
std::string TextReport(const std::vector<ResultGroup>& groups, const std::string& header);
std::string JsonReport(const std::vector<ResultGroup>& groups, const std::string& module,
                       double seconds);
std::string JunitReport(const std::vector<ResultGroup>& groups, double seconds);

// Counted over every group: passed (OK and Not Supported), failed (not
// known issues).
int CountPassed(const std::vector<ResultGroup>& groups);
int CountFailed(const std::vector<ResultGroup>& groups);

// text for an XML attribute or element: '&', '<', '>' and '"' as
// entities, and control characters other than tab and line feed left out
// (XML 1.0 has no way to write them).
std::string XmlText(std::string_view text);

}  // namespace corvane::host::check

#endif  // CORVANE_HOST_CHECK_CHECK_REPORT_H
