#include "runtime/text/glyphdraw/TextLineGlyphs.h"

#include "runtime/fonts/sfnt/FontFace.h"
#include "runtime/fonts/sfnt/FontSource.h"
#include "runtime/platform/VmPlatform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace tapestry {

namespace {

// More items than this would not fit a 32-bit byte count.
constexpr int32_t kMaxItems = 357913941;

} // namespace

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

int32_t combineQuarterRotations(int32_t a, int32_t b) { return (a + b) & 3; }

TextLineGlyphBatch::TextLineGlyphBatch(const TextLineGlyphSource& line, Mode mode, TextLineRunSink& sink)
    : m_line(line)
    , m_mode(mode)
    , m_sink(sink)
{
}

TextLineGlyphBatch::~TextLineGlyphBatch()
{
    if (m_owned)
        std::free(m_items);
}

void TextLineGlyphBatch::drawDeviceGlyphs(const TextLineGlyphSource& line, TextLineRunSink& sink, int32_t x, int32_t y)
{
    TextLineGlyphBatch batch(line, kDeviceGlyphs, sink);
    batch.replay(line.allGlyphsToNodes() ? 0 : line.deviceGlyphCount(), x, y);
}

void TextLineGlyphBatch::buildGlyphNodes(const TextLineGlyphSource& line, TextLineRunSink& sink, int32_t x, int32_t y)
{
    bool all = line.allGlyphsToNodes();
    TextLineGlyphBatch batch(line, all ? kAllGlyphs : kEmbeddedGlyphs, sink);
    batch.replay(line.embeddedGlyphCount() + (all ? line.deviceGlyphCount() : 0), x, y);
}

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
    flush();
}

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
        flush();
        m_run = run;
        m_hasRun = true;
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
    m_x = m_savedX;
    m_y = m_savedY;
    m_rotation = m_savedRotation;
}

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
        if (!std::isfinite(scaleY) || scaleY <= 0 || determinant == 0 || !std::isfinite(determinant))
            return GlyphRunPath::kOutlines;
        float twips = static_cast<float>(run.size) * 20.0f / 2048.0f;
        return scaleY * twips <= 2000.0f ? GlyphRunPath::kDistanceField : GlyphRunPath::kOutlines;
    }
    float largest
        = std::max({ std::fabs(context.a), std::fabs(context.b), std::fabs(context.c), std::fabs(context.d) });
    float pixels = static_cast<float>(run.size) / 2048.0f * (20.0f / static_cast<float>(supersample) * largest);
    return pixels <= 100.0f ? GlyphRunPath::kScanConverted : GlyphRunPath::kOutlines;
}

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
