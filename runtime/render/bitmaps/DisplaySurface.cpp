#include "runtime/render/bitmaps/DisplaySurface.h"

#include "runtime/render/bitmaps/DirtyRects.h"
#include "runtime/render/bitmaps/PixelBuffer.h"

namespace tapestry {

DisplaySurface::DisplaySurface(DisplayList* displayList, CorePlayer* player, RasterHost* rasterHost)
    : m_displayList(displayList)
    , m_player(player)
    , m_raster(rasterHost)
{
}

DisplaySurface::~DisplaySurface()
{
    if (!m_bufferNotOwned)
        delete m_pixelBuffer;
}

void DisplaySurface::setPixelBuffer(PixelBuffer* buffer)
{
    if (m_pixelBuffer != buffer && !m_bufferNotOwned)
        delete m_pixelBuffer;
    m_pixelBuffer = buffer;
    m_pixelFormat = buffer ? static_cast<int32_t>(buffer->pixelFormat()) : kNoBufferFormat;
    m_bufferNotOwned = true;
    m_trackingEnabled = true;
    resetBounds();
    m_dirtyCount = 0;
    InvalidateRect(*this, m_bounds, 1);
}

void DisplaySurface::resetBounds()
{
    m_bounds.xmin = 0;
    m_bounds.ymin = 0;
    if (m_pixelBuffer && m_pixelBuffer->ownsPixels() == 1) {
        m_bounds.xmax = m_pixelBuffer->width();
        m_bounds.ymax = m_pixelBuffer->height();
    } else {
        m_bounds.xmax = kDefaultExtent;
        m_bounds.ymax = kDefaultExtent;
    }
    m_bounds.multiplyAll(m_raster.factor);
}

void InvalidateRect(DisplaySurface& surface, const SRECT& rect, int grow)
{
    if (!surface.m_trackingEnabled || surface.m_suspended)
        return;
    SRECT area = rect;
    if (grow == 1)
        area.outset(2 * surface.m_raster.factor);
    const SRECT& bounds = surface.m_bounds;
    if (area.isEmpty() || area.xmin > bounds.xmax || bounds.xmin > area.xmax || area.ymin > bounds.ymax
        || bounds.ymin > area.ymax)
        return;
    int32_t slot = surface.m_dirtyCount;
    intersectRect(bounds, area, surface.m_dirtyRects[slot]);
    SRECT::unionOf(surface.m_dirtyUnion, surface.m_dirtyUnion, surface.m_dirtyRects[slot]);
    surface.m_dirtyAreas[slot] = DirtyRectArea(surface.m_dirtyRects[slot]);
    surface.m_dirtyCount = slot + 1;
    MergeDirtyRects(surface.m_dirtyCount == DisplaySurface::kMaxDirtyRects, surface.m_dirtyCount, surface.m_dirtyRects,
        surface.m_dirtyAreas);
}

void DisplaySurface::optimizeDirtyRects() { OptimizeDirtyRects(m_dirtyCount, m_dirtyRects, m_dirtyAreas); }

} // namespace tapestry
