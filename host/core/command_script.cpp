/*
 * Turns a command script into timed steps and fills in their time placeholders. ParseScript checks
 * the lines and resolves file paths, ReadScriptFiles then loads the files the steps name, and
 * ExpandTimes produces the text for one moment of sending. The first two also call ExpandTimes
 * with time 0 and drop the result, so that a malformed placeholder is reported while the script is
 * loaded. A step's Text therefore still holds its placeholders and has to be expanded with the
 * real send time.
 */
#include "core/command_script.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane::host {
namespace {

// Seven days, 604800 seconds. ParseScript's error message spells out the same limit, so the two
// change together.
constexpr double MaxStepSeconds = 7.0 * 24 * 3600;
// A placeholder's offset: at most a year either way.
constexpr double MaxOffsetSeconds = 366.0 * 24 * 3600;

// '\r' counts as a blank, so a script with CRLF line ends parses like one with LF. Input of blanks
// alone gives an empty view.
std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// The next word of s (up to a blank), and s moved past it and its blanks.
std::string_view Word(std::string_view& s) {
    // A leading blank would give an empty word, so s has to come in trimmed. Without any blank,
    // end is npos and substr takes all of s.
    const auto end = s.find_first_of(" \t");
    std::string_view word = s.substr(0, end);
    s = end == std::string_view::npos ? std::string_view() : Trim(s.substr(end));
    return word;
}

// The whole text must be the number. With the fixed format "1e3" stops at the 'e', so p != end
// refuses it; "inf" and "nan" do parse and are refused by isfinite. out changes only on success.
bool ParseNumber(std::string_view text, double& out) {
    if (text.empty()) {
        return false;
    }
    double value = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (ec != std::errc() || p != end || !std::isfinite(value)) {
        return false;
    }
    out = value;
    return true;
}

}  // namespace

const char* StepTypeName(ScriptStep::Type type) {
    return type == ScriptStep::Type::Command ? "command" : "delta";
}

// Copies the text piece by piece, replacing placeholders on the way. With nowUnixMs 1700000000250,
// "{time+5}" becomes 1700000005 and "{ms+5}" becomes 250. The milliseconds are not padded: 7 comes
// out as "7". Whether the result is none depends on the text alone, not on nowUnixMs.
std::optional<std::string> ExpandTimes(std::string_view text, std::int64_t nowUnixMs) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('{', at);
        if (open == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, open - at));
        const std::string_view rest = text.substr(open + 1);
        // "{time" or "{ms" followed by "}", "+" or "-"; any other brace is
        // the text's own.
        auto names = [&rest](std::string_view word) {
            return rest.rfind(word, 0) == 0 && rest.size() > word.size() &&
                   (rest[word.size()] == '}' || rest[word.size()] == '+' ||
                    rest[word.size()] == '-');
        };
        const bool isTime = names("time");
        const bool isMs = names("ms");
        if (!isTime && !isMs) {
            // Just the brace is copied and the search resumes right behind it, so "{{time}" gives
            // a brace followed by the seconds.
            out.push_back('{');
            at = open + 1;
            continue;
        }
        // names() has matched, so a missing '}' is an error here and not plain text. Neither word
        // contains '}', so close is at least 4 or 2 and the length computed below cannot wrap.
        const std::size_t close = rest.find('}');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view offset = rest.substr(isTime ? 4 : 2, close - (isTime ? 4 : 2));
        double seconds = 0;
        // "{time}" has an empty offset and means the moment itself; "{time+}" fails, because
        // ParseNumber refuses empty text.
        if (!offset.empty()) {
            const char sign = offset[0];
            if ((sign != '+' && sign != '-') || !ParseNumber(offset.substr(1), seconds) ||
                seconds > MaxOffsetSeconds) {
                return std::nullopt;
            }
            seconds = sign == '-' ? -seconds : seconds;
        }
        // Rounded to the nearest millisecond, halves away from zero.
        const double ms = seconds * 1000;
        const std::int64_t when =
            nowUnixMs + static_cast<std::int64_t>(ms < 0 ? ms - 0.5 : ms + 0.5);
        std::int64_t secondsPart = when / 1000;
        std::int64_t millisPart = when % 1000;
        // Division truncates toward zero, so a moment before 1970 needs a borrow: -1500 gives -1
        // and -500, corrected to -2 and 500. The checks with time 0 get here with "{time-1.5}".
        if (millisPart < 0) {
            millisPart += 1000;
            --secondsPart;
        }
        out += std::to_string(isTime ? secondsPart : millisPart);
        // close counts from open + 1. In "a{ms+5}b" open is 1 and close is 4, so at becomes 7, the
        // 'b'.
        at = open + 1 + close + 1;
    }
    return out;
}

ParsedScript ParseScript(std::string_view text, std::string_view name, const std::string& folder) {
    ParsedScript result;
    int lineNumber = 0;
    std::size_t at = 0;
    // With <=, empty text and text ending in a newline get one pass over an empty line, which is
    // skipped; at then becomes size + 1 and ends the loop.
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = Trim(text.substr(at, end - at));
        at = end + 1;
        ++lineNumber;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // Drops the steps gathered so far, so a result with an Error carries no half-read script.
        auto fail = [&](const std::string& reason) {
            result.Steps.clear();
            result.Error = std::string(name) + ":" + std::to_string(lineNumber) + ": " + reason;
            return result;
        };
        std::string_view rest = line;
        if (Word(rest) != "at") {
            return fail("a step starts with \"at SECONDS\"");
        }
        ScriptStep step;
        step.Line = lineNumber;
        const std::string_view time = Word(rest);
        if (!ParseNumber(time, step.AtSeconds) || step.AtSeconds < 0 ||
            step.AtSeconds > MaxStepSeconds) {
            return fail("'" + std::string(time) + "' is not a number of seconds from 0 to 604800");
        }
        const std::string_view type = Word(rest);
        if (type == "command") {
            step.What = ScriptStep::Type::Command;
        } else if (type == "delta") {
            step.What = ScriptStep::Type::Delta;
        } else {
            return fail("expected \"command\" or \"delta\" after the time, not '" +
                        std::string(type) + "'");
        }
        // Tested before another Word call, which would cut the XML at its first blank.
        if (rest.rfind('<', 0) == 0) {
            step.Text = std::string(rest);
            if (!ExpandTimes(step.Text, 0)) {
                return fail("malformed {time...} or {ms...} placeholder");
            }
        } else if (Word(rest) == "file") {
            // Word has taken "file" off rest; all that is left is the path, so it may contain
            // blanks.
            if (rest.empty()) {
                return fail("\"file\" needs a path");
            }
            const std::filesystem::path path(rest);
            step.FilePath = path.is_absolute() ? path.string()
                                               : (std::filesystem::path(folder) / path).string();
        } else {
            return fail("the message is \"file PATH\" or XML text starting with '<'");
        }
        result.Steps.push_back(std::move(step));
    }
    // Steps written for 5, 2 and 5 seconds run as 2, first 5, second 5; a plain sort could swap
    // the two equal ones.
    std::stable_sort(result.Steps.begin(), result.Steps.end(),
                     [](const ScriptStep& a, const ScriptStep& b) {
                         return a.AtSeconds < b.AtSeconds;
                     });
    return result;
}

// None means success here, the reverse of ExpandTimes. After a failure, the file steps before the
// failing one already have their text.
std::optional<std::string> ReadScriptFiles(std::vector<ScriptStep>& steps, std::string_view name) {
    for (ScriptStep& step : steps) {
        if (step.FilePath.empty()) {
            continue;
        }
        const std::string where = std::string(name) + ":" + std::to_string(step.Line) + ": ";
        std::ifstream in(step.FilePath, std::ios::binary);
        if (!in) {
            return where + "cannot read '" + step.FilePath + "': " + std::strerror(errno);
        }
        std::ostringstream body;
        body << in.rdbuf();
        if (in.bad()) {
            return where + "error reading '" + step.FilePath + "'";
        }
        step.Text = std::move(body).str();
        // Keeps the message's length within a signed 32-bit integer.
        if (step.Text.size() > static_cast<std::size_t>(INT32_MAX)) {
            return where + "'" + step.FilePath + "' is too large to send";
        }
        if (!ExpandTimes(step.Text, 0)) {
            return where + "malformed {time...} or {ms...} placeholder in '" + step.FilePath + "'";
        }
    }
    return std::nullopt;
}

}  // namespace corvane::host
