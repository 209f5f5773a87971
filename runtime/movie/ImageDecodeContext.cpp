/*
 * Decodes the bitmap tag behind a BitmapBits store into pixels, or reads just its size, format and
 * alpha for a header-only request. decodeCharacter is the usual way in: it waits for a pending
 * decode or runs buildBits, which calls parseHeader, decodeImage and finish in that order on one
 * context. parseHeader picks the image type that decodeImage switches on, and the failed and abort
 * flags travel through the context to finish. The cache item purges a store's pixels and rebuilds
 * them along the same path. decodeReduced works apart from the context and decodes straight into a
 * smaller level.
 */
#include "runtime/movie/ImageDecodeContext.h"

#include "runtime/gpu3d/VtfImage.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/BitmapCache.h"
#include "runtime/movie/DecodedBitmapCacheItem.h"
#include "runtime/movie/MovieDataBuffer.h"
#include "runtime/movie/MovieJpegTables.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TagReaderJpegSource.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/codecs/GifDecoder.h"
#include "runtime/render/codecs/JpegDecoder.h"
#include "runtime/render/codecs/JpegXrDecoder.h"
#include "runtime/render/codecs/PngDecoder.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace tapestry {

namespace {

constexpr uint8_t kPngSignature[8] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };

// A zlib stream over the rest of a tag. Reads fill the whole request; a stream that ends early
// leaves the rest zero and reports it once.
class TagInflater {
public:
    TagInflater(const uint8_t* data, int32_t length)
    {
        // zlib's next_in is not const by default, but inflate only reads through it.
        m_stream.next_in = const_cast<uint8_t*>(data);
        // A negative length becomes an empty input, which read then treats as a stream that has
        // ended.
        m_stream.avail_in = static_cast<uInt>(std::max(length, 0));
        // When this fails, each read returns -1 and the destructor skips inflateEnd.
        m_ok = inflateInit(&m_stream) == Z_OK;
    }
    ~TagInflater()
    {
        if (m_ok)
            inflateEnd(&m_stream);
    }
    // The zlib state belongs to one z_stream; a copy would have both destructors end the same
    // state.
    TagInflater(const TagInflater&) = delete;
    TagInflater& operator=(const TagInflater&) = delete;

    // 1 filled, 0 the stream ended (the rest zero-filled), -1 an error.
    int read(uint8_t* out, size_t count)
    {
        // Zeroing the whole request first is what leaves the tail zero when the stream stops in
        // the middle of it.
        std::memset(out, 0, count);
        if (!m_ok)
            return -1;
        // Once the stream has ended, later reads return 0 with zeroed output, so callers that test
        // for a negative result carry on with blank rows.
        if (m_ended || count == 0)
            return m_ended ? 0 : 1;
        m_stream.next_out = out;
        m_stream.avail_out = static_cast<uInt>(count);
        while (m_stream.avail_out) {
            int result = inflate(&m_stream, Z_SYNC_FLUSH);
            // Running out of input counts as an end, not an error, so a truncated tag keeps the
            // rows it has. An end that falls exactly on the last requested byte still returns 1;
            // the next read then returns 0.
            if (result == Z_STREAM_END || (result == Z_BUF_ERROR && m_stream.avail_in == 0)) {
                m_ended = true;
                return m_stream.avail_out ? 0 : 1;
            }
            if (result != Z_OK)
                return -1;
        }
        return 1;
    }

private:
    // Value-initialised because inflateInit reads the allocator fields, where null selects zlib's
    // own allocator.
    z_stream m_stream {};
    bool m_ok = false;
    bool m_ended = false;
};

// A lossless row in the tag's big-endian order turned native.
void swapRowToNative(uint8_t* row, int32_t format, int32_t bytes)
{
    // Format 5 holds four-byte pixels: the bytes ff 10 20 30 become 30 20 10 ff, which a
    // little-endian load reads as 0xff102030. Format 4 swaps byte pairs, and the other formats
    // pass through unchanged.
    if (format == 5) {
        for (int32_t i = 0; i + 3 < bytes; i += 4) {
            std::swap(row[i], row[i + 3]);
            std::swap(row[i + 1], row[i + 2]);
        }
    } else if (format == 4) {
        for (int32_t i = 0; i + 1 < bytes; i += 2)
            std::swap(row[i], row[i + 1]);
    }
}

// Reads a lossless tag's palette (formats 3 and below): count entries of 3 (tag 20, alpha 255) or
// 4 bytes; false on an inflate error.
bool readPalette(TagInflater& inflater, int32_t count, bool withAlpha, GifColourTable& palette)
{
    int32_t size = withAlpha ? 4 : 3;
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * size);
    // A palette cut short is accepted. Its missing entries come out as zero with alpha, or as
    // opaque black, 0xff000000, without it.
    if (inflater.read(bytes.data(), bytes.size()) < 0)
        return false;
    palette.count = static_cast<uint32_t>(count);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = bytes.data() + static_cast<size_t>(i) * size;
        uint32_t alpha = withAlpha ? p[3] : 255;
        // Without alpha, the bytes 10 20 30 give 0xff102030.
        palette.entries[i] = alpha << 24 | uint32_t { p[0] } << 16 | uint32_t { p[1] } << 8 | p[2];
    }
    return true;
}

// Clamps each colour channel of a row of premultiplied words to the alpha and stores the alpha.
void mergeAlpha(uint8_t* row, const uint8_t* alpha, int32_t width)
{
    for (int32_t x = 0; x < width; ++x) {
        uint32_t word;
        std::memcpy(&word, row + 4 * x, 4);
        uint32_t a = alpha[x];
        // A premultiplied channel may not exceed its alpha, hence the clamp: 0xffc08040 with alpha
        // 0x60 becomes 0x60606040. The old alpha of the word is dropped.
        uint32_t r = std::min((word >> 16) & 0xff, a);
        uint32_t g = std::min((word >> 8) & 0xff, a);
        uint32_t b = std::min(word & 0xff, a);
        word = a << 24 | r << 16 | g << 8 | b;
        std::memcpy(row + 4 * x, &word, 4);
    }
}

// Reads the header of the store's bitmap tag into the reader: the tag code, or -1.
int32_t openTag(BitmapBits& store, TagReader& reader)
{
    MovieDataBuffer* buffer = store.dataBuffer();
    if (!buffer)
        return -1;
    // Summed in 64 bits so that a start and length near the int32 limit cannot wrap; the result is
    // then capped for the reader.
    int64_t end = int64_t { store.dataStart() } + store.dataLength();
    reader.attachBuffer(buffer, store.dataStart(), static_cast<int32_t>(std::min<int64_t>(end, 0x7fffffff)));
    int32_t length = 0;
    int32_t code = reader.nextTag(reader.end(), &length);
    if (code < 0 || length > 0x1fffffff)
        return -1;
    // Narrowing the reader to this tag keeps the callers' end-based lengths from running into the
    // next one.
    reader.setEnd(reader.tagEnd());
    reader.readU16(); // the character id
    return reader.overrun() ? -1 : code;
}

} // namespace

// Without a player the limits are the default-constructed ones.
DecodeLimits ImageDecodeContext::decodeLimits(CorePlayer* player)
{
    if (!player)
        return {};
    CorePlayer::BitmapSizeLimits limits = player->bitmapSizeLimits();
    return { limits.maxDimension, limits.maxPixels, player->getContentVersion() };
}

ImageDecodeContext::ImageDecodeContext(
    BitmapBits& store, CorePlayer* player, BitmapCache* cache, JpegDecoder* sharedTables, bool hasMovie)
    : m_store(store)
    , m_player(player)
    , m_cache(cache)
    , m_sharedTables(sharedTables)
    , m_hasMovie(hasMovie)
{
}

// Returns the image type and leaves the reader at the image data. Failures are kept in m_failed
// and m_abortPlayer and not in the result, so callers must go on to finish to have them acted on.
int32_t ImageDecodeContext::parseHeader(bool headerOnly)
{
    {
        std::lock_guard<std::mutex> guard(m_store.decodeLock());
        m_headerOnly = headerOnly;
    }
    // The item is made on the first request, even a header-only one. Later, only a full decode
    // touches it, so asking for the size does not count as use.
    if (!m_store.cacheItem())
        m_store.setCacheItem(new DecodedBitmapCacheItem(m_cache, m_player, &m_store, m_sharedTables));
    else if (!headerOnly)
        m_store.cacheItem()->touch();
    // Existing pixels are kept: the tag is not opened and the type stays at its initial value.
    if (m_store.hasBits())
        return m_imageType;
    m_store.freeBits(0);
    m_tagCode = openTag(m_store, m_reader);
    // A tag that cannot be opened is treated as a damaged movie, so it asks for an abort as well
    // as failing the image.
    if (m_tagCode < 0) {
        m_abortPlayer = true;
        m_failed = true;
        return m_imageType;
    }
    m_tagEnd = m_reader.end();
    switch (m_tagCode) {
    // This tag is decoded here and now, even for a header-only request, and sets no image type.
    // The other kinds wait for decodeImage.
    case kDefineBits:
        decodeWithSharedTables();
        break;
    case kDefineBitsLossless:
    case kDefineBitsLossless2:
        m_imageType = kLossless;
        break;
    case kDefineBitsJpeg2:
    case kDefineBitsJpeg3:
    case kDefineBitsJpeg4:
        sniffJpegTag();
        break;
    default:
        break;
    }
    return m_imageType;
}

// Decodes a DefineBits image, whose JPEG tables are kept apart from the tag in a decoder shared by
// the movie's images.
void ImageDecodeContext::decodeWithSharedTables()
{
    if (!m_hasMovie) {
        m_failed = true;
        return;
    }
    // Missing tables are not a failure; the store is just left without pixels.
    if (!m_sharedTables)
        return;
    // Makes canPurge refuse while the store is pinned, locked or has a smaller level.
    m_store.setKeepWhileUsed(true);
    TagReaderJpegSource source(m_reader);
    m_sharedTables->setSource(&source);
    // The decoder is shared, so the limits are set again for each image.
    m_sharedTables->setLimits(decodeLimits(m_player));
    bool fatal = false;
    if (!m_sharedTables->decode(&m_store, &fatal, 0, 1))
        m_failed = true;
    // The source lives on this stack frame while the decoder outlives it, so it must be unhooked
    // before returning, after a failed decode too.
    m_sharedTables->setSource(nullptr);
    if (fatal) {
        m_abortPlayer = true;
        m_failed = true;
    }
}

// Finds the extent of the image data in a JPEG tag and tells its real format from the leading
// bytes, since these tags may also carry PNG, GIF, JPEG XR or VTF data.
void ImageDecodeContext::sniffJpegTag()
{
    if (m_tagCode == kDefineBitsJpeg3 || m_tagCode == kDefineBitsJpeg4) {
        uint32_t offset = m_reader.readU32();
        // A set top bit would make the offset negative as an int32, and the tag is refused like a
        // truncated one.
        if (offset & 0x80000000u || m_reader.overrun()) {
            m_abortPlayer = true;
            m_failed = true;
            return;
        }
        // The image data ends inside the tag.
        int64_t end = int64_t { m_reader.position() } + offset;
        // The tag's end caps a too large offset. With the reader at 100, an offset of 500 and a
        // tag end of 700, the image data stops at 600 and the alpha data has the rest.
        m_reader.setEnd(static_cast<int32_t>(std::min<int64_t>(end, m_tagEnd)));
        if (m_tagCode == kDefineBitsJpeg4)
            m_deblocking = m_reader.readU16();
    }
    m_dataLength = std::max(m_reader.end() - m_reader.position(), 0);
    const uint8_t* data = m_reader.data() + m_reader.position();
    // The buffer may hold less than the tag announces, so the signatures are compared only within
    // the bytes present.
    int32_t available = std::min(m_dataLength, std::max(m_reader.dataLength() - m_reader.position(), 0));
    // Each test checks the length before comparing. The signatures differ in their first byte, so
    // their order does not matter, and whatever matches none is left to the JPEG decoder to accept
    // or reject.
    if (available >= 8 && std::memcmp(data, kPngSignature, 8) == 0)
        m_imageType = kPng;
    else if (available >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
        m_imageType = kGif;
    else if (available >= 4 && std::memcmp(data, "\x49\x49\xbc\x01", 4) == 0)
        m_imageType = kJpegXr;
    else if (available >= 3 && std::memcmp(data, "VTF", 3) == 0)
        m_imageType = kTextureContainer;
    else
        m_imageType = kJpeg;
    // From here on the length covers only bytes that are present, and the decoders are given this
    // one.
    m_dataLength = available;
}

void ImageDecodeContext::decodeImage()
{
    // After a failure in parseHeader the reader's position and the type cannot be relied on.
    if (m_failed)
        return;
    switch (m_imageType) {
    case kGif:
        decodeGif();
        break;
    case kPng:
        decodePng();
        break;
    case kJpeg:
        decodeJpeg();
        break;
    case kLossless:
        decodeLossless();
        break;
    case kJpegXr:
        decodeJpegXr();
        break;
    case kTextureContainer:
        decodeTextureContainer();
        break;
    default:
        break;
    }
}

// Reads the format, width and height in tag order, then inflates the palette, if there is one, and
// the rows from a single zlib stream.
void ImageDecodeContext::decodeLossless()
{
    int32_t format = m_reader.readU8();
    int32_t width = m_reader.readU16();
    int32_t height = m_reader.readU16();
    bool withAlpha = m_tagCode == kDefineBitsLossless2;
    if (format > 6 || m_reader.overrun()) {
        m_failed = true;
        return;
    }
    // Size, format and alpha are known from the fixed fields, so a header-only request ends before
    // any inflating.
    if (m_headerOnly) {
        m_store.setSize(width, height, BitmapBits::rowBytesFor(format, width));
        m_store.setFormat(format);
        m_store.setHasAlpha(withAlpha);
        return;
    }
    GifColourTable palette;
    // The byte stores the count less one, so 255 means 256 entries. It lies outside the zlib
    // stream and must be read before the stream's position is taken.
    int32_t paletteCount = format <= 3 ? m_reader.readU8() + 1 : 0;
    int32_t position = m_reader.position();
    int32_t length = std::min(m_reader.end(), m_reader.dataLength()) - position;
    TagInflater inflater(m_reader.data() + position, length);
    if (format <= 3 && !readPalette(inflater, paletteCount, withAlpha, palette)) {
        m_failed = true;
        return;
    }
    m_store.allocate(format, width, height, format < 4 ? &palette : nullptr, false, false);
    m_store.setHasAlpha(withAlpha);
    // The allocation result is judged here: without pixels of its own the store has nothing to
    // fill, and this is not marked as a failure.
    if (!m_store.ownsPixels())
        return;
    m_store.lockBits(1);
    uint8_t* pixels = m_store.getPixels();
    int32_t rowBytes = BitmapBits::rowBytesFor(format, width);
    for (int32_t y = 0; pixels && y < height; ++y) {
        // Rows are read at the format's row size but placed at the store's own stride, so the two
        // need not be equal.
        uint8_t* row = pixels + static_cast<int64_t>(y) * m_store.rowBytes();
        // Only a corrupt stream fails the image; one that ends early leaves the remaining rows
        // zero. The loop is left by break so that the unlock below still runs.
        if (inflater.read(row, static_cast<size_t>(rowBytes)) < 0) {
            m_failed = true;
            break;
        }
        swapRowToNative(row, format, rowBytes);
    }
    m_store.unlockBits();
}

// Decodes the JPEG colours first, then lays the tag's separate zlib alpha plane over them, one
// byte per pixel.
void ImageDecodeContext::decodeJpeg()
{
    // DefineBitsJpeg3 always counts as having alpha, DefineBitsJpeg4 only when bytes remain behind
    // its image data.
    bool tagAlpha = m_tagCode == kDefineBitsJpeg3 || (m_tagCode == kDefineBitsJpeg4 && m_reader.end() < m_tagEnd);
    TagReaderJpegSource source(m_reader);
    JpegDecoder decoder;
    bool fatal = false;
    if (!decoder.open(&source, &fatal, decodeLimits(m_player))) {
        m_failed = true;
        // A fatal error also aborts the player; other errors only lose this image.
        m_abortPlayer = fatal;
        return;
    }
    if (m_headerOnly) {
        decoder.readInfo(&m_store);
        m_store.setHasAlpha(tagAlpha);
        return;
    }
    if (!decoder.decode(&m_store, nullptr, m_deblocking, 1)) {
        m_failed = true;
        return;
    }
    // The end was narrowed to the image data; it has to be widened again for the alpha plane
    // behind it to be reached.
    m_reader.setEnd(m_tagEnd);
    if (!tagAlpha)
        return;
    int32_t position = m_reader.position();
    int32_t length = std::min(m_tagEnd, m_reader.dataLength()) - position;
    // With no alpha bytes present, the image stays as the JPEG decoder left it.
    if (length <= 0)
        return;
    TagInflater inflater(m_reader.data() + position, length);
    m_store.setHasAlpha(true);
    m_store.lockBits(1);
    uint8_t* pixels = m_store.getPixels();
    int32_t width = m_store.getWidth();
    std::vector<uint8_t> alpha(static_cast<size_t>(width));
    for (int32_t y = 0; pixels && y < m_store.getHeight(); ++y) {
        // Corrupt alpha data ends the merge but keeps the image, with the rows below unmerged. If
        // the stream merely ends early, those rows get alpha 0 and turn fully transparent.
        if (inflater.read(alpha.data(), alpha.size()) < 0)
            break;
        mergeAlpha(pixels + static_cast<int64_t>(y) * m_store.rowBytes(), alpha.data(), width);
    }
    m_store.unlockBits();
}

// Shared by the PNG and JPEG XR decoders, which both report four-byte pixels.
template <class Decoder> void ImageDecodeContext::decodeToFormat5(Decoder& decoder)
{
    if (!decoder.readHeader()) {
        m_failed = true;
        return;
    }
    if (m_headerOnly) {
        m_store.setSize(decoder.width(), decoder.height(), 4 * decoder.width());
        m_store.setFormat(5);
        m_store.setHasAlpha(decoder.hasAlpha());
        // Compiled in only for decoders that have the method, so a decoder without it needs no
        // stub.
        if constexpr (requires { decoder.alphaNeedsDecode(); })
            m_store.setAlphaNeedsDecode(decoder.alphaNeedsDecode());
        if constexpr (requires { decoder.deferrable(); })
            m_store.setDeferrable(decoder.deferrable());
        return;
    }
    // The decoder worked on raw memory, so the reader has to be moved past the image data by hand.
    if (decoder.decode())
        m_reader.setPosition(m_reader.position() + m_dataLength);
    else
        m_failed = true;
}

void ImageDecodeContext::decodePng()
{
    PngDecoder decoder(
        m_reader.data() + m_reader.position(), static_cast<uint32_t>(m_dataLength), &m_store, decodeLimits(m_player));
    decodeToFormat5(decoder);
}

// Decodes the first image only. A header-only request gives the logical screen's size and format
// 3, and reports alpha as present but still to be settled by a decode.
void ImageDecodeContext::decodeGif()
{
    GifDecoder decoder(
        m_reader.data() + m_reader.position(), static_cast<uint32_t>(m_dataLength), &m_store, decodeLimits(m_player));
    if (!decoder.readHeader()) {
        m_failed = true;
        return;
    }
    if (m_headerOnly) {
        m_store.setSize(
            decoder.screenWidth(), decoder.screenHeight(), BitmapBits::rowBytesFor(3, decoder.screenWidth()));
        m_store.setFormat(3);
        m_store.setAlphaNeedsDecode(true);
        m_store.setHasAlpha(true);
        return;
    }
    if (decoder.decodeFirstImage())
        m_reader.setPosition(m_reader.position() + m_dataLength);
    else
        m_failed = true;
}

void ImageDecodeContext::decodeJpegXr()
{
    JpegXrDecoder decoder(
        m_reader.data() + m_reader.position(), static_cast<uint32_t>(m_dataLength), &m_store, decodeLimits(m_player));
    decodeToFormat5(decoder);
    // Reached on failure and for header-only requests too, since the helper always returns
    // normally.
    decoder.close();
}

void ImageDecodeContext::decodeTextureContainer()
{
    VtfReaderHost host;
    CTGlobals* globals = CTGlobals::instance();
    // Without initialised runtime globals there are no background threads to lend, and the host
    // gets a null pointer.
    host.workers = globals && globals->isInitialised() ? &globals->backgroundThreads() : nullptr;
    VtfImage image(m_reader.data() + m_reader.position(), static_cast<uint32_t>(m_dataLength), &m_store, host,
        decodeLimits(m_player));
    bool deferrable = false;
    if (!image.readSize(deferrable)) {
        m_failed = true;
        return;
    }
    if (m_headerOnly) {
        m_store.setSize(image.width(), image.height(), 4 * image.width());
        m_store.setFormat(5);
        m_store.setHasAlpha(image.transparent());
        m_store.setDeferrable(deferrable);
        return;
    }
    if (image.decode())
        m_reader.setPosition(m_reader.position() + m_dataLength);
    else
        m_failed = true;
}

// Settles what happened during the decode: a requested free, an abort, and the entry in the cache.
// It must run after a failed decode as well, or the abort would be lost.
void ImageDecodeContext::finish()
{
    bool freeRequested = false;
    int32_t freeMode = 0;
    {
        // The request is read and cleared in one locked step, so that it is acted on once; the
        // free itself runs after the lock is released.
        std::lock_guard<std::mutex> guard(m_store.decodeLock());
        m_store.clearChangedDuringDecode();
        freeRequested = m_store.freeRequested();
        freeMode = m_store.freeMode();
        m_store.clearFreeRequest();
    }
    if (freeRequested)
        m_store.freeBits(freeMode);
    if (m_abortPlayer && m_player)
        m_player->requestAbort();
    // Asked after the free above, so the cache takes in only a store that still owns pixels.
    if (!m_failed && m_store.ownsPixels() && m_store.cacheItem())
        m_store.cacheItem()->attach();
}

void ImageDecodeContext::buildBits(
    BitmapBits& store, CorePlayer* player, BitmapCache* cache, JpegDecoder* sharedTables, bool headerOnly)
{
    ImageDecodeContext context(store, player, cache, sharedTables);
    context.parseHeader(headerOnly);
    context.decodeImage();
    context.finish();
    // The last step, as the decoders and finish run while the reader is still attached to the
    // movie's buffer.
    context.m_reader.detach();
}

// Decodes on demand for a drawing or script use, and does nothing when the store has no tag data
// or already has its bits. A null movie leaves out the player and the shared tables.
void ImageDecodeContext::decodeAtFirstUse(BitmapBits& store, ScriptPlayer* movie)
{
    if (!store.dataBuffer() || store.hasBits())
        return;
    MovieJpegTables* tables = movie ? movie->jpegTables() : nullptr;
    decodeCharacter(store, movie ? movie->player() : nullptr, nullptr, tables ? tables->decoder() : nullptr, false);
}

void ImageDecodeContext::decodeCharacter(
    BitmapBits& store, CorePlayer* player, BitmapCache* cache, JpegDecoder* sharedTables, bool headerOnly)
{
    // The counts belong to the store's current users. They are saved and put back so that the
    // freeing and locking done by a decode cannot change them.
    int32_t locks = store.lockCount();
    int32_t pins = store.pinCount();
    bool pending;
    {
        std::lock_guard<std::mutex> guard(store.decodeLock());
        // The flag is read under the lock, but the wait comes after the lock is released, so this
        // thread does not hold it while waiting.
        pending = store.decodePending();
    }
    // A decode already under way is waited for, so that two do not write into the same store.
    if (pending)
        store.waitForDecode();
    else
        buildBits(store, player, cache, sharedTables, headerOnly);
    store.setLockCount(locks);
    store.setPinCount(pins);
}

int64_t DecodedBitmapCacheItem::byteSize() const { return m_store->byteSize(); }

bool DecodedBitmapCacheItem::canPurge() const
{
    // A store marked to be kept is held by pins, locks or a smaller level. For an unmarked one,
    // pins do not count: with 2 pins and no locks it can be purged on a multiprocessor machine.
    if (m_store->keepWhileUsed() && (m_store->pinCount() > 0 || m_store->lockCount() > 0 || m_store->smallerLevel()))
        return false;
    if (BitmapCache::processorCount() > 1)
        return m_store->lockCount() == 0;
    return m_store->ownsPixels();
}

void DecodedBitmapCacheItem::purge() { m_store->freeBits(0); }

// Decodes the purged pixels again from the tag data. The decode calls back into this same item
// through touch and attach, and the flag makes a nested rebuild return at once.
void DecodedBitmapCacheItem::rebuild()
{
    if (m_rebuilding)
        return;
    m_rebuilding = true;
    ImageDecodeContext::decodeCharacter(*m_store, m_player, cache(), m_sharedTables, false);
    m_rebuilding = false;
}

// Fills this store with the top level's image at a half, a quarter or an eighth of its size,
// without needing the top level's pixels. Lossless rows are averaged band by band; for JPEG the
// decoder scales and only the alpha is averaged here. False means this route does not suit the
// image or failed.
bool BitmapBits::decodeReduced(BitmapBits& top, int32_t factor)
{
    if (factor != 2 && factor != 4 && factor != 8)
        return false;
    TagReader reader;
    int32_t code = openTag(top, reader);
    if (code == kDefineBitsLossless || code == kDefineBitsLossless2) {
        int32_t format = reader.readU8();
        int32_t width = reader.readU16();
        int32_t height = reader.readU16();
        if (reader.overrun() || format < 3 || format > 5)
            return false;
        bool withAlpha = code == kDefineBitsLossless2;
        GifColourTable palette;
        int32_t paletteCount = format == 3 ? reader.readU8() + 1 : 0;
        int32_t position = reader.position();
        TagInflater inflater(reader.data() + position, std::min(reader.end(), reader.dataLength()) - position);
        if (format == 3 && !readPalette(inflater, paletteCount, withAlpha, palette))
            return false;
        // The result is format 5 whatever the source format. Division drops leftover pixels: 101
        // by 51 at factor 4 gives 25 by 12.
        if (!allocate(5, width / factor, height / factor, nullptr, false, false))
            return false;
        setHasAlpha(withAlpha);
        int32_t sourceRowBytes = rowBytesFor(format, width);
        // One band is the factor's number of source rows, just enough for one output row.
        std::vector<uint8_t> band(static_cast<size_t>(sourceRowBytes) * factor);
        // The reduction passes after the first work in format 5 rows of the band's width.
        std::vector<uint8_t> work(static_cast<size_t>(4) * width * factor);
        int32_t outWidth = width / factor;
        for (int32_t y = 0; y < height / factor; ++y) {
            for (int32_t r = 0; r < factor; ++r) {
                uint8_t* row = band.data() + static_cast<size_t>(r) * sourceRowBytes;
                // A corrupt stream blanks the row and goes on, where decodeLossless would fail the
                // image.
                if (inflater.read(row, static_cast<size_t>(sourceRowBytes)) < 0)
                    std::memset(row, 0, static_cast<size_t>(sourceRowBytes));
                swapRowToNative(row, format, sourceRowBytes);
            }
            uint8_t* out = m_pixels.get() + static_cast<int64_t>(y) * rowBytes();
            // Each pass halves both sides. With factor 8 and an output width of 25, the first pass
            // leaves 100 by 4, the loop makes 50 by 2, and the last pass writes 25 by 1. With
            // factor 4 the loop does not run.
            int32_t w = outWidth * factor / 2;
            int32_t h = factor / 2;
            const GifColourTable* pal = format == 3 ? &palette : nullptr;
            if (factor == 2) {
                downsampleBox2x2(band.data(), sourceRowBytes, format, 0, 0, out, rowBytes(), outWidth, 1, pal);
                continue;
            }
            int32_t workRowBytes = 4 * width;
            downsampleBox2x2(band.data(), sourceRowBytes, format, 0, 0, work.data(), workRowBytes, w, h, pal);
            while (h > 2) {
                w /= 2;
                h /= 2;
                // Works in place: pixel x, y comes from 2x, 2y and its neighbours, at or behind
                // the place written, so a forward walk does not overwrite unread input. The
                // palette was used up by the first pass.
                downsampleBox2x2(work.data(), workRowBytes, 5, 0, 0, work.data(), workRowBytes, w, h, nullptr);
            }
            downsampleBox2x2(work.data(), workRowBytes, 5, 0, 0, out, rowBytes(), outWidth, 1, nullptr);
        }
        return true;
    }
    if (code != kDefineBitsJpeg2 && code != kDefineBitsJpeg3 && code != kDefineBitsJpeg4)
        return false;
    int32_t tagEnd = reader.end();
    if (code != kDefineBitsJpeg2) {
        uint32_t offset = reader.readU32();
        if (offset & 0x80000000u)
            return false;
        reader.setEnd(static_cast<int32_t>(std::min<int64_t>(int64_t { reader.position() } + offset, tagEnd)));
        if (code == kDefineBitsJpeg4)
            reader.readU16();
    }
    const uint8_t* data = reader.data() + reader.position();
    int32_t available = std::min(reader.end(), reader.dataLength()) - reader.position();
    // PNG and GIF data cannot be scaled by the JPEG decoder, so the reduced level is declined.
    if (available >= 8 && std::memcmp(data, kPngSignature, 8) == 0)
        return false;
    if (available >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
        return false;
    bool alpha = code == kDefineBitsJpeg3 || (code == kDefineBitsJpeg4 && reader.end() < tagEnd);
    TagReaderJpegSource source(reader);
    JpegDecoder decoder;
    if (!decoder.open(&source) || !decoder.decode(this, nullptr, 0, factor))
        return false;
    if (!alpha)
        return true;
    reader.setEnd(tagEnd);
    int32_t position = reader.position();
    TagInflater inflater(reader.data() + position, std::min(tagEnd, reader.dataLength()) - position);
    // The alpha plane is stored at full size, so each output row uses up the factor's number of
    // full-width rows.
    int32_t fullWidth = static_cast<int32_t>(decoder.imageWidth());
    int32_t w = getWidth();
    std::vector<uint8_t> rows(static_cast<size_t>(fullWidth) * factor);
    std::vector<uint8_t> averaged(static_cast<size_t>(w));
    setHasAlpha(true);
    lockBits(1);
    uint8_t* pixels = getPixels();
    for (int32_t y = 0; pixels && y < getHeight(); ++y) {
        // Corrupt alpha ends the merge, and the level still counts as decoded.
        if (inflater.read(rows.data(), rows.size()) < 0)
            break;
        for (int32_t x = 0; x < w; ++x) {
            uint32_t sum = 0;
            for (int32_t r = 0; r < factor; ++r) {
                // The column test keeps the last block inside its row when the full width is not a
                // multiple of the factor.
                for (int32_t c = 0; c < factor && x * factor + c < fullWidth; ++c)
                    sum += rows[static_cast<size_t>(r) * fullWidth + x * factor + c];
            }
            // At factor 2, the alphas 255, 255, 0 and 0 give 510 / 4 = 127.
            averaged[static_cast<size_t>(x)] = static_cast<uint8_t>(sum / (factor * factor));
        }
        mergeAlpha(pixels + static_cast<int64_t>(y) * rowBytes(), averaged.data(), w);
    }
    unlockBits();
    return true;
}

} // namespace tapestry
