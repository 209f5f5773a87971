#pragma once

#include "runtime/foundation/memory/GuardCookies.h"

#include <cstdint>

namespace mvmplus {

// The fatal stops of corrupted guarded values: print the reason and end the process at once.
// crashHard serves collected-storage lists and most other users; crashOnCorruptDataList the
// lists with fixed-allocator storage.
[[noreturn]] void crashHard();
[[noreturn]] void crashOnCorruptDataList();

// Which process-wide cookie a guarded integer is checked against. Both hold the same value.
enum class GuardCookie { List, Bitmap };

template <GuardCookie Kind> inline uint32_t guardCookie()
{
    return Kind == GuardCookie::List ? tbgc::listCookie() : tbgc::bitmapCookie();
}

// A 32-bit value stored with its check word (value XOR cookie). Every read that leads to an access
// tests the pair and stops the process when it does not match; every write rewrites both.
template <GuardCookie Kind = GuardCookie::List> class GuardedInt {
public:
    GuardedInt() = default;
    explicit GuardedInt(uint32_t value) { set(value); }

    uint32_t get() const
    {
        if ((m_value ^ guardCookie<Kind>()) != m_check)
            crashHard();
        return m_value;
    }
    void set(uint32_t value)
    {
        m_value = value;
        m_check = value ^ guardCookie<Kind>();
    }
    operator uint32_t() const { return get(); }
    GuardedInt& operator=(uint32_t value)
    {
        set(value);
        return *this;
    }

private:
    uint32_t m_value = 0;
    uint32_t m_check = guardCookie<Kind>();
};

} // namespace mvmplus
