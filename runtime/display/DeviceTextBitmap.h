#pragma once

#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class BitmapBits;
class BitmapCache;
class DeviceTextBitmapItem;
class GPURenderer;
class PixelBuffer;
class RColor;
class RRaster;
struct REdge;
struct RenderContext;

// Where a device-text bitmap gets its surfaces and the cache that may purge them.
class DeviceTextBitmapHost {
public:
    // A new surface, or null.
    virtual PixelBuffer* createSurface(int32_t width, int32_t height, int32_t format, uint32_t flags) = 0;
    // The player's bitmap cache (null: surfaces are not registered).
    virtual BitmapCache* bitmapCache() = 0;
    // The player forbids purging bitmaps.
    virtual bool purgingForbidden() const = 0;

protected:
    ~DeviceTextBitmapHost() = default;
};

// The bitmap device-font text is drawn into when it cannot be drawn onto the raster's target: a
// surface of the drawn region's size (kept while that size stays), registered with the player's
// bitmap cache, and shown in the raster as a bitmap fill over the region (on the GPU path drawn by
// the renderer as a bitmap of 20-twip pixels). Purging it frees the surface; the next draw makes
// it again. Main thread only.
class DeviceTextBitmap {
public:
    static constexpr int32_t kCacheKind = 13;
    static constexpr int32_t kSurfaceFormat = 2;
    static constexpr uint32_t kSurfaceFlags = 256;

    // Without a host no surface is made.
    explicit DeviceTextBitmap(DeviceTextBitmapHost* host);
    ~DeviceTextBitmap();
    DeviceTextBitmap(const DeviceTextBitmap&) = delete;
    DeviceTextBitmap& operator=(const DeviceTextBitmap&) = delete;

    // The surface for a region of the size (pixels), its pixels locked and cleared to transparent;
    // null when it cannot be made.
    PixelBuffer* prepare(int32_t width, int32_t height);
    // The same surface with its pixels as they were (the run cache of a GPU stage clears what it
    // draws into).
    PixelBuffer* scratch(int32_t width, int32_t height);
    // Shows the prepared surface at the region (pixels) in the raster, under the layer (clip) and
    // the context's blend levels, or through the GPU renderer when one is given.
    void composite(RRaster& raster, RenderContext& context, RColor* layer, const SRECT& region, GPURenderer* gpu);
    // Unlocks and frees the surface (and forgets its cache item and the fill showing it).
    void release();

    PixelBuffer* surface() const { return m_surface; }
    // A rectangle in raster units as whole pixels (rounding outward).
    static SRECT pixelsOf(const SRECT& rect, int32_t factor);
    // The bytes of the surface's pixels (4 each) and of the bitmap store, fill and edges made so far.
    int64_t memorySize() const;

private:
    DeviceTextBitmapHost* m_host;
    bool m_locked = false;
    std::unique_ptr<BitmapBits> m_bits;
    std::unique_ptr<RColor> m_fill;
    std::unique_ptr<REdge[]> m_edges;
    PixelBuffer* m_surface = nullptr;
    std::unique_ptr<DeviceTextBitmapItem> m_cacheItem;
};

} // namespace tapestry
