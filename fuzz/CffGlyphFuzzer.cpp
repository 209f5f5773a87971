// libFuzzer target: CFF font programs. The input is the "CFF " table of a minimal OpenType image;
// 128 glyphs spread over the font are drawn as outlines and as grey bitmaps, with stem darkening off
// and on, at a small and a large size. Nothing may crash, hang or read outside the input; failures end
// in the error word.
#include "fuzz/FontFuzzSupport.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"
#include "tests/runtime/fonts/CffTestSupport.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace tapestry::fonts;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> image = testing::cffFontImage(std::vector<uint8_t>(data, data + size), 1);
    int32_t error = 0;
    MemoryFontSource* source = createMemoryFontSource(
        heapFontAllocator(), error, image.data(), static_cast<uint32_t>(image.size()), FontSource::kMemory);
    if (!source)
        return 0;
    if (FontFace* face = FontFace::open(heapFontAllocator(), error, source, 0)) {
        fuzzing::drawSpreadGlyphs(face,
            { { GlyphRenderer::kGray, 0 }, { GlyphRenderer::kGray, GlyphRenderer::kStemDarkening } }, { 12, 96 }, 128);
        FontFace::close(face);
    }
    source->release();
    return 0;
}
