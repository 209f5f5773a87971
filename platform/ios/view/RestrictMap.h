#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace tapestry {

// The UTF-16 code units a native text control may take, from its `restrict` string: a bit table of
// 8 KB, one bit per code unit. The string lists units and ranges ("a-z"); '^' turns what follows
// off (a leading '^' first allows everything), '\' takes the next unit as it is, and a '-' without
// a unit before it starts its range at code 0. A disabled map restricts nothing; an empty string
// (or a table that could not be allocated) admits nothing.
class RestrictMap {
public:
    static constexpr size_t kMapSize = 8192;

    RestrictMap(std::u16string_view restrict, bool enabled);

    bool isCharAvailable(char16_t unit, bool ignoreCase) const;
    void setCode(char16_t unit, bool on);
    void setAll(bool on);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool on) { m_enabled = on; }
    bool hasTable() const { return m_map != nullptr; }

private:
    void setRange(uint32_t from, uint32_t to, bool on);

    std::unique_ptr<uint8_t[]> m_map;
    bool m_enabled;
};

// The map a control's `restrict` property makes: enabled from the string, or (null) a disabled one.
RestrictMap makeRestrictMap(const std::u16string_view* restrict);

// The compatibility flag under which an edit past maxChars is refused even when it does not
// lengthen the text.
inline constexpr uint32_t kStrictMaxCharsFlag = 0x800000;

// Whether a typed or pasted edit goes in: replacing `rangeLength` units of a text of `textLength`
// units by the replacement, under maxChars (0: no limit), the restrict map (none: everything) and
// the running content's compatibility flags.
bool acceptsTextEdit(int32_t maxChars, int32_t textLength, int32_t rangeLength, std::u16string_view replacement,
    const RestrictMap* restrictMap, uint32_t compatibilityFlags);

} // namespace tapestry
