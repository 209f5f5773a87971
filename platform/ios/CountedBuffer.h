#pragma once

#include <cstdint>

namespace tbgc {
class GC;
}

namespace tapestry {

// A string holder: a buffer, its size, whether the holder owns it and the collector its size is
// counted against (null when it is not counted).
struct CountedBuffer {
    char* buffer = nullptr; // from sysAlloc when owned
    int32_t size = 0;
    bool owned = false;
    tbgc::GC* countedIn = nullptr;

    // Frees an owned buffer and, when it was counted, reports the freed size to the collector (a size
    // of INT32_MAX counts as 0); then clears every field.
    void clear();
};

} // namespace tapestry
