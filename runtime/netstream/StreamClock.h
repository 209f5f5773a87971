#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"

#include <cstdint>

namespace tapestry {

// The clock of a stream: with a base, base + the player's milliseconds - origin; without one, the
// slots still unset take the first reading and the clock runs from start.
class StreamClock {
public:
    // ms: the player's milliseconds now.
    int32_t streamClockMs(int32_t now);
    // Sets the base (-1: self-timed from the next reading) with the player's milliseconds now.
    void setBase(int32_t base, int32_t now);
    void reset();

    TMutex lock;
    int32_t base = -1;
    int32_t origin = 0;
    int32_t start = -1;
    int32_t first = -1;
    void* owner = nullptr;
};

} // namespace tapestry
