#pragma once

#include <cstdint>

namespace tapestry::fonts {

class FontAllocator;
class FontFace;
class GlyphRenderer;

// A glyph renderer for the face, its branch chosen by the face's outline kind: glyf outlines get the
// TrueType branch, CFF outlines the CFF branch. Null with the error word set.
GlyphRenderer* createGlyphRenderer(FontAllocator& memory, int32_t& errorWord, FontFace* face,
    FontAllocator& outputMemory, int32_t renderMode, int32_t renderFlags);

} // namespace tapestry::fonts
