#pragma once

#include <cstdint>
#include <vector>

namespace tapestry::fonts {

// The built-in fallback font: an OpenType image with CFF outlines and one glyph, the notdef glyph
// (a 500 by 700 box with four triangular counters, 1000 units per em). Made once, kept for the process.
const std::vector<uint8_t>& builtinFontImage();

} // namespace tapestry::fonts
