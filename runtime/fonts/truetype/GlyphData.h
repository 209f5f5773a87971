#pragma once

#include <cstdint>

namespace tapestry::fonts {

class FontFace;

// Small error codes of the glyph data layer and the scaler (the renderer maps them to its error word).
enum TrueTypeDataError : int32_t {
    kTTBadHeader = 0x1400, // inverted bounding box; also an unusable maximum profile
    kTTBadPoints = 0x1401, // contour ends out of order or range, too many points, repeat on the last flag
    kTTTooManyContours = 0x1403,
    kTTBadContourCount = 0x1407,
    kTTTableUnavailable = 0x1408,
    kTTTableMissing = 0x1409,
    kTTDepthLimit = 0x140B,
    kTTNoElement = 0x140C,
    kTTGlyphTooShort = 0x140D,
    kTTBadUnitsPerEm = 0x140E,
};

// The seven tables the scaler reads, by position.
enum TrueTypeTableIndex : int32_t { kTTLoca, kTTMaxp, kTTCvt, kTTPrep, kTTGlyf, kTTFpgm, kTTHdmx, kTTTableCount };

// Where table bytes come from: the client maps a byte range of a table (null when it cannot) and
// releases it again. Every read goes through here and is bounded by the table's length.
struct TrueTypeTableClient {
    const uint8_t* (*read)(void* data, int32_t table, uint32_t offset, uint32_t length) = nullptr;
    void (*release)(void* data, const uint8_t* bytes) = nullptr;
    void* data = nullptr;
};

// The version 1.0 limits of maxp, in table order.
struct MaxProfile {
    uint16_t numGlyphs = 0;
    uint16_t maxPoints = 0;
    uint16_t maxContours = 0;
    uint16_t maxCompositePoints = 0;
    uint16_t maxCompositeContours = 0;
    uint16_t maxZones = 0;
    uint16_t maxTwilightPoints = 0;
    uint16_t maxStorage = 0;
    uint16_t maxFunctionDefs = 0;
    uint16_t maxInstructionDefs = 0;
    uint16_t maxStackElements = 0;
    uint16_t maxSizeOfInstructions = 0;
    uint16_t maxComponentElements = 0;
    uint16_t maxComponentDepth = 0;
};

// A font as the scaler sees it: the table lengths (0 when absent), the face's header values and maxp.
struct TrueTypeFont {
    FontFace* face = nullptr;
    TrueTypeTableClient tables;
    uint32_t tableLengths[kTTTableCount] = {};
    MaxProfile maxp;
    int32_t unitsPerEm = 0;
    bool integerPpem = false;
    bool longOffsets = false;
    int32_t ascender = 0;
    int32_t descender = 0;
};

// The bytes of one glyph record and a position in them.
struct GlyphCursor {
    const uint8_t* start = nullptr;
    const uint8_t* position = nullptr;
    const uint8_t* end = nullptr;
};

struct GlyphHeader {
    int32_t xMin = 0;
    int32_t yMin = 0;
    int32_t xMax = 0;
    int32_t yMax = 0;
};

// One decoded composite entry. The matrix is 16.16 (xx, xy, yx, yy in table order).
struct ComponentRecord {
    uint32_t glyph = 0;
    bool anchorPoints = false; // arguments are point numbers rather than offsets
    int32_t dx = 0;
    int32_t dy = 0;
    uint32_t parentPoint = 0;
    uint32_t childPoint = 0;
    bool roundToGrid = false;
    bool useMyMetrics = false;
    bool hasInstructions = false;
    bool more = false;
    bool scaledOffset = false;
    bool hasScale = false;
    int32_t xx = 0x10000;
    int32_t xy = 0;
    int32_t yx = 0;
    int32_t yy = 0x10000;
};

// A simple glyph's decoded outline, into caller arrays sized from maxp.
struct SimpleGlyphOut {
    uint8_t* onCurve = nullptr;
    int32_t* x = nullptr;
    int32_t* y = nullptr;
    uint16_t* contourStarts = nullptr;
    uint16_t* contourEnds = nullptr;
    const uint8_t* instructions = nullptr;
    uint32_t instructionLength = 0;
    int32_t pointCount = 0;
};

// Fills the table lengths and reads units per em (16..16384, else kTTBadUnitsPerEm), the location
// format, ascender, descender and maxp (shorter than 32 bytes: kTTTableMissing; unreadable:
// kTTTableUnavailable). Returns 0 or the code.
int32_t readFontHeader(TrueTypeFont& font);
// Advance and left side bearing from the face (the face's error passes through as kTTTableUnavailable).
int32_t horizontalMetrics(TrueTypeFont& font, uint32_t glyph, int32_t& advance, int32_t& lsb);
// Advance height and top side bearing: from vmtx when the font has one, else ascender - descender
// and ascender - yMax.
int32_t verticalMetrics(TrueTypeFont& font, uint32_t glyph, int32_t yMax, int32_t& advance, int32_t& tsb);
// The CVT as sign-extended 16-bit values into out (room for length / 2 entries).
int32_t loadCvt(TrueTypeFont& font, int32_t* out);
// Copies a program table (fpgm or prep) into out (room for its length); false when unreadable.
bool copyProgram(TrueTypeFont& font, int32_t table, uint8_t* out);

// The glyph's byte range in glyf through loca.
int32_t locateGlyph(TrueTypeFont& font, uint32_t glyph, uint32_t& offset, uint32_t& length);
// Opens the glyph's record: an empty glyph has contour count 1, a zero header and neither flag.
int32_t openGlyph(TrueTypeFont& font, uint32_t glyph, GlyphCursor& cursor, bool& composite, bool& simple,
    int32_t& contourCount, GlyphHeader& header);
void closeGlyph(TrueTypeFont& font, GlyphCursor& cursor);
// Decodes a simple glyph after its header. The running totals count the points and contours of the
// components loaded before it.
int32_t decodeSimpleGlyph(GlyphCursor& cursor, const MaxProfile& maxp, int32_t contourCount, SimpleGlyphOut& out,
    int32_t pointTotal, int32_t contourTotal);
int32_t readComponent(GlyphCursor& cursor, ComponentRecord& component);
int32_t readCompositeInstructions(GlyphCursor& cursor, const uint8_t*& instructions, uint32_t& length);

} // namespace tapestry::fonts
