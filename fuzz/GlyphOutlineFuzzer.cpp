// libFuzzer target: a glyph outline of a course's vector font, as "fonts.xml" delivers it, decoded
// as the font does on a glyph's first drawing. One byte is one UTF-16 unit of the outline. Every
// input must decode (no crash, no read outside the outline, no hang) into four numbers per
// command, at most one command per character after the mode character, every number within the
// range its digits can write.
#include "courseplayer/vector/GlyphOutline.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string outline(data, data + size);
    tapestry::vector::GlyphOutline glyph = tapestry::vector::decodeGlyphOutline(outline);
    check(glyph.locations.size() == glyph.commands.size() * 4);
    check(glyph.commands.size() <= (size > 0 ? size - 1 : 0));
    for (int32_t command : glyph.commands)
        check(command == 3 || command == 4 || command == 5);
    for (double v : glyph.locations)
        check(v >= -131071 && v <= 131072);
    return 0;
}
