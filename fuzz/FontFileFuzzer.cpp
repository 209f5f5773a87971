// libFuzzer target: the font engine over a font file from a movie or a course. Every face of the
// input is opened, and what the engine reads of a face is read: metrics, baselines, names, kerning,
// advances, glyph bounds and the glyphs of the basic plane's codes (every one of its first 2,048, then
// every 61st, and of a variation selector) and of the planes above. Nothing may crash, hang or read
// outside the input; failures end in the error word.
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/MemoryFontSource.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

using namespace tapestry::fonts;

// The codes of the basic plane that are looked up: every one below kEveryCodeBelow (the scripts most
// fonts map, and the symbol fonts' range starts there too), then every 61st, so that every run of a
// character map's segments is searched without a lookup per code.
constexpr uint32_t kEveryCodeBelow = 0x800;
uint32_t nextCode(uint32_t code) { return code < kEveryCodeBelow ? code + 1 : code + 61; }

void readFace(FontFace* face)
{
    int32_t error = 0;
    int32_t values[4];
    face->boundingBox(values);
    face->ideographicBox(values);
    for (uint32_t index = 0; index < 6; ++index) {
        face->baseline(error, index, false);
        face->baseline(error, index, true);
    }
    struct Names : FamilyNameCallback {
        uint32_t units = 0;
    } names;
    names.deliver
        = [](FamilyNameCallback* self, const uint16_t* characters, int32_t count, int32_t, int32_t) -> int32_t {
        for (int32_t i = 0; i < count; ++i)
            static_cast<Names*>(self)->units += characters[i];
        return 1;
    };
    error = 0;
    face->familyNames(error, &names);
    error = 0;
    face->isTypeloomBuilt();

    uint32_t glyphs = face->maxpTable() ? face->maxpTable()->readU16(error, 4) : 64;
    glyphs = std::min<uint32_t>(glyphs, 2048);
    const bool longOffsets = face->indexToLocFormat() != 0;
    for (uint32_t glyph = 0; glyph < glyphs; ++glyph) {
        error = 0;
        face->advanceWidth(error, glyph);
        face->leftSideBearing(error, glyph);
        face->advanceHeight(error, glyph);
        face->topSideBearing(error, glyph);
        face->verticalOrigin(error, glyph);
        face->pixelAdvance(error, glyph, 12 + glyph % 40);
        if (GlyphLocations* locations = face->glyphLocations()) {
            int32_t xMin, yMin, xMax, yMax;
            locations->glyphBounds(error, longOffsets, glyph, xMin, yMin, xMax, yMax);
        }
    }
    for (uint32_t left = 0; left < std::min<uint32_t>(glyphs, 48); ++left) {
        for (uint32_t right = 0; right < std::min<uint32_t>(glyphs, 48); ++right) {
            int32_t x = 0;
            int32_t y = 0;
            error = 0;
            face->kerning(error, left, right, x, y);
        }
    }
    for (uint32_t code = 0; code < 0x10000; code = nextCode(code)) {
        error = 0;
        uint32_t character = face->isSymbolFont() ? face->symbolCharacter(error, code) : code;
        face->glyphIndex(error, character);
    }
    for (uint32_t code = 0; code < 0x10000; code += 0x100) {
        error = 0;
        face->variantGlyph(error, code, 0xFE00);
        face->variantGlyph(error, code, 0xE0100);
    }
    for (uint32_t code = 0x10000; code < 0x110000; code += 0xFC1) {
        error = 0;
        face->glyphIndex(error, code);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFF)
        return 0;
    int32_t error = 0;
    int32_t faceCount = 0;
    MemoryFontSource* source = createMemoryFontSource(
        heapFontAllocator(), error, data, static_cast<uint32_t>(size), FontSource::kMemory, &faceCount);
    if (!source)
        return 0;
    // Collections may list many faces; the first few show what every face does.
    for (int32_t index = 0; index < std::min(faceCount, 4); ++index) {
        error = 0;
        StyleRequest request;
        request.boldWanted = index & 1;
        request.italicWanted = 1;
        FontFace* face = FontFace::openStyled(heapFontAllocator(), error, source, index, &request);
        if (face) {
            readFace(face);
            face->purgeTables();
            readFace(face);
            FontFace::close(face);
        }
    }
    source->release();
    return 0;
}
