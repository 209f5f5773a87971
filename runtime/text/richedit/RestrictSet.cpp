/*
 * Compiles a restrict pattern in one pass into an 8192-byte bitmap, a bit for each of the 65536
 * unit values, rebuilt from nothing at each call.
 */
#include "runtime/text/richedit/RestrictSet.h"

#include "runtime/text/richedit/Utf16Buffer.h"

#include <cstring>

namespace tapestry {

void RestrictSet::build(const char* pattern, bool active, int32_t contentVersion)
{
    m_active = active;
    m_contentVersion = contentVersion;
    m_allowed.reset();
    if (!pattern || !*pattern)
        return;
    Utf16Buffer units = contentVersion >= 6
        ? Utf16Buffer::fromUtf8(pattern, static_cast<int32_t>(std::strlen(pattern)))
        : Utf16Buffer::fromMultiByte(pattern, 0, static_cast<int32_t>(std::strlen(pattern)));
    m_allowed.reset(new uint8_t[8192]);
    // The loop below meets this leading "^" again and flips allow to false, so "^0-9" starts from
    // a full map and clears ten bits.
    std::memset(m_allowed.get(), units.units[0] == '^' ? 0xff : 0, 8192);
    auto set = [this](uint32_t u, bool allow) {
        if (allow)
            m_allowed[u >> 3] |= static_cast<uint8_t>(1u << (u & 7));
        else
            m_allowed[u >> 3] &= static_cast<uint8_t>(~(1u << (u & 7)));
    };
    bool allow = true;
    bool literal = false;
    bool range = false;
    uint32_t previous = 0;
    for (uint16_t u : units.units) {
        if (!literal) {
            if (u == '\\') {
                literal = true;
                continue;
            }
            if (u == '-') {
                range = true;
                continue;
            }
            if (u == '^') {
                allow = !allow;
                continue;
            }
        }
        literal = false;
        if (range) {
            // Both ends count, and a "-" with no unit before it starts at 0. The 32-bit counter
            // lets a range ending at 0xffff stop instead of wrapping.
            for (uint32_t c = previous; c <= u; ++c)
                set(c, allow);
            range = false;
            previous = 0;
        } else {
            set(u, allow);
            previous = u;
        }
    }
}

} // namespace tapestry
