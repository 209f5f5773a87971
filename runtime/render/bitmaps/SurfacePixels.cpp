/*
 * Moves and recolours rectangles of pixels in surface buffers, row by row. Both copyPixels forms
 * wrap their source in a CopySource and hand it to copyFrom, which clips, locks source,
 * destination and mask in that order, splits the rows into CopyJob bands and unlocks once the
 * bands are done. Each band picks a row converter by format pair and runs it down its rows;
 * colorTransformRect has the same shape around colorTransformBand. Bands write separate rows and
 * carry their own job copy, so they share no changing state. The two clipping functions are plain
 * arithmetic and touch no pixels.
 */
#include "runtime/render/bitmaps/SurfacePixels.h"

#include "runtime/foundation/platform/BackgroundThread.h"
#include "runtime/render/bitmaps/BandSplit.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/PixelStore.h"
#include "runtime/render/raster/BitmapSampler.h"
#include "runtime/render/raster/ColorLookupTable.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/PixelRoutines.h"
#include "runtime/render/raster/RGBI.h"
#include "runtime/render/raster/RasterTables.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace tapestry {

namespace {

// Clamping first keeps the narrowing cast within range, so a far-off edge stops at the 32-bit
// limit instead of wrapping to the other sign.
int32_t saturate(int64_t value)
{
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Going through memcpy lets a row start at any byte address and avoids treating the byte buffer as
// an array of words.
void store32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }

void store16(uint8_t* at, uint16_t value) { std::memcpy(at, &value, 2); }

// Bits 10 to 14 hold red, 5 to 9 green and 0 to 4 blue; bit 15 is ignored. For example 0x7c00 has
// red 31 and becomes 0xffff0000.
uint32_t widen555(uint16_t pixel)
{
    return 0xff000000u | uint32_t { Expand5To8Table[(pixel >> 10) & 0x1f] } << 16
        | uint32_t { Expand5To8Table[(pixel >> 5) & 0x1f] } << 8 | Expand5To8Table[pixel & 0x1f];
}

// One threshold serves all three channels of a pixel. A channel of 100 with threshold 0 gives 100
// >> 3 = 12, with threshold 4 it gives 104 >> 3 = 13, so neighbouring pixels average out between
// the two steps.
uint16_t dithered555(uint32_t pixel, uint32_t threshold)
{
    return static_cast<uint16_t>(ditherChannel((pixel >> 16) & 0xff, threshold) << 10
        | ditherChannel((pixel >> 8) & 0xff, threshold) << 5 | ditherChannel(pixel & 0xff, threshold));
}

// Source rows prepared as premultiplied ARGB for alpha-masked copies, by source format.
void prepareFrom555(const RowConvertRecord& record) { convertRow555To32(record); }

// The row must be premultiplied ARGB before multiplyRowByMaskAlpha scales it, because that scales
// all four bytes and the converter that follows blends by the resulting alpha.
RowConverter prepareConverter(uint32_t sourceFormat)
{
    switch (sourceFormat) {
    case PixelBuffer::k555:
        return prepareFrom555;
    case PixelBuffer::kXRGB32:
        return copyRowOpaqueSimd;
    case PixelBuffer::kARGB32:
        return copyRow32;
    default:
        return nullptr;
    }
}

// Where a copy reads from: a pixel buffer or a bitmap store, locked for the copy's source rect.
class CopySource {
public:
    virtual ~CopySource() = default;
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    // 0, 1 or 2; anything else copies nothing.
    virtual uint32_t format() const = 0;
    // Locks the rect and gives the address of its top-left pixel and the row step; null on failure
    // (nothing stays locked then).
    virtual const uint8_t* lock(const SRECT& rect, int32_t& rowStride) = 0;
    virtual void unlock() = 0;
};

// Holds only a reference, so the buffer has to outlive the copy. The caller checks that the buffer
// is valid before its size is read here.
class BufferSource final : public CopySource {
public:
    explicit BufferSource(PixelBuffer& buffer)
        : m_buffer(buffer)
    {
    }
    int32_t width() const override { return m_buffer.width(); }
    int32_t height() const override { return m_buffer.height(); }
    uint32_t format() const override { return m_buffer.pixelFormat(); }
    const uint8_t* lock(const SRECT& rect, int32_t& rowStride) override
    {
        if (!m_buffer.lockPixels(&rect, 0))
            return nullptr;
        const uint8_t* at = m_buffer.pixelAddress(rect, rowStride);
        // A null result promises that nothing stays locked, so the lock just taken is given back
        // here.
        if (!at)
            m_buffer.unlockPixels(0);
        return at;
    }
    void unlock() override { m_buffer.unlockPixels(0); }

private:
    PixelBuffer& m_buffer;
};

// A bitmap store: its 16-bit x555 pixels read as format 0 and its 32-bit premultiplied ones as
// format 2; palette and external stores are not copied from.
class StoreSource final : public CopySource {
public:
    static constexpr int32_t kStore555 = 4;
    static constexpr int32_t kStoreARGB = 5;

    explicit StoreSource(PixelStore& store)
        : m_store(store)
    {
    }
    int32_t width() const override { return m_store.getWidth(); }
    int32_t height() const override { return m_store.getHeight(); }
    uint32_t format() const override
    {
        switch (m_store.format()) {
        case kStore555:
            return PixelBuffer::k555;
        case kStoreARGB:
            return PixelBuffer::kARGB32;
        default:
            // Any value above 2 would do: copyFrom turns such a source away before it locks
            // anything.
            return 3;
        }
    }
    const uint8_t* lock(const SRECT& rect, int32_t& rowStride) override
    {
        // The 4 also covers the unsupported formats, which copyFrom has already refused by the
        // time it locks.
        int64_t bytesPerPixel = format() == PixelBuffer::k555 ? 2 : 4;
        int64_t rowBytes = m_store.rowBytes();
        // Rows shorter than the width would let the copy run past the pixels.
        if (std::abs(rowBytes) < bytesPerPixel * width())
            return nullptr;
        // The lock comes before the pixel address is asked for, and is undone when there is no
        // address.
        m_store.lockBits(0);
        const uint8_t* pixels = m_store.getPixels();
        if (!pixels) {
            m_store.unlockBits();
            return nullptr;
        }
        rowStride = static_cast<int32_t>(rowBytes);
        // The row step keeps its sign, which is why the check above takes its magnitude: with a
        // step of -256, row 3 starts 768 bytes before the address getPixels gave. The products are
        // taken in 64 bits.
        return pixels + int64_t { rect.ymin } * rowBytes + int64_t { rect.xmin } * bytesPerPixel;
    }
    void unlock() override { m_store.unlockBits(); }

private:
    PixelStore& m_store;
};

// One band's share of a copy, passed to workers as untyped data. It owns nothing: the pointers
// stay good only while copyFrom holds its locks, so those must last until every band has finished.
struct CopyJob {
    // The top-left pixel of sourceRect, the source's row step and format.
    const uint8_t* source;
    int32_t sourceStride;
    uint32_t sourceFormat;
    PixelBuffer* destination;
    SRECT sourceRect;
    SRECT destinationRect;
    PixelBuffer* alpha;
    SRECT alphaRect;
    bool mergeOff;
    bool hasAlpha;
};

// One band of a colour transform. The transform is held by value, and the rectangle may still
// reach outside the buffer, since the band clips it.
struct ColorTransformJob {
    PixelBuffer* buffer;
    SRECT rect;
    ColorTransform transform;
};

void copyPixelsBand(const CopyJob& job)
{
    // With a mask each row is first turned into premultiplied ARGB in a temporary row, so the
    // converter is chosen for that format whatever the source holds.
    uint32_t sourceFormat = job.hasAlpha ? PixelBuffer::kARGB32 : job.sourceFormat;
    uint32_t destinationFormat = job.destination->pixelFormat();
    if (sourceFormat > 2 || destinationFormat > 2)
        return;
    // Replacing instead of blending exists for this one pair of formats. A premultiplied source
    // going to an opaque or 555 destination blends even when mergeOff is set.
    RowConverter convert
        = job.mergeOff && sourceFormat == PixelBuffer::kARGB32 && destinationFormat == PixelBuffer::kARGB32
        ? copyRow32
        : rowConverter(destinationFormat, sourceFormat);
    int32_t width = job.destinationRect.xmax - job.destinationRect.xmin;
    int32_t rows = job.destinationRect.ymax - job.destinationRect.ymin;
    if (!convert || width < 1 || rows < 1)
        return;
    SRECT destinationRect = job.destinationRect;
    // Only the address takes the buffer's horizontal offset. The record's column below stays at
    // the unshifted position, so the dither pattern does not depend on the offset.
    destinationRect.xmin += job.destination->xOffset();
    int32_t sourceStride = job.sourceStride;
    int32_t destinationStride = 0;
    int32_t alphaStride = 0;
    const uint8_t* src = job.source;
    uint8_t* dst = job.destination->pixelAddress(destinationRect, destinationStride);
    const uint8_t* mask = job.hasAlpha ? job.alpha->pixelAddress(job.alphaRect, alphaStride) : nullptr;
    if (!src || !dst || (job.hasAlpha && !mask))
        return;
    RowConvertRecord record;
    record.count = width;
    // Absolute destination coordinates, not band-relative ones: the dither matrix is indexed by
    // them, so the pattern runs on unbroken from one band to the next.
    record.row = job.destinationRect.ymin;
    record.column = job.destinationRect.xmin;
    if (!job.hasAlpha) {
        for (int32_t y = 0; y < rows; ++y) {
            record.destination = dst;
            record.source = src;
            convert(record);
            dst += destinationStride;
            src += sourceStride;
            ++record.row;
        }
        return;
    }
    RowConverter prepare = prepareConverter(job.sourceFormat);
    if (!prepare)
        return;
    // Masking works on this private row, so the source pixels are never altered and bands on
    // different threads do not meet in it.
    std::vector<uint32_t> temporary(static_cast<size_t>(width) + 1);
    for (int32_t y = 0; y < rows; ++y) {
        RowConvertRecord toTemporary { temporary.data(), src, width, record.row, record.column };
        prepare(toTemporary);
        // The mask buffer is 32-bit; its rows may be unaligned for uint32_t only in theory.
        std::vector<uint32_t> maskRow(static_cast<size_t>(width));
        std::memcpy(maskRow.data(), mask, static_cast<size_t>(width) * 4);
        multiplyRowByMaskAlpha(temporary.data(), maskRow.data(), width);
        record.destination = dst;
        record.source = temporary.data();
        convert(record);
        dst += destinationStride;
        src += sourceStride;
        mask += alphaStride;
        ++record.row;
    }
}

void colorTransformBand(const ColorTransformJob& job)
{
    PixelBuffer& buffer = *job.buffer;
    // colorTransformRect passes its rectangle unclipped, so each band cuts its own part to the
    // buffer. A band that lies wholly outside ends at the check below.
    SRECT rect = { std::max(job.rect.xmin, 0), std::min(job.rect.xmax, buffer.width()), std::max(job.rect.ymin, 0),
        std::min(job.rect.ymax, buffer.height()) };
    int32_t width = rect.xmax - rect.xmin;
    if (width < 1 || rect.ymax <= rect.ymin || buffer.bytesPerPixel() != 4)
        return;
    int32_t stride = 0;
    uint8_t* row = buffer.pixelAddress(rect, stride);
    if (!row)
        return;
    const ColorTransform& t = job.transform;
    size_t bytes = static_cast<size_t>(width) * 4;
    // Multipliers are in 256ths, so 256 means unchanged. With the colours untouched, fading a
    // premultiplied pixel means scaling colour and alpha alike, which needs no unpremultiplying
    // and loses less precision.
    if (t.redMultiplier == 256 && t.greenMultiplier == 256 && t.blueMultiplier == 256 && !t.alphaOffset && !t.redOffset
        && !t.greenOffset && !t.blueOffset) {
        // The clamp keeps every product within a byte after the shift: 256 leaves 200 at 200, and
        // 128 makes it (200 * 128) >> 8 = 100.
        auto k = static_cast<uint32_t>(std::clamp<int32_t>(t.alphaMultiplier, 0, 256));
        for (int32_t y = rect.ymin; y < rect.ymax; ++y, row += stride) {
            for (size_t i = 0; i < bytes; ++i)
                row[i] = static_cast<uint8_t>((row[i] * k) >> 8);
        }
        return;
    }
    ColorLookupTable table {};
    table.mode = ColorLookupTable::kUnpremultiplied;
    buildChannelLookup(t.redMultiplier, t.redOffset, table.red);
    buildChannelLookup(t.greenMultiplier, t.greenOffset, table.green);
    buildChannelLookup(t.blueMultiplier, t.blueOffset, table.blue);
    buildChannelLookup(t.alphaMultiplier, t.alphaOffset, table.alpha);
    // Must follow the table building, which may have put an alpha offset into entry 0. A fully
    // transparent pixel has no colour to recover, so it has to stay transparent.
    table.alpha[0] = 0;
    // applyColorLookup's unpremultiplied mode on each word in place: the lanes unpremultiplied by
    // the alpha, mapped through the channel tables and premultiplied by the new alpha.
    for (int32_t y = rect.ymin; y < rect.ymax; ++y, row += stride) {
        for (int32_t i = 0; i < width; ++i) {
            uint8_t* at = row + int64_t { i } * 4;
            const uint32_t pixel = loadTexel32(at);
            const uint32_t a = pixel >> 24;
            const uint32_t newAlpha = table.alpha[a];
            // Premultiplied colour may not exceed alpha, so a pixel that becomes transparent is
            // cleared as a whole word. As entry 0 is zero, this also catches a source alpha of 0
            // before the unpremultiply table is read.
            if (!newAlpha) {
                store32(at, 0);
                continue;
            }
            // The factor is in 256ths, so an opaque pixel's 256 gives each channel back exactly.
            const uint32_t unpremultiply = a < 255 ? UnpremultiplyTable[a] : 256;
            auto map = [&](uint32_t c, const uint8_t* channel) {
                // Rounding, or a colour larger than its alpha, can push the product past 255; the
                // min keeps the index inside the table. This t is the mapped channel and hides the
                // transform of the same name.
                const uint32_t t = channel[std::min((c * unpremultiply) >> 8, 255u)];
                // This is t * (newAlpha + 1) >> 8. Alpha 255 returns t unchanged, alpha 127 turns
                // 200 into 100, and the result never exceeds newAlpha, which keeps the pixel
                // validly premultiplied.
                return (t + t * newAlpha) >> 8;
            };
            store32(at,
                newAlpha << 24 | map((pixel >> 16) & 0xff, table.red) << 16 | map((pixel >> 8) & 0xff, table.green) << 8
                    | map(pixel & 0xff, table.blue));
        }
    }
}

// Has to run before any band goes to a worker, which finds the function by job kind. Each kind is
// tied to one job type by the cast, so a runBanded call must pair them the same way. Concurrent
// first calls wait until the registration is complete.
void registerBandJobs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        setBackgroundJobFunction(kJobPixelBlit, [](void* data) { copyPixelsBand(*static_cast<const CopyJob*>(data)); });
        setBackgroundJobFunction(kJobColorTransformBand,
            [](void* data) { colorTransformBand(*static_cast<const ColorTransformJob*>(data)); });
    });
}

// Both rows count from the top of the rectangle and last is exclusive: rows 10 to 50 with a band
// of 8 to 16 give 18 to 26.
SRECT shiftedRows(const SRECT& rect, int32_t first, int32_t last)
{
    return { rect.xmin, rect.xmax, rect.ymin + first, rect.ymin + last };
}

} // namespace

// The move allows source and destination to overlap within the row, and a negative count copies
// nothing instead of becoming a huge size.
void copyRow32(const RowConvertRecord& record)
{
    std::memmove(record.destination, record.source, static_cast<size_t>(std::max(record.count, 0)) * 4);
}

void copyRow16(const RowConvertRecord& record)
{
    std::memmove(record.destination, record.source, static_cast<size_t>(std::max(record.count, 0)) * 2);
}

// The destination must not share the source's memory: going forward, the word written for pixel 1
// covers bytes 4 to 7, where source pixels 2 and 3 still wait to be read.
void convertRow555To32(const RowConvertRecord& record)
{
    auto* dst = static_cast<uint8_t*>(record.destination);
    const auto* src = static_cast<const uint8_t*>(record.source);
    for (int32_t i = 0; i < record.count; ++i)
        store32(dst + int64_t { i } * 4, widen555(loadTexel16(src + int64_t { i } * 2)));
}

void convertRowOpaqueTo555(const RowConvertRecord& record)
{
    auto* dst = static_cast<uint8_t*>(record.destination);
    const auto* src = static_cast<const uint8_t*>(record.source);
    const uint8_t* thresholds = SolidDitherMatrix[record.row & 3];
    auto pack = [&](int32_t i) {
        return dithered555(loadTexel32(src + int64_t { i } * 4), thresholds[(record.column + i) & 3]);
    };
    int32_t i = 0;
    // A 555 pixel is two bytes, so one single store brings an even address to a 4-byte boundary. A
    // row of 7 pixels starting off the boundary is stored as 1, then 4, then 2 singles.
    if (record.count > 0 && (reinterpret_cast<uintptr_t>(dst) & 3)) {
        store16(dst, pack(0));
        i = 1;
    }
    // Four pixels as two 32-bit stores.
    for (; i + 4 <= record.count; i += 4) {
        // The earlier pixel goes into the low half, which a little-endian machine stores at the
        // lower address.
        store32(dst + int64_t { i } * 2, uint32_t { pack(i) } | uint32_t { pack(i + 1) } << 16);
        store32(dst + int64_t { i } * 2 + 4, uint32_t { pack(i + 2) } | uint32_t { pack(i + 3) } << 16);
    }
    for (; i < record.count; ++i)
        store16(dst + int64_t { i } * 2, pack(i));
}

void blendRowOver555(const RowConvertRecord& record)
{
    auto* dst = static_cast<uint8_t*>(record.destination);
    const auto* src = static_cast<const uint8_t*>(record.source);
    const uint8_t* thresholds = SolidDitherMatrix[record.row & 3];
    for (int32_t i = 0; i < record.count; ++i) {
        uint32_t source = loadTexel32(src + int64_t { i } * 4);
        uint32_t alpha = source >> 24;
        // A transparent source leaves the pixel as it is: widening and dithering it again could
        // move it by one step.
        if (alpha == 0)
            continue;
        uint32_t word = source;
        if (alpha != 255) {
            // Blending happens at 8 bits per channel over the widened pixel, and only the result
            // is dithered back to 5 bits.
            word = widen555(loadTexel16(dst + int64_t { i } * 2));
            RowConvertRecord one { &word, &source, 1, 0, 0 };
            blendRowSrcOverSimd(one);
        }
        store16(dst + int64_t { i } * 2, dithered555(word, thresholds[(record.column + i) & 3]));
    }
}

void multiplyRowByMaskAlpha(uint32_t* destination, const uint32_t* mask, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        uint32_t ma = mask[i] >> 24;
        if (ma == 255)
            continue;
        // Two channels are scaled per multiplication. With ma at most 254 a product is at most
        // 64,770, which fits its 16-bit lane and cannot carry into its neighbour. The alpha and
        // green pair was shifted down beforehand, so its high bytes already land in place.
        uint32_t pixel = destination[i];
        destination[i]
            = ((pixel & 0x00ff00ff) * ma >> 8 & 0x00ff00ff) | (((pixel >> 8) & 0x00ff00ff) * ma & 0xff00ff00);
    }
}

RowConverter rowConverter(uint32_t destinationFormat, uint32_t sourceFormat)
{
    // Rows: destination format; columns: source format 0 RGB555, 1 opaque, 2 premultiplied.
    static constexpr RowConverter kTable[3][3] = {
        { copyRow16, convertRowOpaqueTo555, blendRowOver555 },
        { convertRow555To32, copyRow32, blendRowSrcOverSimd },
        { convertRow555To32, copyRowOpaqueSimd, blendRowSrcOverSimd },
    };
    if (destinationFormat > 2 || sourceFormat > 2)
        return nullptr;
    // Premultiplied sources always get a blending converter here; the replacing copy is chosen in
    // copyPixelsBand.
    return kTable[destinationFormat][sourceFormat];
}

bool clipCopyRects(int32_t sourceWidth, int32_t sourceHeight, int32_t destinationWidth, int32_t destinationHeight,
    const SRECT& sourceRect, const SPOINT& destinationPoint, SRECT& clippedSource, SRECT& clippedDestination)
{
    // One axis: [min, max) of the source placed at at, cut to both extents.
    auto clipAxis = [](int32_t min, int32_t max, int32_t at, int32_t sourceExtent, int32_t destinationExtent,
                        int32_t& sourceMin, int32_t& sourceMax, int32_t& destinationMin, int32_t& destinationMax) {
        int64_t s0 = std::max(min, 0);
        // A reversed range counts as empty, and the end may fall below the start here; the final
        // comparison then reports that nothing remains.
        int64_t s1 = std::min(std::max(min, max), sourceExtent);
        // What the source's left edge lost also moves the destination. Source -2 to 10 placed at
        // 5, with extents 8 and 10, becomes source 0 to 8 at destination 7 to 15, and the end cut
        // of 5 leaves 0 to 3 at 7 to 10.
        int64_t d0 = int64_t { at } + (s0 - min);
        int64_t d1 = d0 + (s1 - s0);
        int64_t cutStart = std::max<int64_t>(0, -d0);
        int64_t cutEnd = std::max<int64_t>(0, d1 - destinationExtent);
        // Both cuts were measured from the uncut range and are applied to source and destination
        // alike, so the two ranges keep equal lengths.
        s0 += cutStart;
        d0 += cutStart;
        s1 -= cutEnd;
        d1 -= cutEnd;
        sourceMin = saturate(s0);
        sourceMax = saturate(s1);
        destinationMin = saturate(d0);
        destinationMax = saturate(d1);
        return s0 < s1;
    };
    SRECT s;
    SRECT d;
    if (!clipAxis(sourceRect.xmin, sourceRect.xmax, destinationPoint.x, sourceWidth, destinationWidth, s.xmin, s.xmax,
            d.xmin, d.xmax)
        || !clipAxis(sourceRect.ymin, sourceRect.ymax, destinationPoint.y, sourceHeight, destinationHeight, s.ymin,
            s.ymax, d.ymin, d.ymax))
        return false;
    // Written only on success and after all input has been read, so the results may go into the
    // same rectangle as the input.
    clippedSource = s;
    clippedDestination = d;
    return true;
}

namespace {

bool copyFrom(CopySource& source, PixelBuffer& destination, const SRECT& sourceRect, const SPOINT& destinationPoint,
    PixelBuffer* alpha, const SPOINT* alphaPoint, bool mergeOff, SRECT* changed, BackgroundThreadManager* pool)
{
    // A mask without a point, or one that is invalid or not 32-bit, is ignored: the copy goes
    // ahead unmasked.
    bool hasAlpha = alpha && alphaPoint && alpha->isValid() && alpha->bytesPerPixel() == 4;
    if (sourceRect.isEmpty() || sourceRect.xmin >= sourceRect.xmax || sourceRect.ymin >= sourceRect.ymax)
        return false;
    if (source.format() > 2 || !destination.isValid())
        return false;
    // Remembers the caller's wish before the next line may override it. A destination that does
    // its own merging receives the raw pixels and is told at the end whether to merge them.
    bool callerMerges = !mergeOff;
    mergeOff = mergeOff || destination.mergesCopiesItself();
    SRECT src;
    SRECT dst;
    if (!clipCopyRects(source.width(), source.height(), destination.width(), destination.height(), sourceRect,
            destinationPoint, src, dst))
        return false;
    SRECT mask = SRECT::empty();
    if (hasAlpha) {
        // The same clipping between the source and the alpha buffer; the source keeps what both kept
        // and the destination and alpha edges move with it.
        SRECT alphaSource;
        if (!clipCopyRects(source.width(), source.height(), alpha->width(), alpha->height(), sourceRect, *alphaPoint,
                alphaSource, mask))
            return false;
        SRECT both = { std::max(src.xmin, alphaSource.xmin), std::min(src.xmax, alphaSource.xmax),
            std::max(src.ymin, alphaSource.ymin), std::min(src.ymax, alphaSource.ymax) };
        if (both.xmin >= both.xmax || both.ymin >= both.ymax)
            return false;
        // Moves each edge by as much as the source's edge moved. With source 0 to 100 going to 20
        // to 120 and both cut to 10 to 60, the destination becomes 30 to 80.
        auto follow = [&both](const SRECT& from, const SRECT& rect) {
            return SRECT { rect.xmin + (both.xmin - from.xmin), rect.xmax - (from.xmax - both.xmax),
                rect.ymin + (both.ymin - from.ymin), rect.ymax - (from.ymax - both.ymax) };
        };
        dst = follow(src, dst);
        mask = follow(alphaSource, mask);
        // Assigned last because the destination's adjustment above still needs the old source
        // rectangle.
        src = both;
    }
    if (changed)
        *changed = dst;
    int32_t sourceStride = 0;
    const uint8_t* sourceTopLeft = source.lock(src, sourceStride);
    if (!sourceTopLeft)
        return false;
    // From here on each failure releases what was already locked, newest first, so a false result
    // leaves no lock behind.
    if (!destination.lockPixels(&dst, 1)) {
        source.unlock();
        return false;
    }
    if (hasAlpha && !alpha->lockPixels(&mask, 0)) {
        destination.unlockPixels(0);
        source.unlock();
        return false;
    }
    CopyJob whole { sourceTopLeft, sourceStride, source.format(), &destination, src, dst, hasAlpha ? alpha : nullptr,
        mask, mergeOff, hasAlpha };
    int32_t rows = dst.ymax - dst.ymin;
    int64_t area = int64_t { dst.xmax - dst.xmin } * rows;
    // A copy of 256 by 256 pixels is exactly at the threshold and stays on the calling thread; 257
    // by 256 is banded if there is a pool.
    BackgroundThreadManager* bands = area > kCopyBandThreshold ? pool : nullptr;
    if (bands)
        registerBandJobs();
    runBanded<CopyJob>(
        bands, kJobPixelBlit, rows,
        [&whole](int32_t first, int32_t last) {
            CopyJob job = whole;
            // Every rectangle moves down by the same rows and the source address by whole row
            // steps, so a band starting at row 8 with a step of 400 reads from 3,200 bytes further
            // on.
            job.source = whole.source + int64_t { first } * whole.sourceStride;
            job.sourceRect = shiftedRows(whole.sourceRect, first, last);
            job.destinationRect = shiftedRows(whole.destinationRect, first, last);
            job.alphaRect = shiftedRows(whole.alphaRect, first, last);
            return job;
        },
        [](const CopyJob& job) { copyPixelsBand(job); });
    if (hasAlpha)
        alpha->unlockPixels(0);
    // Reached only after the last band is done, since runBanded waits for its workers; unlocking
    // earlier would pull the pixels from under them.
    destination.unlockPixels(0);
    source.unlock();
    // Told after the unlock, with the clipped rectangle and the merging the caller originally
    // asked for.
    if (destination.mergesCopiesItself())
        destination.copiedInto(dst, callerMerges);
    return true;
}

} // namespace

bool copyPixels(PixelBuffer& source, PixelBuffer& destination, const SRECT& sourceRect, const SPOINT& destinationPoint,
    PixelBuffer* alpha, const SPOINT* alphaPoint, bool mergeOff, SRECT* changed, BackgroundThreadManager* pool)
{
    if (!source.isValid())
        return false;
    // The wrapper lives on this stack frame, which is enough because copyFrom finishes all bands
    // before it returns.
    BufferSource from(source);
    return copyFrom(from, destination, sourceRect, destinationPoint, alpha, alphaPoint, mergeOff, changed, pool);
}

bool copyPixels(PixelStore& source, PixelBuffer& destination, const SRECT& sourceRect, const SPOINT& destinationPoint,
    PixelBuffer* alpha, const SPOINT* alphaPoint, bool mergeOff, SRECT* changed, BackgroundThreadManager* pool)
{
    if (!source.hasBits())
        return false;
    StoreSource from(source);
    return copyFrom(from, destination, sourceRect, destinationPoint, alpha, alphaPoint, mergeOff, changed, pool);
}

void colorTransformRect(
    PixelBuffer& buffer, const SRECT& rect, const ColorTransform& transform, BackgroundThreadManager* pool)
{
    // The lock is tested last, so none of the other early exits can leave the buffer locked.
    if (transform.isIdentity() || !buffer.isValid() || rect.isEmpty() || !buffer.lockPixels(&rect, 1))
        return;
    ColorTransformJob whole { &buffer, rect, transform };
    // There is no size threshold as there is for copies: having a pool is enough.
    if (pool)
        registerBandJobs();
    runBanded<ColorTransformJob>(
        pool, kJobColorTransformBand, rect.ymax - rect.ymin,
        [&whole](int32_t first, int32_t last) {
            ColorTransformJob job = whole;
            job.rect = shiftedRows(whole.rect, first, last);
            return job;
        },
        [](const ColorTransformJob& job) { colorTransformBand(job); });
    buffer.unlockPixels(0);
}

bool clipRectPair(int32_t width, int32_t height, const PixelBuffer& input, SRECT& output, SRECT& inputRect)
{
    // At least 1, because the value is used as a divisor below; 64 bits keep the widest rectangles
    // from overflowing.
    auto sizeOf = [](int32_t min, int32_t max) { return std::max<int64_t>(int64_t { max } - min, 1); };
    // Moves the edges of follower by the moves of the leader's edges, scaled by their size ratio.
    auto follow = [&sizeOf](const SRECT& before, const SRECT& after, const SRECT& follower) {
        int64_t sx = sizeOf(follower.xmin, follower.xmax);
        int64_t sy = sizeOf(follower.ymin, follower.ymax);
        int64_t bx = sizeOf(before.xmin, before.xmax);
        int64_t by = sizeOf(before.ymin, before.ymax);
        // An edge moves by the leader's move times follower size over leader size, rounded toward
        // zero: a move of 10 on a leader 100 wide shifts a follower 50 wide by 5.
        return SRECT { saturate(follower.xmin + (int64_t { after.xmin } - before.xmin) * sx / bx),
            saturate(follower.xmax + (int64_t { after.xmax } - before.xmax) * sx / bx),
            saturate(follower.ymin + (int64_t { after.ymin } - before.ymin) * sy / by),
            saturate(follower.ymax + (int64_t { after.ymax } - before.ymax) * sy / by) };
    };
    auto clip = [](const SRECT& r, int32_t w, int32_t h) {
        return SRECT { std::max(r.xmin, 0), std::min(r.xmax, w), std::max(r.ymin, 0), std::min(r.ymax, h) };
    };
    auto empty = [](const SRECT& r) { return r.isEmpty() || r.xmin >= r.xmax || r.ymin >= r.ymax; };
    if (empty(output) || empty(inputRect))
        return false;
    SRECT out = clip(output, width, height);
    if (empty(out))
        return false;
    SRECT in = follow(output, out, inputRect);
    SRECT inClipped = clip(in, input.width(), input.height());
    if (empty(inClipped))
        return false;
    // Cutting the input can shorten it again, so the output gives way in turn. Output -10 to 90 on
    // a surface 90 wide, with input 0 to 100 in a buffer 80 wide, goes to 0 to 90 and 10 to 100,
    // then to 0 to 70 and 10 to 80.
    out = follow(in, inClipped, out);
    if (out.xmax - out.xmin != inClipped.xmax - inClipped.xmin
        || out.ymax - out.ymin != inClipped.ymax - inClipped.ymin)
        return false;
    // Both rectangles are replaced together and only on success; after a false result they still
    // hold what the caller passed.
    output = out;
    inputRect = inClipped;
    return true;
}

} // namespace tapestry
