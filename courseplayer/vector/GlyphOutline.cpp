/*
 * Turns the text of a glyph outline into two parallel lists, one code per command and four
 * coordinates per command. decodeGlyphOutline walks the text once with a single position and reads
 * each coordinate through outlineNumber, which takes a fixed number of characters and so needs no
 * separators.
 */
#include "courseplayer/vector/GlyphOutline.h"

#include "courseplayer/vector/VectorStream.h"

namespace tapestry::vector {

// The first character is the lowest digit: characters worth 1 and 2 give 1 + 2 * 64 = 129, so 129
// - 2047 = -1918. Two digits cover -2047 to 2048.
int32_t outlineNumber(std::u16string_view path, size_t at, int32_t digits)
{
    int32_t value = 0;
    for (int32_t k = 0; k < digits; ++k) {
        size_t i = at + static_cast<size_t>(k);
        value += (i < path.size() ? digitValue(path[i]) : 0) << (6 * k);
    }
    return value - (digits == 3 ? 131071 : 2047);
}

GlyphOutline decodeGlyphOutline(std::u16string_view path)
{
    GlyphOutline out;
    if (path.empty())
        return out;
    bool curveMode = path[0] == u'#';
    // One command per four characters at most, so the vectors do not grow while decoding.
    out.commands.reserve(path.size() / 4 + 1);
    out.locations.reserve((path.size() / 4 + 1) * 4);
    auto add = [&](int32_t command, double a, double b, double c, double d) {
        out.commands.push_back(command);
        out.locations.insert(out.locations.end(), { a, b, c, d });
    };
    // Index 0 holds the mode character, so commands start at 1.
    size_t pos = 1;
    while (pos < path.size()) {
        char16_t c = path[pos++];
        auto n = [&](size_t offset, int32_t digits) { return outlineNumber(path, pos + offset, digits); };
        switch (c) {
        case u'#':
            add(kPathCurveTo, n(0, 2), n(2, 2), n(4, 2), n(6, 2));
            pos += 8;
            break;
        case u'%':
            add(kPathLineTo, 0, 0, n(0, 2), n(2, 2));
            pos += 4;
            break;
        case u'^':
            add(kPathMoveTo, 0, 0, n(0, 2), n(2, 2));
            pos += 4;
            break;
        case u')':
            add(kPathCurveTo, n(0, 3), n(3, 3), n(6, 3), n(9, 3));
            pos += 12;
            break;
        case u'!':
            add(kPathLineTo, 0, 0, n(0, 3), n(3, 3));
            pos += 6;
            break;
        case u'(':
            add(kPathMoveTo, 0, 0, n(0, 3), n(3, 3));
            pos += 6;
            break;
        default:
            // The character is already the first digit of a number. The lambda n sees pos by
            // reference, so stepping back makes it read from there.
            --pos;
            if (curveMode) {
                add(kPathCurveTo, n(0, 2), n(2, 2), n(4, 2), n(6, 2));
                pos += 8;
            } else {
                add(kPathLineTo, 0, 0, n(0, 2), n(2, 2));
                pos += 4;
            }
        }
    }
    return out;
}

} // namespace tapestry::vector
