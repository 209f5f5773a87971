/*
 * Packs alignment measurements into a 12-byte block and turns an outline's box, stroke width and
 * block into the header of a normalised glyph. The writer stores floats as 16-bit codes, and
 * computeGlyphNormalization reads them back from the same byte offsets, guided by the flag word,
 * so the two must change together. Nothing here allocates or keeps state: callers provide the
 * blocks, headers and word arrays.
 */
#include "runtime/text/distancefield/CrispRecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tapestry {

// frexp yields a mantissa magnitude in [0.5, 1), so the truncated field lies in 512 to 1023 and
// cannot spill into the exponent bits. 0.7 has exponent 0 and becomes 16 << 10 | 716 = 17100,
// which decodes to 0.69921875. Magnitudes of 32768 and more become 0 and are not clamped.
uint16_t encodeCrispAlignValue(float value)
{
    if (value == 0 || !std::isfinite(value))
        return 0;
    int exponent = 0;
    float mantissa = std::frexp(value, &exponent);
    if (exponent < -16 || exponent >= 16)
        return 0;
    uint16_t sign = mantissa < 0 ? 0x8000 : 0;
    return uint16_t(sign | uint16_t(exponent + 16) << 10 | uint16_t(std::fabs(mantissa) * 1024.0f));
}

float decodeCrispAlignValue(uint16_t code)
{
    float magnitude = std::ldexp(float(code & 1023) / 1024.0f, ((code >> 10) & 31) - 16);
    return (code & 0x8000) ? -magnitude : magnitude;
}

static void writeLittle16(uint8_t* at, uint16_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

static uint16_t readLittle16(const uint8_t* at) { return uint16_t(at[0] | at[1] << 8); }

void writeCrispAlignment(uint8_t* block, float stemX, float baseline, float stemSpacing, float height, uint32_t flags)
{
    writeLittle16(block, encodeCrispAlignValue(stemX));
    writeLittle16(block + 2, encodeCrispAlignValue(baseline));
    writeLittle16(block + 4, encodeCrispAlignValue(stemSpacing));
    writeLittle16(block + 6, encodeCrispAlignValue(height));
    for (int i = 0; i < 4; ++i)
        block[8 + i] = uint8_t(flags >> (8 * i));
}

uint32_t crispAlignmentFlags(const uint8_t* block)
{
    // Each byte is widened before the shift, since a promoted int could overflow when bit 7 of the
    // last byte moves to bit 31.
    return uint32_t(block[8]) | uint32_t(block[9]) << 8 | uint32_t(block[10]) << 16 | uint32_t(block[11]) << 24;
}

void computeGlyphNormalization(const CrispOutline& outline, CrispGlyph& glyph)
{
    float minX = outline.minX;
    float minY = outline.minY;
    float maxX = outline.maxX;
    float maxY = outline.maxY;
    bool stroked = outline.kind == kCrispStroked;
    if (stroked) {
        float half = outline.strokeWidth / 2;
        minX -= half;
        minY -= half;
        maxX += half;
        maxY += half;
    }
    float w = maxX - minX;
    float h = maxY - minY;
    float larger = std::max(w, h);
    // The 1.4 leaves a margin of one seventh of the square on both sides of the larger dimension;
    // an empty box falls back to 1.4 to avoid dividing by zero.
    float c = larger != 0 ? 1.4f * larger : 1.4f;
    float scale = 1 / c;

    glyph.magic = kCrispGlyphMagic;
    glyph.headerSize = kCrispGlyphHeaderSize;
    glyph.commandCount = outline.commandCount;
    glyph.totalSize = outline.commandCount * uint32_t(sizeof(CrispCommand)) + kCrispGlyphHeaderSize;
    glyph.charCode = outline.charCode;
    glyph.scale = scale;
    glyph.emSize = outline.emSize * scale;
    glyph.kind = outline.kind;
    glyph.strokeWidth = stroked ? outline.strokeWidth * scale : 0;
    // Centres the box: a 700 x 500 box at the origin gives c = 980, offsetX = 140 / 980 = 0.143
    // and offsetY = 240 / 980 = 0.245.
    glyph.offsetX = scale * ((c - w) / 2 - minX);
    glyph.offsetY = scale * ((c - h) / 2 - minY);
    glyph.boxMinX = glyph.offsetX + scale * minX;
    glyph.boxMinY = glyph.offsetY + scale * minY;
    glyph.boxMaxX = glyph.offsetX + scale * maxX;
    glyph.boxMaxY = glyph.offsetY + scale * maxY;

    const uint8_t* block = outline.alignment;
    uint32_t flags = crispAlignmentFlags(block);
    glyph.alignFlags = flags;
    glyph.stemX = 0;
    glyph.baseline = 0;
    glyph.stemSpacing = 0;
    glyph.height = 0;
    // The block is decoded only where a flag vouches for it; otherwise the zeros above stand.
    if (flags & kCrispAlignStem) {
        glyph.stemX = decodeCrispAlignValue(readLittle16(block));
        glyph.stemSpacing = decodeCrispAlignValue(readLittle16(block + 4));
    }
    if (flags & kCrispAlignHeight) {
        glyph.baseline = decodeCrispAlignValue(readLittle16(block + 2));
        glyph.height = decodeCrispAlignValue(readLittle16(block + 6));
    }
}

void CrispPlacementMetrics::storeTo(uint32_t* words) const { std::memcpy(words, this, sizeof(*this)); }

CrispPlacementMetrics CrispPlacementMetrics::loadFrom(const uint32_t* words)
{
    CrispPlacementMetrics metrics;
    // The default member initialisers make the type non-trivial but still trivially copyable, so a
    // byte copy is valid.
    std::memcpy(static_cast<void*>(&metrics), words, sizeof(metrics));
    return metrics;
}

} // namespace tapestry
