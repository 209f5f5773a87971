#include "runtime/render/bitmaps/SurfaceFillView.h"

#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelBuffer.h"

#include <algorithm>

namespace tapestry {

int32_t SurfaceFillView::width() const { return m_surface.pixels() ? m_surface.pixels()->width() : 0; }

int32_t SurfaceFillView::height() const { return m_surface.pixels() ? m_surface.pixels()->height() : 0; }

bool SurfaceFillView::hasAlpha() const { return m_surface.isTransparent(); }

int32_t SurfaceFillView::rowBytes() const
{
    const PixelBuffer* pixels = m_surface.pixels();
    int32_t stride = 0;
    if (pixels)
        pixels->pixelAddress({ 0, pixels->width(), 0, pixels->height() }, stride);
    return stride;
}

bool SurfaceFillView::hasBits() const { return m_surface.pixels() != nullptr; }

uint8_t* SurfaceFillView::getPixels()
{
    const PixelBuffer* pixels = m_surface.pixels();
    int32_t stride = 0;
    return pixels ? pixels->pixelAddress({ 0, pixels->width(), 0, pixels->height() }, stride) : nullptr;
}

RGBI SurfaceFillView::fetchTexel(int32_t x, int32_t y)
{
    const PixelBuffer* pixels = m_surface.pixels();
    if (!pixels || pixels->width() <= 0 || pixels->height() <= 0)
        return RGBI::fromLanes(0, 0, 0, 0);
    x = std::clamp(x, 0, pixels->width() - 1);
    y = std::clamp(y, 0, pixels->height() - 1);
    const uint32_t word = pixels->pixelAt(x, y);
    return RGBI::fromLanes(word & 0xff, word >> 8 & 0xff, word >> 16 & 0xff, word >> 24);
}

void SurfaceFillView::addFillUser() { m_surface.retain(nullptr); }

void SurfaceFillView::releaseFillUser() { m_surface.release(nullptr); }

} // namespace tapestry
