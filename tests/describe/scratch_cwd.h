// scratch_cwd.h - runs a test case inside a fresh folder of its own, so
// that the "CorvanePI.xml" the module writes into its working directory
// never meets another case's (ctest runs the cases in parallel in one
// folder).
#ifndef CORVANE_TESTS_DESCRIBE_SCRATCH_CWD_H
#define CORVANE_TESTS_DESCRIBE_SCRATCH_CWD_H

#include <filesystem>

#include "scratch_dir.h"

namespace corvane_test {

class ScratchWorkingDir {
public:
    ScratchWorkingDir() : previous_(std::filesystem::current_path()), dir_(MakeScratchDir()) {
        std::filesystem::current_path(dir_);
    }
    ~ScratchWorkingDir() { std::filesystem::current_path(previous_); }
    ScratchWorkingDir(const ScratchWorkingDir&) = delete;
    ScratchWorkingDir& operator=(const ScratchWorkingDir&) = delete;

    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path dir_;
};

}  // namespace corvane_test

#endif  // CORVANE_TESTS_DESCRIBE_SCRATCH_CWD_H
