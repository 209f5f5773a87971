/*
 * Walks the GIF byte stream with a bounds-checked cursor and paints LZW-decoded palette indices
 * into the target store. readHeader has to succeed first, since decodeFirstImage continues from
 * the cursor position, screen size and global palette it leaves behind. decodeFirstImage steps
 * over extension blocks, remembering a transparent index, until an image descriptor hands over to
 * decodeImage. There readCode assembles codes bit by bit from the sub-blocks, and each code is
 * expanded through the tables in the shared LZW state.
 */
#include "runtime/render/codecs/GifDecoder.h"

#include "runtime/render/bitmaps/PixelStore.h"

#include <cstdlib>
#include <cstring>

namespace tapestry {

// The data and target pointers are kept for the later calls. The LZW area starts zeroed, and a
// failed allocation shows up in decodeFirstImage, which then returns false.
GifDecoder::GifDecoder(const uint8_t* data, uint32_t length, PixelStore* target, const DecodeLimits& limits)
    : m_length(length)
    , m_data(data)
    , m_target(target)
    , m_limits(limits)
    , m_lzw(static_cast<GifLzwState*>(std::calloc(1, sizeof(GifLzwState))))
{
}

GifDecoder::~GifDecoder() { std::free(m_lzw); }

bool GifDecoder::readByte(uint8_t& out)
{
    if (m_position >= m_length)
        return false;
    out = m_data[m_position++];
    return true;
}

bool GifDecoder::readHeader()
{
    if (!m_data || m_length - m_position < 6 || m_length < m_position)
        return false;
    if (std::memcmp(m_data + m_position, "GIF87a", 6) != 0 && std::memcmp(m_data + m_position, "GIF89a", 6) != 0)
        return false;
    m_position += 6;
    if (m_length - m_position < 7)
        return false;
    const uint8_t* screen = m_data + m_position;
    m_screenWidth = static_cast<uint16_t>(screen[0] | screen[1] << 8);
    m_screenHeight = static_cast<uint16_t>(screen[2] | screen[3] << 8);
    uint8_t packed = screen[4];
    m_backgroundIndex = screen[5];
    m_position += 7;
    if (!m_limits.allows(m_screenWidth, m_screenHeight))
        return false;
    // The low three bits give the palette size: 7 means 2 << 7 = 256 entries, 0 means 2. The size
    // is recorded even when bit 7 says that no global palette follows.
    m_globalTableSize = static_cast<uint16_t>(2 << (packed & 7));
    if (packed & 0x80)
        return readColourTable(m_globalTableSize, &m_globalTable);
    return true;
}

bool GifDecoder::readColourTable(int32_t count, GifColourTable* table)
{
    table->count = static_cast<uint32_t>(count);
    // Entries past count stay 0, so an index beyond a short palette finds a defined value. Count
    // comes from 2 << 0..7 and thus stays within 2 to 256.
    std::memset(table->entries, 0, sizeof(table->entries));
    for (int32_t i = 0; i < count; ++i) {
        if (m_length - m_position < 3)
            return false;
        const uint8_t* rgb = m_data + m_position;
        table->entries[i] = 0xff000000 | uint32_t { rgb[0] } << 16 | uint32_t { rgb[1] } << 8 | rgb[2];
        m_position += 3;
    }
    return true;
}

int32_t GifDecoder::readSubBlock(uint8_t* out)
{
    uint8_t n;
    if (!readByte(n))
        return -1;
    if (m_length - m_position < n)
        return -1;
    if (n == 0)
        return 0;
    // A null out skips the block's content. Otherwise the buffer must hold 255 bytes, the largest
    // length one byte can state.
    if (out)
        std::memcpy(out, m_data + m_position, n);
    m_position += n;
    return n;
}

int32_t GifDecoder::readCode(int32_t bits)
{
    int32_t code = 0;
    for (int32_t i = 0; i < bits; ++i) {
        // A code may straddle two sub-blocks, so the refill happens per bit and not per code. Bits
        // collected before a terminator are dropped with the -1.
        if (m_lzw->bitsLeft == 0) {
            int32_t n = readSubBlock(m_lzw->block);
            if (n == 0)
                return -1;
            if (n < 0)
                return -2;
            m_lzw->bitsLeft = static_cast<uint16_t>(8 * n);
            m_lzw->bitPosition = 0;
        }
        uint16_t position = m_lzw->bitPosition++;
        --m_lzw->bitsLeft;
        // Bits are packed from the lowest upwards: bit position 10 is bit 2 of byte 1, and the
        // first bit read becomes bit 0 of the code.
        code |= ((m_lzw->block[position >> 3] >> (position & 7)) & 1) << i;
    }
    return code;
}

bool GifDecoder::decodeFirstImage()
{
    if (!m_lzw)
        return false;
    for (;;) {
        uint8_t byte;
        if (!readByte(byte))
            return false;
        if (byte == 0x2c) {
            if (m_length - m_position < 9)
                return false;
            const uint8_t* d = m_data + m_position;
            auto left = static_cast<uint16_t>(d[0] | d[1] << 8);
            auto top = static_cast<uint16_t>(d[2] | d[3] << 8);
            auto width = static_cast<uint16_t>(d[4] | d[5] << 8);
            auto height = static_cast<uint16_t>(d[6] | d[7] << 8);
            uint8_t packed = d[8];
            m_position += 9;
            GifColourTable* table = &m_globalTable;
            GifColourTable local;
            if (packed & 0x80) {
                if (!readColourTable(2 << (packed & 7), &local))
                    return false;
                table = &local;
            }
            return decodeImage(left, top, width, height, table, packed & 0x40);
        }
        // Anything but an extension here, the file trailer included, means that no image was
        // found.
        if (byte != 0x21)
            return false;
        uint8_t label;
        if (!readByte(label))
            return false;
        // The control block's four bytes are consumed here; the loop below then reads on to the
        // terminator, as it does for every other extension.
        if (label == 0xf9) {
            uint8_t control[255];
            if (readSubBlock(control) != 4)
                return false;
            if (control[0] & 1)
                m_transparentIndex = control[3];
        }
        for (int32_t n; (n = readSubBlock(nullptr)) != 0;) {
            if (n < 0)
                return false;
        }
    }
}

bool GifDecoder::decodeImage(
    uint16_t left, uint16_t top, uint16_t width, uint16_t height, GifColourTable* table, bool interlaced)
{
    if (!m_target->hasBits()) {
        // The entry has to be cleared before allocate receives the palette. A target that already
        // has bits skips this whole step.
        if (m_transparentIndex >= 0)
            table->entries[m_transparentIndex] = 0;
        m_target->allocate(3, m_screenWidth, m_screenHeight, table, false, false);
        m_target->setHasAlpha(m_transparentIndex >= 0);
    }
    if (!m_target->hasBits())
        return false;
    m_target->lockBits(1);
    uint8_t* pixels = m_target->getPixels();
    int32_t rowBytes = m_target->rowBytes();
    // A target of another size than the logical screen is refused.
    if (!pixels || m_target->getWidth() != m_screenWidth || m_target->getHeight() != m_screenHeight) {
        m_target->unlockBits();
        return false;
    }
    // Filled row by row because rowBytes may be larger than the screen width.
    for (int32_t y = 0; y < m_screenHeight; ++y)
        std::memset(pixels + static_cast<int64_t>(y) * rowBytes, m_backgroundIndex, m_screenWidth);

    bool result = false;
    GifLzwState& lzw = *m_lzw;
    lzw.bitPosition = 0;
    lzw.bitsLeft = 0;
    uint8_t minimum;
    // The limit of 11 keeps the first code size within 12 bits, which matches the 4096-entry
    // tables. For a minimum of 8, clear is 256, end is 257, the first free code is 258 and codes
    // start at 9 bits.
    if (readByte(minimum) && minimum <= 11) {
        int32_t clear = 1 << minimum;
        int32_t end = clear + 1;
        int32_t firstFree = clear + 2;
        int32_t codeSize = minimum + 1;
        int32_t nextFree = firstFree;
        // The clear code doubles as the mark for "no previous string", as it is handled before it
        // could become one.
        int32_t previous = clear;
        // Palette counts are powers of two, so the mask keeps pixels inside the palette: with 4
        // entries the mask is 3, and index 6 becomes 2.
        uint8_t mask = static_cast<uint8_t>(table->count >= 1 && table->count <= 256 ? table->count - 1 : 0xff);
        int32_t x = 0;
        int32_t y = 0;
        int32_t pass = 0;
        for (;;) {
            int32_t code = readCode(codeSize);
            if (code == -2)
                break;
            // A terminator without an end code still counts as success.
            if (code == -1) {
                result = true;
                break;
            }
            // Whatever follows the end code is drained up to the terminator, and only a properly
            // terminated block counts as success.
            if (code == end) {
                for (;;) {
                    code = readCode(codeSize);
                    if (code < 0)
                        break;
                }
                result = code == -1;
                break;
            }
            if (code == clear) {
                codeSize = minimum + 1;
                nextFree = firstFree;
                previous = clear;
                continue;
            }
            int32_t in = code;
            int32_t depth = 0;
            // A code not yet in the table stands for the previous string plus that string's own
            // first byte: after "AB" it yields "ABA".
            if (code >= nextFree) {
                if (previous == clear)
                    break;
                // The first byte of the previous string, found at the root of its chain.
                int32_t root = previous;
                for (int32_t guard = 0; root >= firstFree && guard < 4096; ++guard)
                    root = lzw.prefix[root];
                lzw.stack[depth++] = static_cast<uint8_t>(root);
                code = previous;
            }
            bool damaged = false;
            while (code >= firstFree) {
                // Damaged data can link a chain into a loop. Stopping at depth 4096 leaves the
                // last of the 4097 stack slots for the root byte below.
                if (code >= 4096 || depth >= 4096) {
                    damaged = true;
                    break;
                }
                lzw.stack[depth++] = lzw.suffix[code];
                code = lzw.prefix[code];
            }
            if (damaged)
                break;
            uint8_t first = static_cast<uint8_t>(code);
            lzw.stack[depth++] = first;
            // The first code after a clear adds no entry, as there is no previous string to
            // extend.
            if (previous != clear) {
                if (nextFree >= 4096)
                    break;
                lzw.prefix[nextFree] = static_cast<uint16_t>(previous);
                lzw.suffix[nextFree] = first;
                ++nextFree;
                // Codes widen as soon as the next free entry no longer fits: at 512 entries, 9
                // bits become 10. The width stays at 12 from then on.
                if (nextFree >= (1 << codeSize) && codeSize < 12)
                    ++codeSize;
            }
            previous = in;
            // The stack holds the string last byte first; the stacked first byte of a not-yet-known
            // code is its last byte.
            while (depth > 0) {
                uint8_t b = lzw.stack[--depth];
                auto px = static_cast<uint16_t>(left + x);
                auto py = static_cast<uint16_t>(top + y);
                // Pixels outside the screen or past the last row are decoded but not stored, so
                // the position still advances correctly.
                if (px < m_screenWidth && py < m_screenHeight && y < height)
                    pixels[static_cast<int64_t>(py) * rowBytes + px] = b & mask;
                if (++x == width) {
                    x = 0;
                    if (!interlaced) {
                        ++y;
                    } else {
                        static constexpr int32_t kStep[4] = { 8, 8, 4, 2 };
                        static constexpr int32_t kStart[4] = { 0, 4, 2, 1 };
                        y += kStep[pass];
                        // A loop, because short images skip whole passes: with height 2, row 0
                        // leads to 8, then the starts 4 and 2 are rejected as well, and row 1 is
                        // next.
                        while (y >= height && pass < 3) {
                            ++pass;
                            y = kStart[pass];
                        }
                    }
                }
            }
        }
    }
    m_target->unlockBits();
    return result;
}

} // namespace tapestry
