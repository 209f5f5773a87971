#pragma once

#include "runtime/foundation/containers/GuardedInt.h"
#include "runtime/render/bitmaps/GifColourTable.h"
#include "runtime/render/bitmaps/PixelStore.h"
#include "runtime/render/raster/FillBitmap.h"
#include "runtime/render/raster/SRECT.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tapestry {

class BitmapBitsShare;
class BitmapCache;
class BitmapCacheItem;
class MovieDataBuffer;
struct SRECT;

// One pixel as a fetch reads it: blue, green, red, alpha, each 0-255.
struct FetchedPixel {
    uint16_t blue;
    uint16_t green;
    uint16_t red;
    uint16_t alpha;
};

// The store of a bitmap's pixels. Guarded format, size, row bytes and pixel pointers (a corrupted
// pair stops the process); a palette for the palette formats; a nesting lock that lends the pixels
// out (the locked pointer is published while the lock count is above 0); pixels made lazily through
// the store's cache item (decoded from tag data or built from a larger level) and given back to
// memory by the bitmap cache; reduced levels (half-size copies) below it; and the decode flags that a
// background decode and the main thread share under the store's lock. Formats: 0-3 palette indices
// of 1, 2, 4, 8 bits; 4 16-bit x555; 5 32-bit premultiplied 0xAARRGGBB; 6 external pixels (none of
// its own). Bitmap fills paint it through FillBitmap (BitmapBitsFill.cpp).
class BitmapBits final : public PixelStore, public FillBitmap {
public:
    using FetchFunction = void (*)(BitmapBits&, int32_t x, int32_t y, FetchedPixel& out);

    BitmapBits();
    // A store whose pixels are decoded from a bitmap tag at start in the movie data (it keeps a
    // reference to the buffer).
    BitmapBits(MovieDataBuffer* buffer, int32_t start, int32_t length);
    ~BitmapBits() override;
    BitmapBits(const BitmapBits&) = delete;
    BitmapBits& operator=(const BitmapBits&) = delete;

    // Row bytes of a format at a width (0 for an unknown format or one too wide).
    static int32_t rowBytesFor(int32_t format, int32_t width);
    // 1, 2, 4, 8, 16, 32, 32 for formats 0-6; 0 beyond.
    static int32_t bitsPerPixel(int32_t format);
    // The 5-bit to 8-bit widening of x555 channels.
    static uint8_t widen5(uint32_t value);

    // Frees nothing: callers free old pixels first. The byte size (row bytes x height) is computed in
    // 64 bits; below 1 or above 2,147,483,647 nothing is allocated and the answer is false.
    bool allocate(int32_t format, int32_t width, int32_t height, const GifColourTable* palette, bool align32,
        bool noLevels) override;
    bool hasBits() const override;
    void lockBits(int32_t mode) override;
    void unlockBits() override;
    uint8_t* getPixels() override;
    // Under the store's lock: while a decode writes the pixels, only records the request (the decode's
    // finish performs it). Otherwise frees the palette and the pixels (leaving the cache); mode 1 also
    // deletes the reduced levels.
    void freeBits(int32_t mode) override;
    // Makes the pixels exist: the cache item rebuilds them; failing that, waits for a pending decode,
    // purges the cache and tries once more. Publishes the locked pointer while locked.
    void ensureBits();
    // Waits while a decode started on this store and is not this thread's own: the decoder alone
    // touches the pixels and the lock count until it ends.
    void waitForOtherThreadsDecode();

    int32_t format() const override { return static_cast<int32_t>(m_format.get()); }
    int32_t getWidth() const override { return static_cast<int32_t>(m_width.get()); }
    int32_t getHeight() const override { return static_cast<int32_t>(m_height.get()); }
    int32_t rowBytes() const override { return static_cast<int32_t>(m_rowBytes.get()); }
    bool hasAlpha() const override { return m_hasAlpha; }
    void setHasAlpha(bool value) override { m_hasAlpha = value; }
    // How the renderer places the bitmap: pixel snapping (1 always, 2 auto, any other value never),
    // smoothing, drawing aligned to whole pixels, and whether it was drawn since its pixels were
    // allocated or reset.
    enum PixelSnapping : uint8_t { kSnapNever = 0, kSnapAlways = 1, kSnapAuto = 2 };
    uint8_t pixelSnapping() const { return m_pixelSnapping; }
    void setPixelSnapping(uint8_t mode) { m_pixelSnapping = mode; }
    bool smoothing() const { return m_smoothing; }
    void setSmoothing(bool value) { m_smoothing = value; }
    bool pixelAligned() const { return m_pixelAligned; }
    void setPixelAligned(bool value) { m_pixelAligned = value; }
    bool notYetDrawn() const { return m_notYetDrawn; }
    void setNotYetDrawn(bool value) { m_notYetDrawn = value; }
    void setFormat(int32_t format) override;
    void setSize(int32_t width, int32_t height, int32_t rowBytes) override;
    void describeMemory(int32_t format, uint8_t* pixels, int32_t rowBytes) override;

    // The pixel source: the video decoder whose frames the store shows (a format 6 store has no pixels
    // of its own and is painted from it). The slot holds a reference, given back when another source
    // replaces it and when the store's pixels are freed (and so when the store goes).
    void setPixelSource(VideoFrameSource* source);
    VideoFrameSource* pixelSource() const { return m_pixelSource; }
    // The slot lets go of a source that is going away without giving its reference back.
    void forgetPixelSource() { m_pixelSource = nullptr; }
    VideoFrameSource* frameSource() const override { return format() == 6 ? m_pixelSource : nullptr; }

    // FillBitmap: the store as the bitmap painters read it.
    int32_t width() const override { return getWidth(); }
    int32_t height() const override { return getHeight(); }
    bool canMakeBits() const override;
    const uint32_t* paletteEntries() const override;
    RGBI fetchTexel(int32_t x, int32_t y) override;
    RGBI sampleSmooth(int32_t u, int32_t v, const BitmapSampler& sampler) override;
    FillBitmap* reducedLevel() override;
    void touchCache() override;
    // A prepared fill pins the level it paints from and holds the whole store (its top level): a
    // store discarded meanwhile is deleted when the last such fill lets go.
    void addFillUser() override;
    void releaseFillUser() override;
    // Deletes the store (with its levels) now, or, while fills painting from it hold it, when the last
    // of them lets go. Owners whose store a fill may draw (a video node's frame store) let go of it
    // this way, so that a fill never outlives what it reads.
    static void discard(BitmapBits* store);

    int32_t lockCount() const { return m_lockCount; }
    void setLockCount(int32_t count) { m_lockCount = count; }
    int32_t pinCount() const { return m_pinCount; }
    void setPinCount(int32_t count) { m_pinCount = count; }
    void pin() { ++m_pinCount; }
    void unpin() { --m_pinCount; }
    // The palette of formats 0-3; null without one.
    const GifColourTable* palette() const { return m_palette; }
    int64_t byteSize() const { return int64_t { getHeight() } * rowBytes(); }
    bool ownsPixels() const { return m_pixels.get() != nullptr; }

    // The fetch of the current format: the pixel at (x, y) clamped into the store. Callers hold a
    // lock. A store without width or height fetches opaque black.
    void fetchPixel(int32_t x, int32_t y, FetchedPixel& out) { m_fetch(*this, x, y, out); }
    FetchFunction fetchFunction() const { return m_fetch; }
    static void fetchNothing(BitmapBits&, int32_t, int32_t, FetchedPixel& out);
    // Sets the transparent-edge flag of a format 5 store of at most 262,144 pixels when every pixel of
    // its border has alpha 0; runs once after each write lock.
    void testTransparentEdge();
    bool transparentEdge() const { return m_transparentEdge; }
    bool edgeTested() const { return m_edgeTested; }

    // Reduced levels and the cache.
    bool noReducedLevels() const { return m_noReducedLevels; }
    void setNoReducedLevels(bool value) { m_noReducedLevels = value; }
    BitmapBits* smallerLevel() const { return m_smaller; }
    BitmapBits* largerLevel() const { return m_larger; }
    BitmapCacheItem* cacheItem() const { return m_cacheItem; }
    // The store owns its item (deleted with it).
    void setCacheItem(BitmapCacheItem* item);
    bool keepWhileUsed() const { return m_keepWhileUsed; }
    void setKeepWhileUsed(bool value) { m_keepWhileUsed = value; }
    void markDiscardable();
    bool discardable() const { return m_discardable; }
    bool alphaNeedsDecode() const { return m_alphaNeedsDecode; }
    void setAlphaNeedsDecode(bool value) { m_alphaNeedsDecode = value; }
    // The size pass of the store's image found that its decode may wait until the pixels are needed
    // (a JPEG XR image with an alpha plane of its own, a texture container's preview).
    bool deferrable() const { return m_deferrable; }
    void setDeferrable(bool value) { m_deferrable = value; }
    BitmapBitsShare* share() const { return m_share; }
    void setShare(BitmapBitsShare* share) { m_share = share; }

    // The smaller level (half width and height, format 5), made on first use: null when the store
    // allows no levels or its width or height is odd or below 2. Its cache item belongs to the
    // player's cache and enters it once the level's pixels are built.
    BitmapBits* makeSmallerLevel(BitmapCache* cache);
    // Builds the level's pixels (all of it, or the rectangle clipped to it) from the nearest larger
    // level that has pixels, by 2 x 2 box averaging; a level far below is built through an
    // intermediate level, and when the full-size pixels are gone the top store's tag is decoded at the
    // reduced size. The level's item then enters the cache.
    void buildFromLarger(const SRECT* rect);
    // The level decoded from the top store's tag at 1/factor (2, 4 or 8) size.
    bool decodeReduced(BitmapBits& top, int32_t factor);
    // Averages 2 x 2 pixels of the source (formats 3 through the palette, 4 widened, 5) into each
    // format 5 pixel of a width x height destination; the destination pixel (i, j) reads the source
    // from (sourceX + 2i, sourceY + 2j). Other source formats produce nothing.
    static void downsampleBox2x2(const uint8_t* source, int32_t sourceRowBytes, int32_t sourceFormat, int32_t sourceX,
        int32_t sourceY, uint8_t* destination, int32_t destinationRowBytes, int32_t width, int32_t height,
        const GifColourTable* palette);
    // Deletes the chain below the store, deepest first.
    void releaseLevels();
    // Rebuilds the rectangle (pixels) in every smaller level that has pixels.
    void invalidateLevels(const SRECT& rect);

    // As a video frame: the columns and rows at its edges that belong to no picture (a decoder's
    // padding) and the ratio its width is shown at (the pixel shape, 1:1 unless the decoder says).
    struct VideoFrameTrims {
        int32_t left = 0;
        int32_t right = 0;
        int32_t top = 0;
        int32_t bottom = 0;
        int32_t ratioNumerator = 1;
        int32_t ratioDenominator = 1;
    };
    VideoFrameTrims& videoFrameTrims() { return m_videoFrameTrims; }
    const VideoFrameTrims& videoFrameTrims() const { return m_videoFrameTrims; }
    // The picture's size as shown: the width without its trims at the ratio (integer division; a
    // zero denominator counts as 1), the height without its trims.
    int32_t videoFrameWidth() const;
    int32_t videoFrameHeight() const;

    // The movie data the pixels are decoded from.
    MovieDataBuffer* dataBuffer() const { return m_dataBuffer; }
    int32_t dataStart() const { return m_dataStart; }
    int32_t dataLength() const { return m_dataLength; }

    // The decode flags, changed under the store's lock (decodeLock).
    std::mutex& decodeLock() { return m_decodeLock; }
    std::condition_variable& decodeDone() { return m_decodeDone; }
    bool decodePending() const { return m_decodePending; }
    void setDecodePending(bool value) { m_decodePending = value; }
    bool decodeRunning() const { return m_decodeRunning; }
    void setDecodeRunning(bool value) { m_decodeRunning = value; }
    // The thread running the decode; the store's own readers on other threads wait for it to end.
    void setDecodeThread(std::thread::id thread) { m_decodeThread = thread; }
    bool freeRequested() const { return m_freeRequested; }
    int32_t freeMode() const { return m_freeMode; }
    void clearFreeRequest() { m_freeRequested = false; }
    bool changedDuringDecode() const { return m_changedDuringDecode; }
    void clearChangedDuringDecode() { m_changedDuringDecode = false; }
    // The area (pixels) whose pixels changed since the dirty pass last repainted it; empty when none.
    const SRECT& changedRect() const { return m_changedRect; }
    void addChangedRect(const SRECT& rect) { SRECT::unionOf(m_changedRect, m_changedRect, rect); }
    void clearChangedRect() { m_changedRect.setEmpty(); }
    // The pixels changed: recorded while a decode writes them.
    void pixelsChanged();
    // A video frame store: set while a new frame is on its way (nothing is drawn meanwhile).
    bool framePending() const { return m_framePending; }
    void setFramePending(bool value) { m_framePending = value; }
    // Waits (without a time limit) while a decode is pending.
    void waitForDecode();

private:
    void init();
    void freeBitsNow(int32_t mode);

    mvmplus::GuardedPointer<mvmplus::GuardCookie::Bitmap, uint8_t> m_pixels;
    mvmplus::GuardedPointer<mvmplus::GuardCookie::Bitmap, uint8_t> m_lockedPixels;
    GifColourTable* m_palette = nullptr;
    mvmplus::GuardedInt<mvmplus::GuardCookie::Bitmap> m_format;
    mvmplus::GuardedInt<mvmplus::GuardCookie::Bitmap> m_width;
    mvmplus::GuardedInt<mvmplus::GuardCookie::Bitmap> m_height;
    mvmplus::GuardedInt<mvmplus::GuardCookie::Bitmap> m_rowBytes;
    int32_t m_lockCount = 0;
    int32_t m_pinCount = 0;
    // Fills holding the store through any of its levels (kept on the top level), and whether its
    // owner has let go of it.
    int32_t m_fillHolders = 0;
    bool m_discarded = false;
    BitmapCacheItem* m_cacheItem = nullptr;
    BitmapBits* m_larger = nullptr;
    MovieDataBuffer* m_dataBuffer = nullptr;
    int32_t m_dataStart = 0;
    int32_t m_dataLength = 0;
    bool m_hasAlpha = false;
    uint8_t m_pixelSnapping = kSnapNever;
    bool m_smoothing = false;
    bool m_pixelAligned = false;
    bool m_notYetDrawn = false;
    bool m_externalPixels = false;
    bool m_discardable = false;
    bool m_alphaNeedsDecode = false;
    bool m_deferrable = false;
    std::mutex m_decodeLock;
    std::condition_variable m_decodeDone;
    bool m_decodePending = false;
    bool m_framePending = false;
    bool m_decodeRunning = false;
    std::thread::id m_decodeThread;
    bool m_freeRequested = false;
    int32_t m_freeMode = 0;
    bool m_changedDuringDecode = false;
    SRECT m_changedRect = SRECT::empty();
    VideoFrameTrims m_videoFrameTrims;
    bool m_noReducedLevels = false;
    bool m_keepWhileUsed = false;
    BitmapBits* m_smaller = nullptr;
    BitmapBitsShare* m_share = nullptr;
    VideoFrameSource* m_pixelSource = nullptr;
    FetchFunction m_fetch = fetchNothing;
    bool m_transparentEdge = false;
    bool m_edgeTested = false;
};

// The record the users of one bitmap character's store share: the store and a count.
class BitmapBitsShare {
public:
    explicit BitmapBitsShare(BitmapBits* store);
    BitmapBits* store() const { return m_store; }
    int32_t count() const { return m_count; }
    void addUser() { ++m_count; }
    // Drops one user. One user left: a discardable store frees its pixels, and mode 1 makes the
    // record forget the store. None left: the record goes, and with mode 0 the store too.
    void release(int32_t mode);

private:
    BitmapBits* m_store;
    int32_t m_count = 1;
};

} // namespace tapestry
