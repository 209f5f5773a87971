// libFuzzer target: the TrueType glyph branch over a font file. The first face with glyf outlines
// gets a renderer of each kind (monochrome and grey; unhinted, hinted, hinted with stem darkening); 12
// glyphs spread over the face are drawn by them at two sizes, as outlines and as bitmaps. Nothing may
// crash, hang or read outside the input; failures end in the error word.
#include "fuzz/FontFuzzSupport.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

using namespace tapestry::fonts;

// One glyph for every kind of renderer at each size: each kind draws an outline at one size and a
// bitmap at the other. A glyph's hinting programs cost about half a millisecond here.
constexpr uint32_t kGlyphsPerInput = 12;

void renderGlyphs(FontFace* face)
{
    const int32_t hinted = GlyphRenderer::kHinting;
    const int32_t darkened = GlyphRenderer::kHinting | GlyphRenderer::kStemDarkening;
    fuzzing::drawSpreadGlyphs(face,
        { { GlyphRenderer::kMono, 0 }, { GlyphRenderer::kMono, hinted }, { GlyphRenderer::kMono, darkened },
            { GlyphRenderer::kGray, 0 }, { GlyphRenderer::kGray, hinted }, { GlyphRenderer::kGray, darkened } },
        { 9, 37 }, kGlyphsPerInput);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    int32_t error = 0;
    int32_t faceCount = 0;
    MemoryFontSource* source = createMemoryFontSource(
        heapFontAllocator(), error, data, static_cast<uint32_t>(size), FontSource::kMemory, &faceCount);
    if (!source)
        return 0;
    for (int32_t index = 0; index < std::min(faceCount, 2); ++index) {
        error = 0;
        FontFace* face = FontFace::open(heapFontAllocator(), error, source, index);
        if (!face)
            continue;
        if (!face->hasCff()) {
            renderGlyphs(face);
            FontFace::close(face);
            break;
        }
        FontFace::close(face);
    }
    source->release();
    return 0;
}
