// A header of the simulator's model that reaches up into the live mode on
// purpose: the layering check must refuse it (tests/tree/CMakeLists.txt).
#ifndef SDVR_SIM_MODEL_AGAINST_THE_ORDER_H
#define SDVR_SIM_MODEL_AGAINST_THE_ORDER_H

#include "calls/journal.h"
#include "live/live_engine.h"

#endif  // SDVR_SIM_MODEL_AGAINST_THE_ORDER_H
