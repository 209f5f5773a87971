#pragma once

#include <cstdint>

namespace tapestry {

// A fast generator of 31-bit values (a Galois step hashed by integerNoise), seeded from the
// millisecond timer at its first use.
class TRandomFast {
public:
    uint32_t next();

    uint32_t state() const { return m_state; }
    // Starts the sequence from the state (0: seeded from the timer at the next draw).
    void setState(uint32_t state)
    {
        m_state = state;
        m_mask = 0x48000000;
    }

private:
    uint32_t m_state = 0;
    uint32_t m_mask = 0;
};

} // namespace tapestry
