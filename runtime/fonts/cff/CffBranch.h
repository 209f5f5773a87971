#pragma once

#include "runtime/fonts/sfnt/FontAllocator.h"

#include <cstdint>

namespace tapestry::fonts {

class FontFace;
class GlyphBranch;

// The CFF branch of a GlyphRenderer over the face's "CFF " table: null with the error word set when
// the face has no CFF table or its font program is refused.
GlyphBranch* openCffBranch(FontAllocator& memory, int32_t& errorWord, FontFace* face);

// The stem-darkening offset in font units (16.16) for an em ratio r (1.0 for the usual 0.001 font
// matrix), ppem, a stem width in font units and a synthetic-bold amount: 0 when r is not above about
// 0.01 or when neither darkening nor bolding is asked; else the darkening amount for the stem's
// width in pixels (none from 2.333 on), over 2 r, plus half the bolding.
int32_t computeDarkening(int32_t emRatio, int32_t ppem, int32_t stemWidth, int32_t bolden, bool darkened);

} // namespace tapestry::fonts
