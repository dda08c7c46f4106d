// bring_up_fixture.h - Open's bring-up against the simulated SDK, with a
// configuration file of the test's own and a scratch working folder.
//
// The configuration path is pointed (CORVANE_CONFIG_FILE) into a fresh
// folder per test, which is also the working folder while the test runs, so
// that "CorvanePI.xml" and the configuration never meet another test's files
// or the real /etc.
#ifndef CORVANE_TESTS_BOARD_BRING_UP_FIXTURE_H
#define CORVANE_TESTS_BOARD_BRING_UP_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "module/board_access.h"
#include "module/bring_up.h"
#include "module/module_config.h"
#include "sim_board_fixture.h"

namespace corvane_test {

class BringUpTest : public SimBoardTest {
protected:
    void SetUp() override {
        SimBoardTest::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("bringup-") + info->test_suite_name() + "-" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        home_ = std::filesystem::current_path();
        scratch_ = home_ / name;
        std::filesystem::remove_all(scratch_);
        std::filesystem::create_directories(scratch_);
        std::filesystem::current_path(scratch_);
        ::setenv(ConfigFileEnvironment, ConfigPath().c_str(), 1);
    }

    void TearDown() override {
        ::unsetenv(ConfigFileEnvironment);
        std::filesystem::current_path(home_);
        std::filesystem::remove_all(scratch_);
        SimBoardTest::TearDown();
    }

    std::string ConfigPath() const { return (scratch_ / "corvane.conf").string(); }

    // Writes the configuration file; without a call there is none.
    void WriteConfig(const std::string& text) const { WriteFile("corvane.conf", text); }

    // A file in the scratch folder; returns its full path.
    std::string WriteFile(const std::string& name, const std::string& text) const {
        const std::filesystem::path path = scratch_ / name;
        std::ofstream(path) << text;
        return path.string();
    }

    // Callbacks and boards, as the first steps of Open do.
    void BringUp() {
        RegisterSdkCallbacks();
        BringUpBoards();
    }

    static CCorvaneBoard* Board(std::uint32_t index) {
        BoardListReadLock lock(WaitMode::UntilFree);
        return BoardAt(index);
    }

    static int SlotCount() {
        BoardListReadLock lock(WaitMode::UntilFree);
        return BoardCount();
    }

private:
    std::filesystem::path home_;
    std::filesystem::path scratch_;
};

}  // namespace corvane_test

#endif  // CORVANE_TESTS_BOARD_BRING_UP_FIXTURE_H
