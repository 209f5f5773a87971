/*
 * Reads a PNG held in memory and writes it into a PixelStore as 32-bit ARGB with the colours
 * multiplied by alpha. readHeader must succeed first: it checks the header, sets size, depth,
 * colour type and interlacing, and leaves m_position at the chunk after the header. decode then
 * walks the chunks from there through nextChunk, inflates the image data into one buffer and
 * collects palette, gamma and transparency. Then beginPass lays out the rows of each pass,
 * decodePass unfilters them, and storedWord turns every pixel into its final word. m_pass is
 * shared by these steps: 0 means not interlaced, 1 to 7 the current Adam7 pass.
 */
#include "runtime/render/codecs/PngDecoder.h"

#include "runtime/render/bitmaps/PixelStore.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <zlib.h>

namespace tapestry {

namespace {

constexpr uint8_t kSignature[8] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };

// Packs the first character into the highest byte, as readBig32 does with the file's bytes, so
// chunk types compare as plain integers: "IHDR" is 0x49484452.
constexpr uint32_t chunkType(const char (&name)[5])
{
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8
        | uint8_t(name[3]);
}

constexpr uint32_t kIHDR = chunkType("IHDR");
constexpr uint32_t kIDAT = chunkType("IDAT");
constexpr uint32_t kIEND = chunkType("IEND");
constexpr uint32_t kPLTE = chunkType("PLTE");
constexpr uint32_t kGAMA = chunkType("gAMA");
constexpr uint32_t kTRNS = chunkType("tRNS");

// Adam7, indexed by pass; pass 0 stands for a non-interlaced image.
constexpr int32_t kXStep[8] = { 1, 8, 8, 4, 4, 2, 2, 1 };
constexpr int32_t kXStart[8] = { 0, 0, 4, 0, 2, 0, 1, 0 };
constexpr int32_t kYStep[8] = { 1, 8, 8, 8, 4, 4, 2, 2 };
constexpr int32_t kYStart[8] = { 0, 0, 0, 4, 0, 2, 0, 1 };

uint32_t readBig32(const uint8_t* p)
{
    return uint32_t { p[0] } << 24 | uint32_t { p[1] } << 16 | uint32_t { p[2] } << 8 | p[3];
}

// Picks the neighbour closest to left + up - upperLeft, with ties going to left, then up. For 10,
// 20 and 15 the estimate is 15, the distances are 5, 5 and 0, and upperLeft wins.
int32_t paeth(int32_t left, int32_t up, int32_t upperLeft)
{
    int32_t p = left + up - upperLeft;
    int32_t pa = std::abs(p - left);
    int32_t pb = std::abs(p - up);
    int32_t pc = std::abs(p - upperLeft);
    if (pa <= pb && pa <= pc)
        return left;
    return pb <= pc ? up : upperLeft;
}

// Owns the zlib stream and the inflate buffer of one decode.
struct InflateState {
    // Value initialisation leaves the allocator hooks null, so zlib uses its own, and total_out 0,
    // which decode reads before inflateInit has run.
    z_stream stream {};
    // Set once inflateInit has succeeded. The destructor needs it to know whether inflateEnd is
    // due, and decode reads it as a sign that image data was seen.
    bool started = false;
    uint8_t* buffer = nullptr;

    ~InflateState()
    {
        if (started)
            inflateEnd(&stream);
        std::free(buffer);
    }
};

} // namespace

PngDecoder::PngDecoder(const uint8_t* data, uint32_t length, PixelStore* target, const DecodeLimits& limits)
    : m_target(target)
    , m_limits(limits)
    , m_length(length)
    , m_data(data)
{
}

// Steps over the 8 bytes of length and type and returns the data length, leaving m_position on the
// data; the caller must then skip the data and its 4-byte CRC. Returns -1 at IEND, on a bad CRC or
// when the chunk does not fit, so callers see damage and a normal end alike.
int32_t PngDecoder::nextChunk(uint32_t& type)
{
    uint64_t position = m_position;
    if (!m_data || position + 8 >= m_length)
        return -1;
    uint32_t length = readBig32(m_data + position);
    // Summed in 64 bits, so a huge length cannot wrap round and pass the bounds check. The
    // 0x7fffffff limit also keeps the length representable in the signed return value.
    uint64_t dataEnd = position + 8 + length;
    // The CRC and at least one more byte must follow the data.
    if (length > 0x7fffffff || m_length < 4 || dataEnd >= m_length - 4)
        return -1;
    type = readBig32(m_data + position + 4);
    m_position += 8;
    // The CRC covers the type as well as the data, hence the start 4 bytes early and the 4 extra
    // bytes.
    uint32_t crc = static_cast<uint32_t>(crc32(0, m_data + position + 4, length + 4));
    if (crc != readBig32(m_data + dataEnd) || type == kIEND)
        return -1;
    return static_cast<int32_t>(length);
}

bool PngDecoder::readHeader()
{
    if (!m_data || m_length < 9 || std::memcmp(m_data, kSignature, 8) != 0)
        return false;
    m_position = 8;
    uint32_t type = 0;
    if (nextChunk(type) != 13 || type != kIHDR)
        return false;
    const uint8_t* header = m_data + m_position;
    m_position += 13 + 4;
    auto width = static_cast<int32_t>(readBig32(header));
    auto height = static_cast<int32_t>(readBig32(header + 4));
    // A dimension of 0x80000000 or more turns negative in the cast and is refused here together
    // with 0.
    if (width < 1 || height < 1 || !m_limits.allows(width, height))
        return false;
    m_width = width;
    m_height = height;
    m_bitDepth = header[8];
    m_colourType = header[9];
    int32_t depth = m_bitDepth;
    bool valid = false;
    switch (m_colourType) {
    case 0:
        valid = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        break;
    case 3:
        valid = depth == 1 || depth == 2 || depth == 4 || depth == 8;
        break;
    case 2:
    case 4:
    case 6:
        valid = depth == 8 || depth == 16;
        m_hasAlpha = m_colourType != 2;
        break;
    default:
        break;
    }
    if (!valid || header[10] != 0 || header[11] != 0 || header[12] > 1)
        return false;
    // The interlace byte doubles as the starting pass: 0 for a plain image, 1 for the first Adam7
    // pass.
    m_pass = header[12];
    uint32_t afterHeader = m_position;
    // Looks ahead for tRNS so that transparency is known before any pixel is decoded. The position
    // is put back afterwards, because decode has to walk the same chunks.
    for (int32_t length; (length = nextChunk(type)) >= 0;) {
        if (type == kTRNS)
            m_hasAlpha = true;
        m_position += static_cast<uint32_t>(length) + 4;
    }
    m_position = afterHeader;
    return true;
}

// Sets the row layout of pass m_pass and returns the bytes its filtered rows take, or 0 when a
// small image has no pixels in it. The divisions round up: a width of 5 gives pass 2, which starts
// at column 4, (5 + 8 - 4 - 1) / 8 = 1 column, and a width of 4 gives it none.
int64_t PngDecoder::beginPass()
{
    int32_t pass = m_pass;
    m_passWidth = (m_width + kXStep[pass] - kXStart[pass] - 1) / kXStep[pass];
    m_passRows = (m_height + kYStep[pass] - kYStart[pass] - 1) / kYStep[pass];
    int64_t bytesPerSample = (m_bitDepth + 7) / 8;
    int64_t rowBytes = (int64_t { m_bitDepth } * m_passWidth + 7) / 8;
    int32_t channels = m_colourType == 6 ? 4 : m_colourType == 4 ? 2 : m_colourType == 2 ? 3 : 1;
    // Rounding up to bytes before multiplying loses nothing, since formats with several channels
    // have 8 or 16 bits per sample.
    rowBytes *= channels;
    // The distance to the left neighbour in the row filters. It is 1 for depths below 8, where
    // filters work on whole bytes.
    m_bytesPerPixel = static_cast<int32_t>(bytesPerSample * channels);
    if (rowBytes == 0 || m_passRows == 0) {
        m_filteredRowLength = 0;
        return 0;
    }
    // One byte more than the pixels take, for the filter type that leads each row. Ten pixels of 1
    // bit make 2 + 1 = 3 bytes.
    m_filteredRowLength = static_cast<int32_t>(rowBytes + 1);
    return int64_t { m_passRows } * (rowBytes + 1);
}

bool PngDecoder::decode()
{
    // Every size in 64 bits: the buffer must fit in 32 bits.
    int64_t size = 0;
    if (m_pass == 0) {
        size = beginPass();
    } else {
        for (m_pass = 1; m_pass <= 7; ++m_pass)
            size += beginPass();
        // The loop ends with m_pass at 8, beyond the step tables, so it is set back to the first
        // pass.
        m_pass = 1;
    }
    if (size > 0xffffffff)
        return false;
    InflateState inflater;
    // Zeroed memory gives rows that the data never reaches filter type 0 and zero samples, so a
    // short stream still decodes. An empty image asks for 1 byte, so that null can only mean
    // failure.
    inflater.buffer = static_cast<uint8_t*>(std::calloc(size ? static_cast<size_t>(size) : 1, 1));
    if (!inflater.buffer)
        return false;
    z_stream& stream = inflater.stream;

    bool sawPalette = false;
    uint32_t type = 0;
    int32_t length = nextChunk(type);
    if (length < 0)
        return true;
    for (; length >= 0; length = nextChunk(type)) {
        const uint8_t* chunk = m_data + m_position;
        auto count = static_cast<uint32_t>(length);
        if (type == kIDAT) {
            // With no input inflate makes no progress and returns Z_BUF_ERROR, which would fail
            // the decode, so empty chunks are passed over.
            if (count) {
                stream.next_in = const_cast<uint8_t*>(chunk);
                stream.avail_in = count;
                // The stream runs on across IDAT chunks, so output continues where the last chunk
                // stopped and the room left shrinks by the same amount.
                stream.next_out = inflater.buffer + stream.total_out;
                stream.avail_out = static_cast<uInt>(size - static_cast<int64_t>(stream.total_out));
                if (!inflater.started) {
                    if (inflateInit(&stream) != Z_OK)
                        return false;
                    inflater.started = true;
                }
                int result = inflate(&stream, Z_SYNC_FLUSH);
                if (result != Z_OK && result != Z_STREAM_END)
                    return false;
            }
        } else if (type == kPLTE) {
            if (count > 768 || count % 3)
                return false;
            for (uint32_t i = 0; i < 256; ++i) {
                const uint8_t* rgb = chunk + 3 * i;
                // Colours start opaque; entries beyond the chunk become 0, so an index past the
                // palette draws a transparent pixel.
                m_palette[i]
                    = i < count / 3 ? 0xff000000 | uint32_t { rgb[0] } << 16 | uint32_t { rgb[1] } << 8 | rgb[2] : 0;
            }
            sawPalette = true;
        } else if (type == kGAMA) {
            if (count != 4)
                return false;
            // A gamma of 0 has no map: it is ignored rather than divided by.
            if (uint32_t raw = readBig32(chunk)) {
                double gamma = raw / 100000.0;
                // The exponent is measured against a display gamma of 2.2. A raw value of 45455
                // gives 1 / (0.45455 * 2.2), about 0.99999, which content version 13 and up rounds
                // to exactly 1.
                double power = 1 / (gamma * 2.2);
                bool modern = m_limits.contentVersion >= 13;
                if (modern && std::fabs(power - 1) < 0.05)
                    power = 1;
                for (int32_t i = 0; i < 256; ++i) {
                    // The older scale divides by 256, so with an exponent of 1 entry 255 becomes
                    // 254 instead of 255.
                    double base = modern ? i / 255.0 : i * 0.00390625;
                    m_gamma[i] = static_cast<uint8_t>(static_cast<int32_t>(std::pow(base, power) * 255));
                }
            }
        } else if (type == kTRNS) {
            m_hasAlpha = true;
            if (m_colourType == 0) {
                if (count != 2)
                    return false;
                // The key is scaled like the pixels it will be compared with: a 2-bit sample of 2
                // becomes 0xffaaaaaa. The opaque alpha keeps even a black key nonzero, as
                // storedWord takes 0 to mean no key.
                m_colourKey = 0xff000000 | greyOf(uint32_t { chunk[0] } << 8 | chunk[1]) * 0x010101;
            } else if (m_colourType == 2) {
                if (count != 6)
                    return false;
                // Each key component takes two bytes, high byte first. An 8-bit value sits in the
                // second one, while 16-bit images use the first, the byte decodePass keeps of each
                // sample.
                int32_t at = m_bitDepth == 16 ? 0 : 1;
                m_colourKey
                    = 0xff000000 | uint32_t { chunk[at] } << 16 | uint32_t { chunk[2 + at] } << 8 | chunk[4 + at];
            } else if (m_colourType == 3) {
                if (count > 256)
                    return false;
                // Replaces just the alpha of palette entries already read; entries beyond the
                // chunk keep theirs.
                for (uint32_t i = 0; i < count; ++i)
                    m_palette[i] = (m_palette[i] & 0x00ffffff) | uint32_t { chunk[i] } << 24;
            }
        }
        m_position += count + 4;
    }
    // A file without image data counts as success and leaves the target as it was.
    if (!inflater.started)
        return true;
    if (m_colourType == 3 && !sawPalette)
        return false;

    // A store that already has pixels is drawn into as it is, so its size may differ from the
    // image's; the writes below are bounded by the target's size for that reason.
    if (!m_target->hasBits()) {
        m_target->allocate(5, m_width, m_height, nullptr, false, false);
        m_target->setHasAlpha(m_hasAlpha);
    }
    if (!m_target->hasBits())
        return true;
    m_target->lockBits(1);
    m_pixels = m_target->getPixels();
    m_rowBytes = m_target->rowBytes();
    m_targetWidth = m_target->getWidth();
    m_targetHeight = m_target->getHeight();
    if (m_pixels) {
        uint8_t* rows = inflater.buffer;
        if (m_pass == 0) {
            beginPass();
            decodePass(rows);
        } else {
            for (m_pass = 1; m_pass <= 7; ++m_pass) {
                // The sizing loop left the fields describing pass 7, so each pass is laid out
                // again. The passes lie one after another in the buffer, and the returned size
                // leads to the next.
                int64_t bytes = beginPass();
                if (bytes)
                    decodePass(rows);
                rows += bytes;
            }
            m_pass = 1;
        }
    }
    m_pixels = nullptr;
    m_target->unlockBits();
    return true;
}

// Spreads a grey sample over 0 to 255 by repeating its bits: at 2 bits 1 becomes 85 and 3 becomes
// 255, at 4 bits 15 becomes 255. At 16 bits the high byte is kept.
uint32_t PngDecoder::greyOf(uint32_t sample) const
{
    switch (m_bitDepth) {
    case 1:
        return sample ? 255 : 0;
    case 2:
        return (sample * 0x55) & 0xff;
    case 4:
        return (sample * 0x11) & 0xff;
    case 16:
        return (sample >> 8) & 0xff;
    default:
        return sample & 0xff;
    }
}

// Undoes the filters in place, top to bottom, because a row is predicted from the finished bytes
// of the row above. The first row of each pass has none above it, even when an earlier pass
// precedes it in the buffer.
void PngDecoder::decodePass(uint8_t* rows)
{
    int32_t rowLength = m_filteredRowLength;
    int32_t bpp = m_bytesPerPixel;
    int32_t depth = m_bitDepth;
    int32_t sampleBytes = depth == 16 ? 2 : 1;
    for (int32_t r = 0; r < m_passRows; ++r) {
        uint8_t* row = rows + static_cast<int64_t>(r) * rowLength;
        const uint8_t* previous = r > 0 ? row - rowLength : nullptr;
        const uint8_t filter = row[0];
        // The filter chosen once per row; the first bpp bytes have no left or upper-left neighbour
        // (0), and the first row no upper ones.
        const int32_t firstWithLeft = std::min(bpp + 1, rowLength);
        auto upAt = [previous](int32_t j) { return previous ? int32_t { previous[j] } : 0; };
        switch (filter) {
        case 1:
            for (int32_t j = firstWithLeft; j < rowLength; ++j)
                row[j] = static_cast<uint8_t>(row[j] + row[j - bpp]);
            break;
        case 2:
            if (previous) {
                for (int32_t j = 1; j < rowLength; ++j)
                    row[j] = static_cast<uint8_t>(row[j] + previous[j]);
            }
            break;
        case 3:
            for (int32_t j = 1; j < firstWithLeft; ++j)
                row[j] = static_cast<uint8_t>(row[j] + (upAt(j) >> 1));
            // The sum is taken as int before halving, so it does not wrap at 8 bits: 200 and 100
            // average to 150.
            for (int32_t j = firstWithLeft; j < rowLength; ++j)
                row[j] = static_cast<uint8_t>(row[j] + ((row[j - bpp] + upAt(j)) >> 1));
            break;
        case 4:
            // With left and upper-left at 0 the predictor comes out as the byte above.
            for (int32_t j = 1; j < firstWithLeft; ++j)
                row[j] = static_cast<uint8_t>(row[j] + paeth(0, upAt(j), 0));
            if (previous) {
                for (int32_t j = firstWithLeft; j < rowLength; ++j)
                    row[j] = static_cast<uint8_t>(row[j] + paeth(row[j - bpp], previous[j], previous[j - bpp]));
            } else {
                for (int32_t j = firstWithLeft; j < rowLength; ++j)
                    row[j] = static_cast<uint8_t>(row[j] + paeth(row[j - bpp], 0, 0));
            }
            break;
        default:
            break;
        }
        const uint8_t* bytes = row + 1;
        if ((m_colourType == 0 || m_colourType == 3) && depth <= 8) {
            int32_t perByte = 8 / depth;
            uint32_t mask = (1u << depth) - 1;
            for (int32_t i = 0; i + 1 < rowLength; ++i) {
                for (int32_t k = 1; k <= perByte; ++k) {
                    // The leftmost pixel is in the highest bits: at depth 2 the byte 0xe4 yields
                    // 3, 2, 1, 0. Whole bytes are unpacked, padding bits included, and putPixel
                    // drops columns at or past the target's width.
                    uint32_t sample = (uint32_t { bytes[i] } >> (8 - depth * k)) & mask;
                    uint32_t argb = m_colourType == 3 ? m_palette[sample] : 0xff000000 | greyOf(sample) * 0x010101;
                    putPixel(argb, perByte * i + k - 1, r);
                }
            }
            continue;
        }
        // Without interlacing the row's pixels go straight to their row of the target.
        uint8_t* targetRow = !m_pass && r < m_targetHeight ? m_pixels + static_cast<int64_t>(r) * m_rowBytes : nullptr;
        if (!m_pass && !targetRow)
            continue;
        // Direct writes bypass the bounds check in putPixel, so the width is clamped here;
        // interlaced pixels are checked once their real column is known.
        const int32_t width = m_pass ? m_passWidth : std::min(m_passWidth, m_targetWidth);
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = bytes + static_cast<int64_t>(x) * bpp;
            uint32_t argb;
            switch (m_colourType) {
            case 0:
                // p[0] is the high byte of a 16-bit sample, and steps of sampleBytes reach the
                // high byte of the next channel.
                argb = 0xff000000 | uint32_t { p[0] } * 0x010101;
                break;
            case 2:
                argb = 0xff000000 | uint32_t { p[0] } << 16 | uint32_t { p[sampleBytes] } << 8 | p[2 * sampleBytes];
                break;
            case 4:
                argb = uint32_t { p[sampleBytes] } << 24 | uint32_t { p[0] } * 0x010101;
                break;
            default:
                argb = uint32_t { p[3 * sampleBytes] } << 24 | uint32_t { p[0] } << 16
                    | uint32_t { p[sampleBytes] } << 8 | p[2 * sampleBytes];
                break;
            }
            if (targetRow) {
                const uint32_t word = storedWord(argb);
                std::memcpy(targetRow + static_cast<int64_t>(x) * 4, &word, 4);
            } else {
                putPixel(argb, x, r);
            }
        }
    }
}

// Maps a pass position to its image position before the bounds check: column 1, row 1 of pass 4
// lands at x = 2 + 1 * 4 = 6, y = 0 + 1 * 4 = 4.
void PngDecoder::putPixel(uint32_t argb, int32_t x, int32_t y)
{
    if (m_pass) {
        x = kXStart[m_pass] + x * kXStep[m_pass];
        y = kYStart[m_pass] + y * kYStep[m_pass];
    }
    if (x >= m_targetWidth || y >= m_targetHeight)
        return;
    const uint32_t word = storedWord(argb);
    auto* rowStart = m_pixels + static_cast<int64_t>(y) * m_rowBytes;
    std::memcpy(rowStart + static_cast<int64_t>(x) * 4, &word, 4);
}

// Turns a plain ARGB colour into the stored word. The order matters: the key is compared with the
// file's own colours, so before gamma, and alpha is multiplied in last.
uint32_t PngDecoder::storedWord(uint32_t argb) const
{
    if (m_colourKey && (argb & 0xffffff) == (m_colourKey & 0xffffff))
        return 0;
    uint32_t a = argb >> 24;
    uint32_t r = (argb >> 16) & 0xff;
    uint32_t g = (argb >> 8) & 0xff;
    uint32_t b = argb & 0xff;
    // The last entry tells whether there is a table to apply; at 0 the colours pass unchanged.
    if (m_gamma[255]) {
        r = m_gamma[r];
        g = m_gamma[g];
        b = m_gamma[b];
    }
    // Opaque pixels must skip the multiplication, as its shift by 8 would darken them: 255 * 255
    // >> 8 is 254.
    if (a == 255)
        return 0xff000000 | r << 16 | g << 8 | b;
    if (a == 0)
        return 0;
    return a << 24 | ((r * a) >> 8) << 16 | ((g * a) >> 8) << 8 | ((b * a) >> 8);
}

} // namespace tapestry
