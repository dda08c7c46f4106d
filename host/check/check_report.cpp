/*
 * Takes finished check results to a printed report: it loads the list of expected failures, marks
 * the results the list covers, counts, and writes text, JSON or JUnit XML. KnownIssues::Apply sets
 * a flag on the results that the counts and the writers read, so it has to run before them. The
 * text and JSON reports take their figures from TotalsOf, while the JUnit report counts for itself
 * by different rules.
 */
#include "check/check_report.h"

#include "core/json_text.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace corvane::host::check {
namespace {

// Returns a view into the same buffer. The carriage return is cut at the end so that files with
// CRLF line ends parse like others.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

const char* OutcomeName(const CheckResult& r) {
    switch (r.Result) {
    case Outcome::Ok:
        return "OK";
    case Outcome::NotSupported:
        return "OK (Not Supported)";
    case Outcome::Fail:
        return r.KnownIssue ? "FAIL (known issue)" : "FAIL";
    case Outcome::Warn:
        return "WARN";
    }
    return "?";
}

}  // namespace

// An apostrophe passes unchanged, so an attribute built from the result must stand in double
// quotes, as in JunitReport.
std::string XmlText(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // The cast matters where char is signed: the bytes of a UTF-8 sequence from 0x80 up
            // would compare as negative and be dropped.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out += c;
        }
    }
    return out;
}

// Total is Succeeded plus Failed. A warning counts as succeeded and again in Warnings; a known
// failure counts in Known alone. Ok, Warn, Fail and a known Fail give Total 3, Succeeded 2, Failed
// 1, Warnings 1, Known 1.
GroupTotals TotalsOf(const ResultGroup& group) {
    GroupTotals t;
    for (const CheckResult& r : group.Results) {
        switch (r.Result) {
        case Outcome::Ok:
        case Outcome::NotSupported:
            ++t.Total;
            ++t.Succeeded;
            break;
        case Outcome::Fail:
            if (r.KnownIssue) {
                ++t.Known;
            } else {
                ++t.Total;
                ++t.Failed;
            }
            break;
        case Outcome::Warn:
            ++t.Total;
            ++t.Succeeded;
            ++t.Warnings;
            break;
        }
    }
    return t;
}

// Matches the whole text, going back to the last star when a comparison fails. For "a*b" and "aab"
// the star is noted with mark 1; b differs from the second a, so mark moves to 2 and p returns to
// the b, which now fits and uses up both strings. Earlier stars need no retry, as the last one can
// take in any text they would.
bool GlobMatch(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        // Tested before the plain comparison, so a star in the pattern is a wildcard even where
        // the text has a star. It stands for no characters at first.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// Binary mode leaves the line ends as stored, and Parse deals with them. An empty file is no error
// and gives a list without patterns.
std::optional<KnownIssues> KnownIssues::Read(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read known-issues file '" + path + "'";
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str(), path, error);
}

// Stops at the first bad line and returns no partial list. "device 2: stream-*" becomes Device 2
// with Glob "stream-*"; "stream-*" alone leaves Device unset and applies to the module's group as
// well. Each Glob is a copy, so text need not outlive the call.
std::optional<KnownIssues> KnownIssues::Parse(std::string_view text, std::string_view name,
                                              std::string& error) {
    KnownIssues issues;
    int lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Counted before blank and comment lines are skipped, so the number in an error is the
        // line's place in the file.
        ++lineNumber;
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        line = Trim(line);
        if (line.empty()) continue;
        Pattern pattern;
        if (line.substr(0, 7) == "device ") {
            const std::size_t colon = line.find(':');
            int device = 0;
            // A copy, because strtol needs a terminated string. colon - 7 cannot wrap: the first
            // seven characters are known to hold no colon.
            const std::string number(
                Trim(line.substr(7, colon == std::string_view::npos ? std::string_view::npos
                                                                    : colon - 7)));
            char* numberEnd = nullptr;
            const long value = std::strtol(number.c_str(), &numberEnd, 10);
            // *numberEnd rejects "2x", where strtol stops after the 2. A number too big for long
            // comes back as the nearest limit of long and fails the range test.
            if (colon == std::string_view::npos || number.empty() || *numberEnd != '\0' ||
                value < 1 || value > 255) {
                error = std::string(name) + ":" + std::to_string(lineNumber) +
                        ": expected \"device N: NAME\" with N from 1 to 255";
                return std::nullopt;
            }
            device = static_cast<int>(value);
            pattern.Device = device;
            line = Trim(line.substr(colon + 1));
            if (line.empty()) {
                error = std::string(name) + ":" + std::to_string(lineNumber) +
                        ": no check name after \"device N:\"";
                return std::nullopt;
            }
        }
        pattern.Glob = std::string(line);
        issues.Patterns.push_back(std::move(pattern));
    }
    return issues;
}

bool KnownIssues::Matches(int device, std::string_view name) const {
    for (const Pattern& p : Patterns) {
        if (p.Device && *p.Device != device) continue;
        if (GlobMatch(p.Glob, name)) return true;
    }
    return false;
}

// Only failures are marked, so a listed check that passes stays a plain OK. The flag is set and
// not cleared: applying two lists in turn leaves the matches of both marked.
void KnownIssues::Apply(std::vector<ResultGroup>& groups) const {
    for (ResultGroup& g : groups) {
        for (CheckResult& r : g.Results) {
            if (r.Result == Outcome::Fail && Matches(g.Device, r.Name)) r.KnownIssue = true;
        }
    }
}

// A reason given with NotSupported is left out here; the JSON and JUnit reports do carry it.
std::string OutcomeText(const CheckResult& r) {
    std::string text = OutcomeName(r);
    if (!r.Reason.empty() && r.Result != Outcome::Ok && r.Result != Outcome::NotSupported) {
        text += ": " + r.Reason;
    }
    return text;
}

// Includes warnings, as Succeeded does. Known failures are neither here nor in CountFailed.
int CountPassed(const std::vector<ResultGroup>& groups) {
    int n = 0;
    for (const ResultGroup& g : groups) n += TotalsOf(g).Succeeded;
    return n;
}

int CountFailed(const std::vector<ResultGroup>& groups) {
    int n = 0;
    for (const ResultGroup& g : groups) n += TotalsOf(g).Failed;
    return n;
}

std::string TextReport(const std::vector<ResultGroup>& groups, const std::string& header) {
    std::string out = header.empty() ? "" : header + "\n";
    for (const ResultGroup& g : groups) {
        out += "\n" + g.Title + ":\n";
        for (const CheckResult& r : g.Results) {
            out += "\ttest " + r.Name + ": " + OutcomeText(r) + "\n";
        }
        // Known failures have a line above but no place in Total, so Total can be lower than the
        // number of tests listed.
        const GroupTotals t = TotalsOf(g);
        out += "\nTotal for " + g.Label + ": " + std::to_string(t.Total) +
               ", Succeeded: " + std::to_string(t.Succeeded) +
               ", Failed: " + std::to_string(t.Failed) +
               ", Warnings: " + std::to_string(t.Warnings);
        if (t.Known > 0) out += ", Known issues: " + std::to_string(t.Known);
        out += "\n";
    }
    out += "\n" + std::to_string(CountPassed(groups)) + " passed, " +
           std::to_string(CountFailed(groups)) + " failed\n";
    return out;
}

std::string JsonReport(const std::vector<ResultGroup>& groups, const std::string& module,
                       double seconds) {
    std::string out = "{\n  \"module\": " + JsonString(module) + ",\n";
    char number[32];
    std::snprintf(number, sizeof number, "%.3f", seconds);
    out += "  \"seconds\": " + std::string(number) + ",\n  \"groups\": [";
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const ResultGroup& g = groups[i];
        const GroupTotals t = TotalsOf(g);
        // The comma goes before each element but the first, since JSON allows none after the last.
        out += std::string(i == 0 ? "" : ",") + "\n    {\"title\": " + JsonString(g.Title) +
               ", \"device\": " + std::to_string(g.Device) +
               ", \"total\": " + std::to_string(t.Total) +
               ", \"succeeded\": " + std::to_string(t.Succeeded) +
               ", \"failed\": " + std::to_string(t.Failed) +
               ", \"warnings\": " + std::to_string(t.Warnings) +
               ", \"known_issues\": " + std::to_string(t.Known) + ",\n     \"tests\": [";
        for (std::size_t j = 0; j < g.Results.size(); ++j) {
            const CheckResult& r = g.Results[j];
            out += std::string(j == 0 ? "" : ",") + "\n       {\"name\": " + JsonString(r.Name) +
                   ", \"result\": " + JsonString(OutcomeName(r)) +
                   ", \"reason\": " + JsonString(r.Reason) +
                   ", \"known_issue\": " + (r.KnownIssue ? "true" : "false") + "}";
        }
        out += "]}";
    }
    out += "\n  ],\n  \"passed\": " + std::to_string(CountPassed(groups)) +
           ",\n  \"failed\": " + std::to_string(CountFailed(groups)) + "\n}\n";
    return out;
}

// Known failures are part of tests here, unlike Total in TotalsOf, and appear as skipped. Ok,
// Warn, NotSupported, Fail and a known Fail give 5 tests, 1 failure and 2 skipped. The counts
// stand in the opening tags, so they are made in a pass of their own before the cases are written.
std::string JunitReport(const std::vector<ResultGroup>& groups, double seconds) {
    int tests = 0, failures = 0, skipped = 0;
    for (const ResultGroup& g : groups) {
        for (const CheckResult& r : g.Results) {
            ++tests;
            if (r.Result == Outcome::Fail && !r.KnownIssue) ++failures;
            // Relies on KnownIssue being set on failures alone, as Apply does; an Ok result with
            // the flag would be counted as skipped but written as passed.
            if (r.Result == Outcome::NotSupported || r.KnownIssue) ++skipped;
        }
    }
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", seconds);
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"corvane-check\" tests=\"" +
        std::to_string(tests) + "\" failures=\"" + std::to_string(failures) + "\" skipped=\"" +
        std::to_string(skipped) + "\" time=\"" + time + "\">\n";
    for (const ResultGroup& g : groups) {
        const std::string suite = g.Device == 0 ? "module" : "device" + std::to_string(g.Device);
        int suiteFailures = 0, suiteSkipped = 0;
        for (const CheckResult& r : g.Results) {
            if (r.Result == Outcome::Fail && !r.KnownIssue) ++suiteFailures;
            if (r.Result == Outcome::NotSupported || r.KnownIssue) ++suiteSkipped;
        }
        out += "  <testsuite name=\"" + XmlText(g.Title) + "\" tests=\"" +
               std::to_string(g.Results.size()) + "\" failures=\"" + std::to_string(suiteFailures) +
               "\" skipped=\"" + std::to_string(suiteSkipped) + "\">\n";
        for (const CheckResult& r : g.Results) {
            out += "    <testcase classname=\"" + suite + "\" name=\"" + XmlText(r.Name) + "\"";
            if (r.Result == Outcome::Ok) {
                out += "/>\n";
                continue;
            }
            out += ">\n";
            // Unexpected failures are taken first, so the next branch sees known ones alone and
            // the last is left with warnings.
            if (r.Result == Outcome::Fail && !r.KnownIssue) {
                out += "      <failure message=\"" + XmlText(r.Reason) + "\"/>\n";
            } else if (r.Result == Outcome::Fail) {
                out += "      <skipped message=\"known issue: " + XmlText(r.Reason) + "\"/>\n";
            } else if (r.Result == Outcome::NotSupported) {
                out += "      <skipped message=\"not supported" +
                       (r.Reason.empty() ? std::string() : ": " + XmlText(r.Reason)) + "\"/>\n";
            } else {
                out += "      <system-out>WARN: " + XmlText(r.Reason) + "</system-out>\n";
            }
            out += "    </testcase>\n";
        }
        out += "  </testsuite>\n";
    }
    return out + "</testsuites>\n";
}

}  // namespace corvane::host::check
