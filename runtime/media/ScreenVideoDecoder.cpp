/*
 * Decodes packets of two screen capture codecs into a grid of blocks that keep their pixels from
 * packet to packet. setGeometry must have built the grid before decodePacket, which finds the
 * block data, loads a palette if the packet carries a usable one and runs decodeBlocks once or
 * twice. decodeBlocks walks the grid from the bottom row up and hands each block that has data to
 * inflateBlock, decodePlainBlock or decodePrimedBlock. A plain block also saves its result as key
 * data, and primed blocks build on that copy, so packets must be decoded in order. copyToImage
 * then writes the grid out.
 */
#include "runtime/media/ScreenVideoDecoder.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <zlib.h>

namespace tapestry {

// ensureTables copies these into m_palette, so a palette from a packet replaces the copy and
// leaves this table as it is.
const uint32_t kDefaultScreenPalette[128] = { 0x000000, 0x333333, 0x666666, 0x999999, 0xCCCCCC, 0xFFFFFF, 0x330000,
    0x660000, 0x990000, 0xCC0000, 0xFF0000, 0x003300, 0x006600, 0x009900, 0x00CC00, 0x00FF00, 0x000033, 0x000066,
    0x000099, 0x0000CC, 0x0000FF, 0x333300, 0x666600, 0x999900, 0xCCCC00, 0xFFFF00, 0x003333, 0x006666, 0x009999,
    0x00CCCC, 0x00FFFF, 0x330033, 0x660066, 0x990099, 0xCC00CC, 0xFF00FF, 0xFFFF33, 0xFFFF66, 0xFFFF99, 0xFFFFCC,
    0xFF33FF, 0xFF66FF, 0xFF99FF, 0xFFCCFF, 0x33FFFF, 0x66FFFF, 0x99FFFF, 0xCCFFFF, 0xCCCC33, 0xCCCC66, 0xCCCC99,
    0xCCCCFF, 0xCC33CC, 0xCC66CC, 0xCC99CC, 0xCCFFCC, 0x33CCCC, 0x66CCCC, 0x99CCCC, 0xFFCCCC, 0x999933, 0x999966,
    0x9999CC, 0x9999FF, 0x993399, 0x996699, 0x99CC99, 0x99FF99, 0x339999, 0x669999, 0xCC9999, 0xFF9999, 0x666633,
    0x666699, 0x6666CC, 0x6666FF, 0x663366, 0x669966, 0x66CC66, 0x66FF66, 0x336666, 0x996666, 0xCC6666, 0xFF6666,
    0x333366, 0x333399, 0x3333CC, 0x3333FF, 0x336633, 0x339933, 0x33CC33, 0x33FF33, 0x663333, 0x993333, 0xCC3333,
    0xFF3333, 0x003366, 0x336600, 0x660033, 0x006633, 0x330066, 0x663300, 0x336699, 0x669933, 0x993366, 0x339966,
    0x663399, 0x996633, 0x6699CC, 0x99CC66, 0xCC6699, 0x66CC99, 0x9966CC, 0xCC9966, 0x99CCFF, 0xCCFF99, 0xFF99CC,
    0x99FFCC, 0xCC99FF, 0xFFCC99, 0x111111, 0x222222, 0x444444, 0x555555, 0xAAAAAA, 0xBBBBBB, 0xDDDDDD, 0xEEEEEE };

namespace {

// Big-endian: the bytes 0x01 0x40 give 320. The caller makes sure that two bytes are there.
uint32_t read16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }

// Replaces the buffer by one of `needed` bytes when it is smaller (zero-filled).
bool grow(std::unique_ptr<uint8_t[]>& buffer, uint32_t& capacity, uint32_t needed)
{
    // A buffer that is large enough stays with its contents, which is what lets a block's pixels
    // persist between packets.
    if (buffer && capacity >= needed)
        return true;
    // The old bytes are given up before the new allocation, so on failure the buffer is null and
    // its capacity 0, never a stale pair.
    buffer.reset();
    capacity = 0;
    buffer.reset(new (std::nothrow) uint8_t[needed ? needed : 1]());
    if (!buffer)
        return false;
    capacity = needed;
    return true;
}

bool copyInto(std::unique_ptr<uint8_t[]>& buffer, uint32_t& length, uint32_t& capacity, const uint8_t* source,
    uint32_t sourceLength)
{
    // The length goes to 0 first, so an empty source or a failed allocation leaves a copy that
    // counts as absent. After an empty source the old buffer is still there, so readers have to
    // test the length as well as the pointer.
    length = 0;
    if (sourceLength == 0)
        return true;
    if (!grow(buffer, capacity, sourceLength))
        return false;
    std::memcpy(buffer.get(), source, sourceLength);
    length = sourceLength;
    return true;
}

// Shifted down by 3 this gives 0 to 3: 0 is three bytes a pixel and 2 is the palette form. 1 and 3
// are inflated but convert to no pixels.
constexpr uint8_t kColourDepthMask = 0x18;
// Two more bytes follow the block's header byte: the first changed row and the number of changed
// rows.
constexpr uint8_t kRowDiff = 0x04;
// The inflater starts with the block's key data as its dictionary.
constexpr uint8_t kPrimePrevious = 0x01;
// Any of these three bits sends a block to decodePrimedBlock. kRowDiff is among them because the
// unchanged rows come from the key pixels.
constexpr uint8_t kPrimeBits = 0x07;

} // namespace

// With this base version every codec 3 block that has data fails, and so does every plain version
// 2 block. Only decodePrimedBlock does without it, as it drives zlib itself.
int32_t ScreenVideoDecoder::inflateBlock(uint8_t*, uint32_t*, const uint8_t*, uint32_t) { return 0; }

int32_t ZlibScreenVideoDecoder::inflateBlock(
    uint8_t* destination, uint32_t* length, const uint8_t* source, uint32_t sourceLength)
{
    // Success without touching the destination or the length, which still holds the capacity the
    // caller passed in.
    if (sourceLength == 0)
        return 1;
    // uncompress takes the room in this variable and returns the size in it. Data that needs more
    // room than that is an error, not a shortened result.
    uLongf produced = *length;
    if (::uncompress(destination, &produced, source, sourceLength) != Z_OK)
        return 0;
    *length = static_cast<uint32_t>(produced);
    return 1;
}

bool ScreenVideoDecoder::readHeader(const uint8_t* packet, uint32_t length, ScreenVideoPacketHeader* header)
{
    // A first byte below 16 has a frame type of 0 in its high four bits.
    if (!packet || length <= 6 || packet[0] < 16)
        return false;
    ScreenVideoPacketHeader h;
    h.frameType = packet[0] >> 4;
    h.codec = packet[0] & 15;
    // The high four bits count units of 16 less one and the low twelve bits of the pair are the
    // size. Bytes 0x31 0x40 give blocks (3 + 1) * 16 = 64 wide and an image 0x140 = 320 wide.
    // Blocks are thus 16 to 256 and images at most 4095 on a side.
    h.blockWidth = ((packet[1] >> 4) + 1) * 16;
    h.imageWidth = static_cast<int32_t>(read16(packet + 1) & 0xFFF);
    h.blockHeight = ((packet[3] >> 4) + 1) * 16;
    h.imageHeight = static_cast<int32_t>(read16(packet + 3) & 0xFFF);
    if (h.imageWidth == 0 || h.imageHeight == 0)
        return false;
    if (header)
        *header = h;
    return true;
}

uint32_t ScreenVideoDecoder::pixelCapacity() const
{
    // A little over three bytes a pixel, rounded down to a multiple of 16. A 64 by 64 block has
    // 12,288 bytes of pixels and gets 12,779 + 64 = 12,843, rounded to 12,832. Edge blocks get the
    // full block's size too.
    const uint32_t size = (uint32_t(m_blockWidth) * uint32_t(m_blockHeight) * 312 / 100 + 64) & ~15u;
    return size < 256 ? 256 : size;
}

int32_t ScreenVideoDecoder::setGeometry(
    int32_t imageWidth, int32_t imageHeight, int32_t blockWidth, int32_t blockHeight)
{
    if (imageWidth <= 0 || imageHeight <= 0 || blockWidth <= 0 || blockHeight <= 0)
        return 0;
    // The same geometry keeps the grid and its pixels, so calling this before every packet does
    // not lose the picture that later packets update.
    if (!m_blocks.empty() && imageWidth == m_imageWidth && imageHeight == m_imageHeight && blockWidth == m_blockWidth
        && blockHeight == m_blockHeight)
        return 1;
    // The scratch size follows the block size, so the old buffer goes and ensureTables allocates
    // one of the new size when it is next needed.
    m_scratch.reset();
    const uint32_t scratch = (uint32_t(blockWidth) * uint32_t(blockHeight) * 312 / 100 + 64) & ~15u;
    // At least 1024 bytes, so that an inflated palette of 384 bytes fits even with the smallest
    // blocks.
    m_scratchSize = scratch < 1024 ? 1024 : scratch;
    m_imageWidth = imageWidth;
    m_imageHeight = imageHeight;
    m_blockWidth = blockWidth;
    m_blockHeight = blockHeight;
    m_blocks.clear();
    m_blockColumns = blockCount(imageWidth, blockWidth);
    m_blockRows = blockCount(imageHeight, blockHeight);
    const int64_t count = int64_t(m_blockColumns) * m_blockRows;
    if (count > (int64_t(1) << 30) - 1)
        std::abort();
    try {
        m_blocks.resize(size_t(count));
        for (int32_t row = 0; row < m_blockRows; ++row) {
            for (int32_t column = 0; column < m_blockColumns; ++column) {
                auto block = std::make_unique<ScreenVideoBlock>();
                // The last column holds what is left over: an image 100 wide with blocks of 64 has
                // columns of 64 and 36. With a width of 128 the remainder is 0 and the last column
                // is a full 64.
                block->width
                    = (column == m_blockColumns - 1 && imageWidth % blockWidth) ? imageWidth % blockWidth : blockWidth;
                block->height
                    = (row == m_blockRows - 1 && imageHeight % blockHeight) ? imageHeight % blockHeight : blockHeight;
                m_blocks[size_t(row * m_blockColumns + column)] = std::move(block);
            }
        }
    } catch (const std::bad_alloc&) {
        // A half-built grid is dropped whole. With m_blocks empty, decodePacket refuses packets
        // and the next setGeometry with the same values tries again.
        m_blocks.clear();
        m_blockColumns = m_blockRows = 0;
        return 0;
    }
    return 1;
}

ScreenVideoBlock* ScreenVideoDecoder::block(int32_t row, int32_t column)
{
    if (row < 0 || column < 0 || row >= m_blockRows || column >= m_blockColumns)
        return nullptr;
    return m_blocks[size_t(row * m_blockColumns + column)].get();
}

bool ScreenVideoDecoder::ensureTables()
{
    if (!m_scratch) {
        m_scratch.reset(new (std::nothrow) uint8_t[m_scratchSize]());
        if (!m_scratch)
            return false;
    }
    // The tables are built once and outlive a change of geometry, as does a palette that came with
    // a packet.
    if (!m_colourTable15) {
        m_colourTable15.reset(new (std::nothrow) uint32_t[32768]);
        if (!m_colourTable15)
            return false;
        // Five bits each of red, green and blue become the top bits of a byte, so 31 turns into
        // 248 and not 255.
        for (uint32_t i = 0; i < 32768; ++i)
            m_colourTable15[i] = ((((i >> 10) & 31) * 8) << 16) | ((((i >> 5) & 31) * 8) << 8) | ((i & 31) * 8);
    }
    if (!m_palette) {
        m_palette.reset(new (std::nothrow) uint32_t[128]);
        if (!m_palette)
            return false;
        std::memcpy(m_palette.get(), kDefaultScreenPalette, sizeof kDefaultScreenPalette);
    }
    return true;
}

int32_t ScreenVideoDecoder::decodePacket(const uint8_t* packet, uint32_t length, int32_t codec)
{
    if (m_blocks.empty() || !packet)
        return -1;
    // Codec 3 has block data straight after the five geometry bytes: no flags, no palette and no
    // second pass.
    if (codec == 3) {
        if (length < 5)
            return -1;
        return decodeBlocks(packet + 5, length - 5, codec);
    }
    if (codec != 6 || length < 6)
        return -1;
    const uint8_t flags = packet[5];
    const uint8_t* data = packet + 6;
    uint32_t left = length - 6;
    if (!ensureTables())
        return -1;
    // decodeBlocks passes over version 2 blocks whose mark is set, so marks from the previous
    // packet have to be cleared first.
    for (auto& block : m_blocks)
        block->decodedThisPass = 0;
    // The flags byte counts as consumed, so a codec 6 result is at least 1 even though the blocks
    // start after it.
    uint32_t consumed = 1;
    if (flags & 1) {
        if (left < 2)
            return -1;
        const uint32_t size = read16(data);
        // A size of 0, or one larger than the data left, skips just the two size bytes, and the
        // block data is read from there.
        if (size == 0 || size > left - 2) {
            data += 2;
            left -= 2;
            consumed += 2;
        } else {
            uint32_t produced = m_scratchSize;
            // Only a result of exactly 128 * 3 = 384 bytes, red first, replaces the palette.
            // Anything else keeps the current one, and the packet goes on after the compressed
            // bytes either way.
            if (inflateBlock(m_scratch.get(), &produced, data + 2, size) && produced == 384) {
                for (int i = 0; i < 128; ++i)
                    m_palette[i] = (uint32_t(m_scratch[i * 3]) << 16) | (uint32_t(m_scratch[i * 3 + 1]) << 8)
                        | m_scratch[i * 3 + 2];
            }
            data += size + 2;
            left -= size + 2;
            consumed += size + 2;
        }
    }
    const int32_t first = decodeBlocks(data, left, codec);
    if (first < 0)
        return -1;
    consumed += static_cast<uint32_t>(first);
    data += first;
    left -= static_cast<uint32_t>(first);
    // The second pass runs over the same grid with the data the first one left. Without clearing
    // the marks it would pass over every block the first pass decoded.
    if ((flags & 2) && left > 0) {
        for (auto& block : m_blocks)
            block->decodedThisPass = 0;
        const int32_t second = decodeBlocks(data, left, codec);
        if (second < 0)
            return -1;
        consumed += static_cast<uint32_t>(second);
    }
    return static_cast<int32_t>(consumed);
}

// Each block is a two-byte size and that many bytes, with no gaps, so a grid of 4 by 3 blocks
// takes at least 24 bytes. The result is the offset after the last block, which is where
// decodePacket starts a second pass.
int32_t ScreenVideoDecoder::decodeBlocks(const uint8_t* data, uint32_t length, int32_t codec)
{
    uint32_t offset = 0;
    for (int32_t row = 0; row < m_blockRows; ++row) {
        for (int32_t column = 0; column < m_blockColumns; ++column) {
            ScreenVideoBlock& block = *m_blocks[size_t(row * m_blockColumns + column)];
            // The offset never passes the length, so this unsigned difference cannot wrap. The
            // next check keeps that true before the offset moves.
            if (length - offset < 2)
                return -1;
            const uint32_t size = read16(data + offset);
            if (size + 2 > length - offset)
                return -1;
            const uint8_t* blockData = data + offset + 2;
            offset += size + 2;
            // An empty entry means the block is unchanged and keeps its pixels.
            if (size == 0)
                continue;
            if (codec == 3) {
                if (!grow(block.pixels, block.pixelsCapacity, pixelCapacity()))
                    return -1;
                uint32_t produced = block.pixelsCapacity;
                if (!inflateBlock(block.pixels.get(), &produced, blockData, size))
                    return -1;
                if (produced > 0)
                    block.pixelsLength = produced;
                continue;
            }
            // The size is at least 1 here, so the header byte exists. 0x10 is a plain block in
            // palette form; 0x14 is the same form with changed rows only.
            const uint8_t header = blockData[0];
            uint32_t skip = 1;
            if (header & kRowDiff) {
                if (size < 3)
                    return -1;
                block.rowStart = blockData[1];
                block.rowCount = blockData[2];
                skip = 3;
            }
            if (block.decodedThisPass)
                continue;
            if (!grow(block.pixels, block.pixelsCapacity, pixelCapacity()))
                return -1;
            block.flags = header;
            // Rows left by an earlier row-diff block are cleared, so the two fields agree with the
            // flags just stored.
            if (!(header & kRowDiff)) {
                block.rowStart = 0;
                block.rowCount = 0;
            }
            if (!decodeVersion2Block(block, blockData + skip, size - skip, header))
                return -1;
        }
    }
    return static_cast<int32_t>(offset);
}

bool ScreenVideoDecoder::decodeVersion2Block(
    ScreenVideoBlock& block, const uint8_t* data, uint32_t length, uint8_t header)
{
    if (header & kPrimeBits)
        return decodePrimedBlock(block, data, length);
    return decodePlainBlock(block, data, length);
}

uint32_t ScreenVideoDecoder::convertPaletteForm(
    const uint8_t* input, uint32_t inputLength, uint8_t* output, uint32_t room) const
{
    // The densest input has two bytes a pixel and becomes three, so the output is at least about
    // one and a half times the input. When even that cannot fit, nothing is converted.
    if (uint64_t(room) * 2 < uint64_t(inputLength) * 3)
        return 0;
    uint32_t in = 0;
    uint32_t out = 0;
    while (in < inputLength && out + 3 <= room) {
        const uint8_t c = input[in++];
        uint32_t colour;
        // A byte below 128 is a palette index. A higher one gives the top seven of fifteen colour
        // bits and the next byte the rest: 0xFC 0x00 is entry 0x7C00, colour 0xF80000, written as
        // 00 00 F8. A pair cut off at the end is dropped.
        if (c < 128) {
            colour = m_palette[c];
        } else {
            if (in >= inputLength)
                break;
            colour = m_colourTable15[(uint32_t(c & 127) << 8) | input[in++]];
        }
        output[out++] = static_cast<uint8_t>(colour);
        output[out++] = static_cast<uint8_t>(colour >> 8);
        output[out++] = static_cast<uint8_t>(colour >> 16);
    }
    return out;
}

bool ScreenVideoDecoder::decodePlainBlock(ScreenVideoBlock& block, const uint8_t* data, uint32_t length)
{
    const int32_t depth = (block.flags & kColourDepthMask) >> 3;
    uint32_t produced;
    if (depth != 0) {
        uint32_t indices = m_scratchSize;
        if (!inflateBlock(m_scratch.get(), &indices, data, length))
            return false;
        // The indices are kept before conversion because a later primed block in this form needs
        // them, not the pixels, as its dictionary.
        if (!copyInto(block.keyIndices, block.keyIndicesLength, block.keyIndicesCapacity, m_scratch.get(), indices))
            return false;
        produced
            = depth == 2 ? convertPaletteForm(m_scratch.get(), indices, block.pixels.get(), block.pixelsCapacity) : 0;
    } else {
        produced = block.pixelsCapacity;
        if (!inflateBlock(block.pixels.get(), &produced, data, length))
            return false;
    }
    // Only plain blocks write key pixels, so each later primed block builds on the last plain one
    // and not on the primed block before it. When nothing was produced, the old pixels and key
    // pixels stay.
    if (produced > 0) {
        if (!copyInto(block.keyPixels, block.keyPixelsLength, block.keyPixelsCapacity, block.pixels.get(), produced))
            return false;
        block.pixelsLength = produced;
        block.decodedThisPass = 1;
    }
    return true;
}

bool ScreenVideoDecoder::decodePrimedBlock(ScreenVideoBlock& block, const uint8_t* data, uint32_t length)
{
    // Without an earlier plain block there is nothing to build on, and the whole packet fails.
    if (!block.keyPixels || block.keyPixelsLength == 0)
        return false;
    const int32_t depth = (block.flags & kColourDepthMask) >> 3;
    const bool primePrevious = block.flags & kPrimePrevious;
    z_stream stream {};
    // Negative window bits mean raw deflate data without a zlib header. zlib accepts a dictionary
    // right after the start for raw data, which the call below relies on.
    if (inflateInit2(&stream, primePrevious ? -15 : 15) != Z_OK)
        return false;
    // Frees the inflater's state on every early return. The normal end sets the flag and calls
    // inflateEnd itself to see its result.
    struct Ender {
        z_stream* s;
        bool ended = false;
        ~Ender()
        {
            if (!ended)
                inflateEnd(s);
        }
    } ender { &stream };

    if (primePrevious) {
        const uint8_t* dictionary = block.keyPixels.get();
        uint32_t dictionaryLength = block.keyPixelsLength;
        // The dictionary has to be in the same form as the compressed bytes: indices for the
        // palette form, pixels otherwise.
        if (depth != 0 && block.keyIndices && block.keyIndicesLength) {
            dictionary = block.keyIndices.get();
            dictionaryLength = block.keyIndicesLength;
        }
        if (inflateSetDictionary(&stream, dictionary, dictionaryLength) != Z_OK)
            return false;
    }

    uint32_t before = 0;
    uint32_t after = 0;
    bool inflateData = true;
    // The copies below write up to the length of the key pixels into this buffer.
    if (block.pixelsCapacity < block.keyPixelsLength)
        return false;
    if (block.flags & kRowDiff) {
        // For a 64 by 64 block with rowStart 10 and rowCount 4, a row is 192 bytes, so 1,920 bytes
        // come before the change and 768 are changed. With 12,288 key bytes, 9,600 follow. The
        // arithmetic is 64-bit so that the range checks cannot wrap.
        const uint64_t rowBytes = uint64_t(block.width) * 3;
        const uint64_t blockSize = uint64_t(block.height) * rowBytes;
        const uint64_t start = uint64_t(block.rowStart) * rowBytes;
        const uint64_t changed = uint64_t(block.rowCount) * rowBytes;
        if (blockSize > 0xFFFFFFFFu)
            return false;
        if (changed != 0) {
            if (start + changed > block.keyPixelsLength || start + changed > block.pixelsCapacity
                || start + changed > blockSize)
                return false;
            before = static_cast<uint32_t>(start);
            after = block.keyPixelsLength - before - static_cast<uint32_t>(changed);
            // The unchanged rows on both sides come from the key pixels at the same offsets, and
            // the inflated rows go between them.
            std::memcpy(block.pixels.get(), block.keyPixels.get(), before);
            std::memcpy(block.pixels.get() + before + changed, block.keyPixels.get() + before + changed, after);
        } else {
            // No changed rows: the block is its key pixels again; data that follows is not used.
            std::memcpy(block.pixels.get(), block.keyPixels.get(), block.keyPixelsLength);
            block.pixelsLength = block.keyPixelsLength;
            inflateData = false;
        }
    }

    if (inflateData) {
        // The room leaves out both copied parts, so the output cannot run past the end of the
        // buffer. Without row diff both are 0 and the whole buffer is free.
        const uint32_t room = block.pixelsCapacity - before - after;
        uint32_t produced = 0;
        stream.next_in = const_cast<Bytef*>(data);
        stream.avail_in = length;
        if (depth != 0) {
            stream.next_out = m_scratch.get();
            stream.avail_out = m_scratchSize;
            // Whatever the inflater gave before it stopped (at the end, out of input or at bad data)
            // is converted.
            inflate(&stream, Z_FINISH);
            const uint32_t indices = m_scratchSize - stream.avail_out;
            produced = depth == 2 ? convertPaletteForm(m_scratch.get(), indices, block.pixels.get() + before, room) : 0;
        } else {
            stream.next_out = block.pixels.get() + before;
            stream.avail_out = room;
            const int result = inflate(&stream, Z_SYNC_FLUSH);
            // Z_OK also covers data that stops before its end marker, and what came out is kept.
            // Any other result zeroes the range given to the inflater, but the block does not fail
            // the packet.
            if (result == Z_OK || result == Z_STREAM_END) {
                produced = room - stream.avail_out;
            } else {
                std::memset(block.pixels.get() + before, 0, room);
                produced = 0;
            }
        }
        block.pixelsLength = before + after + produced;
    }
    // Set before the call so that the guard does not end the same stream twice.
    ender.ended = true;
    if (inflateEnd(&stream) != Z_OK)
        return false;
    if (block.pixelsLength != 0)
        block.decodedThisPass = 1;
    return true;
}

void ScreenVideoDecoder::copyToImage(uint8_t* pixels, int32_t rowBytes, int32_t width, int32_t height) const
{
    // An image smaller than the picture is left untouched. In a larger one the picture takes the
    // top left corner.
    if (!pixels || width < m_imageWidth || height < m_imageHeight)
        return;
    const int32_t stride = rowBytes < 0 ? -rowBytes : rowBytes;
    // Top-down row r of the picture.
    auto rowAt = [&](int32_t r) -> uint8_t* {
        return rowBytes < 0 ? pixels + int64_t(height - 1 - r) * stride : pixels + int64_t(r) * stride;
    };
    for (int32_t row = 0; row < m_blockRows; ++row) {
        // Blocks count from the bottom and image rows from the top. With a height of 100 and
        // blocks of 64, block row 0 starts at image row 99 and goes up to 36; row 1 starts at 35
        // and ends at 0.
        const int32_t bottom = m_imageHeight - 1 - row * m_blockHeight;
        for (int32_t column = 0; column < m_blockColumns; ++column) {
            const ScreenVideoBlock& block = *m_blocks[size_t(row * m_blockColumns + column)];
            // Lines are packed at the block's own width, which is smaller in the last column,
            // while the place in the image below uses the full block width.
            const uint32_t lineBytes = uint32_t(block.width) * 3;
            for (int32_t k = 0; k < block.height; ++k) {
                uint8_t* out = rowAt(bottom - k) + int64_t(column) * m_blockWidth * 4;
                // Each line is tested against the capacity, not the length, so a block with few
                // pixels shows what the rest of its buffer holds.
                const bool has
                    = block.pixels && block.pixelsLength > 0 && uint64_t(k + 1) * lineBytes <= block.pixelsCapacity;
                const uint8_t* in = has ? block.pixels.get() + uint64_t(k) * lineBytes : nullptr;
                for (int32_t x = 0; x < block.width; ++x) {
                    if (in) {
                        out[x * 4] = in[x * 3];
                        out[x * 4 + 1] = in[x * 3 + 1];
                        out[x * 4 + 2] = in[x * 3 + 2];
                    } else {
                        out[x * 4] = out[x * 4 + 1] = out[x * 4 + 2] = 0;
                    }
                    out[x * 4 + 3] = 255;
                }
            }
        }
    }
}

} // namespace tapestry
