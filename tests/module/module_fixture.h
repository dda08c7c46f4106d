// module_fixture.h - a fresh module state and a recording core per test.
#ifndef CORVANE_TESTS_MODULE_MODULE_FIXTURE_H
#define CORVANE_TESTS_MODULE_MODULE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "board/corvane_board.h"
#include "event_recorder.h"
#include "module/board_access.h"
#include "module/exports.h"
#include "module_reset.h"

namespace corvane_test {

// Gives each test a reset module, an event recorder and builders for the records that the exported
// calls take. The module keeps its state in globals, so it is reset both before and after a test;
// the recorder is uninstalled last and is still in place while the teardown reset runs. The
// builders clear the whole record before filling it, so a field that a test does not set is zero.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetModuleState();
        recorder.Install();
    }
    void TearDown() override {
        ResetModuleState();
        recorder.Uninstall();
    }

    CoreInfo Core(std::int32_t version = 4) {
        CoreInfo core;
        std::memset(&core, 0, sizeof core);
        core.InterfaceVersion = version;
        core.EventCallback = &EventRecorder::Callback;
        return core;
    }

    // Boards with the given device numbers in slots 0, 1, ...
    void AddBoards(std::initializer_list<std::pair<std::uint32_t, const char*>> boards) {
        ResizeBoardList(static_cast<int>(boards.size()));
        std::uint8_t index = 0;
        for (const auto& [number, serial] : boards) {
            auto board = std::make_unique<CCorvaneBoard>(BareBoardForTests{}, index, serial);
            // Has to come before the move below, which leaves board null.
            board->DeviceNumber = number;
            StoreBoard(index, std::move(board));
            ++index;
        }
    }

    static HostMessage Message(std::uint64_t address, std::uint64_t kind, std::uint64_t code,
                               const std::string& text) {
        HostMessage m;
        std::memset(&m, 0, sizeof m);
        m.Address = address;
        m.Kind = kind;
        m.Code = code;
        // Borrowed, not copied: the string has to outlive any read of these bytes. Length leaves
        // out the closing NUL.
        m.Data = text.data();
        m.Length = static_cast<std::int32_t>(text.size());
        return m;
    }

    static IoctlRequest Request(std::uint32_t code, const std::string* text = nullptr) {
        IoctlRequest r;
        std::memset(&r, 0, sizeof r);
        r.RequestCode = code;
        if (text != nullptr) {
            r.Data = text->data();
            r.Length = static_cast<std::uint32_t>(text->size());
        }
        return r;
    }

    EventRecorder recorder;
};

}  // namespace corvane_test

#endif  // CORVANE_TESTS_MODULE_MODULE_FIXTURE_H
