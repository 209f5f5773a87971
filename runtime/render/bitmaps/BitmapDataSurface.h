#pragma once

#include "runtime/foundation/containers/GuardedInt.h"
#include "runtime/render/raster/SPOINT.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>
#include <memory>
#include <unordered_set>

namespace tapestry {

class BitmapDataSurface;
class FillBitmap;
class PixelBuffer;
class SurfaceFillView;
struct MATRIX;
class PixelStore;
class SObject;

// What a bitmap surface needs of its player, its view and the display nodes that show it. The player
// side implements it; tests use memory buffers.
class BitmapDataHost {
public:
    // Bitmap-cache kinds under which a surface registers its buffers.
    enum CacheKind : int32_t { kSurfacePixels = 3, kScaledCopy = 6, kClonedPixels = 7, kTextureCopy = 8 };

    virtual ~BitmapDataHost() = default;
    // The player's bitmap size rule for its content version.
    virtual bool isValidBitmapSize(int32_t width, int32_t height) = 0;
    // A pixel buffer from the view (format 1 or 2, creation flags as given); null without a view.
    virtual std::unique_ptr<PixelBuffer> createPixelBuffer(
        int32_t width, int32_t height, uint32_t format, uint32_t flags)
        = 0;
    // The buffer joins, or leaves before it is released, the player's bitmap cache.
    virtual void registerPixelBuffer(PixelBuffer&, int32_t /*kind*/) { }
    virtual void unregisterPixelBuffer(PixelBuffer&) { }
    // Bytes added to (positive) or taken from the collector's accounting, and the surface's new size
    // for memory telemetry (-1 when the surface is gone).
    virtual void accountBytes(int64_t /*delta*/) { }
    virtual void surfaceSizeChanged(const BitmapDataSurface&, int64_t /*bytes*/) { }
    // A display node showing the surface: the rectangle (pixels) of its pixels changed.
    virtual void invalidateUser(SObject*, const SRECT&) { }
    // A display node showing the surface: what the surface shows was replaced (a library bitmap
    // copied into pixels of its own, or the pixels freed), so what the node built over it is stale.
    // rect is the whole area before the change.
    virtual void replaceUserContent(SObject* user, const SRECT& rect) { invalidateUser(user, rect); }
    // The GPU textures made from the surface are stale.
    virtual void invalidateTextures(BitmapDataSurface&) { }
    // A library bitmap the surface copies on first use: make its pixels exist, and give up the
    // surface's use of it (force frees its pixels when this was their last use).
    virtual void retainSource(PixelStore&) { }
    virtual void prepareSource(PixelStore&) { }
    virtual void releaseSource(PixelStore&, bool /*force*/) { }
    // Puts a library bitmap's pixels into a cleared buffer of its size. The base copies 16- and
    // 32-bit stores; a host that draws bitmaps also converts the palette formats.
    virtual void drawSource(PixelBuffer& target, PixelStore& source);
    // Draws pixels into target through matrix (twips to twips), clipped (target pixels), unsmoothed,
    // at the supersample factor; the base draws nothing.
    virtual void drawPixels(PixelBuffer& /*target*/, PixelBuffer& /*source*/, const MATRIX& /*matrix*/,
        const SRECT& /*clip*/, int32_t /*rasterScale*/)
    {
    }
};

// The native surface behind a script BitmapData: a 32-bit pixel buffer, format 1 (opaque, alpha
// stored as 0xff) or 2 (transparent, premultiplied), or a library bitmap not copied yet. It tells the
// display nodes that show it when pixels change, carries the script's lock, and reports its bytes to
// the collector. Counted: the creator holds one count (the empty form none) and release destroys
// the surface at 0.
//
// The kernels are static members working on pixel buffers as stored; they raise nothing, answer a
// status, count or seed and change nothing when a buffer is missing, unusable or the clipped area is
// empty. Callers realize pending sources first and mark the changed area afterwards.
class BitmapDataSurface {
public:
    // Creation flags of the view's surface factory: a surface owned by script bitmaps, the flag the
    // script constructor adds, and a copy the GPU renderer draws from.
    static constexpr uint32_t kBitmapDataFlags = 0x10100;
    static constexpr uint32_t kScriptFlag = 0x1;
    static constexpr uint32_t kTextureFlag = 0x400;

    // The empty form (no count, no pixels).
    explicit BitmapDataSurface(BitmapDataHost* host);
    // The sized form: pixels of width x height when the size rule allows them, filled with fillColor
    // (unpremultiplied ARGB; alpha forced to 0xff for an opaque surface).
    BitmapDataSurface(
        BitmapDataHost* host, int32_t width, int32_t height, bool transparent, uint32_t fillColor, bool extraFlag);
    // A library bitmap, copied into pixels of the surface's own on first use (realizeFromSource).
    BitmapDataSurface(BitmapDataHost* host, PixelStore* source);
    // A copy of other: shares its pending source, or copies its pixels.
    BitmapDataSurface(BitmapDataHost* host, const BitmapDataSurface& other, bool extraFlag);
    BitmapDataSurface(const BitmapDataSurface&) = delete;
    BitmapDataSurface& operator=(const BitmapDataSurface&) = delete;

    int32_t getWidth() const;
    int32_t getHeight() const;
    bool hasImage() const;
    bool isTransparent() const;
    PixelBuffer* pixels() const { return m_pixels.get(); }
    PixelStore* pendingSource() const { return m_pendingSource; }
    int32_t refCount() const { return m_refCount; }

    // Unpremultiplied ARGB of a pixel; 0 outside the bitmap or without pixels.
    uint32_t getPixel32(int32_t x, int32_t y) const;
    // Stores argb (premultiplied for a transparent surface); nothing outside.
    void setPixel32(int32_t x, int32_t y, uint32_t argb);
    // Stores the colour keeping the pixel's stored alpha; nothing outside.
    void setPixel(int32_t x, int32_t y, uint32_t rgb);

    // The pixels of rect changed: the copies become stale and, unless locked, every user is told.
    void markChanged(const SRECT& rect, bool invalidateTextures);
    bool isLocked() const { return m_locked; }
    // The script's lock; unlock tells the users of rect (the whole bitmap when null).
    void lock() { m_locked = true; }
    void unlock(const SRECT* rect);

    void retain(SObject* user);
    // Drops a count (and the user); deletes the surface at 0.
    void release(SObject* user);
    bool hasUser(SObject* user) const { return m_users && m_users->count(user); }

    // Copies a pending library bitmap into pixels of the surface's own and tells users.
    void realizeFromSource();
    // Frees the pixels, copies and source and tells users (locked or not); width and height then
    // read 0.
    void dispose();
    // What a bitmap fill paints of the surface: the pending library bitmap, else the surface's view
    // of its pixels (SurfaceFillView, made on first use); null without either.
    FillBitmap* fillBitmap();
    // The surface's view (SurfaceFillView, made on first use), which lives as long as the surface:
    // it reads the surface's pixels, or while a library bitmap is pending that bitmap's, uncopied.
    // For what keeps a fill longer than one paint (the GPU's cached shapes).
    FillBitmap* fillView();
    // Keeps the owner of the host alive while the surface lives (the first keeper given stays): a
    // surface held by display nodes or fills can outlive the objects that made it.
    void keepHost(std::shared_ptr<void> keeper)
    {
        if (!m_hostKeeper)
            m_hostKeeper = std::move(keeper);
    }
    // Bound to (or released by) a script object: its bytes count with the collector.
    void setAttached(bool attached);
    void updateMemoryAccounting();
    int64_t accountedBytes() const { return m_accountedBytes; }
    void scroll(int32_t dx, int32_t dy);

    // The copy of the pixels at width x height (for the displacement-map filter), drawn again only
    // when the pixels changed or the size differs; null when it cannot be made.
    PixelBuffer* updateScaledCopy(int32_t width, int32_t height, int32_t rasterScale);
    PixelBuffer* scaledCopy() const { return m_scaledCopy.get(); }
    bool scaledCopyCurrent() const { return m_scaledCopyCurrent; }
    // The copy the GPU renderer draws from (a buffer with a GPU object, made with kTextureFlag), made
    // again when the pixels changed or its GPU object must be renewed; a library bitmap not copied
    // yet is drawn into it from the movie bitmap. Null when no such buffer can be had.
    PixelBuffer* getTextureCopy();

    // ---- Flood fill, colour bounds, threshold (stored words) ----
    // 4-connected scan-line fill of the region of (x, y) inside bounds; grows changedRect over every
    // filled pixel. At most kFloodFillSegments - 1 segments wait at once: a push beyond ends the fill
    // after the current segment, keeping what it filled. True when a pixel changed.
    static constexpr int32_t kFloodFillSegments = 16000;
    static bool floodFill(
        PixelBuffer* buffer, const SRECT& bounds, int32_t x, int32_t y, uint32_t color, SRECT& changedRect);
    // The box {xmin, xmax, ymin, ymax} (relative to rect) of the pixels whose masked word equals color
    // (or differs, when findColor is false); {0, 0, 0, 0} without a match. False when the buffer
    // cannot be used.
    static bool getColorBounds(
        PixelBuffer* buffer, const SRECT& rect, uint32_t mask, uint32_t color, bool findColor, SRECT& outRect);
    // Operation codes 0 "<", 1 ">", 2 "==", 3 "!=", 4 "<=", 5 ">=" (unsigned, masked words).
    static uint32_t threshold(PixelBuffer* source, PixelBuffer* destination, const SRECT& sourceRect,
        const SPOINT& destPoint, uint32_t thresholdValue, uint32_t color, uint32_t mask, int32_t operation,
        bool copySource);

    // ---- Dissolve and noise (repeatable per seed) ----
    // Returns the register state to pass as the next seed.
    static int32_t pixelDissolve(PixelBuffer* source, const SRECT& sourceRect, PixelBuffer* destination,
        const SPOINT& destPoint, int32_t seed, int32_t numPixels, uint32_t fillColor);
    static void noise(PixelBuffer* buffer, const SRECT& rect, int32_t seed, uint32_t low, uint32_t high,
        uint32_t channelOptions, bool grayScale);
    static bool perlinNoise(PixelBuffer* buffer, const SRECT& rect, double baseX, double baseY, int32_t numOctaves,
        int32_t seed, bool stitch, bool fractalNoise, uint32_t channelOptions, bool grayScale, const double* offsetsX,
        const double* offsetsY);

    // ---- Channel kernels (unpremultiplied values), compare and hit tests ----
    static void copyChannel(PixelBuffer* destination, PixelBuffer* source, const SRECT& sourceRect,
        const SPOINT& destPoint, uint32_t sourceChannel, uint32_t destChannel);
    static void merge(PixelBuffer* destination, PixelBuffer* source, const SRECT& sourceRect, const SPOINT& destPoint,
        uint32_t redMultiplier, uint32_t greenMultiplier, uint32_t blueMultiplier, uint32_t alphaMultiplier);
    // Tables of 256 entries each, null when absent.
    static void paletteMap(PixelBuffer* source, PixelBuffer* destination, const SRECT& sourceRect,
        const SPOINT& destPoint, const uint32_t* redTable, const uint32_t* greenTable, const uint32_t* blueTable,
        const uint32_t* alphaTable);
    // A new transparent surface (one count for the caller) holding the differences, or null when the
    // bitmaps are equal or cannot be compared.
    static BitmapDataSurface* compare(BitmapDataSurface& surface, BitmapDataSurface* other);
    static bool hitTestPoint(const BitmapDataSurface& surface, uint32_t threshold, SPOINT origin, SPOINT point);
    static bool hitTestRect(const BitmapDataSurface& surface, uint32_t threshold, SPOINT origin, const SRECT& rect);
    static bool hitTestBitmap(const BitmapDataSurface& surface, uint32_t threshold1, SPOINT origin1,
        const BitmapDataSurface& other, uint32_t threshold2, SPOINT origin2);

private:
    ~BitmapDataSurface();
    void createPixels(int32_t width, int32_t height, uint32_t format, uint32_t flags);
    // Locks a new buffer for its life, registers it and points firstRow and rowStride at it.
    void adoptPixels(std::unique_ptr<PixelBuffer> buffer, int32_t cacheKind);
    void releasePixels();
    void releaseCopies();
    void releaseCopy(std::unique_ptr<PixelBuffer>& copy, bool& registered);
    void releaseSource(bool force);
    uint32_t* pixelWord(int32_t x, int32_t y) const;

    // Destroyed last: the destructor and the members before it still reach the host.
    std::shared_ptr<void> m_hostKeeper;
    BitmapDataHost* m_host;
    std::unique_ptr<PixelBuffer> m_pixels;
    std::unique_ptr<PixelBuffer> m_scaledCopy;
    bool m_scaledCopyCurrent = false;
    bool m_scaledCopyRegistered = false;
    bool m_locked = false;
    bool m_attached = false;
    bool m_pixelsLocked = false;
    int64_t m_accountedBytes = 0;
    std::unique_ptr<std::unordered_set<SObject*>> m_users;
    int32_t m_refCount = 0;
    PixelStore* m_pendingSource = nullptr;
    mvmplus::GuardedPointer<mvmplus::GuardCookie::Bitmap, uint32_t> m_firstRow;
    mvmplus::GuardedInt<mvmplus::GuardCookie::Bitmap> m_rowStride;
    // The locked buffer's size and whether it stores premultiplied alpha, kept with the row
    // pointer: a buffer's size and format never change.
    mvmplus::GuardedInt<mvmplus::GuardCookie::Bitmap> m_lockedWidth;
    mvmplus::GuardedInt<mvmplus::GuardCookie::Bitmap> m_lockedHeight;
    bool m_lockedHasAlpha = false;
    bool m_textureCopyCurrent = false;
    std::unique_ptr<PixelBuffer> m_textureCopy;
    bool m_textureCopyRegistered = false;
    std::unique_ptr<SurfaceFillView> m_fillView;
};

} // namespace tapestry
