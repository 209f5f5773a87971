/*
 * Replays the glyph commands of a text line, gathers glyphs with equal descriptors into runs, and
 * draws each run as glyph images, distance-field glyphs or outlines. TextLineGlyphBatch tracks the
 * pen and its quarter turn while the line calls back glyph, origin and restore, and hands finished
 * runs to a sink. TextLineRunDrawer::drawRun picks the path for a run and adds the result to the
 * glyph node or the shape target. Item positions and run sizes are in 1/2048 pixel with y up until
 * a path converts them. The drawer's setters have to be called before the first run, since a path
 * without its target skips the run.
 */
#include "runtime/display/TextLineGlyphs.h"

#include "runtime/display/CrispGlyphNode.h"
#include "runtime/display/CrispGlyphPlacement.h"
#include "runtime/display/GlyphOutlineBuilder.h"
#include "runtime/fonts/FontEngine.h"
#include "runtime/fonts/GlyphRenderers.h"
#include "runtime/fonts/raster/GlyphRenderer.h"
#include "runtime/fonts/sfnt/FontAllocator.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/FontSource.h"
#include "runtime/foundation/memory/SpinLock.h"
#include "runtime/movie/FontCharacter.h"
#include "runtime/movie/FontTags.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/REdge.h"
#include "runtime/render/raster/REdgeBuilder.h"
#include "runtime/text/TextRenderSettings.h"
#include "runtime/text/antialias/CSMTables.h"
#include "runtime/text/antialias/Crisp.h"
#include "runtime/text/antialias/CrispCache.h"
#include "runtime/text/distancefield/CrispContext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace tapestry {

namespace {

// More items than this would not fit a 32-bit byte count.
constexpr int32_t kMaxItems = 357913941;
// An exclusive limit: an image of 1023 pixels on a side is kept, one of 1024 is left out.
constexpr int32_t kMaxLineImageSize = 1024;

// To 16.16 fixed point, truncated toward zero: 1.5 gives 98304. The clamp comes before the cast
// because converting an out-of-range double to an integer is undefined.
int32_t toFixed(double v) { return static_cast<int32_t>(std::clamp(v * 65536.0, -2147483647.0, 2147483647.0)); }

} // namespace

// Adds (dx, dy), turned by rotation quarter turns, to (x, y). At rotation 1 an offset of (10, 0)
// adds (0, 10), at rotation 2 it adds (-10, 0).
void rotateOffset(int32_t rotation, int32_t& x, int32_t& y, int32_t dx, int32_t dy)
{
    // The mask accepts turns outside 0..3 as well: -1 acts as 3.
    switch (rotation & 3) {
    case 0:
        x += dx;
        y += dy;
        break;
    case 1:
        x -= dy;
        y += dx;
        break;
    case 2:
        x -= dx;
        y -= dy;
        break;
    default:
        x += dy;
        y -= dx;
        break;
    }
}

// The result is in 0..3 for negative sums too: 3 and 2 give 1, 0 and -1 give 3.
int32_t combineQuarterRotations(int32_t a, int32_t b) { return (a + b) & 3; }

TextLineGlyphBatch::TextLineGlyphBatch(const TextLineGlyphSource& line, Mode mode, TextLineRunSink& sink)
    : m_line(line)
    , m_mode(mode)
    , m_sink(sink)
{
}

TextLineGlyphBatch::~TextLineGlyphBatch()
{
    // m_items is a heap block only once replay has allocated it, which is what m_owned records.
    if (m_owned)
        std::free(m_items);
}

// Draws the glyphs of platform faces. When the line sends all its glyphs to nodes the expected
// count is 0, so replay returns before any command runs and buildGlyphNodes alone draws them.
void TextLineGlyphBatch::drawDeviceGlyphs(const TextLineGlyphSource& line, TextLineRunSink& sink, int32_t x, int32_t y)
{
    TextLineGlyphBatch batch(line, kDeviceGlyphs, sink);
    batch.replay(line.allGlyphsToNodes() ? 0 : line.deviceGlyphCount(), x, y);
}

// Builds nodes for the embedded glyphs, or for all glyphs when the line asks for it. The count has
// to cover the same glyphs as the mode lets through in drawsFace, as it sizes the item array.
void TextLineGlyphBatch::buildGlyphNodes(const TextLineGlyphSource& line, TextLineRunSink& sink, int32_t x, int32_t y)
{
    bool all = line.allGlyphsToNodes();
    TextLineGlyphBatch batch(line, all ? kAllGlyphs : kEmbeddedGlyphs, sink);
    batch.replay(line.embeddedGlyphCount() + (all ? line.deviceGlyphCount() : 0), x, y);
}

// expected sizes the item array and is no limit on the glyphs drawn: glyph flushes early when the
// array is full. The line's commands come back into this object through glyph, origin and restore.
void TextLineGlyphBatch::replay(int32_t expected, int32_t startX, int32_t startY)
{
    if (expected <= 0)
        return;
    if (expected > m_capacity) {
        if (expected > kMaxItems)
            mvmplus::fatalStop("text line with more glyphs than an item array can hold");
        auto* items = static_cast<TextLineItem*>(std::malloc(sizeof(TextLineItem) * static_cast<size_t>(expected)));
        if (!items)
            return; // nothing is drawn without the memory for the items
        // The old items are not copied over, as the count restarts at zero below. The old block
        // goes only after the new one has been obtained.
        if (m_owned)
            std::free(m_items);
        m_items = items;
        m_owned = true;
        m_capacity = expected;
    }
    // The saved pen starts equal to the current one, so a restore that comes before any origin
    // leads back to the start of the line.
    m_count = 0;
    m_hasRun = false;
    m_x = m_savedX = startX;
    m_y = m_savedY = startY;
    m_rotation = m_savedRotation = m_line.lineRotation() & 3;
    m_line.replayCommands(*this);
    // No command follows the last run to push it out, so its glyphs would be lost without this.
    flush();
}

// A null face counts as embedded. The device and embedded modes are exact opposites, so drawing a
// line once in each mode covers each glyph exactly once.
bool TextLineGlyphBatch::drawsFace(const fonts::FontFace* face) const
{
    if (m_mode == kAllGlyphs)
        return true;
    bool system = face && face->sourceKind() == fonts::FontSource::kPlatform;
    return m_mode == kDeviceGlyphs ? system : !system;
}

// Collects one glyph of the current run. A change of descriptor first sends out the items so far,
// because flush pairs them with m_run; whether the mode draws the face is then settled once for
// the whole new run.
void TextLineGlyphBatch::glyph(const GlyphRunDescriptor& run, uint32_t glyph, int32_t dx, int32_t dy)
{
    if (!m_hasRun || !(run == m_run)) {
        flush();
        m_run = run;
        m_hasRun = true;
        m_runDrawn = drawsFace(run.face);
    }
    if (!m_runDrawn)
        return;
    if (m_count == m_capacity)
        flush(); // a stream longer than its count says: the items so far go as a run of their own
    // The offset is applied to copies, so a glyph does not advance the pen; origin and restore are
    // what move it.
    int32_t x = m_x;
    int32_t y = m_y;
    rotateOffset(m_rotation, x, y, dx, dy);
    m_items[m_count++] = { x, y, glyph };
}

// Moves the pen and turns it. The offset is turned by the old rotation before the change is added:
// at rotation 1, origin(100, 0, 1) moves the pen by (0, 100) and leaves rotation 2. The flush
// comes first because it reads m_rotation. One level is saved, so a second origin replaces what
// restore returns to.
void TextLineGlyphBatch::origin(int32_t dx, int32_t dy, int32_t rotationChange)
{
    flush();
    m_savedX = m_x;
    m_savedY = m_y;
    m_savedRotation = m_rotation;
    rotateOffset(m_rotation, m_x, m_y, dx, dy);
    m_rotation = combineQuarterRotations(m_rotation, rotationChange);
}

void TextLineGlyphBatch::restore()
{
    // The run's glyphs go out under the rotation they were placed in.
    flush();
    m_x = m_savedX;
    m_y = m_savedY;
    m_rotation = m_savedRotation;
}

// Sends the gathered items to the sink, which is not called for an empty run. m_run stays current,
// so glyphs with the same descriptor carry on after an origin or restore without a new face check.
void TextLineGlyphBatch::flush()
{
    // A glyph stands turned by the rotation it was placed in and its own turn within it.
    if (m_count > 0 && m_hasRun)
        m_sink.drawRun(m_run, combineQuarterRotations(m_rotation, m_run.rotation), m_items, m_count);
    m_count = 0;
}

// Picks the path for a run. Both image paths stop at about 100 device pixels of glyph size and
// leave larger text to outlines. With a matrix entry of 0.05 (twips to pixels) and no
// supersampling, a size of 24576 is 12 pixels and stays an image.
GlyphRunPath chooseGlyphRunPath(const GlyphRunDescriptor& run, const GlyphRunContext& context)
{
    // These cases win over any size. The outline flag of a run counts only without GPU drawing.
    if (context.specialDrawing || context.filtersDisabled || context.cachedAncestor || (run.outline && !context.gpu))
        return GlyphRunPath::kOutlines;
    const int32_t supersample = std::max(1, context.supersample);
    if (context.advanced) {
        // The renderer's vertical scale under the run's orientation followed by the device matrix:
        // the length of the combined matrix's second column, in pixels per point.
        const GlyphRunMatrices matrices = glyphRunMatrices(run.size, run.rotation, false);
        const float* o = matrices.orientation;
        float c = context.a * o[2] + context.c * o[3];
        float d = context.b * o[2] + context.d * o[3];
        float determinant = context.a * context.d - context.b * context.c;
        float scaleY = std::sqrt(c * c + d * d) * 20.0f / static_cast<float>(supersample);
        // A collapsed or non-finite matrix leaves no usable scale for a distance field, so the run
        // goes to outlines.
        if (!std::isfinite(scaleY) || scaleY <= 0 || determinant == 0 || !std::isfinite(determinant))
            return GlyphRunPath::kOutlines;
        // The size in twips, so the limit of 2000 is 100 pixels: a 12-pixel run is 240 twips, and
        // at scale 1 it passes with 240.
        float twips = static_cast<float>(run.size) * 20.0f / 2048.0f;
        return scaleY * twips <= 2000.0f ? GlyphRunPath::kDistanceField : GlyphRunPath::kOutlines;
    }
    // The largest absolute entry stands in for the scale here; the advanced branch above measures
    // a column's length instead.
    float largest
        = std::max({ std::fabs(context.a), std::fabs(context.b), std::fabs(context.c), std::fabs(context.d) });
    float pixels = static_cast<float>(run.size) / 2048.0f * (20.0f / static_cast<float>(supersample) * largest);
    return pixels <= 100.0f ? GlyphRunPath::kScanConverted : GlyphRunPath::kOutlines;
}

// Builds the glyph, orientation and position matrices of a run, each as a, b, c, d. Size 24576
// gives e = 12 pixels, and g is that for one of 1024 units. The slant goes into the glyph and
// position matrices but not into the orientation. Each orientation matrix is its own inverse,
// which drawDistanceField relies on.
GlyphRunMatrices glyphRunMatrices(int32_t size, int32_t rotation, bool syntheticItalic)
{
    const float e = static_cast<float>(size) / 2048.0f;
    // A synthetic italic leans by a fifth of the size: 2.4 when e is 12.
    const float f = syntheticItalic ? 0.2f * e : 0.0f;
    const float g = e / 1024.0f;
    const float h = f / 1024.0f;
    switch (rotation & 3) {
    case 0:
        return { { g, 0, -h, g }, { 1, 0, 0, 1 }, { e, 0, f, e } };
    case 1:
        return { { 0, -g, g, h }, { 0, -1, -1, 0 }, { 0, e, -e, f } };
    case 2:
        return { { -g, 0, h, -g }, { -1, 0, 0, 1 }, { -e, 0, -f, -e } };
    default:
        return { { 0, g, -g, -h }, { 0, 1, 1, 0 }, { 0, -e, e, -f } };
    }
}

} // namespace tapestry

namespace tapestry {

// Fills out.position, which takes line pixels to device pixels, and out.glyph, which takes
// 1024-unit outlines to device pixels, both in 16.16. With device[0] = 0.05 and no supersampling,
// a becomes 65536, and a 12-pixel upright run gets glyph.a = 768.
void scanConvertedTransforms(const GlyphRunDescriptor& run, int32_t rotation, bool syntheticItalic,
    const float device[6], int32_t supersample, ScanConvertedRun& out)
{
    // A supersample factor below 1 counts as 1. Dividing by it puts the result in final pixels
    // instead of supersampled ones.
    const double s = std::max(1, supersample);
    // The uniform scale 20 / supersample, then the device matrix; b and c negated for y up.
    const double a = device[0] * 20.0 / s, b = -device[1] * 20.0 / s, c = -device[2] * 20.0 / s,
                 d = device[3] * 20.0 / s;
    // The translation is already in raster units, so it takes the supersample division but not the
    // factor 20 for twips per pixel. Its y is negated as a whole for y up.
    out.position = { toFixed(a), toFixed(b), toFixed(c), toFixed(d),
        static_cast<int32_t>(std::clamp(device[4] * 65536.0 / s + 0.5, -2147483647.0, 2147483647.0)),
        static_cast<int32_t>(std::clamp(-(device[5] * 65536.0 / s + 0.5), -2147483647.0, 2147483647.0)) };
    // The glyph matrix is applied first, then the device scale. Its translation stays 0 here,
    // because drawScanConvertedGlyphs fills in each glyph's own position.
    const GlyphRunMatrices matrices = glyphRunMatrices(run.size, rotation, syntheticItalic);
    const float* g = matrices.glyph;
    out.glyph = { toFixed(a * g[0] + c * g[1]), toFixed(b * g[0] + d * g[1]), toFixed(a * g[2] + c * g[3]),
        toFixed(b * g[2] + d * g[3]), 0, 0 };
}

// Adds one image item per glyph to the node and returns how many were added. A glyph that yields
// no image is passed over and the rest go on. Missing parts give 0, not -1, so drawRun still
// counts such a run as drawn.
int32_t drawScanConvertedGlyphs(
    Crisp& crisp, RColor& glyphNode, const ScanConvertedRun& run, const TextLineItem* items, int32_t count)
{
    CrispGlyphNode* node = CrispGlyphNode::of(&glyphNode);
    CrispContext* engine = crisp.engine();
    if (!node || !engine || !run.renderer || !run.bitmapMemory)
        return 0;
    const fonts::GlyphTransform& m = run.position;
    // Class 0 copies the coverage unchanged. The class is also part of the cache key, because it
    // changes the stored pixels.
    const int32_t gammaClass = run.gpu ? gammaClassOfColour(run.colour) : 0;
    int32_t added = 0;
    // Held to the end of the function, so the lookup, the insert into the slot it found and the
    // count taken on the image happen under one hold.
    std::lock_guard<tbgc::SpinLock> spin(Crisp::spinLock());
    CrispCache* images = crisp.glyphImageCache() ? crisp.glyphImageCache() : crisp.createGlyphImageCache();
    fonts::GlyphBitmap bitmap;
    for (int32_t i = 0; i < count; ++i) {
        // The item in 16.16 line pixels through the position matrix: 16.16 device pixels.
        const double px = static_cast<double>(items[i].x) * 32.0;
        const double py = static_cast<double>(items[i].y) * 32.0;
        // The clamp stops a whole pixel short of the 32-bit range. The roundings below add less
        // than that in total, so they cannot wrap.
        auto x = static_cast<int32_t>(
            std::clamp((m.a * px + m.c * py) / 65536.0 + m.tx, -2147483647.0 + 0x10000, 2147483647.0 - 0x10000));
        auto y = static_cast<int32_t>(
            std::clamp((m.b * px + m.d * py) / 65536.0 + m.ty, -2147483647.0 + 0x10000, 2147483647.0 - 0x10000));
        // Snaps to quarter pixels, which leaves at most 16 fractional positions per glyph to
        // cache. A tie goes up in x and down in y: 1.125 becomes 1.25 in x but 1.0 in y.
        x = static_cast<int32_t>((static_cast<uint32_t>(x) + 0x2000) & ~0x3FFFu);
        y = static_cast<int32_t>((static_cast<uint32_t>(y) + 0x1FFF) & ~0x3FFFu);
        bool cacheable = true;
        // A nonzero b means the baseline is not horizontal. With a = 0 it is vertical, so a hinted
        // run snaps x to whole pixels and the image can still be cached; at other angles the image
        // is made anew for each glyph.
        if (run.glyph.b != 0) {
            if (run.glyph.a == 0 && run.hinted)
                x = static_cast<int32_t>((static_cast<uint32_t>(x) + 0x8000) & ~0xFFFFu);
            cacheable = run.glyph.a == 0;
        } else if (run.hinted) {
            // A horizontal baseline of a hinted run sits on a whole pixel, and a tie goes down:
            // 1.5 becomes 1.0. x keeps its quarter pixel.
            y = static_cast<int32_t>((static_cast<uint32_t>(y) + 0x7FFF) & ~0xFFFFu);
        }
        // The shift rounds down for negative positions too: -0.25 splits into -1 and a fraction of
        // 0.75, which matches the fraction masked into the key.
        const int32_t wholeX = x >> 16;
        const int32_t wholeY = y >> 16;
        // Only the fraction of the position enters the key, so the same glyph at x = 3.25 and at x
        // = 90.25 shares an image. The colour is represented by its gamma class alone. Anything
        // that changes the pixels has to be in here, or a wrong image would be found.
        uint32_t key[11] = { 0x10000u | (run.hinted ? 1u : 0u), run.fontHash, items[i].glyph,
            (static_cast<uint32_t>(x) & 0xFFFF) << 16 | (static_cast<uint32_t>(y) & 0xFFFF),
            static_cast<uint32_t>(run.glyph.a), static_cast<uint32_t>(run.glyph.b), static_cast<uint32_t>(run.glyph.c),
            static_cast<uint32_t>(run.glyph.d), static_cast<uint32_t>(gammaClass),
            static_cast<uint32_t>(run.movieVersion) | run.contentVersion << 16u, 0 };
        CrispImage* image = nullptr;
        CrispCache::Lookup slot;
        if (cacheable) {
            slot = CrispCache::lookup(images, key, true, crisp.now());
            if (slot.found)
                image = static_cast<CrispImage*>(slot.value);
        }
        if (!image) {
            fonts::GlyphTransform transform = run.glyph;
            // The image is rendered at its snapped position. The whole pixels are taken out again
            // when its metrics are stored below.
            transform.tx = x;
            transform.ty = y;
            int32_t error = 0;
            run.renderer->getBitmap(error, items[i].glyph, transform, bitmap);
            // A glyph without pixels adds no item and leaves nothing in the cache, so it is
            // rendered again the next time.
            if (error != 0 || bitmap.width <= 0 || bitmap.height <= 0 || bitmap.width >= kMaxLineImageSize
                || bitmap.height >= kMaxLineImageSize)
                continue;
            image = engine->createImage(false, static_cast<uint16_t>(bitmap.width),
                static_cast<uint16_t>(bitmap.height), kCrispMetricWordCount);
            if (!image)
                continue;
            copyGlyphBitmap(bitmap, gammaClass, image->pixels);
            // The offsets are stored relative to the whole pixel, so a cached image fits
            // elsewhere: left = 10 at wholeX = 12 is stored as -2 and gives xmin = 38 at wholeX =
            // 40. Negative values survive the trip through unsigned words.
            image->words[0] = static_cast<uint32_t>(bitmap.left - wholeX);
            image->words[1] = static_cast<uint32_t>(bitmap.top - wholeY);
            if (cacheable)
                CrispCache::insert(images, slot.slot, key, image, crisp.now());
        }
        CrispGlyphItem item;
        item.xmin = wholeX + static_cast<int32_t>(image->words[0]);
        item.xmax = item.xmin + image->width;
        // Turns y up into y down. With wholeY = -20, a stored offset of -2 and a height of 10,
        // ymin is 12 and ymax is 22, two rows below the baseline at 20.
        item.ymin = -(static_cast<int32_t>(image->words[1]) + wholeY + image->height);
        item.ymax = item.ymin + image->height;
        item.colour = run.colour;
        item.image = image;
        item.glyphCode = static_cast<uint16_t>(items[i].glyph);
        item.fontHash = run.fontHash;
        item.x = static_cast<float>(x) / 65536.0f;
        item.y = static_cast<float>(y) / 65536.0f;
        // One count is taken for the item being added, for a cached image and a new one alike.
        ++image->refCount;
        node->addItem(glyphNode, item);
        ++added;
    }
    // The loop reuses one bitmap for all glyphs, so its buffer is released once, after the last
    // copy out of it.
    run.bitmapMemory->release(bitmap.buffer);
    return added;
}

} // namespace tapestry

namespace tapestry {

// Hashes the address of the face and not its contents, so the value means nothing outside this
// process. The distance-field path uses fontContentHash instead.
uint32_t faceHash(const fonts::FontFace* face)
{
    auto bits = reinterpret_cast<uintptr_t>(face);
    uint8_t bytes[sizeof(bits)];
    std::memcpy(bytes, &bits, sizeof(bits));
    return superFastHash(bytes, sizeof(bytes));
}

namespace {

// A colour (0xAARRGGBB) through a colour transform, each channel clamped to 0..255.
uint32_t transformColour(const ColorTransform& t, uint32_t colour)
{
    // Multipliers are 8.8 fixed point, with 256 as 1. The clamp comes after the offset, so a value
    // may leave the range in between: 200 with multiplier 512 and offset -200 goes to 400 and back
    // to 200.
    auto lane = [&](int32_t shift, int16_t multiplier, int16_t offset) {
        auto v = static_cast<int32_t>((colour >> shift) & 0xFF);
        if (t.flags & ColorTransform::kHasMultipliers)
            v = (multiplier * v) >> 8;
        if (t.flags & ColorTransform::kHasOffsets)
            v += offset;
        return static_cast<uint32_t>(std::clamp(v, 0, 255)) << shift;
    };
    return lane(24, t.alphaMultiplier, t.alphaOffset) | lane(16, t.redMultiplier, t.redOffset)
        | lane(8, t.greenMultiplier, t.greenOffset) | lane(0, t.blueMultiplier, t.blueOffset);
}

// Given to the face along with the character in fontCharacterOfFace, as the callback that frees
// it.
void releaseFaceCharacter(void* data)
{
    auto* character = static_cast<SCharacter*>(data);
    character->releaseData();
    delete character;
}

// Seven lookup tables from coverage to coverage, from thinning to thickening. Row 0 thins, rows 3
// to 6 thicken by powers below 1, and rows 1 and 2 lie one and two thirds of the way from row 0 to
// row 3. Coverage 120 becomes 76, 93, 111 and 128 in the first four rows and 156 in the last; 0
// and 255 stay as they are in all of them.
struct GammaRows {
    uint8_t rows[7][256];
    GammaRows()
    {
        const double exponents[4] = { 0.91, 0.82, 0.735, 0.655 };
        for (int32_t c = 0; c < 256; ++c) {
            const double f = c / 255.0;
            // Faint coverage halved, rising to full at 255 (76 at 120).
            const double first = c * (0.5 + 0.5 * std::pow(f, 1.7535));
            const double fourth = 255.0 * std::pow(f, exponents[0]);
            rows[0][c] = static_cast<uint8_t>(std::floor(first + 0.5));
            rows[1][c] = static_cast<uint8_t>(std::floor(first + (fourth - first) / 3.0 + 0.5));
            rows[2][c] = static_cast<uint8_t>(std::floor(first + (fourth - first) * 2.0 / 3.0 + 0.5));
            for (int32_t k = 0; k < 4; ++k)
                rows[3 + k][c] = static_cast<uint8_t>(std::floor(255.0 * std::pow(f, exponents[k]) + 0.5));
        }
    }
};

} // namespace

// Sorts a colour by brightness into classes 1 (dark) to 7 (light), weighting blue 1, green 6 and
// red 3, so the sum reaches 2550. Black gives 1, pure red (765) gives 3, mid grey 128 (1280) gives
// 4 and white gives 7. Alpha is ignored. Dark text thus gets the thinning row and light text the
// thickest.
int32_t gammaClassOfColour(uint32_t colour)
{
    const uint32_t s = (colour & 0xFF) + 6 * ((colour >> 8) & 0xFF) + 3 * ((colour >> 16) & 0xFF);
    return s < 255 ? 1 : s <= 764 ? 2 : s < 1275 ? 3 : s < 1530 ? 4 : s < 1785 ? 5 : s < 2040 ? 6 : 7;
}

// Null for a class outside 1..7, which copyGlyphBitmap takes as a plain copy. The tables are built
// once, on the first call.
const uint8_t* gammaRow(int32_t gammaClass)
{
    static const GammaRows table;
    return gammaClass >= 1 && gammaClass <= 7 ? table.rows[gammaClass - 1] : nullptr;
}

// Packs the rows tightly, dropping the padding of the source: with a width of 10 and rowBytes of
// 12, row 2 is read at 24 and written at 20. pixels must hold width times height bytes.
void copyGlyphBitmap(const fonts::GlyphBitmap& bitmap, int32_t gammaClass, uint8_t* pixels)
{
    const uint8_t* row = gammaRow(gammaClass);
    const auto width = static_cast<size_t>(bitmap.width);
    for (int32_t r = 0; r < bitmap.height; ++r) {
        const uint8_t* from = bitmap.buffer + static_cast<size_t>(r) * static_cast<size_t>(bitmap.rowBytes);
        uint8_t* to = pixels + static_cast<size_t>(r) * width;
        if (!row) {
            std::memcpy(to, from, width);
            continue;
        }
        for (size_t x = 0; x < width; ++x)
            to[x] = row[from[x]];
    }
}

// Returns the character through which a face's glyphs are drawn, building it on first use and
// keeping it as the face's client data. That slot is taken to hold nothing but such a character. A
// failure returns null and is not remembered, so the next call tries again.
SCharacter* fontCharacterOfFace(fonts::FontFace* face)
{
    if (!face)
        return nullptr;
    if (void* data = face->clientData())
        return static_cast<SCharacter*>(data);
    FontEngine* engine = fontEngine();
    if (!engine)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(fontEngineLock());
    int32_t error = 0;
    EngineFont* font = engine->fontOfFace(error, face);
    if (!font || error) {
        // A font can come back together with an error, and then it still has to be given back.
        if (font)
            engine->releaseFont(font);
        return nullptr;
    }
    auto* character = new (std::nothrow) SCharacter();
    if (!character) {
        engine->releaseFont(font);
        return nullptr;
    }
    character->makeEngineFont(nullptr, font);
    FontCharacterData* data = fontData(character);
    // The font over the face goes with the character; the face stays its owner's.
    data->ownsEngineFont = 1;
    data->hint = 1;
    // Attached last, when the character is complete, so a failed attempt leaves nothing on the
    // face.
    face->setClientData(character, releaseFaceCharacter);
    return character;
}

TextLineRunDrawer::TextLineRunDrawer(Crisp& crisp, RColor& glyphNode, const GlyphRunContext& context,
    const float device[6], uint8_t movieVersion, uint8_t contentVersion)
    : m_crisp(crisp)
    , m_node(glyphNode)
    , m_context(context)
    , m_movieVersion(movieVersion)
    , m_contentVersion(contentVersion)
{
    // The six matrix entries are copied, so the caller's array need not outlive the drawer.
    std::memcpy(m_device, device, sizeof(m_device));
}

TextLineRunDrawer::~TextLineRunDrawer()
{
    // The renderers are ended through their own destroy; the array came from realloc and goes
    // through free.
    for (int32_t i = 0; i < m_rendererCount; ++i)
        m_renderers[i].renderer->destroy();
    std::free(m_renderers);
}

// Without a host, runs on the distance-field path are skipped. Sharpness and thickness are copied
// out of text, while host and movie are kept as pointers and must stay valid while runs are drawn.
void TextLineRunDrawer::setDistanceField(RasterHost* host, const MovieTextRenderer* movie, const CSMTextParams& text)
{
    m_host = host;
    m_movie = movie;
    m_sharpness = text.sharpness;
    m_thickness = text.thickness;
}

// Without a target, runs on the outline path are skipped.
void TextLineRunDrawer::setShapeTarget(TextLineShapeTarget* target, CorePlayer* player)
{
    m_shapes = target;
    m_player = player;
}

// Kept as a pointer, so the transform must stay valid while runs are drawn. Null leaves the
// colours alone.
void TextLineRunDrawer::setColorTransform(const ColorTransform* transform) { m_colorTransform = transform; }

// drawRun writes into this object for advanced text; null turns that off.
void TextLineRunDrawer::setTextRenderSettings(TextRenderSettings* settings) { m_settings = settings; }

// Returns the renderer of a face, made on first use and shared by all later runs with that face
// until the drawer goes. Null when memory or the renderer cannot be had, which makes the run a
// skipped one.
fonts::GlyphRenderer* TextLineRunDrawer::rendererFor(fonts::FontFace* face)
{
    for (int32_t i = 0; i < m_rendererCount; ++i) {
        if (m_renderers[i].face == face)
            return m_renderers[i].renderer;
    }
    if (m_rendererCount == m_rendererCapacity) {
        int32_t capacity = m_rendererCapacity * 2 + 4;
        auto* grown = static_cast<FaceRenderer*>(std::realloc(m_renderers, sizeof(FaceRenderer) * capacity));
        // When realloc fails the old block is still valid and still held by m_renderers, so the
        // renderers made so far keep working.
        if (!grown)
            return nullptr;
        m_renderers = grown;
        m_rendererCapacity = capacity;
    }
    int32_t error = 0;
    fonts::GlyphRenderer* renderer = fonts::createGlyphRenderer(
        fonts::heapFontAllocator(), error, face, fonts::heapFontAllocator(), fonts::GlyphRenderer::kGray, 0);
    if (!renderer)
        return nullptr;
    m_renderers[m_rendererCount++] = { face, renderer };
    return renderer;
}

// The colour transform comes first, so premultiplying uses the transformed alpha. 0x80FF4000
// becomes 0x80802000: 255 * 129 >> 8 is 128 and 64 * 129 >> 8 is 32. Under GPU drawing the colour
// stays unmultiplied, and that is also the form gammaClassOfColour sees.
uint32_t TextLineRunDrawer::runColour(uint32_t colour, bool premultiply) const
{
    if (m_colorTransform && !m_colorTransform->isIdentity())
        colour = transformColour(*m_colorTransform, colour);
    const uint32_t a = colour >> 24;
    if (!premultiply || m_context.gpu || a >= 255)
        return colour;
    auto channel = [&](int shift) { return (((colour >> shift) & 0xFF) * (a + 1) >> 8) << shift; };
    return a << 24 | channel(16) | channel(8) | channel(0);
}

// Draws one run and counts it. rotation is the full turn worked out by the batch's flush, with
// run.rotation already in it, so the paths must not add that again.
void TextLineRunDrawer::drawRun(
    const GlyphRunDescriptor& run, int32_t rotation, const TextLineItem* items, int32_t count)
{
    // Each advanced run overwrites these settings, whichever path it then takes, so the values of
    // the last run remain.
    if (m_context.advanced && m_settings) {
        m_settings->antiAliasType = 1;
        m_settings->gridFitType = run.hinted || m_context.gpu ? kCrispGridFitSubpixel : kCrispGridFitNone;
    }
    const GlyphRunPath path = chooseGlyphRunPath(run, m_context);
    // Glyph images take premultiplied colours; the shape node's solid fill premultiplies its own.
    const uint32_t colour = runColour(run.colour, path != GlyphRunPath::kOutlines);
    // A negative result means the run could not be drawn at all, as for a null face. Zero is a
    // drawn run that added no glyphs.
    int32_t drawn = -1;
    if (run.face) {
        switch (path) {
        case GlyphRunPath::kScanConverted:
            drawn = drawScanConverted(run, rotation, colour, items, count);
            break;
        case GlyphRunPath::kDistanceField:
            drawn = drawDistanceField(run, rotation, colour, items, count);
            break;
        case GlyphRunPath::kOutlines:
            drawn = drawOutlines(run, rotation, colour, items, count);
            break;
        }
    }
    if (drawn < 0) {
        ++skippedRuns;
        return;
    }
    drawnGlyphs += drawn;
    ++drawnRuns;
    ++pathRuns[static_cast<int32_t>(path)];
}

// Gathers what the images of the run depend on and leaves the placing to drawScanConvertedGlyphs.
// Returns -1 when the face has no renderer.
int32_t TextLineRunDrawer::drawScanConverted(
    const GlyphRunDescriptor& run, int32_t rotation, uint32_t colour, const TextLineItem* items, int32_t count)
{
    fonts::GlyphRenderer* renderer = rendererFor(run.face);
    if (!renderer)
        return -1;
    ScanConvertedRun scan;
    scan.renderer = renderer;
    scan.bitmapMemory = &fonts::heapFontAllocator();
    scan.fontHash = faceHash(run.face);
    scan.colour = colour;
    // Under GPU drawing every run counts as hinted.
    scan.hinted = run.hinted || m_context.gpu;
    scan.gpu = m_context.gpu;
    scan.movieVersion = m_movieVersion;
    scan.contentVersion = m_contentVersion;
    scanConvertedTransforms(run, rotation, run.face->syntheticItalic(), m_device, m_context.supersample, scan);
    return drawScanConvertedGlyphs(m_crisp, m_node, scan, items, count);
}

// Places each glyph through the distance-field renderer and adds it to the node. A glyph that
// cannot be placed is passed over; a missing font, node or host gives -1.
int32_t TextLineRunDrawer::drawDistanceField(
    const GlyphRunDescriptor& run, int32_t rotation, uint32_t colour, const TextLineItem* items, int32_t count)
{
    SCharacter* font = fontCharacterOfFace(run.face);
    CrispGlyphNode* node = CrispGlyphNode::of(&m_node);
    if (!font || !node || !m_host)
        return -1;
    // The renderer's matrix: the run's orientation followed by the line's device matrix.
    const GlyphRunMatrices matrices = glyphRunMatrices(run.size, rotation, false);
    const float* o = matrices.orientation;
    const float* m = m_device;
    MATRIX device;
    device.setFloatIdentity();
    // Multiplies out orientation first, then device. The translation is cut to whole raster units.
    device.setFromDoubles(m[0] * o[0] + m[2] * o[1], m[1] * o[0] + m[3] * o[1], m[0] * o[2] + m[2] * o[3],
        m[1] * o[2] + m[3] * o[3], static_cast<int32_t>(m[4]), static_cast<int32_t>(m[5]));
    SCrispRenderer renderer;
    renderer.setup(device, m_context.supersample);
    renderer.lcdMode = m_crisp.displayMode();
    const CSMTextParams text { m_sharpness, m_thickness };
    GlyphPlacementRequest request;
    request.font = font;
    request.fontHash = fontContentHash(font, *m_host);
    request.colour = colour;
    // Widened to 64 bits because size * 20 would overflow above about 107 million. Size 24576
    // gives 240 twips.
    request.sizeTwips = static_cast<int32_t>(static_cast<int64_t>(run.size) * 20 / 2048);
    request.gridFit = run.hinted || m_context.gpu ? kCrispGridFitSubpixel : kCrispGridFitNone;
    request.movieVersion = m_movieVersion;
    request.contentVersion = m_contentVersion;
    request.movie = m_movie;
    request.text = &text;
    int32_t added = 0;
    for (int32_t i = 0; i < count; ++i) {
        // The item in twips (y down), turned by the orientation that the renderer's matrix undoes.
        const float px = static_cast<float>(items[i].x) * 20.0f / 2048.0f;
        const float py = -static_cast<float>(items[i].y) * 20.0f / 2048.0f;
        // Orientation applied twice cancels out, so only the device matrix acts on the position.
        // At rotation 1, (100, -40) becomes (40, -100) here, and the renderer's matrix turns it
        // back to (100, -40).
        request.gx = o[0] * px + o[2] * py;
        request.gy = o[1] * px + o[3] * py;
        request.glyphCode = static_cast<uint16_t>(items[i].glyph);
        CrispGlyphItem item;
        if (!placeDistanceFieldGlyph(m_crisp, *m_host, renderer, request, &item))
            continue;
        node->addItem(m_node, item);
        ++added;
    }
    return added;
}

// Draws the run as shapes. Without GPU drawing all its glyphs go through one builder into a single
// filled shape node; under GPU drawing no shape node is made. Returns -1 without a font, a target
// or that node.
int32_t TextLineRunDrawer::drawOutlines(
    const GlyphRunDescriptor& run, int32_t rotation, uint32_t colour, const TextLineItem* items, int32_t count)
{
    SCharacter* font = fontCharacterOfFace(run.face);
    if (!font || !m_shapes)
        return -1;
    REdgeBuilder builder;
    RColor* fill = nullptr;
    if (!m_context.gpu) {
        fill = m_shapes->shapeNode(colour, builder);
        if (!fill)
            return -1;
        // The non-zero rule keeps areas filled where contours wound the same way overlap, which an
        // even-odd rule would punch out.
        builder.fill1 = fill;
        builder.rule = REdge::kNonZero;
    }
    // The slant of a synthetic italic face comes in through the position matrix.
    const GlyphRunMatrices matrices = glyphRunMatrices(run.size, rotation, run.face->syntheticItalic());
    const float* p = matrices.position;
    const float* m = m_device;
    MATRIX device;
    device.setFloatIdentity();
    device.setFromDoubles(m[0], m[1], m[2], m[3], static_cast<int32_t>(m[4]), static_cast<int32_t>(m[5]));
    int32_t added = 0;
    for (int32_t i = 0; i < count; ++i) {
        // The glyph's 1024-unit outline scaled to the run's size, placed at the item in twips.
        MATRIX place;
        place.setFloatIdentity();
        // Items go from 1/2048 pixel to twips, with y negated for y down: x = 5120 is 2.5 pixels,
        // or 50 twips.
        place.setFromDoubles(p[0], p[1], p[2], p[3],
            static_cast<int32_t>(static_cast<double>(items[i].x) * 20.0 / 2048.0 + 0.5),
            static_cast<int32_t>(-static_cast<double>(items[i].y) * 20.0 / 2048.0 + 0.5));
        MATRIX glyph;
        // The glyph is placed in the line first and then taken to the device, so the device matrix
        // scales the offset too.
        MATRIX::concat(place, device, glyph);
        const auto code = static_cast<uint16_t>(items[i].glyph);
        if (m_context.gpu) {
            // Under GPU drawing each glyph is one item of the target's GPU glyphs.
            if (m_shapes->gpuGlyph(font, code, glyph, colour))
                ++added;
            continue;
        }
        // A glyph that fails to draw is left out of the count, and the rest of the run still goes
        // into the same shape.
        if (font->drawGlyph(m_player, builder, code, glyph))
            ++added;
    }
    return added;
}

} // namespace tapestry
