/*
 * Reads shape data in two layers: byte-aligned style tables, which become RColor fills and line
 * entries, and bit-packed records, which readShapeRecord turns into one transformed edge or style
 * change per call. The tables and index widths must be in place before the first record, because
 * they decide how many bits an index takes and which values are valid. Failures are not thrown:
 * bad or short data sets the overrun flag, which callers test after reading. Morph readers take
 * start and end values in pairs and store the blend at morphRatio. Fills join fillList as they are
 * made and are prepared for the raster once read.
 */
#include "runtime/movie/ShapeParser.h"

#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/BitmapFillSampling.h"
#include "runtime/movie/ImageDecodeContext.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/Scale9Mapping.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterHost.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tapestry {

namespace {

int32_t blendValue(int32_t start, int32_t end, int32_t ratio) { return ShapeParser::blendAtRatio(start, end, ratio); }

// The four bytes are blended separately so that no carry passes from one channel into the next.
// For example, 0 and 255 at ratio 0x8000 give 128. The clamp matters for ratios outside 0 to
// 65536.
uint32_t blendColour(uint32_t start, uint32_t end, int32_t ratio)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int32_t lane
            = blendValue(static_cast<int32_t>(start >> shift & 0xff), static_cast<int32_t>(end >> shift & 0xff), ratio);
        out |= static_cast<uint32_t>(std::clamp(lane, 0, 255)) << shift;
    }
    return out;
}

// Both matrices as read from the data (fixed form).
MATRIX blendMatrix(const MATRIX& start, const MATRIX& end, int32_t ratio)
{
    // Starts as a copy so that the members not blended below keep the start matrix's values.
    MATRIX out = start;
    out._fixed.a = blendValue(start._fixed.a, end._fixed.a, ratio);
    out._fixed.b = blendValue(start._fixed.b, end._fixed.b, ratio);
    out._fixed.c = blendValue(start._fixed.c, end._fixed.c, ratio);
    out._fixed.d = blendValue(start._fixed.d, end._fixed.d, ratio);
    out.tx = blendValue(start.tx, end.tx, ratio);
    out.ty = blendValue(start.ty, end.ty, ratio);
    return out;
}

// Limits to the int32 range instead of wrapping: a translation of 10,000,000 times 256 becomes
// INT32_MAX and does not turn negative.
int32_t saturate(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// The translations times 256: gradient space is 256 times finer than the shape's units.
MATRIX finerTranslation(const MATRIX& m)
{
    MATRIX out = m;
    out.tx = saturate(static_cast<int64_t>(m.tx) * 256);
    out.ty = saturate(static_cast<int64_t>(m.ty) * 256);
    return out;
}

// Line widths are kept in 16 bits: a negative length becomes 0 and one above 65535 stays at 65535.
uint16_t clampWidth(int64_t width) { return static_cast<uint16_t>(std::clamp<int64_t>(width, 0, 0xffff)); }

} // namespace

ShapeParser::ShapeParser(RasterHost* host, ScriptPlayer* movie, RRaster* raster, const uint8_t* data, int32_t start,
    int32_t length, const MATRIX& matrix)
    : colorTransform(ColorTransform::identity())
    , m_host(host)
    , m_movie(movie)
    , m_raster(raster)
    // A surface of its own (a filtered or cached node drawn off the display list) renders without
    // the player's host: its shapes follow the newest content rules.
    , m_version(movie ? movie->contentVersion()
              : host  ? host->contentVersion()
                      : ASyncPlayer::kLatestContentVersion)
    , m_matrix(matrix)
    , m_fills(m_inlineFills)
    , m_lines(m_inlineLines)
{
    std::memset(m_inlineFills, 0, sizeof(m_inlineFills));
    std::memset(m_inlineLines, 0, sizeof(m_inlineLines));
    if (data) {
        attach(data, start, length);
        // A start equal to the data length is accepted; the first read then finds nothing. A start
        // outside the data aborts through the host.
        if ((start < 0 || start > dataLength()) && m_host)
            m_host->requestAbort();
    }
}

ShapeParser::~ShapeParser() { restoreTables(); }

// The ratio is a 16.16 fraction: 0 gives start and 65536 gives end. Adding 0x8000 rounds to
// nearest, with halves going up: 10 to 20 at 0x4000 moves by 2.5 and gives 13, while 20 to 10
// gives 18. The product is 64 bits wide because a coordinate difference times the ratio does not
// fit in 32.
int32_t ShapeParser::blendAtRatio(int32_t start, int32_t end, int32_t ratio)
{
    int64_t delta = (static_cast<int64_t>(end) - start) * ratio;
    return static_cast<int32_t>(start + ((delta + 0x8000) >> 16));
}

// Sets how colours and line styles are laid out in the data, so it has to run before the tables
// are read. A wrong choice shifts each later field.
void ShapeParser::setOptionsForTag(int32_t tagCode)
{
    rgbaColours = tagCode == kDefineShape3 || tagCode == kDefineShape4 || tagCode == kDefineMorphShape
        || tagCode == kDefineMorphShape2;
    lineStyleKind = tagCode == kDefineShape4 || tagCode == kDefineMorphShape2 ? kLineStyle2 : kLineStyle;
}

// Goes back to empty inline tables and frees those on the heap. fillCount and lineCount are not
// touched, so a caller that reads on must reset them, as readFillTableAndLineCount does.
void ShapeParser::restoreTables()
{
    if (m_fills != m_inlineFills)
        std::free(m_fills);
    if (m_lines != m_inlineLines)
        std::free(m_lines);
    m_fills = m_inlineFills;
    m_lines = m_inlineLines;
    std::memset(m_inlineFills, 0, sizeof(m_inlineFills));
    std::memset(m_inlineLines, 0, sizeof(m_inlineLines));
}

namespace {

// Replaces a style table by a cleared one of count + 1 entries (a table on the heap is freed, the
// inline one kept); false when the memory is not there.
template <class Entry> bool replaceTable(Entry*& table, Entry* inlineTable, int32_t count)
{
    // One extra entry keeps slot 0 for "no style", and zeroed memory makes unread slots empty. The
    // old entries are not carried over. If the allocation fails, the old table is still in place.
    auto* grown = static_cast<Entry*>(std::calloc(static_cast<size_t>(count) + 1, sizeof(Entry)));
    if (!grown)
        return false;
    if (table != inlineTable)
        std::free(table);
    table = grown;
    return true;
}

} // namespace

// A small count uses the inline table without clearing it, so restoreTables must have run before.
// On failure the parser falls back to the empty inline table.
bool ShapeParser::growFills(int32_t count)
{
    if (count <= kInlineFills || replaceTable(m_fills, m_inlineFills, count))
        return true;
    restoreTables();
    return false;
}

bool ShapeParser::growLines(int32_t count)
{
    // Indices run from 1 up to count, so a count equal to kInlineLines already goes to the heap.
    if (count < kInlineLines || replaceTable(m_lines, m_inlineLines, count))
        return true;
    restoreTables();
    return false;
}

// The fill joins the list at once, so the list holds it even if reading its style fails later.
// Only the low 16 bits of the number are kept as its order: 65537 becomes 1.
RColor* ShapeParser::newFill(int32_t number)
{
    RColor* fill = new (std::nothrow) RColor();
    if (!fill)
        return nullptr;
    fill->order = static_cast<uint32_t>(number) & 0xffff;
    fillList.push(fill);
    return fill;
}

// Splits a colour packed as alpha, red, green, blue: 0x80FF0000 is passed as red 255, green 0,
// blue 0, alpha 128, together with the shape's colour transform.
void ShapeParser::storeSolid(RColor* fill, uint32_t argb)
{
    fill->setSolid(&colorTransform, argb >> 16 & 0xff, argb >> 8 & 0xff, argb & 0xff, argb >> 24);
}

// Ends the reading of a fill style: if its last fields lay past the data, the values are not real
// and the parse must stop.
void ShapeParser::checkLoaded()
{
    if (position() > dataLength())
        setOverrun();
}

// Under a scale-9 grid the grid gives the length scale in place of the shape's matrix.
uint16_t ShapeParser::convertWidth(uint32_t width) const
{
    if (scale9)
        return clampWidth(scale9->lengthScale(static_cast<int32_t>(width)));
    return clampWidth(m_matrix.transformLength(static_cast<int32_t>(width)));
}

// Width of a line that does not scale in one or both directions. One flag alone takes the width
// from the mapped y (4) or x (2), at least 1. Both flags ignore the matrix: width 20 with factor 4
// and divisor 20 gives 4, and width 2 gives 8, below the divisor, so 1. Callers come here only
// with one of the flags set.
uint16_t ShapeParser::noScaleWidth(uint32_t width, uint16_t flags, int32_t divisor, bool morph) const
{
    SPOINT mapped;
    m_matrix.transformPointDelta({ static_cast<int32_t>(width), static_cast<int32_t>(width) }, mapped);
    int64_t result;
    switch (flags & 6) {
    case 4:
        result = mapped.y > 0 ? mapped.y : 1;
        break;
    case 2:
        result = mapped.x > 0 ? mapped.x : 1;
        break;
    default: {
        int64_t factor = m_raster ? m_raster->factor : 4;
        int64_t scaled = static_cast<int64_t>(width) * factor;
        result = scaled < divisor ? 1 : scaled / divisor;
        break;
    }
    }
    // A morph squeezed flat in x or y gets width 0, which overrides the minimum of 1 above. The
    // probe of 100 units shows whether the matrix leaves any extent.
    if (morph) {
        SPOINT probe;
        m_matrix.transformPointDelta({ 100, 100 }, probe);
        if (probe.x == 0 || probe.y == 0)
            result = 0;
    }
    return clampWidth(result);
}

void ShapeParser::readLineFlags(LineEntry& line)
{
    if (lineStyleKind == kLineStyleFlagByte) {
        uint16_t b = readU8();
        // A single flag byte has one cap field, so its top two bits are copied to the end cap's
        // place at 0x300: 0x40 becomes 0x140.
        line.flags = static_cast<uint16_t>(((b << 2) & 0x300) | b);
    } else {
        line.flags = readU16();
    }
    // Only a miter join is followed by a limit in the data; reading it for another join would
    // shift what follows. The limit is 8.8 fixed point and is raised to at least 1.0 (0x100).
    if ((line.flags & 0x30) == 0x20)
        line.miterLimit = std::max<uint16_t>(readU16(), 0x100);
}

// A byte below 255 is the count itself; 255 announces a 16-bit count. FF 2C 01 gives 300. An
// extended count below extendedAtLeast is raised to it, so FF 05 00 gives 255 for fills and 128
// for lines.
int32_t ShapeParser::readStyleCount(int32_t extendedAtLeast)
{
    int32_t count = readU8();
    if (count == 0xff)
        count = std::max<int32_t>(readU16(), extendedAtLeast);
    return count;
}

bool ShapeParser::readTableFill(int32_t index, bool morph)
{
    RColor* fill = newFill(fillBase + index);
    if (!fill)
        return false;
    // Slot and count are set before the style is read, so the table is consistent even if reading
    // stops halfway.
    m_fills[index] = fill;
    fillCount = index;
    if (morph)
        readMorphFillStyle(fill);
    else
        readFillStyle(fill);
    if (overrun())
        return false;
    // Under a grid the cache waits for remapFills, since the final matrix is known only after the
    // edges have given the bounds.
    prepareFill(fill, buildCaches && !scale9, nullptr, 0);
    return true;
}

void ShapeParser::readIndexWidths()
{
    // The widths start on a fresh byte. Each is 4 bits, so an index takes 0 to 15 bits: the byte
    // 0x21 means 2 bits for fills and 1 for lines.
    resetBits();
    fillBits = static_cast<int32_t>(getBits(4));
    lineBits = static_cast<int32_t>(getBits(4));
}

// Replaces the current fills and leaves the reader at the first line style. The result is the
// number of line styles, or -1 when data or memory runs out; 0 is a valid count. limit stops a
// morph's tables from reading into its end shape.
int32_t ShapeParser::readFillTableAndLineCount(bool morph, int32_t limit)
{
    restoreTables();
    fillCount = 0;
    lineCount = 0;
    int32_t count = readStyleCount(255);
    if (overrun() || !growFills(count))
        return -1;
    for (int32_t i = 1; i <= count; ++i) {
        if (position() >= limit) {
            setOverrun();
            return -1;
        }
        if (!readTableFill(i, morph))
            return -1;
    }
    count = readStyleCount(128);
    if (overrun() || !growLines(count))
        return -1;
    return count;
}

int32_t ShapeParser::readStyleTables()
{
    // The tables are made of whole bytes, so bits left over from the records before them are given
    // back first.
    returnUnusedBits();
    int32_t count = readFillTableAndLineCount(false, INT32_MAX);
    if (count < 0)
        return 0;
    for (int32_t i = 1; i <= count; ++i) {
        // Line fills are numbered after the table's fills: with base 0 and 3 fills, the first line
        // gets 4. The order therefore stays unique across both kinds.
        RColor* fill = newFill(fillBase + fillCount + i);
        if (!fill)
            return 0;
        LineEntry& line = m_lines[i];
        line = { fill, 0, 0x300, 0 };
        lineCount = i;
        uint16_t width = readU16();
        line.width = width;
        if (lineStyleKind == kLineStyle) {
            line.width = convertWidth(width);
            storeSolid(fill, readRgb(rgbaColours));
        } else {
            readLineFlags(line);
            // Either no-scale flag leads to noScaleWidth; otherwise the width follows the matrix
            // or the grid.
            line.width = line.flags & 6 ? noScaleWidth(width, line.flags, 20, false) : convertWidth(width);
            // With this flag a full fill style stands where the plain colour would be, so a line
            // can carry a gradient or a bitmap.
            if (line.flags & 8)
                readFillStyle(fill);
            else
                storeSolid(fill, readRgb(rgbaColours));
        }
        if (overrun())
            return 0;
        prepareFill(fill, buildCaches && !scale9, nullptr, 0);
    }

    readIndexWidths();
    return overrun() ? 0 : 1;
}

void ShapeParser::readBitmapFill(RColor* fill, uint8_t type, uint16_t id, const MATRIX& matrix)
{
    // Shown when the bitmap is missing: opaque blue.
    fill->setSolid(nullptr, 0, 0, 255, 255);
    SCharacter* character = m_movie ? m_movie->findCharacter(id) : nullptr;
    if (!character || character->type != SCharacter::kBitmap || !character->payload)
        return;
    auto* bits = static_cast<BitmapBits*>(character->payload);
    // A bitmap of the movie's tags is decoded at its first use (and again after its pixels were
    // purged); a decoder's fatal error aborts the player and ends the parse.
    ImageDecodeContext::decodeAtFirstUse(*bits, m_movie);
    // Checked before the bits are used: after an abort, setting the overrun flag ends the parse at
    // the caller's next test.
    if (CorePlayer* player = m_movie->player(); player && player->abortRequested()) {
        setOverrun();
        return;
    }
    if (!bits->width() || !bits->height())
        return;
    // Bit 0x02 turns smoothing off and bit 0x01 stops the bitmap from repeating: 0x40 repeats
    // smoothed, 0x43 is clipped and unsmoothed. forceSmoothing overrides the first bit only.
    bool smoothed = forceSmoothing || !(type & 0x02);
    fill->setBitmap(&colorTransform, bits, matrix, type & 0x01, smoothed);
}

void ShapeParser::readFillStyle(RColor* fill)
{
    uint8_t type = readU8();
    if (type == 0x00) {
        storeSolid(fill, readRgb(rgbaColours));
    } else if (type & 0x10) {
        MATRIX matrix {};
        readMatrixChecked(matrix);
        if (overrun())
            return;
        uint8_t b = readU8();
        GradientStops stops {};
        // The low four bits count the stops; the high four hold the spread and interpolation modes
        // and are passed on together below.
        stops.stopCount = b & 0x0f;
        for (int32_t i = 0; i < stops.stopCount; ++i) {
            stops.ratios[i] = readU8();
            stops.colours[i] = readRgb(rgbaColours);
        }
        // Only type 0x13 has a focal point, stored after the stops as a signed 16-bit value.
        // Reading it for other types would take bytes of the next style.
        int32_t focal = type == 0x13 ? static_cast<int16_t>(readU16()) : 0;
        bool linear = type != 0x12 && type != 0x13;
        fill->setGradient(colorTransform, linear, static_cast<uint8_t>(b >> 4), focal, matrix, stops);
    } else if (type & 0x40) {
        uint16_t id = readU16();
        MATRIX matrix {};
        readMatrixChecked(matrix);
        if (overrun())
            return;
        readBitmapFill(fill, type, id, matrix);
    } else {
        // The length of an unknown style cannot be told, so nothing after it could be read
        // correctly.
        setOverrun();
    }
    checkLoaded();
}

// Mode 0 applies extra to the fill's placement, before the shape's matrix; another mode applies it
// after the shape's matrix. The matrices are changed as local copies, so the fill keeps its
// placement and can be prepared again. A raster is required, which prepareFill checks.
void ShapeParser::placedTextureMatrix(MATRIX placement, const MATRIX* extra, int32_t extraMode, MATRIX& out) const
{
    MATRIX object = m_matrix;
    if (extra && extraMode == 0) {
        MATRIX e = *extra;
        MATRIX::concat(placement, e, placement);
    } else if (extra) {
        MATRIX e = *extra;
        MATRIX::concat(object, e, object);
    }
    bitmapFillTextureMatrix(placement, object, m_raster->factor, out, m_host && m_host->usesVersion8Rules());
}

// Computes how device points lead back into the fill, then builds its cache if asked. It starts
// from the matrix the fill was read with, so a second call, as in remapFills, replaces the first
// result and does not add to it. Without a raster nothing is done.
void ShapeParser::prepareFill(RColor* fill, bool build, const MATRIX* extra, int32_t extraMode)
{
    if (!m_raster)
        return;
    if (fill->type == RColor::kGradient && fill->gradientData()) {
        GradientFill* data = fill->gradientData();
        // The matrices joined here get the same finer translations, so that their offsets stay in
        // one unit.
        MATRIX m = finerTranslation(data->matrix);
        if (extra && extraMode == 0) {
            MATRIX e = finerTranslation(*extra);
            MATRIX::concat(m, e, m);
        }
        MATRIX shape = finerTranslation(m_matrix);
        // Before content version 7 the shape's matrix is turned to pixels before the fill's is
        // joined to it; from 7 on the joined matrix is turned.
        if (m_version < 7) {
            MATRIX device;
            m_raster->toPixelMatrix(shape, device);
            shape = device;
        }
        MATRIX::concat(m, shape, m);
        if (extra && extraMode == 1) {
            MATRIX e = finerTranslation(*extra);
            MATRIX::concat(m, e, m);
        }
        if (m_version >= 7)
            m_raster->toPixelMatrixInPlace(m);
        // Inverted because painting starts from a device point and needs its place in the
        // gradient.
        MATRIX::invert(m, data->deviceMatrix, m_host);
    } else if (fill->type == RColor::kBitmap && fill->bitmapData()) {
        BitmapFillData* data = fill->bitmapData();
        placedTextureMatrix(data->matrix, extra, extraMode, data->textureMatrix);
    } else if (fill->type == RColor::kShader && fill->typeData) {
        // A shader's pixels are placed as a bitmap's texels are: the painters map device points
        // through the inverse of the placement.
        auto* data = static_cast<ShaderFillData*>(fill->typeData);
        placedTextureMatrix(data->placement, extra, extraMode, data->matrix);
    }
    // A multiplier of 256 is full alpha. A transform that lowers alpha, such as 128, can make an
    // opaque colour see-through, so the fill is marked for blending.
    if (colorTransform.alphaMultiplier < 256 || colorTransform.alphaOffset < 0) {
        if (!colorTransform.isIdentity())
            fill->blendMode = 1;
    }
    // Built last, once the matrix and the blend mode are set.
    if (build)
        fill->buildCache(m_raster);
}

// Reads both states of each style and keeps only the blend, so another ratio needs a new read. It
// returns 1 for success and 0 for failure, and leaves the index widths to the caller.
int32_t ShapeParser::readMorphStyleTables(int32_t limit)
{
    int32_t count = readFillTableAndLineCount(true, limit);
    if (count < 0)
        return 0;
    for (int32_t i = 1; i <= count; ++i) {
        if (position() >= limit) {
            setOverrun();
            return 0;
        }
        int32_t startWidth = readU16();
        int32_t endWidth = readU16();
        RColor* fill = newFill(fillBase + fillCount + i + 1);
        if (!fill)
            return 0;
        LineEntry& line = m_lines[i];
        // Blended before it is scaled: 20 and 60 at ratio 0x8000 give 40, which then goes through
        // the same conversion as a plain line width.
        uint16_t width = static_cast<uint16_t>(blendValue(startWidth, endWidth, morphRatio));
        line = { fill, width, 0x300, 0 };
        lineCount = i;
        bool colours = true;
        if (lineStyleKind == kLineStyle) {
            line.width = convertWidth(width);
        } else {
            readLineFlags(line);
            line.width = line.flags & 6 ? noScaleWidth(width, line.flags, 16, true) : convertWidth(width);
            if (line.flags & 8) {
                readMorphFillStyle(fill);
                colours = false;
            }
        }
        if (colours) {
            // Morph line colours are read with alpha regardless of rgbaColours. The flags and any
            // miter limit come before them, so they must be read first.
            uint32_t start = readRgb(true);
            uint32_t end = readRgb(true);
            storeSolid(fill, blendColour(start, end, morphRatio));
        }
        if (overrun())
            return 0;
        prepareFill(fill, buildCaches && !scale9, nullptr, 0);
    }
    return 1;
}

void ShapeParser::readMorphFillStyle(RColor* fill)
{
    uint8_t type = readU8();
    if (type & 0x10) {
        MATRIX start {};
        MATRIX end {};
        readMatrixChecked(start);
        readMatrixChecked(end);
        if (overrun())
            return;
        uint8_t b = readU8();
        int32_t count = b & 0x0f;
        GradientStops stops {};
        // Collects the alpha of all stops by AND, start and end alike. It stays 0xff only if each
        // one is opaque; a single 128 is enough to mark the gradient for blending.
        uint32_t alphas = 0xff;
        for (int32_t i = 0; i < count; ++i) {
            int32_t startRatio = readU8();
            uint32_t startColour = readRgb(true);
            int32_t endRatio = readU8();
            uint32_t endColour = readRgb(true);
            // A stop beyond the table's room is dropped, but its bytes have been read, so the next
            // field is still found.
            if (i < GradientStops::kMaxStops) {
                stops.ratios[i]
                    = static_cast<uint8_t>(std::clamp(blendValue(startRatio, endRatio, morphRatio), 0, 255));
                stops.colours[i] = blendColour(startColour, endColour, morphRatio);
                stops.stopCount = static_cast<uint8_t>(i + 1);
            }
            alphas &= (startColour >> 24) & (endColour >> 24);
        }
        int32_t focal = 0;
        if (type == 0x13) {
            int32_t startFocal = static_cast<int16_t>(readU16());
            int32_t endFocal = static_cast<int16_t>(readU16());
            focal = blendValue(startFocal, endFocal, morphRatio);
        }
        bool linear = type != 0x12 && type != 0x13;
        fill->setGradient(
            colorTransform, linear, static_cast<uint8_t>(b >> 4), focal, blendMatrix(start, end, morphRatio), stops);
        if (alphas != 0xff)
            fill->blendMode = 1;
    } else if (type & 0x40) {
        uint16_t id = readU16();
        MATRIX start {};
        MATRIX end {};
        readMatrixChecked(start);
        readMatrixChecked(end);
        if (overrun())
            return;
        // Before content version 8 a bitmap fill keeps its start matrix throughout the morph. The
        // end matrix is read either way to move past it.
        readBitmapFill(fill, type, id, m_version < 8 ? start : blendMatrix(start, end, morphRatio));
    } else {
        // Types that are neither gradient nor bitmap are read as two solid colours, while
        // readFillStyle accepts only 0x00 here.
        uint32_t start = readRgb(rgbaColours);
        uint32_t end = readRgb(rgbaColours);
        storeSolid(fill, blendColour(start, end, morphRatio));
    }
    checkLoaded();
}

// Without a grid the output is left as it was, so callers that need a point must supply one
// themselves.
void ShapeParser::mapPen(SPOINT& raw, SPOINT& out) const
{
    if (scale9)
        scale9->mapPoint(raw, out);
}

// Reads one record. The result is 0 for an edge, which fills in edge and, if given, mapped;
// kEndRecord at the end; otherwise the flags of a style change. The pen is kept in the shape's
// units, through the matrix and through the grid, so calls must follow the order of the data.
int32_t ShapeParser::readShapeRecord(ShapeEdge& edge, ShapeEdge* mapped)
{
    if (scale9 && m_mappedPen.x == kNoPen && m_mappedPen.y == kNoPen) {
        SPOINT origin { 0, 0 };
        scale9->mapPoint(origin, m_mappedPen);
    }
    if (readBit()) {
        // An edge before any move starts at the origin, where the outline's pen begins.
        if (m_rawPen.x == kNoPen && m_rawPen.y == kNoPen) {
            m_rawPen = { 0, 0 };
            m_matrix.transformPoint(m_rawPen, m_pen);
            mapPen(m_rawPen, m_mappedPen);
        }
        // The anchor is the previous edge's stored end, not a new calculation, so neighbouring
        // edges meet exactly.
        edge.anchor = m_pen;
        uint8_t straight = static_cast<uint8_t>(readBit());
        edge.isLine = straight;
        if (mapped) {
            mapped->anchor = m_mappedPen;
            mapped->isLine = straight;
        }
        // The 4-bit field stores the size less 2, so a delta takes 2 to 17 bits.
        int32_t n = static_cast<int32_t>(getBits(4)) + 2;
        // Deltas are added in the shape's own units and the whole position is transformed
        // afterwards, so rounding does not build up along an outline. The unsigned sum wraps on
        // extreme data, where a signed one would be undefined.
        auto advance = [&](int32_t dx, int32_t dy) {
            m_rawPen.x = static_cast<int32_t>(static_cast<uint32_t>(m_rawPen.x) + static_cast<uint32_t>(dx));
            m_rawPen.y = static_cast<int32_t>(static_cast<uint32_t>(m_rawPen.y) + static_cast<uint32_t>(dy));
        };
        if (straight) {
            // A set bit means both deltas follow. Otherwise one more bit picks the axis and a
            // single delta follows, the other being 0.
            if (readBit()) {
                int32_t dx = getSignedBits(n);
                int32_t dy = getSignedBits(n);
                advance(dx, dy);
            } else {
                bool vertical = readBit();
                int32_t d = getSignedBits(n);
                advance(vertical ? 0 : d, vertical ? d : 0);
            }
            m_matrix.transformPoint(m_rawPen, edge.end);
            // The midpoint, halved before adding so that large coordinates cannot overflow. The
            // last term restores the unit lost when both are odd: 3 and 5 give 1 + 2 + 1 = 4.
            // Morphs need this control when a line meets a curve.
            edge.control = { (edge.anchor.x >> 1) + (edge.end.x >> 1) + (edge.anchor.x & edge.end.x & 1),
                (edge.anchor.y >> 1) + (edge.end.y >> 1) + (edge.anchor.y & edge.end.y & 1) };
            if (mapped) {
                mapPen(m_rawPen, mapped->end);
                if (!scale9)
                    mapped->end = edge.end;
                mapped->control
                    = { (mapped->anchor.x >> 1) + (mapped->end.x >> 1) + (mapped->anchor.x & mapped->end.x & 1),
                          (mapped->anchor.y >> 1) + (mapped->end.y >> 1) + (mapped->anchor.y & mapped->end.y & 1) };
            }
        } else {
            // The control is relative to the pen and the end is relative to the control. From (0,
            // 0), deltas (10, 0) and (0, 10) give control (10, 0) and end (10, 10).
            int32_t cx = getSignedBits(n);
            int32_t cy = getSignedBits(n);
            advance(cx, cy);
            m_matrix.transformPoint(m_rawPen, edge.control);
            if (mapped)
                mapPen(m_rawPen, mapped->control);
            int32_t ax = getSignedBits(n);
            int32_t ay = getSignedBits(n);
            advance(ax, ay);
            m_matrix.transformPoint(m_rawPen, edge.end);
            if (mapped)
                mapPen(m_rawPen, mapped->end);
        }
        m_pen = edge.end;
        if (mapped && scale9)
            m_mappedPen = mapped->end;
        return 0;
    }

    int32_t flags = static_cast<int32_t>(getBits(5));
    if (flags == 0)
        return kEndRecord;
    // A move gives an absolute position in the shape's units, unlike the deltas of edges. Fields
    // follow in a fixed order: move, first fill, second fill, line, new styles.
    if (flags & kMoveTo) {
        int32_t n = static_cast<int32_t>(getBits(5));
        m_rawPen.x = getSignedBits(n);
        m_rawPen.y = getSignedBits(n);
        mapPen(m_rawPen, m_mappedPen);
        m_matrix.transformPoint(m_rawPen, m_pen);
    }
    if (flags & kFillStyle0)
        fillStyle0 = static_cast<int32_t>(getBits(fillBits));
    if (flags & kFillStyle1)
        fillStyle1 = static_cast<int32_t>(getBits(fillBits));
    if (flags & kLineStyleChange)
        lineStyle = static_cast<int32_t>(getBits(lineBits));
    if (flags & kNewStyles) {
        // Advanced before the tables are read, because reading them resets both counts. After 3
        // fills and 2 lines the base rises by 5, so later styles get higher orders.
        fillBase += fillCount + lineCount;
        if (!readStyleTables())
            setOverrun();
    }
    // Runs after any new tables, so indices are judged by the new counts, including those kept
    // from an earlier record. An index past the table becomes 0, no style; unless lenientIndices
    // is set, it also ends the parse.
    auto check = [&](int32_t& index, int32_t count) {
        if (index < 0 || index > count) {
            index = 0;
            if (!lenientIndices)
                setOverrun();
        }
    };
    check(fillStyle0, fillCount);
    check(fillStyle1, fillCount);
    check(lineStyle, lineCount);
    return flags;
}

// The bytes are stored red first and returned with alpha on top: FF 80 00 without alpha gives
// 0xFFFF8000. Separate statements fix the order of the reads, which a single expression would not.
uint32_t ShapeParser::readColor32()
{
    uint32_t red = readU8();
    uint32_t green = readU8();
    uint32_t blue = readU8();
    uint32_t alpha = rgbaColours ? readU8() : 255;
    return alpha << 24 | red << 16 | green << 8 | blue;
}

} // namespace tapestry
