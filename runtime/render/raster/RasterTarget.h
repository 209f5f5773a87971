#pragma once

#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class IGPUCompositing;

// The bitmap a raster paints into, as the raster sees it. Pixel formats: 0 16-bit 5-5-5, 1 32-bit
// xRGB, 2 32-bit premultiplied ARGB. The bitmaps own the implementations.
class RasterTarget {
public:
    virtual ~RasterTarget() = default;

    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    // Guarded values: a corrupted one stops the process.
    virtual uint32_t pixelFormat() const = 0;
    virtual int32_t rowBytes() const = 0;
    // Null when the pixels are only reachable while locked.
    virtual uint8_t* baseAddress() const = 0;
    virtual bool isBottomUp() const = 0;
    // Added to every x the raster writes.
    virtual int32_t xOffset() const = 0;

    // A target with a pixel-buffer backing is painted only through RRaster::paintDirtyArea, between
    // lockPixels and unlockPixels; the backing's columns are [backingColumnMin, backingColumnMax).
    virtual bool hasPixelBufferBacking() const { return false; }
    virtual int32_t backingColumnMin() const { return 0; }
    virtual int32_t backingColumnMax() const { return width(); }
    // 1 when the pixels of the rectangle are available.
    virtual int lockPixels(const SRECT&, int) { return baseAddress() ? 1 : 0; }
    virtual void unlockPixels() { }
    virtual void upload(const SRECT&, int32_t) { }

    // Called at the start of each paint.
    virtual void prepare() { }
    // Told the factor and clip when a raster attaches the target.
    virtual void attachedToRaster(int32_t, const SRECT&) { }
    // Fills a pixel rectangle (clipped to the target) with a 32-bit colour.
    virtual void fillRect(const SRECT& rect, uint32_t colour) = 0;
    // The drawing interface of a target in a GPU texture; null for a bitmap in memory.
    virtual IGPUCompositing* drawingInterface() const { return nullptr; }
};

} // namespace tapestry
