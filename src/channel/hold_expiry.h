// hold_expiry.h - the end of a hold: the one rule by which record holds
// (inputs), display holds (outputs) and alarm holds (relays) run out.
#ifndef CORVANE_CHANNEL_HOLD_EXPIRY_H
#define CORVANE_CHANNEL_HOLD_EXPIRY_H

#include <map>

#include "ptypes.h"

// Erases every hold whose end time is valid and not later than now: a hold
// ending exactly now is over. Holds without an end (NoEnd, the invalid
// datetime) stay until a command gives them one.
// REQUIRES: whatever guards the map is held by the caller.
template <class Key>
void EraseExpiredHolds(std::map<Key, pt::datetime>& holds, pt::datetime now) {
    const auto ended = [now](pt::datetime end) { return pt::isvalid(end) && end <= now; };
    // One hold, the usual case (a camera recording for one action): looked at
    // without a walk through the tree, which costs a frame more than the
    // rest of its record flag.
    if (holds.size() == 1) {
        if (ended(holds.begin()->second)) holds.clear();
        return;
    }
    for (auto it = holds.begin(); it != holds.end();) {
        if (ended(it->second)) {
            it = holds.erase(it);
        } else {
            ++it;
        }
    }
}

#endif  // CORVANE_CHANNEL_HOLD_EXPIRY_H
