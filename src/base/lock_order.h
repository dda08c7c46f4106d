// lock_order.h - the module's locks, in the one order in which a thread may
// take them, and the BoardList lock that heads it.
//
//   0. the stream gate's writer lock (module/stream_gate.h): held only by
//                               a writer of BoardList, before it takes 1
//   1. BoardListLock            (module/board_access.h) shared by every user
//                               of a board but the stream callback (which
//                               counts itself in flight instead), exclusive
//                               while Open stores a board or Close empties
//                               the lists
//   2. CCorvaneBoard::BoardLock a board's core-thread work: service pass,
//                               device commands, configuration, description
//   3. CCorvaneInput::DeliveryLock  the stream thread's, one buffer at a time
//   4. CCorvaneInput::Lock      what an input's stream thread shares with the
//                               core threads
//   -  the file name registry's lock (xml/), the lock of what boards hold
//      for the registry file (module/held_config.cpp), the glyph cache's
//      lock (overlay/) and an input's refused-buffer lock
//      (channel/refused_buffers.h) are leaves: nothing is taken while one
//      is held, and each may be taken under any of the above.
//
// A thread holding a lock never takes one listed above it. (A thread need
// not take every lock on the way: the stream thread takes 3 and 4, one after
// the other, never both at once; a core thread 1, 2, 4.) The attributes on the declarations say the same to the
// compiler wherever they can name both locks (ACQUIRED_AFTER): the BoardList
// lock before every other, DeliveryLock before Lock. The board-before-input
// order crosses two objects, which the attributes cannot name; it stands in
// the comments of both declarations, and ThreadSanitizer's lock-order check
// watches it at run time.
//
// The core's callback runs with the BoardList lock held shared (what keeps
// the board alive while it posts) or, on the stream thread, counted in
// flight (what Close waits out); on core threads also with the board's lock
// (log lines and reports of the service pass, commands, configuration) and
// on the stream thread, for headers and key frames, with the input's
// DeliveryLock (the joined frame stays put until the core returns); never
// with an input's Lock, so no core thread waits for the core's callback to
// change an input.
#ifndef CORVANE_BASE_LOCK_ORDER_H
#define CORVANE_BASE_LOCK_ORDER_H

#include "port/mutex.h"

// Guards BoardList and DeviceConfigList; defined with them at the top of the
// module and declared here, at the bottom, so that every lock of the module
// can be declared after it.
extern SharedMutex BoardListLock;

#endif  // CORVANE_BASE_LOCK_ORDER_H
