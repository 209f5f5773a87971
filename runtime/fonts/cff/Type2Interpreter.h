#pragma once

#include "runtime/fonts/sfnt/FontAllocator.h"

#include <cstdint>

namespace tapestry::fonts {

class CffFont;
class GlyphPath;

// One declared stem, edges in 16.16 font units; the device edges and the used flag belong to the
// hint map.
struct StemRecord {
    int32_t used;
    int32_t min;
    int32_t max;
    int32_t deviceMin;
    int32_t deviceMax;
};

// Limits of one glyph's run: the nesting of subroutines below the glyph and the tokens read.
constexpr int32_t kMaxSubroutineDepth = 10;
constexpr int32_t kType2TokenBudget = 20000000;
constexpr int32_t kMaxHintStems = 96;

// Runs the Type 2 charstring of the glyph (entry 0 when the glyph is not below the CharStrings count)
// into the path and gives the glyph's width in 16.16 font units. No arithmetic, storage or
// conditional operator runs, and endchar never builds accented characters. Failures (module 44, or
// the modules of the font, the reader and the operand stack) stop the glyph and go to the error word;
// what the path already emitted stays in its sink.
int32_t runType2Glyph(FontAllocator& memory, int32_t& errorWord, CffFont& font, GlyphPath& path, uint32_t glyph);

} // namespace tapestry::fonts
