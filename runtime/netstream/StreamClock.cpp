/*
 * Gives a stream's time from the player's milliseconds, counted from a set base or else from the
 * first reading, with unsigned sums so that a wrapping counter stays well defined.
 */
#include "runtime/netstream/StreamClock.h"

#include "runtime/netstream/StreamLocks.h"

namespace tapestry {

int32_t StreamClock::streamClockMs(int32_t now)
{
    StreamLock held(lock);
    if (base != -1)
        return int32_t(uint32_t(base) + uint32_t(now) - uint32_t(origin));
    if (start == -1)
        start = now;
    if (first == -1)
        first = now;
    return int32_t(uint32_t(start) + uint32_t(now) - uint32_t(first));
}

void StreamClock::setBase(int32_t newBase, int32_t now)
{
    StreamLock held(lock);
    if (newBase == -1) {
        // Self-timed: continue from the current reading.
        int32_t current = streamClockMs(now);
        // Cleared only after the reading above, which needs it: base 5000, origin 100 and now 350
        // give 5250 to continue from.
        base = -1;
        start = current;
        first = now;
        return;
    }
    base = newBase;
    origin = now;
}

void StreamClock::reset()
{
    StreamLock held(lock);
    base = start = first = -1;
    origin = 0;
}

} // namespace tapestry
