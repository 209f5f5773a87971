// The restrict map of native text controls and the filter of their typed and pasted edits.

#include "platform/ios/view/RestrictMap.h"

#include <cstring>
#include <new>

namespace tapestry {

RestrictMap::RestrictMap(std::u16string_view restrict, bool enabled)
    : m_enabled(enabled)
{
    if (restrict.empty())
        return;
    m_map.reset(new (std::nothrow) uint8_t[kMapSize]());
    if (!m_map)
        return;
    if (restrict[0] == u'^')
        setAll(true);
    bool on = true;
    uint32_t previous = 0;
    bool rangePending = false;
    bool escaped = false;
    for (char16_t unit : restrict) {
        if (!escaped) {
            if (unit == u'-') {
                rangePending = true;
                continue;
            }
            if (unit == u'\\') {
                escaped = true;
                continue;
            }
            if (unit == u'^') {
                on = !on;
                continue;
            }
        }
        escaped = false;
        if (rangePending) {
            setRange(previous, unit, on);
            rangePending = false;
            previous = 0;
        } else {
            setCode(unit, on);
            previous = unit;
        }
    }
}

void RestrictMap::setRange(uint32_t from, uint32_t to, bool on)
{
    for (uint32_t unit = from; unit <= to && unit <= 0xFFFF; ++unit)
        setCode(static_cast<char16_t>(unit), on);
}

void RestrictMap::setCode(char16_t unit, bool on)
{
    if (!m_map)
        return;
    uint8_t bit = static_cast<uint8_t>(1u << (unit % 8));
    if (on)
        m_map[unit / 8] |= bit;
    else
        m_map[unit / 8] &= static_cast<uint8_t>(~bit);
}

void RestrictMap::setAll(bool on)
{
    if (m_map)
        std::memset(m_map.get(), on ? 0xFF : 0, kMapSize);
}

bool RestrictMap::isCharAvailable(char16_t unit, bool ignoreCase) const
{
    if (!m_enabled)
        return true;
    if (!m_map)
        return false;
    if (m_map[unit / 8] & (1u << (unit % 8)))
        return true;
    if (ignoreCase) {
        if (unit >= u'a' && unit <= u'z')
            return isCharAvailable(static_cast<char16_t>(unit - u'a' + u'A'), false);
        if (unit >= u'A' && unit <= u'Z')
            return isCharAvailable(static_cast<char16_t>(unit - u'A' + u'a'), false);
    }
    return false;
}

RestrictMap makeRestrictMap(const std::u16string_view* restrict)
{
    if (restrict)
        return RestrictMap(*restrict, true);
    return RestrictMap(std::u16string_view(), false);
}

bool acceptsTextEdit(int32_t maxChars, int32_t textLength, int32_t rangeLength, std::u16string_view replacement,
    const RestrictMap* restrictMap, uint32_t compatibilityFlags)
{
    int64_t growth = static_cast<int64_t>(replacement.size()) - rangeLength;
    if (maxChars != 0 && maxChars < textLength + growth && (growth > 0 || (compatibilityFlags & kStrictMaxCharsFlag)))
        return false;
    if (replacement.empty() || !restrictMap)
        return true;
    for (char16_t unit : replacement) {
        if (!restrictMap->isCharAvailable(unit, false))
            return false;
    }
    return true;
}

} // namespace tapestry
