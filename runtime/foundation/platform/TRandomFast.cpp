/*
 * Steps a 32-bit shift register and hashes each state into a value from 0 to 0x7fffffff.
 */
#include "runtime/foundation/platform/TRandomFast.h"

#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/foundation/platform/Clock.h"

namespace tapestry {

uint32_t TRandomFast::next()
{
    if (!m_state) {
        m_state = static_cast<uint32_t>(getTimerMs());
        m_mask = 0x48000000;
    }
    // A state of 6 becomes 3, while 1 becomes 0x48000000.
    m_state = (m_state & 1) ? (m_state >> 1) ^ m_mask : m_state >> 1;
    return static_cast<uint32_t>(integerNoise(static_cast<int32_t>(m_state * 71u))) & 0x7fffffff;
}

} // namespace tapestry
