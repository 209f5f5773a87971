#pragma once

#include "runtime/rtmfp/RefCountedObject.h"

#include <cstdint>

namespace tapestry {

// The minimal standard generator: state = 16807 x state mod (2^31 - 1), with the 16-bit split that
// needs no 64-bit arithmetic.
class ParkMillerGenerator : public RefCountedObject {
public:
    explicit ParkMillerGenerator(int32_t seed = 1)
        : m_state(seed)
    {
    }

    int32_t next()
    {
        uint32_t state = static_cast<uint32_t>(m_state);
        uint32_t hi = state >> 16;
        uint32_t lo = state & 0xFFFF;
        uint32_t t = (((hi * 16807u) & 0x7FFFu) << 16) + lo * 16807u + ((hi * 16807u) >> 15);
        if (static_cast<int32_t>(t) < 0)
            t += 0x80000001u;
        m_state = static_cast<int32_t>(t);
        return m_state;
    }
    static constexpr int32_t maxValue() { return 0x7FFFFFFF; }
    void setSeed(int32_t seed) { m_state = seed; }

private:
    int32_t m_state;
};

} // namespace tapestry
