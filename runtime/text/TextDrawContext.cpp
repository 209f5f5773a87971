/*
 * Tracks nested drawing levels of a text field, shares solid fills by colour and does the integer
 * arithmetic of embedded glyph advances. Calls of begin and end must pair up: the depth count lets
 * only the outermost pair choose the mode and start or end device drawing. The fill and advance
 * helpers are static and touch none of that state.
 */
#include "runtime/text/TextDrawContext.h"

#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace tapestry {

TextDrawContext::TextDrawContext(bool embedsFonts)
    : m_embedsFonts(embedsFonts)
{
}

TextDrawContext::~TextDrawContext() = default;

void TextDrawContext::begin(void* target, const SRECT* rect)
{
    // A nested begin still replaces the target and rectangle, but deviceBegin is not called again
    // for them.
    if (target)
        m_target = target;
    if (rect)
        m_targetRect = *rect;
    if (m_depth++ > 0)
        return;
    m_mode = m_embedsFonts ? kEmbeddedFonts : kDeviceFonts;
    if (m_mode == kDeviceFonts)
        deviceBegin(m_target);
}

bool TextDrawContext::end()
{
    if (m_depth <= 0)
        return false;
    if (--m_depth > 0)
        return false;
    if (m_mode == kDeviceFonts)
        deviceEnd();
    m_mode = kIdle;
    m_target = nullptr;
    return true;
}

RColor* TextDrawContext::solidFill(
    uint32_t argb, const ColorTransform* transform, RColor** list, bool drawable, RRaster* raster)
{
    if (!list)
        return nullptr;
    // The probe holds the colour after the transform, so different inputs that come out equal
    // share one fill.
    RColor probe;
    probe.setSolid(transform, argb >> 16 & 0xff, argb >> 8 & 0xff, argb & 0xff, argb >> 24);
    uint32_t largest = 0;
    for (RColor* fill = *list; fill; fill = fill->next) {
        if (fill->type == RColor::kSolid && fill->current.alpha() == probe.current.alpha()
            && fill->current.red() == probe.current.red() && fill->current.green() == probe.current.green()
            && fill->current.blue() == probe.current.blue())
            return fill;
        largest = std::max(largest, fill->order & 0xffff);
    }
    if (!drawable)
        return nullptr;
    auto* fill = new (std::nothrow) RColor();
    if (!fill)
        return nullptr;
    fill->setSolid(transform, argb >> 16 & 0xff, argb >> 8 & 0xff, argb & 0xff, argb >> 24);
    // Ids live in the low 16 bits of order: after ids 2 and 5 the new fill gets 6, and an empty
    // list starts at 1.
    fill->order = (largest + 1) & 0xffff;
    fill->next = *list;
    *list = fill;
    if (raster && raster->target)
        fill->buildCache(raster);
    return fill;
}

int32_t TextDrawContext::advanceTwips(int32_t advance, int32_t fontSize, int32_t em)
{
    if (em <= 0)
        return 0;
    // The product needs 64 bits. An advance of 512 at size 240 with an em of 1024 gives 120 twips.
    return static_cast<int32_t>(static_cast<int64_t>(advance) * std::llabs(fontSize) / em);
}

int32_t TextDrawContext::pixelAlignedAdvance(int32_t twips)
{
    return static_cast<int32_t>((static_cast<int64_t>(twips) + 19) / 20 * 20);
}

int32_t TextDrawContext::pixelAlignedStart(int32_t twips)
{
    // A start of 49 gives 40, and 50 gives 60.
    int64_t whole = static_cast<int64_t>(twips) / 20 * 20;
    int64_t rest = static_cast<int64_t>(twips) - whole;
    return static_cast<int32_t>(rest < 10 ? whole : whole + 20);
}

int32_t TextDrawContext::embeddedRunWidth(const uint16_t* glyphs, int32_t count, const int16_t* advances,
    int32_t advanceCount, const int16_t* kerning, int32_t fontSize, int32_t em, int32_t letterSpacing,
    bool pixelAligned)
{
    int64_t width = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint16_t glyph = glyphs[i];
        if (glyph == kNoGlyph || glyph >= advanceCount)
            continue;
        // Kerning is in font units and joins before scaling; letter spacing is already in twips
        // and is added after.
        int32_t units = advances[glyph] + (kerning ? kerning[i] : 0);
        int32_t advance = advanceTwips(units, fontSize, em) + letterSpacing;
        // Rounding is per glyph: two advances of 41 twips make 120, not 100.
        width += pixelAligned ? pixelAlignedAdvance(advance) : advance;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
}

} // namespace tapestry
