#pragma once

#include "runtime/fonts/textlayout/GlyphString.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace tapestry::fonts::testing {

// An allocator over the C heap that counts its blocks, can refuse from the n-th allocation on,
// and answers the platform layer's four compatibility switches with 1.
class CountingAllocator final : public FontAllocator {
public:
    int allocations = 0;
    int live = 0;
    int failFrom = -1;

    void* allocate(size_t size) override
    {
        if (failFrom >= 0 && allocations >= failFrom)
            return nullptr;
        ++allocations;
        ++live;
        return std::malloc(size);
    }
    void* reallocate(void* block, size_t size) override
    {
        if (failFrom >= 0 && allocations >= failFrom)
            return nullptr;
        ++allocations;
        if (block == nullptr)
            ++live;
        return std::realloc(block, size);
    }
    void release(void* block) override
    {
        if (block != nullptr)
            --live;
        std::free(block);
    }
    int32_t queryOption(int32_t id) override { return id >= 0 && id <= 3 ? 1 : 0; }
};

// A glyph string holding the text (UTF-32, written out as UTF-16 text).
inline GlyphString* stringOf(FontAllocator& memory, const std::u32string& text, int32_t paragraphLevel = 0)
{
    int32_t error = 0;
    GlyphString* string = GlyphString::create(memory, error, paragraphLevel);
    std::u16string units;
    for (char32_t c : text) {
        if (c >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    string->appendText(
        reinterpret_cast<const uint16_t*>(units.data()), 0, static_cast<int32_t>(units.size()), decodeUtf16, 0);
    return string;
}

inline std::vector<uint32_t> codesOf(const GlyphString& string)
{
    std::vector<uint32_t> codes;
    for (int32_t i = 0; i < string.count; ++i)
        codes.push_back(string.glyphs[i].code);
    return codes;
}

} // namespace tapestry::fonts::testing
