// command_script.h - command scripts: what the reference core sends, and when.
//
// Command scripts of the reference core: what to send to the module, and
// when, after Open. A script is a text file, one step per line:
//
//   # a comment; blank lines are ignored
//   at 2    command file display-hold.xml
//   at 5.5  command <Qvor><Devices ID="2555904"><Device Number="1">...</Qvor>
//   at 8    delta   file framerate-delta.xml
//
// "at SECONDS" is the time after Open (a decimal number, fractions
// allowed); "command" sends a device command (Write, kind 4, XML), "delta" a
// configuration delta (IOCTL code 2). The message is either "file PATH" (the
// whole file, read before the module is loaded; a relative path is taken
// from the script's folder) or the rest of the line, which must start with
// "<". Steps run in time order, steps of the same time in script order.
//
// Times inside messages: a hold ends at a Unix time, so a message may say
// "{time+5}" and "{ms+5}" for the seconds and the milliseconds of the moment
// five seconds after it is sent ("{time}", "{ms}", "{time-1.5}" likewise).
// They are replaced when the step runs. Nothing else in the text changes.
#ifndef CORVANE_HOST_CORE_COMMAND_SCRIPT_H
#define CORVANE_HOST_CORE_COMMAND_SCRIPT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::host {

struct ScriptStep {
    enum class Type { Command, Delta };
    double AtSeconds = 0;
    Type What = Type::Command;
    int Line = 0;          // line number in the script, from 1
    std::string FilePath;  // for "file PATH": the path as resolved; empty for inline text
    std::string Text;  // the message, placeholders not yet replaced (files: after ReadScriptFiles)
};

struct ParsedScript {
    std::vector<ScriptStep> Steps;  // sorted by time, stable
    std::string Error;              // "NAME:LINE: reason" on failure, empty on success
};

// Parses a script's text. name is used in error messages and folder is the
// folder relative file paths are taken from. Files are not read here.
ParsedScript ParseScript(std::string_view text, std::string_view name, const std::string& folder);

// Reads the text of every step with a FilePath. On failure returns the
// reason (naming the script line and the file).
std::optional<std::string> ReadScriptFiles(std::vector<ScriptStep>& steps, std::string_view name);

// Replaces the time placeholders of text with the values for a message sent
// at nowUnixMs. On a malformed placeholder ("{time+x}") returns none.
std::optional<std::string> ExpandTimes(std::string_view text, std::int64_t nowUnixMs);

// "command" or "delta".
const char* StepTypeName(ScriptStep::Type type);

}  // namespace corvane::host

#endif  // CORVANE_HOST_CORE_COMMAND_SCRIPT_H
