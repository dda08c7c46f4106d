// ptypes.h - the pt layer: the small set of library facilities the module
// is written against (owning lists, plain lists, date-time values, sleep).
//
// Every header of the layer is reached through this one include.
#ifndef CORVANE_PTYPES_H
#define CORVANE_PTYPES_H

#include "pt_clock.h"
#include "pt_datetime.h"
#include "pt_objlist.h"
#include "pt_podlist.h"
#include "pt_string.h"

#endif  // CORVANE_PTYPES_H
