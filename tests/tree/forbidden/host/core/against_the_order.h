// A header of the host's core that reaches up into the recorder on purpose:
// the layering check must refuse it (tests/tree/CMakeLists.txt).
#ifndef CORVANE_HOST_CORE_AGAINST_THE_ORDER_H
#define CORVANE_HOST_CORE_AGAINST_THE_ORDER_H

#include "core/event_check.h"
#include "recording/recorder.h"

#endif  // CORVANE_HOST_CORE_AGAINST_THE_ORDER_H
