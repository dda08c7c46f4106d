// hold_expiry.h - the end of a hold: the one rule by which record holds
// (inputs), display holds (outputs) and alarm holds (relays) run out.
#ifndef CORVANE_BASE_HOLD_EXPIRY_H
#define CORVANE_BASE_HOLD_EXPIRY_H

#include <map>

#include "ptypes.h"

// A hold ends when its end time is valid and not later than now: a hold
// ending exactly now is over.
constexpr bool HoldEnded(pt::datetime end, pt::datetime now) {
    return pt::isvalid(end) && end <= now;
}

// The walk of EraseExpiredHolds through more than one hold.
template <class Key>
[[gnu::noinline]] void EraseExpiredHoldsWalk(std::map<Key, pt::datetime>& holds, pt::datetime now) {
    for (auto it = holds.begin(); it != holds.end();) {
        if (HoldEnded(it->second, now)) {
            it = holds.erase(it);
        } else {
            ++it;
        }
    }
}

// Erases every hold that has ended at now. Holds without an end (NoEnd, the
// invalid datetime) stay until a command gives them one.
// REQUIRES: whatever guards the map is held by the caller.
template <class Key>
inline void EraseExpiredHolds(std::map<Key, pt::datetime>& holds, pt::datetime now) {
    // No hold or one hold, the usual cases (a camera recording for one
    // action), are looked at inline: every frame asks for its record flag.
    switch (holds.size()) {
    case 0:
        return;
    case 1:
        if (HoldEnded(holds.begin()->second, now)) holds.clear();
        return;
    default:
        EraseExpiredHoldsWalk(holds, now);
        return;
    }
}

#endif  // CORVANE_BASE_HOLD_EXPIRY_H
