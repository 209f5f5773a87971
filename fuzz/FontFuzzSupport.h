#pragma once

// What the font fuzzers share: glyphs of a face drawn as outlines and bitmaps by renderers of each
// kind, at each size.
#include "runtime/fonts/GlyphRenderers.h"
#include "runtime/fonts/raster/GlyphRenderer.h"

#include <cstdint>
#include <initializer_list>

namespace tapestry::fonts::fuzzing {

// A renderer's render mode and flags.
struct RenderKind {
    int32_t mode;
    int32_t flags;
};

// Draws `count` glyphs of the face, spread evenly over it from glyph 0 (every glyph, some again, when
// the face has no more than `count`), so that an input costs about the same whatever its glyph count.
// The glyphs are dealt in turn to every kind of renderer at every size (pixels per em); each pair
// draws its glyphs as an outline and a bitmap in turn, starting with the outline or the bitmap by
// turns, so that with one glyph per pair every kind draws both and every size gets both of every
// mode. Errors end in the error word and are dropped.
inline void drawSpreadGlyphs(
    FontFace* face, std::initializer_list<RenderKind> kinds, std::initializer_list<int32_t> sizes, uint32_t count)
{
    const uint32_t pairs = static_cast<uint32_t>(kinds.size() * sizes.size());
    uint32_t pair = 0;
    uint32_t kindIndex = 0;
    for (const RenderKind& kind : kinds) {
        ++kindIndex;
        int32_t error = 0;
        GlyphRenderer* renderer
            = createGlyphRenderer(heapFontAllocator(), error, face, heapFontAllocator(), kind.mode, kind.flags);
        if (!renderer) {
            pair += static_cast<uint32_t>(sizes.size());
            continue;
        }
        const auto glyphs = static_cast<uint32_t>(renderer->glyphCount());
        GlyphOutline outline;
        GlyphBitmap bitmap;
        uint32_t sizeIndex = 0;
        for (int32_t size : sizes) {
            ++sizeIndex;
            const GlyphTransform transform { size << 16, 0, 0, -(size << 16), 0x8000, 0x4000 };
            for (uint32_t slot = pair; glyphs > 0 && slot < count; slot += pairs) {
                const uint32_t glyph = glyphs <= count
                    ? slot % glyphs
                    : static_cast<uint32_t>(static_cast<uint64_t>(slot) * glyphs / count);
                error = 0;
                if ((slot / pairs + kindIndex + sizeIndex) % 2 == 0)
                    renderer->getOutline(error, glyph, transform, outline);
                else
                    renderer->getBitmap(error, glyph, transform, bitmap);
            }
            ++pair;
        }
        heapFontAllocator().release(outline.buffer);
        heapFontAllocator().release(bitmap.buffer);
        renderer->destroy();
    }
}

} // namespace tapestry::fonts::fuzzing
