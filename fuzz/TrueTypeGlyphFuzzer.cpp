// libFuzzer target: the TrueType glyph branch over a font file. The first face with glyf outlines
// gets a renderer; every glyph (the first 1024 of a larger font) is rendered as an outline and as a
// bitmap, unhinted and hinted, at two sizes, in monochrome and grey. Nothing may crash, hang or read
// outside the input; failures end in the error word.
#include "fuzz/FontFuzzSupport.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

using namespace tapestry::fonts;

void renderGlyphs(FontFace* face)
{
    for (int32_t mode : { int32_t(GlyphRenderer::kMono), int32_t(GlyphRenderer::kGray) }) {
        for (int32_t flags :
            { 0, int32_t(GlyphRenderer::kHinting), GlyphRenderer::kHinting | GlyphRenderer::kStemDarkening })
            fuzzing::drawEveryGlyph(face, mode, flags, 1024, { 9, 37 });
    }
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
