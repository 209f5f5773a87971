#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// The outline of one glyph of a course's vector font, as "fonts.xml" writes it: a mode character,
// then path commands with signed base-64 numbers of two or three digits and no separators ("^" and
// "(" move, "%" and "!" line, "#" and ")" curve, the short form first). A character that is no
// command starts an implicit command, a curve when the mode character is "#", a line otherwise.
// Digits outside the alphabet and digits past the end read as 0: decoding never fails.
namespace tapestry::vector {

// The path command codes of the runtime's path drawing.
inline constexpr int32_t kPathMoveTo = 4;
inline constexpr int32_t kPathLineTo = 5;
inline constexpr int32_t kPathCurveTo = 3;

struct GlyphOutline {
    // One entry per command.
    std::vector<int32_t> commands;
    // Four numbers per command: 0, 0, x, y for a move or line; control and anchor for a curve.
    std::vector<double> locations;
};

// The signed number of `digits` (2 or 3) characters at `at`: the unsigned value minus 2047 for
// two digits and 131071 for three.
int32_t outlineNumber(std::u16string_view path, size_t at, int32_t digits);

GlyphOutline decodeGlyphOutline(std::u16string_view path);

} // namespace tapestry::vector
