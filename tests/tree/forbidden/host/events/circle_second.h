// circle_second.h - the other half of circle_first.h's circle.
#ifndef CORVANE_HOST_EVENTS_CIRCLE_SECOND_H
#define CORVANE_HOST_EVENTS_CIRCLE_SECOND_H

#include "core/event_check.h"
#include "events/circle_first.h"

#endif  // CORVANE_HOST_EVENTS_CIRCLE_SECOND_H
