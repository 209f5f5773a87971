#pragma once

#include <cstdint>
#include <cstring>

namespace tapestry {

// A 16-byte debug identifier of a movie or of its debug information; all zero is no identifier.
struct DebugId {
    uint8_t bytes[16] = {};

    DebugId() = default;
    explicit DebugId(const uint8_t* source) { std::memcpy(bytes, source, sizeof bytes); }

    void clear() { std::memset(bytes, 0, sizeof bytes); }
    bool isZero() const
    {
        for (uint8_t b : bytes) {
            if (b)
                return false;
        }
        return true;
    }
    bool operator==(const DebugId& other) const { return std::memcmp(bytes, other.bytes, sizeof bytes) == 0; }
    bool operator!=(const DebugId& other) const { return !(*this == other); }

    // A movie's identifier and its debug information's match when either is missing or both are equal.
    static bool matches(const DebugId& movie, const DebugId& debugInfo)
    {
        return movie.isZero() || debugInfo.isZero() || movie == debugInfo;
    }
};

} // namespace tapestry
