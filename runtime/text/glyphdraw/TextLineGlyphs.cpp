/*
 * Turns the glyphs of a text line into runs, and runs into cached images on a glyph node.
 * TextLineGlyphBatch receives the line's commands, tracks origin and quarter rotation, and passes
 * the sink an item array whenever the run descriptor or origin changes. TextLineRunDrawer::drawRun
 * takes such a run, asks chooseGlyphRunPath how to draw it, and handles just the scan-converted
 * path, counting the others as skipped. For that path it builds the fixed-point transforms first,
 * then adds one node item per drawable glyph while holding the Crisp lock.
 */
#include "runtime/text/glyphdraw/TextLineGlyphs.h"

#include "runtime/fonts/GlyphRenderers.h"
#include "runtime/fonts/raster/GlyphRenderer.h"
#include "runtime/fonts/sfnt/FontAllocator.h"
#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/FontSource.h"
#include "runtime/foundation/memory/SpinLock.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/text/antialias/Crisp.h"
#include "runtime/text/antialias/CrispCache.h"
#include "runtime/text/distancefield/CrispContext.h"
#include "runtime/text/glyphdraw/CrispGlyphNode.h"
#include "runtime/text/glyphdraw/GlyphOutlineBuilder.h"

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
constexpr int32_t kMaxImageSize = 1024;

// 16.16 fixed point, cut toward zero: 1.5 becomes 98304. The clamp comes before the cast because
// casting a double outside the int32 range is undefined.
int32_t toFixed(double v) { return static_cast<int32_t>(std::clamp(v * 65536.0, -2147483647.0, 2147483647.0)); }

} // namespace

// Adds an offset given in the rotated frame to a point in the unrotated one. With rotation 1 the
// offset (10, 0) moves the point by (0, 10). The mask lets negative or larger quarter counts wrap,
// so -1 acts as 3.
void rotateOffset(int32_t rotation, int32_t& x, int32_t& y, int32_t dx, int32_t dy)
{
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

// Wraps at a full turn: 3 and 2 give 5, which is 1.
int32_t combineQuarterRotations(int32_t a, int32_t b) { return (a + b) & 3; }

TextLineGlyphBatch::TextLineGlyphBatch(const TextLineGlyphSource& line, Mode mode, TextLineRunSink& sink)
    : m_line(line)
    , m_mode(mode)
    , m_sink(sink)
{
}

TextLineGlyphBatch::~TextLineGlyphBatch()
{
    // Only an array that replay() allocated belongs to the batch; any other m_items must not reach
    // free.
    if (m_owned)
        std::free(m_items);
}

void TextLineGlyphBatch::drawDeviceGlyphs(const TextLineGlyphSource& line, TextLineRunSink& sink, int32_t x, int32_t y)
{
    TextLineGlyphBatch batch(line, kDeviceGlyphs, sink);
    // A count of 0 makes replay() return at once. When every glyph goes to nodes,
    // buildGlyphNodes() takes the device glyphs as well, so they are not drawn twice.
    batch.replay(line.allGlyphsToNodes() ? 0 : line.deviceGlyphCount(), x, y);
}

void TextLineGlyphBatch::buildGlyphNodes(const TextLineGlyphSource& line, TextLineRunSink& sink, int32_t x, int32_t y)
{
    bool all = line.allGlyphsToNodes();
    TextLineGlyphBatch batch(line, all ? kAllGlyphs : kEmbeddedGlyphs, sink);
    batch.replay(line.embeddedGlyphCount() + (all ? line.deviceGlyphCount() : 0), x, y);
}

// Sizes the item array for the expected glyphs, resets the state, then lets the line call back
// into this batch. An array that is already big enough is kept.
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
        // The old array is freed only after the new one exists, so a failed allocation leaves the
        // batch with a valid array and capacity.
        if (m_owned)
            std::free(m_items);
        m_items = items;
        m_owned = true;
        m_capacity = expected;
    }
    m_count = 0;
    m_hasRun = false;
    m_x = m_savedX = startX;
    m_y = m_savedY = startY;
    m_rotation = m_savedRotation = m_line.lineRotation() & 3;
    m_line.replayCommands(*this);
    // A run is otherwise handed over only when something after it ends it, so the last one needs
    // this call.
    flush();
}

// Each face belongs to exactly one of the device and embedded modes. A null face counts as
// embedded.
bool TextLineGlyphBatch::drawsFace(const fonts::FontFace* face) const
{
    if (m_mode == kAllGlyphs)
        return true;
    bool system = face && face->sourceKind() == fonts::FontSource::kPlatform;
    return m_mode == kDeviceGlyphs ? system : !system;
}

void TextLineGlyphBatch::glyph(const GlyphRunDescriptor& run, uint32_t glyph, int32_t dx, int32_t dy)
{
    if (!m_hasRun || !(run == m_run)) {
        // The pending items belong to the old descriptor, and flush() passes m_run along, so this
        // must come before m_run is replaced.
        flush();
        m_run = run;
        m_hasRun = true;
        // Decided once per run; later glyphs of the same run reuse the answer.
        m_runDrawn = drawsFace(run.face);
    }
    if (!m_runDrawn)
        return;
    if (m_count == m_capacity)
        flush(); // a stream longer than its count says: the items so far go as a run of their own
    int32_t x = m_x;
    int32_t y = m_y;
    rotateOffset(m_rotation, x, y, dx, dy);
    m_items[m_count++] = { x, y, glyph };
}

// Moves the origin for the glyphs that follow. Only one earlier state is kept, so a second call
// before restore() replaces the first saved one.
void TextLineGlyphBatch::origin(int32_t dx, int32_t dy, int32_t rotationChange)
{
    // A run carries a single rotation, so the items collected so far must leave before m_rotation
    // changes.
    flush();
    m_savedX = m_x;
    m_savedY = m_y;
    m_savedRotation = m_rotation;
    // The offset is in the old frame and so is turned by the old rotation; the change applies only
    // afterwards.
    rotateOffset(m_rotation, m_x, m_y, dx, dy);
    m_rotation = combineQuarterRotations(m_rotation, rotationChange);
}

// Goes back to the state before the latest origin(), or to the start position if there was none.
void TextLineGlyphBatch::restore()
{
    m_x = m_savedX;
    m_y = m_savedY;
    m_rotation = m_savedRotation;
}

// The sink gets a pointer into the array that the next glyphs overwrite, so it has to finish with
// the items before drawRun returns. The descriptor stays current, and further glyphs of the same
// run can follow.
void TextLineGlyphBatch::flush()
{
    if (m_count > 0 && m_hasRun)
        m_sink.drawRun(m_run, m_rotation, m_items, m_count);
    m_count = 0;
}

GlyphRunPath chooseGlyphRunPath(const GlyphRunDescriptor& run, const GlyphRunContext& context)
{
    if (context.specialDrawing || context.filtersDisabled || context.cachedAncestor || (run.outline && !context.gpu))
        return GlyphRunPath::kOutlines;
    // At least 1, since both branches divide by it.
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
        // A singular or non-finite matrix has no usable scale, so the run falls back to outlines.
        if (!std::isfinite(scaleY) || scaleY <= 0 || determinant == 0 || !std::isfinite(determinant))
            return GlyphRunPath::kOutlines;
        float twips = static_cast<float>(run.size) * 20.0f / 2048.0f;
        // Size is in 1/2048 units and twips are 20 times that, so 2000 is the same 100-pixel limit
        // as the branch below. Size 24576 is 12 units or 240 twips; at scaleY 1 it stays a
        // distance field, at scaleY 10 it reaches 2400 and becomes outlines.
        return scaleY * twips <= 2000.0f ? GlyphRunPath::kDistanceField : GlyphRunPath::kOutlines;
    }
    float largest
        = std::max({ std::fabs(context.a), std::fabs(context.b), std::fabs(context.c), std::fabs(context.d) });
    // The largest matrix entry stands for the scale. Size 24576 with entries of at most 0.05 and
    // no supersampling gives 12 * (20 * 0.05) = 12 pixels, which is scan converted.
    float pixels = static_cast<float>(run.size) / 2048.0f * (20.0f / static_cast<float>(supersample) * largest);
    return pixels <= 100.0f ? GlyphRunPath::kScanConverted : GlyphRunPath::kOutlines;
}

// Gives the glyph matrix, the orientation and the size matrix of a run for one of four quarter
// turns. Size 24576 makes e 12 and g 12/1024; a synthetic italic adds a shear of a fifth of the
// size, here 2.4.
GlyphRunMatrices glyphRunMatrices(int32_t size, int32_t rotation, bool syntheticItalic)
{
    const float e = static_cast<float>(size) / 2048.0f;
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

void scanConvertedTransforms(const GlyphRunDescriptor& run, int32_t rotation, bool syntheticItalic,
    const float device[6], int32_t supersample, ScanConvertedRun& out)
{
    const double s = std::max(1, supersample);
    // The uniform scale 20 / supersample, then the device matrix; b and c negated for y up.
    const double a = device[0] * 20.0 / s, b = -device[1] * 20.0 / s, c = -device[2] * 20.0 / s,
                 d = device[3] * 20.0 / s;
    // Half a unit is added before the cast cuts the fraction. For y the negation comes after the
    // half, so y rounds as the mirror image of x.
    out.position = { toFixed(a), toFixed(b), toFixed(c), toFixed(d),
        static_cast<int32_t>(std::clamp(device[4] * 65536.0 / s + 0.5, -2147483647.0, 2147483647.0)),
        static_cast<int32_t>(std::clamp(-(device[5] * 65536.0 / s + 0.5), -2147483647.0, 2147483647.0)) };
    const GlyphRunMatrices matrices = glyphRunMatrices(run.size, rotation, syntheticItalic);
    const float* g = matrices.glyph;
    // Multiplies the unrounded doubles, not the fixed values of out.position, so rounding happens
    // once. With a of 1 and size 24576 the first entry is 12/1024 * 65536 = 768. The translation
    // stays 0 here because each glyph sets its own.
    out.glyph = { toFixed(a * g[0] + c * g[1]), toFixed(b * g[0] + d * g[1]), toFixed(a * g[2] + c * g[3]),
        toFixed(b * g[2] + d * g[3]), 0, 0 };
}

// Returns how many items were added. A glyph that cannot be rendered or has an empty bitmap is
// left out and the loop goes on.
int32_t drawScanConvertedGlyphs(
    Crisp& crisp, RColor& glyphNode, const ScanConvertedRun& run, const TextLineItem* items, int32_t count)
{
    CrispGlyphNode* node = CrispGlyphNode::of(&glyphNode);
    CrispContext* engine = crisp.engine();
    if (!node || !engine || !run.renderer || !run.bitmapMemory)
        return 0;
    const fonts::GlyphTransform& m = run.position;
    int32_t added = 0;
    // Held to the end of the function, so the cache lookup, the image creation and the insert for
    // a glyph happen under one lock.
    std::lock_guard<tbgc::SpinLock> spin(Crisp::spinLock());
    CrispCache* images = crisp.glyphImageCache() ? crisp.glyphImageCache() : crisp.createGlyphImageCache();
    fonts::GlyphBitmap bitmap;
    for (int32_t i = 0; i < count; ++i) {
        // The item in 16.16 line pixels through the position matrix: 16.16 device pixels.
        const double px = static_cast<double>(items[i].x) * 32.0;
        const double py = static_cast<double>(items[i].y) * 32.0;
        // The clamp stops one whole pixel short of the int32 limits, which leaves room for the
        // rounding additions below.
        auto x = static_cast<int32_t>(
            std::clamp((m.a * px + m.c * py) / 65536.0 + m.tx, -2147483647.0 + 0x10000, 2147483647.0 - 0x10000));
        auto y = static_cast<int32_t>(
            std::clamp((m.b * px + m.d * py) / 65536.0 + m.ty, -2147483647.0 + 0x10000, 2147483647.0 - 0x10000));
        // Snaps to quarter pixels, which limits each cached glyph to four positions per axis: 1.3
        // pixels becomes 1.25. An exact half step goes up in x and down in y.
        x = static_cast<int32_t>((static_cast<uint32_t>(x) + 0x2000) & ~0x3FFFu);
        y = static_cast<int32_t>((static_cast<uint32_t>(y) + 0x1FFF) & ~0x3FFFu);
        bool cacheable = true;
        // Hinted glyphs sit on whole pixels across their baseline: x for a quarter turn, y for
        // upright text. Glyphs at other angles have both a and b nonzero and are rendered anew
        // each time.
        if (run.glyph.b != 0) {
            if (run.glyph.a == 0 && run.hinted)
                x = static_cast<int32_t>((static_cast<uint32_t>(x) + 0x8000) & ~0xFFFFu);
            cacheable = run.glyph.a == 0;
        } else if (run.hinted) {
            y = static_cast<int32_t>((static_cast<uint32_t>(y) + 0x7FFF) & ~0xFFFFu);
        }
        // The shift rounds down, in step with the low 16 bits used in the key: -0.25 is whole
        // pixel -1 with fraction 0.75.
        const int32_t wholeX = x >> 16;
        const int32_t wholeY = y >> 16;
        // Holds what shapes the image: font, glyph, matrix, hinting, versions and the fraction of
        // the position. Whole pixels and colour are absent, so one image serves a glyph anywhere
        // on the line and in any colour.
        uint32_t key[11] = { 0x10000u | (run.hinted ? 1u : 0u), run.fontHash, items[i].glyph,
            (static_cast<uint32_t>(x) & 0xFFFF) << 16 | (static_cast<uint32_t>(y) & 0xFFFF),
            static_cast<uint32_t>(run.glyph.a), static_cast<uint32_t>(run.glyph.b), static_cast<uint32_t>(run.glyph.c),
            static_cast<uint32_t>(run.glyph.d), 0, static_cast<uint32_t>(run.movieVersion) | run.contentVersion << 16u,
            0 };
        CrispImage* image = nullptr;
        CrispCache::Lookup slot;
        if (cacheable) {
            slot = CrispCache::lookup(images, key, true, crisp.now());
            if (slot.found)
                image = static_cast<CrispImage*>(slot.value);
        }
        if (!image) {
            fonts::GlyphTransform transform = run.glyph;
            transform.tx = x;
            transform.ty = y;
            int32_t error = 0;
            run.renderer->getBitmap(error, items[i].glyph, transform, bitmap);
            // The size limit also keeps both dimensions within the 16 bits passed to createImage.
            if (error != 0 || bitmap.width <= 0 || bitmap.height <= 0 || bitmap.width >= kMaxImageSize
                || bitmap.height >= kMaxImageSize)
                continue;
            image = engine->createImage(false, static_cast<uint16_t>(bitmap.width),
                static_cast<uint16_t>(bitmap.height), kCrispMetricWordCount);
            if (!image)
                continue;
            // The engine's first row is the bottom one, as the painters read images.
            for (int32_t r = 0; r < bitmap.height; ++r)
                std::memcpy(image->pixels + static_cast<size_t>(r) * bitmap.width,
                    bitmap.buffer + static_cast<size_t>(r) * bitmap.rowBytes, static_cast<size_t>(bitmap.width));
            // The bitmap was rendered at its full position, so the whole pixels come off to make
            // the offsets reusable. A left of 103 at whole pixel 100 stores 3, and the same image
            // at 250 starts at 253.
            image->words[0] = static_cast<uint32_t>(bitmap.left - wholeX);
            image->words[1] = static_cast<uint32_t>(bitmap.top - wholeY);
            if (cacheable)
                CrispCache::insert(images, slot.slot, key, image, crisp.now());
        }
        CrispGlyphItem item;
        item.xmin = wholeX + static_cast<int32_t>(image->words[0]);
        item.xmax = item.xmin + image->width;
        // Flips from y up to y down. With a stored offset of -2, wholeY -50 and height 10 the
        // image spans -52 to -42, giving ymin 42 and ymax 52.
        item.ymin = -(static_cast<int32_t>(image->words[1]) + wholeY + image->height);
        item.ymax = item.ymin + image->height;
        item.colour = run.colour;
        item.image = image;
        item.glyphCode = static_cast<uint16_t>(items[i].glyph);
        item.fontHash = run.fontHash;
        item.x = static_cast<float>(x) / 65536.0f;
        item.y = static_cast<float>(y) / 65536.0f;
        // Counts the new item's hold on the image, which several items and the cache can share.
        ++image->refCount;
        node->addItem(glyphNode, item);
        ++added;
    }
    // One bitmap is used for the whole loop, so its buffer is released once, after the last glyph.
    run.bitmapMemory->release(bitmap.buffer);
    return added;
}

} // namespace tapestry

namespace tapestry {

// Hashes the pointer itself, not the font data, so the value identifies a face object within this
// process only.
uint32_t faceHash(const fonts::FontFace* face)
{
    auto bits = reinterpret_cast<uintptr_t>(face);
    uint8_t bytes[sizeof(bits)];
    std::memcpy(bytes, &bits, sizeof(bits));
    return superFastHash(bytes, sizeof(bytes));
}

TextLineRunDrawer::TextLineRunDrawer(Crisp& crisp, RColor& glyphNode, const GlyphRunContext& context,
    const float device[6], uint8_t movieVersion, uint8_t contentVersion)
    : m_crisp(crisp)
    , m_node(glyphNode)
    , m_context(context)
    , m_movieVersion(movieVersion)
    , m_contentVersion(contentVersion)
{
    // The matrix is copied, so the caller's array need not outlive the constructor.
    std::memcpy(m_device, device, sizeof(m_device));
}

TextLineRunDrawer::~TextLineRunDrawer()
{
    for (int32_t i = 0; i < m_rendererCount; ++i)
        m_renderers[i].renderer->destroy();
    std::free(m_renderers);
}

// Finds or makes the one renderer kept per face. A failure gives null and is not remembered, so
// the next run with that face tries again.
fonts::GlyphRenderer* TextLineRunDrawer::rendererFor(fonts::FontFace* face)
{
    for (int32_t i = 0; i < m_rendererCount; ++i) {
        if (m_renderers[i].face == face)
            return m_renderers[i].renderer;
    }
    // Room is made before the renderer is created, so a new renderer always has a place to be
    // stored. Capacity 0 grows to 4, then 12, then 28.
    if (m_rendererCount == m_rendererCapacity) {
        int32_t capacity = m_rendererCapacity * 2 + 4;
        auto* grown = static_cast<FaceRenderer*>(std::realloc(m_renderers, sizeof(FaceRenderer) * capacity));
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

void TextLineRunDrawer::drawRun(
    const GlyphRunDescriptor& run, int32_t rotation, const TextLineItem* items, int32_t count)
{
    fonts::GlyphRenderer* renderer = nullptr;
    // The renderer is asked for last, so none is created for a run that takes another path or has
    // no face.
    if (chooseGlyphRunPath(run, m_context) != GlyphRunPath::kScanConverted || !run.face
        || !(renderer = rendererFor(run.face))) {
        ++skippedRuns;
        return;
    }
    ScanConvertedRun scan;
    scan.renderer = renderer;
    // Must be the allocator the renderer was created with in rendererFor(), because the bitmap
    // buffer is released through it.
    scan.bitmapMemory = &fonts::heapFontAllocator();
    scan.fontHash = faceHash(run.face);
    uint32_t a = run.colour >> 24;
    uint32_t colour = run.colour;
    if (a < 255) {
        // Premultiplies by alpha. Using a + 1 makes the shift by 8 come out even: channel 255 at
        // alpha 128 gives 255 * 129 >> 8 = 128.
        auto channel = [&](int shift) { return (((run.colour >> shift) & 0xFF) * (a + 1) >> 8) << shift; };
        colour = a << 24 | channel(16) | channel(8) | channel(0);
    }
    scan.colour = colour;
    scan.hinted = run.hinted;
    scan.movieVersion = m_movieVersion;
    scan.contentVersion = m_contentVersion;
    scanConvertedTransforms(run, rotation, run.face->syntheticItalic(), m_device, m_context.supersample, scan);
    drawnGlyphs += drawScanConvertedGlyphs(m_crisp, m_node, scan, items, count);
    ++drawnRuns;
}

} // namespace tapestry
