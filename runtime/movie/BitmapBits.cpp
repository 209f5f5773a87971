/*
 * Keeps one bitmap's pixels in memory: works out sizes, allocates, lends pixels out under a lock
 * count, reads single pixels and frees everything again. setFormat picks the fetch function that
 * fetchPixel calls, so format and size decide how a coordinate becomes a colour. Readers go
 * through lockBits and getPixels, which wait for another thread's decode and fall back on
 * ensureBits to have the cache item rebuild missing pixels. A free request that arrives during a
 * running decode is only noted. Fill holders and the share record decide when the store itself may
 * be deleted.
 */
#include "runtime/movie/BitmapBits.h"

#include "runtime/movie/BitmapCache.h"
#include "runtime/movie/MovieDataBuffer.h"
#include "runtime/render/raster/VideoFrameSource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tapestry {

namespace {

// x555 channels widened to 8 bits: 8i + 7, 0 for 0, with 12 and 28 as 95 and 223.
constexpr uint8_t kWiden5[32] = { 0, 15, 23, 31, 39, 47, 55, 63, 71, 79, 87, 95, 95, 111, 119, 127, 135, 143, 151, 159,
    167, 175, 183, 191, 199, 207, 215, 223, 223, 239, 247, 255 };

// Needs a width and height of at least 1, since std::clamp is undefined when its upper bound is
// below its lower one. setFormat installs fetchNothing for a store with a zero side, so the
// fetches that clamp are not chosen then.
void clampInto(BitmapBits& bits, int32_t& x, int32_t& y)
{
    x = std::clamp(x, 0, bits.getWidth() - 1);
    y = std::clamp(y, 0, bits.getHeight() - 1);
}

// Blue is the low byte: 0x80402010 gives blue 16, green 32, red 64, alpha 128.
void splitPixelWord(uint32_t word, FetchedPixel& out)
{
    out.blue = word & 0xff;
    out.green = (word >> 8) & 0xff;
    out.red = (word >> 16) & 0xff;
    out.alpha = word >> 24;
}

// Makes sure pixels exist and points at the clamped pixel's row; null without pixels.
const uint8_t* fetchRow(BitmapBits& bits, int32_t& x, int32_t& y)
{
    uint8_t* pixels = bits.getPixels();
    if (!pixels) {
        bits.ensureBits();
        pixels = bits.getPixels();
    }
    if (!pixels)
        return nullptr;
    clampInto(bits, x, y);
    return pixels + static_cast<int64_t>(y) * bits.rowBytes();
}

template <int32_t Bits> void fetchIndexed(BitmapBits& bits, int32_t x, int32_t y, FetchedPixel& out)
{
    const uint8_t* row = fetchRow(bits, x, y);
    if (!row) {
        out = { 0, 0, 0, 0 };
        return;
    }
    constexpr int32_t perByte = 8 / Bits;
    uint8_t byte = row[x / perByte];
    // The leftmost pixel sits in the highest bits of a byte. With 2 bits per pixel and x = 5, byte
    // 1 is read, x % 4 is 1, the shift is 8 - 2 * 2 = 4 and the mask is 3, so bits 5-4 are the
    // index.
    uint32_t index = (byte >> (8 - Bits * (x % perByte + 1))) & ((1u << Bits) - 1);
    const GifColourTable* palette = bits.palette();
    // An index beyond the palette, or a store without one, reads as transparent black instead of
    // reading past the entries.
    splitPixelWord(palette && index < palette->count ? palette->entries[index] : 0, out);
}

void fetch16(BitmapBits& bits, int32_t x, int32_t y, FetchedPixel& out)
{
    const uint8_t* row = fetchRow(bits, x, y);
    if (!row) {
        out = { 0, 0, 0, 0 };
        return;
    }
    uint16_t word;
    std::memcpy(&word, row + 2 * x, 2);
    // The shifts leave higher bits in place and widen5 masks them off, so the unused top bit of
    // the word has no effect on red.
    out.red = BitmapBits::widen5(word >> 10);
    out.green = BitmapBits::widen5(word >> 5);
    out.blue = BitmapBits::widen5(word);
    out.alpha = 255;
}

void fetch32(BitmapBits& bits, int32_t x, int32_t y, FetchedPixel& out)
{
    // The border of a store with a transparent edge reads as transparent even where clamping would
    // reach a pixel.
    bool onEdge = x < 1 || y < 1 || x >= bits.getWidth() - 1 || y >= bits.getHeight() - 1;
    const uint8_t* row = fetchRow(bits, x, y);
    if (!row || (bits.transparentEdge() && onEdge)) {
        out = { 0, 0, 0, 0 };
        return;
    }
    uint32_t word;
    std::memcpy(&word, row + 4 * x, 4);
    splitPixelWord(word, out);
}

// A frame source supplies format 6 pixels; without one they are 0.
void fetchExternal(BitmapBits&, int32_t, int32_t, FetchedPixel& out) { out = { 0, 0, 0, 0 }; }

} // namespace

BitmapBits::BitmapBits() { init(); }

BitmapBits::BitmapBits(MovieDataBuffer* buffer, int32_t start, int32_t length)
{
    init();
    m_dataBuffer = buffer;
    if (buffer)
        buffer->addRef();
    // Position and length are only recorded here; no pixels are made until something asks for
    // them.
    m_dataStart = start;
    m_dataLength = length;
}

void BitmapBits::init()
{
    m_pixels = nullptr;
    m_lockedPixels = nullptr;
    m_format = 0;
    m_width = 0;
    m_height = 0;
    m_rowBytes = 0;
    m_fetch = fetchNothing;
}

// The share goes first and with mode 1, so that its release does not delete a store already being
// destroyed. The cache item must outlive freeBits, which detaches it from the cache.
BitmapBits::~BitmapBits()
{
    if (m_share) {
        BitmapBitsShare* share = m_share;
        m_share = nullptr;
        share->release(1);
    }
    freeBits(1);
    delete m_cacheItem;
    if (m_dataBuffer)
        m_dataBuffer->release();
}

void BitmapBits::addFillUser()
{
    pin();
    BitmapBits* top = this;
    while (top->m_larger)
        top = top->m_larger;
    ++top->m_fillHolders;
}

void BitmapBits::releaseFillUser()
{
    // Unpinning comes before the possible delete, because this level may be one of those deleted
    // together with the top store. Nothing of this object may be touched after that.
    unpin();
    BitmapBits* top = this;
    while (top->m_larger)
        top = top->m_larger;
    if (--top->m_fillHolders == 0 && top->m_discarded)
        delete top;
}

// Expects the top level: holders are counted there, so a smaller level would show no holders even
// while a fill paints from it.
void BitmapBits::discard(BitmapBits* store)
{
    if (!store)
        return;
    if (store->m_fillHolders > 0) {
        store->m_discarded = true;
        return;
    }
    delete store;
}

// Rows are rounded up to 4 bytes. At 1 bit, width 33 gives (33 + 31) >> 3 = 8 bytes; at 16 bits,
// width 3 gives (6 + 3) & ~3 = 8. The 64-bit arithmetic lets the last line catch widths whose row
// would overflow 32 bits.
int32_t BitmapBits::rowBytesFor(int32_t format, int32_t width)
{
    int64_t w = width;
    int64_t bytes;
    switch (format) {
    case 0:
        bytes = ((w + 31) >> 3) & ~int64_t { 3 };
        break;
    case 1:
        bytes = ((w + 15) >> 2) & ~int64_t { 3 };
        break;
    case 2:
        bytes = ((w + 7) >> 1) & ~int64_t { 3 };
        break;
    case 3:
        bytes = (w + 3) & ~int64_t { 3 };
        break;
    case 4:
        bytes = (2 * w + 3) & ~int64_t { 3 };
        break;
    case 5:
    case 6:
        bytes = 4 * w;
        break;
    default:
        return 0;
    }
    return bytes < 0 || bytes > 0x7fffffff ? 0 : static_cast<int32_t>(bytes);
}

int32_t BitmapBits::bitsPerPixel(int32_t format)
{
    static constexpr int32_t kBits[] = { 1, 2, 4, 8, 16, 32, 32 };
    return format >= 0 && format <= 6 ? kBits[format] : 0;
}

uint8_t BitmapBits::widen5(uint32_t value) { return kWiden5[value & 31]; }

void BitmapBits::fetchNothing(BitmapBits&, int32_t, int32_t, FetchedPixel& out) { out = { 0, 0, 0, 255 }; }

void BitmapBits::setFormat(int32_t format)
{
    m_format = static_cast<uint32_t>(format);
    static constexpr FetchFunction kFetch[7]
        = { fetchIndexed<1>, fetchIndexed<2>, fetchIndexed<4>, fetchIndexed<8>, fetch16, fetch32, fetchExternal };
    // The choice depends on the size as well as the format, so width and height must be set before
    // this call, or the call repeated after they change, as setSize does.
    bool sized = m_width.get() != 0 && m_height.get() != 0;
    m_fetch = sized && format >= 0 && format <= 6 ? kFetch[format] : fetchNothing;
}

bool BitmapBits::allocate(
    int32_t format, int32_t width, int32_t height, const GifColourTable* palette, bool align32, bool noLevels)
{
    m_pixels = nullptr;
    m_lockedPixels = nullptr;
    std::free(m_palette);
    m_palette = nullptr;
    m_lockCount = 0;
    m_hasAlpha = false;
    if (palette) {
        // One palette entry that is not fully opaque is enough to mark the whole bitmap as having
        // alpha.
        for (uint32_t i = 0; i < palette->count && i < 256; ++i)
            m_hasAlpha = m_hasAlpha || (palette->entries[i] >> 24) != 0xff;
    }
    m_externalPixels = false;
    m_alphaNeedsDecode = false;
    m_noReducedLevels = noLevels;
    m_width = static_cast<uint32_t>(width);
    m_height = static_cast<uint32_t>(height);
    setFormat(format);
    int64_t stride = rowBytesFor(format, width);
    // Rounds the row up to a multiple of 32 bytes, for example 36 to 64.
    if (align32)
        stride = (stride + 31) & ~int64_t { 31 };
    m_rowBytes = static_cast<uint32_t>(stride);
    if (format == 6)
        return true;
    if (palette && format >= 0 && format <= 3) {
        m_palette = static_cast<GifColourTable*>(std::calloc(1, sizeof(GifColourTable)));
        if (!m_palette)
            return false;
        m_palette->count = std::min<uint32_t>(palette->count, 256);
        std::copy_n(palette->entries, m_palette->count, m_palette->entries);
    }
    // Computed in 64 bits: a size that does not fit a signed 32-bit count is refused before anything
    // is allocated.
    int64_t size = width < 0 || height < 0 ? 0 : stride * int64_t { height };
    if (size < 1 || size > 0x7fffffff)
        return false;
    // calloc makes the new pixels start as zero, which is transparent black in format 5.
    m_pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1));
    pixelsChanged();
    return m_pixels.get() != nullptr;
}

bool BitmapBits::hasBits() const { return m_externalPixels || m_pixels.get() != nullptr; }

// For example, width 720 with a right trim of 16 and a ratio of 4:3 gives 704 * 4 / 3 = 938, the
// fraction being dropped.
int32_t BitmapBits::videoFrameWidth() const
{
    const VideoFrameTrims& t = m_videoFrameTrims;
    const int64_t shown = int64_t(getWidth()) - t.left - t.right;
    const int64_t denominator = t.ratioDenominator ? t.ratioDenominator : 1;
    return int32_t(shown * t.ratioNumerator / denominator);
}

int32_t BitmapBits::videoFrameHeight() const
{
    const VideoFrameTrims& t = m_videoFrameTrims;
    return int32_t(int64_t(getHeight()) - t.top - t.bottom);
}

void BitmapBits::lockBits(int32_t mode)
{
    waitForOtherThreadsDecode();
    if (m_externalPixels)
        return;
    // Mode 1 is a lock for writing: the border may change, so the next testTransparentEdge has to
    // look again.
    if (mode == 1)
        m_edgeTested = false;
    if (format() == 6)
        return;
    // The count rises even when the pointer is already published, so each nested lock needs its
    // own unlock. It must rise before ensureBits, which publishes the pointer only while the count
    // is above 0.
    if (m_lockCount++ > 0 && m_lockedPixels.get())
        return;
    if (mode == 1)
        pixelsChanged();
    ensureBits();
}

void BitmapBits::unlockBits()
{
    if (m_externalPixels || format() == 6)
        return;
    // The last unlock withdraws the published pointer but leaves the pixels allocated. Surplus
    // unlocks are ignored.
    if (m_lockCount > 0 && --m_lockCount == 0)
        m_lockedPixels = nullptr;
}

void BitmapBits::waitForDecode()
{
    std::unique_lock<std::mutex> guard(m_decodeLock);
    m_decodeDone.wait(guard, [this] { return !m_decodePending; });
}

void BitmapBits::waitForOtherThreadsDecode()
{
    std::unique_lock<std::mutex> guard(m_decodeLock);
    // The decoding thread is let through, since it would otherwise wait for itself when it asks
    // for the pixels it is writing.
    m_decodeDone.wait(guard, [this] { return !m_decodePending || m_decodeThread == std::this_thread::get_id(); });
}

void BitmapBits::ensureBits()
{
    waitForOtherThreadsDecode();
    if (!m_pixels.get() && !m_externalPixels && m_cacheItem)
        m_cacheItem->rebuild();
    if (!m_pixels.get() && !m_externalPixels) {
        waitForDecode();
        if (m_cacheItem && !m_pixels.get()) {
            // Asks the cache to give back as many bytes as this bitmap needs before the second
            // attempt.
            if (BitmapCache* cache = m_cacheItem->cache())
                cache->purgeBytes(m_cacheItem->byteSize());
            m_cacheItem->rebuild();
        }
    }
    if (!m_externalPixels && m_lockCount > 0)
        m_lockedPixels = m_pixels.get();
}

// For a store with its own pixels the answer is null unless a lock is held, even when the pixels
// exist. Memory given to describeMemory is returned without a lock.
uint8_t* BitmapBits::getPixels()
{
    waitForOtherThreadsDecode();
    if (format() != 6 && !m_lockedPixels.get() && !m_externalPixels)
        ensureBits();
    return m_lockedPixels.get();
}

void BitmapBits::freeBits(int32_t mode)
{
    {
        std::lock_guard<std::mutex> guard(m_decodeLock);
        if (m_decodeRunning) {
            // The decode is still writing to this memory, so freeing must wait. A second request
            // replaces the mode of the first.
            m_freeRequested = true;
            m_freeMode = mode;
            return;
        }
    }
    freeBitsNow(mode);
}

void BitmapBits::setPixelSource(VideoFrameSource* source)
{
    if (source == m_pixelSource)
        return;
    if (source)
        source->addSourceRef();
    VideoFrameSource* previous = m_pixelSource;
    // The slot already names the new source when the old reference is dropped, so it never points
    // at a source that this release destroys.
    m_pixelSource = source;
    if (previous)
        previous->releaseSourceRef();
}

void BitmapBits::freeBitsNow(int32_t mode)
{
    setPixelSource(nullptr);
    std::free(m_palette);
    m_palette = nullptr;
    // External memory belongs to whoever described it and is not freed here.
    if (m_externalPixels)
        return;
    if (uint8_t* pixels = m_pixels.get()) {
        if (m_cacheItem)
            m_cacheItem->detach();
        m_lockedPixels = nullptr;
        // With row bytes at 0, byteSize reports 0 for a store whose pixels are gone, while format,
        // width and height stay.
        m_rowBytes = 0;
        std::free(pixels);
        m_pixels = nullptr;
    }
    if (mode == 1)
        releaseLevels();
}

// Takes the decode lock, which is not recursive, so callers must not hold it.
void BitmapBits::pixelsChanged()
{
    std::lock_guard<std::mutex> guard(m_decodeLock);
    if (m_decodeRunning)
        m_changedDuringDecode = true;
}

void BitmapBits::setSize(int32_t width, int32_t height, int32_t rowBytes)
{
    m_width = static_cast<uint32_t>(width);
    m_height = static_cast<uint32_t>(height);
    m_rowBytes = static_cast<uint32_t>(rowBytes);
    setFormat(format());
}

void BitmapBits::describeMemory(int32_t format, uint8_t* pixels, int32_t rowBytes)
{
    m_lockedPixels = pixels;
    m_rowBytes = static_cast<uint32_t>(rowBytes);
    m_externalPixels = true;
    setFormat(format);
}

void BitmapBits::setCacheItem(BitmapCacheItem* item)
{
    // Setting the same item again must not delete it.
    if (m_cacheItem == item)
        return;
    delete m_cacheItem;
    m_cacheItem = item;
}

void BitmapBits::markDiscardable()
{
    for (BitmapBits* level = this; level; level = level->m_smaller)
        level->m_discardable = true;
}

void BitmapBits::testTransparentEdge()
{
    // The limit equals 512 x 512 pixels.
    if (m_edgeTested || format() != 5 || int64_t { getWidth() } * getHeight() > 262144)
        return;
    lockBits(0);
    const uint8_t* pixels = getPixels();
    if (pixels) {
        int32_t w = getWidth();
        int32_t h = getHeight();
        auto alphaAt = [&](int32_t x, int32_t y) {
            uint32_t word;
            std::memcpy(&word, pixels + static_cast<int64_t>(y) * rowBytes() + 4 * x, 4);
            // Alpha is the top byte, so any value above 0xffffff has an alpha of at least 1.
            return word > 0xffffff;
        };
        bool opaque = false;
        for (int32_t x = 0; x < w && !opaque; ++x)
            opaque = alphaAt(x, 0) || alphaAt(x, h - 1);
        for (int32_t y = 0; y < h && !opaque; ++y)
            opaque = alphaAt(0, y) || alphaAt(w - 1, y);
        m_transparentEdge = !opaque;
        // Set only when pixels were available; otherwise a later call tries again.
        m_edgeTested = true;
    }
    unlockBits();
}

void BitmapBits::releaseLevels()
{
    if (!m_smaller)
        return;
    m_smaller->releaseLevels();
    delete m_smaller;
    m_smaller = nullptr;
}

BitmapBitsShare::BitmapBitsShare(BitmapBits* store)
    : m_store(store)
{
    if (store)
        store->setShare(this);
}

void BitmapBitsShare::release(int32_t mode)
{
    --m_count;
    if (m_count > 0) {
        if (m_count == 1 && m_store && m_store->discardable())
            m_store->freeBits(0);
        if (mode == 1)
            m_store = nullptr;
        return;
    }
    if (!m_store) {
        delete this;
        return;
    }
    BitmapBits* store = m_store;
    // Cleared before the record is deleted, so that the store's destructor does not release a
    // record that no longer exists.
    store->setShare(nullptr);
    delete this;
    if (mode == 0)
        delete store;
}

} // namespace tapestry
