#pragma once

#include "runtime/render/bitmaps/FilterList.h"

#include <cstdint>
#include <string>

namespace tapestry {

class DisplaySurface;
class PixelBuffer;

// The surface modes requested for a display node (and for the stage), with their parameters: the
// scroll rectangle in twips and the opaque background colour. An initialised record has no mode and
// the colour bytes and the spare byte at 0xff.
struct SurfaceMode {
    static constexpr uint32_t kCacheAsBitmap = 0x02;
    static constexpr uint32_t kOpaqueBackground = 0x04;
    static constexpr uint32_t kScrollRect = 0x08;
    static constexpr uint32_t kFilters = 0x10;
    static constexpr uint32_t k3D = 0x20;
    // A node renders through its surface when any of these is set.
    static constexpr uint32_t kActiveMask = 0x3e;
    // The modes that draw the node into a bitmap of its own.
    static constexpr uint32_t kBitmapMask = kCacheAsBitmap | kFilters | k3D;

    uint32_t bits = 0;
    int32_t scrollX = 0;
    int32_t scrollY = 0;
    int32_t scrollWidth = 0;
    int32_t scrollHeight = 0;
    uint8_t blue = 0xff;
    uint8_t green = 0xff;
    uint8_t red = 0xff;
    uint8_t spare = 0xff;

    bool active() const { return bits & kActiveMask; }
};

// One surface bitmap as the player's bitmap cache sees it: kind 12 for a main bitmap, 5 for a filter
// bitmap. The surface owns it and drops it with its buffer.
class SurfaceCacheEntry {
public:
    static constexpr int32_t kMainBitmap = 12;
    static constexpr int32_t kFilterBitmap = 5;

    SurfaceCacheEntry(int32_t kind, DisplaySurface& surface, PixelBuffer& buffer, int32_t characterKind);

    int32_t kind() const { return m_kind; }
    DisplaySurface& surface() const { return m_surface; }
    PixelBuffer& buffer() const { return m_buffer; }
    int32_t characterKind() const { return m_characterKind; }
    // The buffer's own byte size when it reports one, else the size last reported.
    int64_t byteSize() const;
    void setReportedSize(int64_t size) { m_reportedSize = size; }
    // Never while the surface updates, nor for text nodes (character kinds 4, 9, 14); a filter bitmap
    // only while it is not held for drawing, a main bitmap only while it is neither held for drawing
    // nor marked by a 3-D descendant.
    bool canPurge() const;
    // The cache's eviction: the surface forgets and releases the buffer (which ends this entry) and
    // asks its display list to redraw; the pixels are made again at the next update.
    void purge();

private:
    int32_t m_kind;
    DisplaySurface& m_surface;
    PixelBuffer& m_buffer;
    int32_t m_characterKind;
    int64_t m_reportedSize = 0;
};

// What a node surface needs of the player and its view.
class SurfaceHost {
public:
    virtual ~SurfaceHost() = default;
    // The player draws with the GPU renderer (render mode 2).
    virtual bool gpuRendering() const = 0;
    // The movie-file version that governs the size limits.
    virtual int32_t contentVersion() const = 0;
    // A new buffer of the view for a surface; null when none can be had.
    virtual PixelBuffer* createSurfaceBuffer(int32_t width, int32_t height, int32_t format, uint32_t flags) = 0;
    // Registers an entry with the player's bitmap cache (as the most recent) and removes it.
    virtual void attachCacheEntry(SurfaceCacheEntry& entry) = 0;
    virtual void detachCacheEntry(SurfaceCacheEntry& entry) = 0;
    // The entry's bitmap was used: it becomes the cache's most recent.
    virtual void touchCacheEntry(SurfaceCacheEntry& entry) = 0;
    // A purged surface bitmap: the display list must redraw.
    virtual void requestRedraw() = 0;
    // A warning for an attached debugger.
    virtual void sendDebuggerWarning(int32_t id, const std::string& first, const std::string& second) = 0;
};

// The player's surface size limit: up to version 9 both sides at most 2,880 pixels; versions 10 to
// 12 both sides below 8,192 and at most 16,777,215 pixels; from version 13 both sides at most
// 107,374,182 and fewer than 536,870,912 pixels.
bool surfaceSizeAllowed(int32_t contentVersion, int32_t width, int32_t height);

} // namespace tapestry
