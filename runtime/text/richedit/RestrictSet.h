#pragma once

#include <cstdint>
#include <memory>

namespace tapestry {

// A compiled restrict pattern: one bit per UTF-16 unit that may be typed. "^" toggles between allow
// and deny (a leading "^" starts from all allowed), "-" makes a range from the previous unit, "\"
// makes the next unit literal. An empty pattern compiles to no bitmap.
class RestrictSet {
public:
    void build(const char* pattern, bool active, int32_t contentVersion);
    bool active() const { return m_active; }
    const uint8_t* allowed() const { return m_allowed.get(); }
    // The unit's bit; no bitmap allows nothing.
    bool allows(uint16_t unit) const { return m_allowed && (m_allowed[unit >> 3] & (1u << (unit & 7))); }

private:
    bool m_active = false;
    int32_t m_contentVersion = 0;
    std::unique_ptr<uint8_t[]> m_allowed;
};

} // namespace tapestry
