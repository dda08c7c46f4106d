// circle_first.h - a header of the host's events that includes, on purpose,
// one that includes it again: the layering check must refuse the circle
// (tests/tree/CMakeLists.txt).
#ifndef CORVANE_HOST_EVENTS_CIRCLE_FIRST_H
#define CORVANE_HOST_EVENTS_CIRCLE_FIRST_H

#include "events/circle_second.h"

#endif  // CORVANE_HOST_EVENTS_CIRCLE_FIRST_H
