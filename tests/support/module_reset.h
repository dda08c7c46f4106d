// module_reset.h - test-only: puts the module-wide state back to how the
// shared object starts (no callback, ClosingFlag clear, lists empty).
//
// The module itself never resets ClosingFlag (a closed module stays
// closed). Unit tests link the module statically and run several entry
// point sequences in one process, so they need a fresh state per test; this
// reset exists for them only and is not part of the module. Black-box tests
// load CorvanePI.so afresh instead.
// REQUIRES: no module or SDK thread is running.
#ifndef CORVANE_TESTS_SUPPORT_MODULE_RESET_H
#define CORVANE_TESTS_SUPPORT_MODULE_RESET_H

#include "board/numbering_bases.h"
#include "module/board_access.h"
#include "module/module_state.h"

namespace corvane_test {

inline void ResetModuleState() {
    CloseBoardLists();
    ClosingFlag.store(false);
    EventCallback.store(nullptr);
    DefaultVideoStandard = VideoStandard::PAL;
    ResetNumberingBasesForTest();
}

}  // namespace corvane_test

#endif  // CORVANE_TESTS_SUPPORT_MODULE_RESET_H
