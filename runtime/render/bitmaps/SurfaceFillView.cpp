/*
 * Presents a bitmap surface as a fill bitmap, whichever of two stores currently backs it. While
 * the surface has no pixels, calls are forwarded to its pending source; once it has them, they are
 * answered from the pixel buffer. The choice is made afresh on each call, so size, stride and
 * addresses read earlier may not hold after the pixels appear. Locks are the exception: each
 * remembers the source it was taken on.
 */
#include "runtime/render/bitmaps/SurfaceFillView.h"

#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/PixelStore.h"
#include "runtime/render/raster/BitmapAreaSampler.h"

#include <algorithm>

namespace tapestry {

FillBitmap* SurfaceFillView::pending() const
{
    // Pixels take precedence over a pending source. The cast also gives null for a source that is
    // no FillBitmap, and callers then take their pixel branch, which must cope with having no
    // pixels.
    return m_surface.pixels() ? nullptr : dynamic_cast<FillBitmap*>(m_surface.pendingSource());
}

int32_t SurfaceFillView::width() const
{
    if (FillBitmap* source = pending())
        return source->width();
    return m_surface.pixels() ? m_surface.pixels()->width() : 0;
}

int32_t SurfaceFillView::height() const
{
    if (FillBitmap* source = pending())
        return source->height();
    return m_surface.pixels() ? m_surface.pixels()->height() : 0;
}

bool SurfaceFillView::hasAlpha() const
{
    if (FillBitmap* source = pending())
        return source->hasAlpha();
    return m_surface.isTransparent();
}

int32_t SurfaceFillView::format() const
{
    if (FillBitmap* source = pending())
        return source->format();
    // Must agree with the format sampleSmooth passes to sampleSmoothAt for the same pixels.
    return 5;
}

int32_t SurfaceFillView::rowBytes() const
{
    if (FillBitmap* source = pending())
        return source->rowBytes();
    const PixelBuffer* pixels = m_surface.pixels();
    int32_t stride = 0;
    if (pixels)
        pixels->pixelAddress({ 0, pixels->width(), 0, pixels->height() }, stride);
    // Filled in by pixelAddress; stays 0 without pixels.
    return stride;
}

bool SurfaceFillView::hasBits() const
{
    if (FillBitmap* source = pending())
        return source->hasBits();
    return m_surface.pixels() != nullptr;
}

bool SurfaceFillView::canMakeBits() const
{
    FillBitmap* source = pending();
    return source && source->canMakeBits();
}

void SurfaceFillView::lockBits(int32_t mode)
{
    FillBitmap* source = pending();
    if (source)
        source->lockBits(mode);
    // A null source is pushed too, keeping one entry per lock. If pixels appear between lock and
    // unlock, pending() turns null, but the entry still leads the unlock to the source that was
    // locked.
    m_locks.push_back(source);
}

void SurfaceFillView::unlockBits()
{
    if (m_locks.empty())
        return;
    FillBitmap* source = m_locks.back();
    m_locks.pop_back();
    if (source)
        source->unlockBits();
}

uint8_t* SurfaceFillView::getPixels()
{
    if (FillBitmap* source = pending())
        return source->getPixels();
    const PixelBuffer* pixels = m_surface.pixels();
    int32_t stride = 0;
    return pixels ? pixels->pixelAddress({ 0, pixels->width(), 0, pixels->height() }, stride) : nullptr;
}

const uint32_t* SurfaceFillView::paletteEntries() const
{
    FillBitmap* source = pending();
    return source ? source->paletteEntries() : nullptr;
}

RGBI SurfaceFillView::fetchTexel(int32_t x, int32_t y)
{
    if (FillBitmap* source = pending())
        return source->fetchTexel(x, y);
    const PixelBuffer* pixels = m_surface.pixels();
    if (!pixels || pixels->width() <= 0 || pixels->height() <= 0)
        return RGBI::fromLanes(0, 0, 0, 0);
    // Positions outside take the nearest edge texel: with width 10, x = -3 reads column 0 and x =
    // 12 reads column 9.
    x = std::clamp(x, 0, pixels->width() - 1);
    y = std::clamp(y, 0, pixels->height() - 1);
    const uint32_t word = pixels->pixelAt(x, y);
    // Lanes run from the low byte up: 0x80402010 gives 0x10, 0x20, 0x40, 0x80.
    return RGBI::fromLanes(word & 0xff, word >> 8 & 0xff, word >> 16 & 0xff, word >> 24);
}

RGBI SurfaceFillView::sampleSmooth(int32_t u, int32_t v, const BitmapSampler& sampler)
{
    if (FillBitmap* source = pending())
        return source->sampleSmooth(u, v, sampler);
    const PixelBuffer* pixels = m_surface.pixels();
    if (!pixels)
        return RGBI::fromLanes(0, 0, 0, 255);
    int32_t stride = 0;
    const uint8_t* texels = pixels->pixelAddress({ 0, pixels->width(), 0, pixels->height() }, stride);
    return sampleSmoothAt({ texels, stride, pixels->width(), pixels->height(), 5, nullptr, 0 }, false, u, v, sampler);
}

void SurfaceFillView::touchCache()
{
    if (FillBitmap* source = pending())
        source->touchCache();
}

// Taken on the surface, not the pending source, so the matching release reaches the same object
// even if pixels arrived meanwhile.
void SurfaceFillView::addFillUser() { m_surface.retain(nullptr); }

void SurfaceFillView::releaseFillUser() { m_surface.release(nullptr); }

} // namespace tapestry
