/*
 * Runs the scenario file and the texts to be sent through CheckWellFormed and turns each problem
 * into one printable line. CheckScenarioFile reads its file itself, while CheckSendTexts works on
 * texts already held in HostOptions. Neither prints anything: an empty result means there is
 * nothing to report.
 */
#include "app/preflight.h"

#include "core/xml_check.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace corvane::host {

std::optional<std::string> CheckScenarioFile(const char* path) {
    if (path == nullptr || *path == '\0') {
        return std::nullopt;
    }
    const std::string name = "scenario " + std::string(path);
    const std::string from = " (" + std::string(ScenarioEnvironment) + ")";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return name + from + ": cannot read: " + std::strerror(errno);
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        return name + from + ": cannot read: " + std::strerror(errno);
    }
    // An empty file gets here as an empty string, so CheckWellFormed decides what to make of it.
    if (auto problem = CheckWellFormed(text.str())) {
        return name + ":" + DescribeProblem(*problem) + from;
    }
    return std::nullopt;
}

std::vector<std::string> CheckSendTexts(const HostOptions& options) {
    std::vector<std::string> lines;
    for (const SendFile& f : options.Sends) {
        if (auto problem = CheckWellFormed(f.Text)) {
            lines.push_back(f.Path + ":" + std::to_string(problem->Line) + ":" +
                            std::to_string(problem->Column) + ": " +
                            (f.What == SendFile::Type::Delta ? "delta" : "command") +
                            " is not well-formed XML: " + problem->What);
        }
    }
    for (const ScriptStep& step : options.Script) {
        // Time placeholders stand inside attribute values, where they are
        // well-formed as they are: the text is checked as the user wrote it,
        // so that a column is one of the script's line.
        const auto problem = CheckWellFormed(step.Text);
        if (!problem) {
            continue;
        }
        const std::string what = StepTypeName(step.What);
        if (step.FilePath.empty()) {
            lines.push_back(options.ScriptPath + ":" + std::to_string(step.Line) + ": inline " +
                            what + " is not well-formed XML: column " +
                            std::to_string(problem->Column) + ": " + problem->What);
        } else {
            // A text from a file has a position of its own; the script line that sends it follows
            // in parentheses.
            lines.push_back(step.FilePath + ":" + std::to_string(problem->Line) + ":" +
                            std::to_string(problem->Column) + ": " + what +
                            " is not well-formed XML: " + problem->What + " (" +
                            options.ScriptPath + ":" + std::to_string(step.Line) + ")");
        }
    }
    return lines;
}

}  // namespace corvane::host
