#pragma once

#include <cstdint>

namespace tapestry::fonts {

class FontAllocator;
class FontFace;
class GlyphBranch;

// The TrueType branch of a glyph renderer for a face with glyf outlines; null with the error word
// set (module 52) when the face's maxp is missing (class 5) or not a 32-byte version 1.0 table
// (class 7), or its header values are unusable.
GlyphBranch* openTrueTypeBranch(FontAllocator& memory, int32_t& errorWord, FontFace* face);

// The stem width (16.16, 1000-unit em) for a weight class: 50 for 50..350, 110 for 650..950, else 75.
int32_t trueTypeStemWidth(int32_t weightClass);
// The mono threshold for a stem width and x offset (16.16, 1000-unit em) at the y scale sy (16.16):
// 255 x (stem width + x offset) x sy / 1000 / 2, rounded, at most 128.
int32_t trueTypeMonoThreshold(int32_t stemWidth, int32_t xOffset, int32_t sy);
// The stem darkening (16.16, 1000-unit em) at ppem (16.16) for a stem width.
int32_t trueTypeDarkening(int32_t ppem, int32_t stemWidth);

} // namespace tapestry::fonts
