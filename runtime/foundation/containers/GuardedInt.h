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

// A pointer stored with its check word (address XOR the cookie widened to 64 bits); reads test the
// pair like GuardedInt.
template <GuardCookie Kind, class T> class GuardedPointer {
public:
    GuardedPointer() { set(nullptr); }

    T* get() const
    {
        if ((m_value ^ mask()) != m_check)
            crashHard();
        return reinterpret_cast<T*>(m_value);
    }
    void set(T* value)
    {
        m_value = reinterpret_cast<uintptr_t>(value);
        m_check = m_value ^ mask();
    }
    GuardedPointer& operator=(T* value)
    {
        set(value);
        return *this;
    }

private:
    static uintptr_t mask()
    {
        uintptr_t cookie = guardCookie<Kind>();
        return cookie << 32 | cookie;
    }

    uintptr_t m_value = 0;
    uintptr_t m_check = 0;
};

} // namespace mvmplus
