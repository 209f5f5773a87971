#pragma once

#include "runtime/foundation/containers/AtomicRefCounted.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class CorePlayer;
class DisplayList;
class PixelBuffer;
class RasterHost;

// A render target: the stage's main surface (owned by its display list) or the private surface of a
// display object. It embeds the raster that paints into it and keeps the list of its rectangles that
// changed since the last paint, in raster units (pixels times the raster's supersample factor). The
// list holds at most four rectangles with their areas; a fourth forces the cheapest merge, so at most
// three stay between requests. Main thread only; counted references keep it alive.
class DisplaySurface final : public AtomicRefCounted {
public:
    static constexpr int32_t kMaxDirtyRects = 4;
    // The format code of a surface without a pixel buffer.
    static constexpr int32_t kNoBufferFormat = 3;
    // The size in pixels a surface without a pixel buffer of its own covers.
    static constexpr int32_t kDefaultExtent = 2000;

    // A surface of the display list (or none) and the player; its raster paints for the host.
    // Tracking starts disabled, the content counts as changed.
    DisplaySurface(DisplayList* displayList, CorePlayer* player, RasterHost* rasterHost);

    DisplayList* displayList() const { return m_displayList; }
    // The owner's link, cleared when the owning display list goes away.
    void setDisplayList(DisplayList* displayList) { m_displayList = displayList; }
    CorePlayer* player() const { return m_player; }
    void setPlayer(CorePlayer* player) { m_player = player; }
    RRaster& raster() { return m_raster; }
    const RRaster& raster() const { return m_raster; }

    // Attaches a pixel buffer from outside (or detaches with null): the surface does not release
    // it. Tracking starts, the bounds follow the buffer and the whole surface becomes dirty.
    void setPixelBuffer(PixelBuffer* buffer);
    PixelBuffer* pixelBuffer() const { return m_pixelBuffer; }
    int32_t pixelFormat() const { return m_pixelFormat; }
    bool bufferNotOwned() const { return m_bufferNotOwned; }
    bool trackingEnabled() const { return m_trackingEnabled; }

    // The bounds in raster units: the buffer's size when a buffer holding its own pixels is attached,
    // else 2000 x 2000 pixels, times the raster's factor. Reads the buffer's guarded size.
    void resetBounds();
    const SRECT& bounds() const { return m_bounds; }

    // The changed area since the last paint: the union, and the list of up to four rectangles.
    const SRECT& dirtyUnion() const { return m_dirtyUnion; }
    int32_t dirtyCount() const { return m_dirtyCount; }
    const SRECT& dirtyRect(int32_t index) const { return m_dirtyRects[index]; }
    int32_t dirtyArea(int32_t index) const { return m_dirtyAreas[index]; }
    // Forgets the listed rectangles; the union stays (the stage's whole-surface invalidation).
    void forgetDirtyRects() { m_dirtyCount = 0; }
    // Makes the list disjoint before it is painted (OptimizeDirtyRects).
    void optimizeDirtyRects();
    // After a paint: no rectangle and an empty union.
    void clearDirtyRects()
    {
        m_dirtyCount = 0;
        m_dirtyUnion = SRECT::empty();
    }

    // Set when an object drawn into the surface is removed; the owner clears it once it has rebuilt
    // the content.
    bool contentChanged() const { return m_contentChanged; }
    void setContentChanged(bool changed) { m_contentChanged = changed; }
    // Something drawn into the surface asked for a repaint since its owner last rebuilt it.
    bool dirty() const { return m_dirty; }
    void setDirty(bool dirty) { m_dirty = dirty; }
    // Set while the stage is drawn into a bitmap: requests are ignored meanwhile.
    bool suspended() const { return m_suspended; }
    void setSuspended(bool suspended) { m_suspended = suspended; }

private:
    friend void InvalidateRect(DisplaySurface& surface, const SRECT& rect, int grow);

    ~DisplaySurface() override;

    DisplayList* m_displayList;
    CorePlayer* m_player;
    RRaster m_raster;
    bool m_bufferNotOwned = false;
    bool m_trackingEnabled = false;
    PixelBuffer* m_pixelBuffer = nullptr;
    int32_t m_pixelFormat = kNoBufferFormat;
    SRECT m_bounds = SRECT::empty();
    SRECT m_dirtyUnion = SRECT::empty();
    int32_t m_dirtyCount = 0;
    int32_t m_dirtyAreas[kMaxDirtyRects] = {};
    SRECT m_dirtyRects[kMaxDirtyRects] = {};
    bool m_contentChanged = true;
    bool m_suspended = false;
    bool m_dirty = false;
};

// Adds a changed area in raster units. grow 1 widens it by two pixels on every side first (exact
// areas, such as copies into a cached surface, pass 0). Dropped silently while tracking is off or the
// surface is suspended, and when the rectangle is empty or lies outside the bounds (touching them
// counts as inside); otherwise its part inside the bounds joins the union and the list, and the list
// merges the pair that saves area (or, once it holds four, the cheapest pair).
void InvalidateRect(DisplaySurface& surface, const SRECT& rect, int grow);

} // namespace tapestry
