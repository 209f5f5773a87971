#pragma once

#include <cstddef>
#include <cstdint>

namespace tapestry {

// The records that cross between the glyph cache and the distance-field glyph renderer. All
// coordinates are 32-bit floats; every record is a plain block from sysAlloc.

enum CrispCommandKind : uint32_t {
    kCrispMoveTo = 0,
    kCrispLineTo = 1,
    kCrispCurveTo = 2, // quadratic: (cx, cy) is the control point
};

// One drawing step of an outline; (x, y) is the new current point.
struct CrispCommand {
    uint32_t kind;
    float x;
    float y;
    float cx;
    float cy;
};
static_assert(sizeof(CrispCommand) == 20);

enum CrispOutlineKind : uint32_t {
    kCrispFilled = 0,
    kCrispStroked = 1, // a centre line drawn with strokeWidth
};

constexpr size_t kCrispAlignmentBlockSize = 12;

// A glyph outline in font units, built by the glyph cache. The renderer reads it and writes only
// the alignment block: four 16-bit alignment values (stem x, baseline, stem spacing, height) and a
// 32-bit flag word, all little-endian. The alignment analysis needs y growing upward.
struct CrispOutline {
    uint32_t kind = kCrispFilled;
    float strokeWidth = 0;
    float minX = 0;
    float minY = 0;
    float maxX = 0;
    float maxY = 0;
    float emSize = 0;
    uint32_t charCode = 0;
    uint32_t commandCount = 0;
    const CrispCommand* commands = nullptr;
    uint8_t alignment[kCrispAlignmentBlockSize] = {};
};

// Flag bits of the alignment block and of CrispGlyph::alignFlags.
enum CrispAlignFlags : uint32_t {
    kCrispAlignStem = 1, // stemX and stemSpacing present
    kCrispAlignHeight = 2, // baseline and height present
};

// The 16-bit alignment value: bit 15 sign, bits 10-14 exponent + 16, bits 0-9 mantissa. 0, and
// values whose exponent is outside [-16, 16), encode as 0.
uint16_t encodeCrispAlignValue(float value);
float decodeCrispAlignValue(uint16_t code);
// Writes the four values (in order stem x, baseline, stem spacing, height) and the flag word.
void writeCrispAlignment(uint8_t* block, float stemX, float baseline, float stemSpacing, float height, uint32_t flags);
uint32_t crispAlignmentFlags(const uint8_t* block);

constexpr uint32_t kCrispGlyphMagic = 0x494D5031;
constexpr uint32_t kCrispGlyphHeaderSize = 80;

// A normalised outline: the header, then commandCount commands mapped into the unit square
// (p -> (offsetX + scale * p.x, offsetY + scale * p.y)). One block of totalSize bytes.
struct CrispGlyph {
    uint32_t magic;
    uint32_t totalSize; // commandCount * 20 + 80
    uint32_t headerSize; // 80: the offset of the first command
    uint32_t commandCount;
    uint32_t charCode;
    float scale; // font units to the unit square
    float emSize; // the outline's emSize * scale
    uint32_t kind;
    float strokeWidth; // scaled; 0 for filled outlines
    float offsetX;
    float offsetY;
    float boxMinX; // box in the unit square, widened by half the stroke width for strokes
    float boxMinY;
    float boxMaxX;
    float boxMaxY;
    float stemX; // alignment values as fractions of the em (unset when their flag is clear)
    float baseline;
    float stemSpacing; // 0 when kCrispAlignStem is clear
    float height; // 0 when kCrispAlignHeight is clear
    uint32_t alignFlags;

    CrispCommand* commands() { return reinterpret_cast<CrispCommand*>(reinterpret_cast<uint8_t*>(this) + headerSize); }
    const CrispCommand* commands() const
    {
        return reinterpret_cast<const CrispCommand*>(reinterpret_cast<const uint8_t*>(this) + headerSize);
    }
};
static_assert(sizeof(CrispGlyph) == kCrispGlyphHeaderSize);

// Fills a glyph header from an outline (normalisation and the decoded alignment block): every
// field but the commands. totalSize counts the commands that buildGlyph appends.
void computeGlyphNormalization(const CrispOutline& outline, CrispGlyph& glyph);

// Sample grids of lcdMode: 0 grey, 1 horizontal sub-pixel (colour), 2 horizontal, 3 and 4 vertical.
enum CrispLcdMode : int32_t {
    kCrispGrey = 0,
    kCrispSubpixelColour = 1,
    kCrispSubpixelHorizontal = 2,
    kCrispSubpixelVertical = 3,
    kCrispSubpixelVertical2 = 4,
};

enum CrispGridFit : int32_t {
    kCrispGridFitNone = 0,
    kCrispGridFitPixel = 1,
    kCrispGridFitSubpixel = 2,
    kCrispGridFitOutline = 3,
};

// The glyph cache's request, read by placement.
struct CrispTextParams {
    float x = 0; // glyph origin in device pixels
    float y = 0;
    float size = 0; // font size
    int32_t dpi = 72; // 72: size is in pixels; otherwise size * dpi / 72
    float scaleX = 1;
    float scaleY = 1;
    float pivotX = 0; // rotation centre
    float pivotY = 0;
    float angle = 0; // radians
    int32_t lcdMode = kCrispGrey;
    int32_t gridFit = kCrispGridFitNone;
    float outsideCutoff = 0; // signed distances in pixels mapping to coverage 0 and full
    float insideCutoff = 0;
    float reserved = 1.0f;
    int32_t filter = 0; // the luminance fringe limiter
    float fringeStrength = 0;
};

// Written by placement, read by rendering: the map from the unit square to image pixels
// (x' = m00 x + m01 y + tx, y' = m10 x + m11 y + ty) and the drawing settings.
struct CrispRenderParams {
    float m00 = 0;
    float m01 = 0;
    float tx = 0;
    float m10 = 0;
    float m11 = 0;
    float ty = 0;
    uint32_t reserved0 = 0;
    uint32_t reserved1 = 0;
    float reserved2 = 1.0f;
    int32_t lcdMode = kCrispGrey;
    int32_t gridFit = kCrispGridFitNone; // only kCrispGridFitOutline changes rendering
    float outsideCutoff = 0;
    float insideCutoff = 0;
    float reserved3 = 1.0f;
    float reserved4 = 1.0f;
    int32_t filter = 0;
    float fringeStrength = 0;
    float pixelScale = 0; // pixels per unit-square unit before the text scale factors
};

// A rendered glyph: the header, then wordCount metric words, then the pixels (rows of increasing
// y, each exactly width pixels: bytes of coverage, or 0xAARRGGBB words when colour is 1).
struct CrispImage {
    uint16_t colour;
    uint16_t width;
    uint16_t height;
    uint16_t wordCount;
    uint32_t* words; // null when wordCount is 0
    uint8_t* pixels;
    uint32_t refCount; // 0 on creation; kept by the image cache

    size_t pixelBytes() const { return size_t(colour ? 4 : 1) * width * height; }
};

// The size an image accounts for in a cache: pixels, metric words and a 20-byte header.
constexpr size_t crispImageBlockSize(bool colour, uint16_t width, uint16_t height, uint16_t wordCount)
{
    return size_t(colour ? 4 : 1) * width * height + size_t(wordCount) * 4 + 20;
}

// Placement result: the image's position in device pixels and its size, and the sub-pixel phase
// (0, 1 or 2; written only when pixel or sub-pixel fitting applies).
struct CrispPlacement {
    int32_t originX = 0;
    int32_t originY = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    int32_t phase = 1;
};

// Scales from font units to pixels before and after snapping, and the snapping shifts in pixels.
struct CrispScales {
    float scaleX = 0;
    float scaleY = 0;
    float snappedScaleX = 0;
    float snappedScaleY = 0;
    float shiftX = 0;
    float shiftY = 0;
};

// Flag bits of CrispPlacementMetrics::flags.
enum CrispPlacementFlags : uint32_t {
    kCrispPlacedFit = 1, // grid fit 1 or 2 applied
    kCrispPlacedPhaseX = 2,
    kCrispPlacedPhaseY = 4,
    kCrispPlacedSubpixelFit = 8,
    kCrispPlacedStemSnap = 16,
    kCrispPlacedBaselineSnap = 32,
};

constexpr uint16_t kCrispMetricWordCount = 12;

// The twelve words placement writes and the glyph cache keeps in an image's metric words, so that
// a cached image can be placed again without its outline.
struct CrispPlacementMetrics {
    uint32_t flags = 0;
    float stemEdge = 0; // unit-square coordinates
    float basePos = 0;
    float offsetX = 0;
    float offsetY = 0;
    float snappedScaleX = 0;
    float snappedScaleY = 0;
    float scaleY = 0;
    float glyphScaleX = 0; // glyph scale times the unsnapped and snapped scales
    float glyphScaleY = 0;
    float glyphSnappedScaleX = 0;
    float glyphSnappedScaleY = 0;

    void storeTo(uint32_t* words) const;
    static CrispPlacementMetrics loadFrom(const uint32_t* words);
};
static_assert(sizeof(CrispPlacementMetrics) == kCrispMetricWordCount * 4);

// A font's reference measurements (font units), made by CrispContext::analyzeFont.
struct CrispFontAlignment {
    float baseLatin;
    float baseArabic;
    float baseDevanagari;
    float baseHebrew;
    float baseThai;
    float stemLower; // left edge of the stem of "l"
    float stemUpper; // left edge of the stem of "L"
    float xHeight;
    float capHeight;
    float devanagariHeight;
    float hebrewHeight;
    float thaiHeight;
    float* raster; // scratch: 220 x 100 samples and 220 accumulators, right after the record
};

} // namespace tapestry
