#pragma once

// What the font fuzzers share: every glyph of a face drawn as an outline and as a bitmap.
#include "runtime/fonts/GlyphRenderers.h"
#include "runtime/fonts/raster/GlyphRenderer.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace tapestry::fonts::fuzzing {

// Draws the first maxGlyphs glyphs of the face at each of the sizes (pixels per em) with a renderer of
// the face's outline kind; errors end in the error word and are dropped.
inline void drawEveryGlyph(
    FontFace* face, int32_t mode, int32_t flags, uint32_t maxGlyphs, std::initializer_list<int32_t> sizes)
{
    int32_t error = 0;
    GlyphRenderer* renderer = createGlyphRenderer(heapFontAllocator(), error, face, heapFontAllocator(), mode, flags);
    if (!renderer)
        return;
    GlyphOutline outline;
    GlyphBitmap bitmap;
    const uint32_t glyphs = std::min<uint32_t>(static_cast<uint32_t>(renderer->glyphCount()), maxGlyphs);
    for (int32_t size : sizes) {
        const GlyphTransform transform { size << 16, 0, 0, -(size << 16), 0x8000, 0x4000 };
        for (uint32_t glyph = 0; glyph < glyphs; ++glyph) {
            error = 0;
            renderer->getOutline(error, glyph, transform, outline);
            error = 0;
            renderer->getBitmap(error, glyph, transform, bitmap);
        }
    }
    heapFontAllocator().release(outline.buffer);
    heapFontAllocator().release(bitmap.buffer);
    renderer->destroy();
}

} // namespace tapestry::fonts::fuzzing
