// libFuzzer target: CFF font programs. The input is the "CFF " table of a minimal OpenType image;
// every glyph (the first 512) is drawn as an outline and as a grey bitmap, with stem darkening off
// and on, at a small and a large size. Nothing may crash, hang or read outside the input; failures end
// in the error word.
#include "runtime/fonts/cff/CffBranch.h"
#include "runtime/fonts/raster/GlyphRenderer.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"
#include "tests/runtime/fonts/CffTestSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace tapestry::fonts;

void drawAll(FontFace* face, int32_t flags)
{
    int32_t error = 0;
    GlyphRenderer* renderer = GlyphRenderer::createWithBranch(heapFontAllocator(), error, face, heapFontAllocator(),
        GlyphRenderer::kGray, flags, openCffBranch(heapFontAllocator(), error, face));
    if (!renderer)
        return;
    GlyphOutline outline;
    GlyphBitmap bitmap;
    const uint32_t glyphs = std::min<uint32_t>(static_cast<uint32_t>(renderer->glyphCount()), 512);
    for (int32_t size : { 12, 96 }) {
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> image = testing::cffFontImage(std::vector<uint8_t>(data, data + size), 1);
    int32_t error = 0;
    MemoryFontSource* source = createMemoryFontSource(
        heapFontAllocator(), error, image.data(), static_cast<uint32_t>(image.size()), FontSource::kMemory);
    if (!source)
        return 0;
    if (FontFace* face = FontFace::open(heapFontAllocator(), error, source, 0)) {
        drawAll(face, 0);
        drawAll(face, GlyphRenderer::kStemDarkening);
        FontFace::close(face);
    }
    source->release();
    return 0;
}
