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
    for (auto it = holds.begin(); it != holds.end();) {
        if (pt::isvalid(it->second) && it->second <= now) {
            it = holds.erase(it);
        } else {
            ++it;
        }
    }
}

#endif  // CORVANE_CHANNEL_HOLD_EXPIRY_H
