/*
 * Turns locked 32-bit pixels into a PNG byte stream in a single pass over the rows. Each row is
 * unpacked to RGB or RGBA bytes, filtered in the small mode, and fed to a zlib stream that passes
 * compressed bytes to the output whenever its buffer fills. The IDAT length is unknown until
 * deflate ends, so a placeholder is written first and patched through tell and seek; the output
 * must therefore be able to overwrite earlier bytes. The pixels stay locked until the last row has
 * been fed.
 */
#include "runtime/render/codecs/PngWriter.h"

#include "runtime/render/bitmaps/PixelBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace tapestry {

namespace {

constexpr uint8_t kPngSignatureBytes[8] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
// Chunk types are their four ASCII letters read as one big-endian number, so putBig32 emits them
// in reading order: 0x49 0x48 0x44 0x52 is I, H, D, R.
constexpr uint32_t kChunkIHDR = 0x49484452;
constexpr uint32_t kChunkIDAT = 0x49444154;
constexpr uint32_t kChunkIEND = 0x49454e44;

void putBig32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Continues a running CRC: start with 0 and pass each result back in, and the value equals one CRC
// over all the pieces joined.
uint32_t crcOf(uint32_t crc, const uint8_t* data, uint32_t length)
{
    return static_cast<uint32_t>(crc32(crc, data, length));
}

// Distance of a filtered byte from zero when read as a signed difference: 3 gives 3, and 253,
// which stands for -3, also gives 3.
uint32_t magnitude(uint8_t b) { return b < 128 ? b : 256u - b; }

// Picks the neighbour closest to left + up - upperLeft. With left 10, up 20 and upperLeft 12 the
// estimate is 18, the distances are 8, 2 and 6, and up wins. Ties go to left, then up; a decoder
// repeats this choice, so the order must not change.
int32_t paethPredictor(int32_t left, int32_t up, int32_t upperLeft)
{
    int32_t toLeft = std::abs(up - upperLeft);
    int32_t toUp = std::abs(left - upperLeft);
    int32_t toUpperLeft = std::abs(left + up - 2 * upperLeft);
    if (toLeft <= toUp && toLeft <= toUpperLeft)
        return left;
    return toUp <= toUpperLeft ? up : upperLeft;
}

// The deflate stream of the IDAT chunk: its output buffer goes to the stream and the chunk's CRC
// whenever it is full.
struct IdatDeflater {
    z_stream stream {};
    // Set only after deflateInit2 succeeds, so that the destructor ends only a stream that was set
    // up.
    bool started = false;
    std::vector<uint8_t> output;
    uint32_t crc = 0;
    PngOutputStream* out = nullptr;
    bool ended = false;

    ~IdatDeflater()
    {
        if (started)
            deflateEnd(&stream);
    }

    void drain()
    {
        size_t produced = output.size() - stream.avail_out;
        if (produced) {
            out->write(output.data(), static_cast<uint32_t>(produced));
            crc = crcOf(crc, output.data(), static_cast<uint32_t>(produced));
        }
        // The whole buffer is handed back to deflate, which must find room there on its next call.
        stream.next_out = output.data();
        stream.avail_out = static_cast<uInt>(output.size());
    }

    void feed(const uint8_t* bytes, size_t count)
    {
        stream.next_in = const_cast<uint8_t*>(bytes);
        stream.avail_in = static_cast<uInt>(count);
        // One deflate call may stop with input left because the output is full, so draining and
        // calling again goes on until the row is consumed.
        while (stream.avail_in && !ended) {
            int result = deflate(&stream, Z_NO_FLUSH);
            if (result == Z_STREAM_END || (result != Z_OK && result != Z_BUF_ERROR))
                ended = true;
            if (stream.avail_out == 0)
                drain();
        }
    }

    void end()
    {
        // Z_FINISH returns Z_OK while compressed data is still pending; Z_STREAM_END or an error
        // ends the loop, after a last drain.
        while (!ended) {
            int result = deflate(&stream, Z_FINISH);
            if (result != Z_OK && result != Z_BUF_ERROR)
                ended = true;
            drain();
        }
    }
};

} // namespace

int32_t PngWriter::writeChunk(uint32_t type, const uint8_t* data, uint32_t length, PngOutputStream* out)
{
    uint8_t header[12];
    putBig32(header, length);
    putBig32(header + 4, type);
    // The CRC covers type and data but not the length field, as PNG requires.
    uint32_t crc = crcOf(0, header + 4, 4);
    if (length)
        crc = crcOf(crc, data, length);
    // Without data the CRC directly follows the type, so all 12 bytes go out in one write.
    if (!data || !length) {
        putBig32(header + 8, crc);
        return out->write(header, 12) == 1 ? 1 : 0;
    }
    uint8_t tail[4];
    putBig32(tail, crc);
    return out->write(header, 8) == 1 && out->write(data, length) == 1 && out->write(tail, 4) == 1 ? 1 : 0;
}

int32_t PngWriter::encode(PixelBuffer* source, const SRECT* rect, PngOutputStream* out, bool fast)
{
    if (!source->lockPixels(nullptr, 0))
        return 0;
    int32_t stride = 0;
    const uint8_t* first = source->pixelAddress(*rect, stride);
    uint32_t format = source->pixelFormat();
    if (!first || (format != PixelBuffer::kXRGB32 && format != PixelBuffer::kARGB32)) {
        source->unlockPixels(0);
        return 0;
    }
    int32_t width = rect->xmax - rect->xmin;
    int32_t height = rect->ymax - rect->ymin;
    auto pixelOf = [&](int32_t x, int32_t y) {
        uint32_t word;
        // The offset is computed in 64 bits because y * stride can exceed the int32 range in a
        // large buffer.
        std::memcpy(&word, first + static_cast<int64_t>(y) * stride + static_cast<int64_t>(x) * 4, 4);
        return word;
    };

    bool alpha = false;
    if (format == PixelBuffer::kARGB32) {
        // The fast mode keeps the alpha channel of an ARGB buffer without looking at the pixels;
        // the small mode scans until it meets the first pixel that is not opaque.
        alpha = fast;
        for (int32_t y = 0; y < height && !alpha; ++y) {
            for (int32_t x = 0; x < width && !alpha; ++x)
                alpha = (pixelOf(x, y) >> 24) != 0xff;
        }
    }
    int32_t channels = alpha ? 4 : 3;

    uint8_t header[13];
    putBig32(header, static_cast<uint32_t>(width));
    putBig32(header + 4, static_cast<uint32_t>(height));
    header[8] = 8;
    // PNG colour type 6 is RGBA and 2 is RGB; it has to agree with the channel count used for the
    // rows.
    header[9] = alpha ? 6 : 2;
    header[10] = 0;
    header[11] = 0;
    header[12] = 0;
    if (out->begin(source) != 1 || out->write(kPngSignatureBytes, 8) != 1
        || writeChunk(kChunkIHDR, header, 13, out) != 1) {
        source->unlockPixels(1);
        return 0;
    }

    uint64_t lengthAt = 0;
    {
        size_t rowLength = static_cast<size_t>(width) * channels;
        IdatDeflater deflater;
        deflater.out = out;
        if (deflateInit2(&deflater.stream, fast ? 1 : 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
            source->unlockPixels(0);
            return 0;
        }
        deflater.started = true;
        // Remembers where the IDAT length field starts, for the patch after the last row.
        lengthAt = out->tell();
        uint8_t placeholder[8] = { 0, 0, 0, 0 };
        putBig32(placeholder + 4, kChunkIDAT);
        out->write(placeholder, 8);
        // The chunk's CRC begins with the type bytes; drain then extends it with each block of
        // compressed data.
        deflater.crc = crcOf(0, placeholder + 4, 4);
        deflater.output.resize(2 * (rowLength + 1));
        deflater.stream.next_out = deflater.output.data();
        deflater.stream.avail_out = static_cast<uInt>(deflater.output.size());

        // Row buffers: the converted row and the previous one, and the four filtered forms.
        std::vector<uint8_t> row(rowLength + 1), previous(rowLength + 1, 0);
        std::vector<uint8_t> filtered[4];
        if (!fast) {
            for (auto& form : filtered)
                form.resize(rowLength + 1);
        }
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* bytes = row.data() + 1;
            for (int32_t x = 0; x < width; ++x) {
                uint32_t word = pixelOf(x, y);
                uint32_t a = word >> 24;
                uint32_t channel[3] = { (word >> 16) & 0xff, (word >> 8) & 0xff, word & 0xff };
                uint8_t* p = bytes + static_cast<size_t>(x) * channels;
                for (int32_t i = 0; i < 3; ++i) {
                    uint32_t c = channel[i];
                    // Undoes the premultiplication: c 64 at alpha 128 becomes 128. The cap is
                    // needed because 254 at alpha 254 gives 256. Alpha 0 is left out to avoid
                    // dividing by zero.
                    if (alpha && a != 0 && a != 255)
                        c = std::min<uint32_t>(255, c * 256 / a);
                    p[i] = static_cast<uint8_t>(c);
                }
                if (alpha)
                    p[3] = static_cast<uint8_t>(a);
            }
            row[0] = 0;
            const uint8_t* chosen = row.data();
            if (!fast) {
                // The row above in unfiltered form; it is all zeros for the first row, as the PNG
                // filters expect.
                const uint8_t* up = previous.data() + 1;
                uint32_t costs[5] = { 0, 0, 0, 0, 0 };
                for (size_t j = 0; j < rowLength; ++j) {
                    int32_t x = bytes[j];
                    int32_t left = j >= static_cast<size_t>(channels) ? bytes[j - channels] : 0;
                    int32_t above = up[j];
                    int32_t upperLeft = j >= static_cast<size_t>(channels) ? up[j - channels] : 0;
                    // Differences wrap modulo 256, and a decoder's addition wraps back: x 5 with
                    // left 10 is stored as 251, and 251 + 10 gives 5 again.
                    uint8_t forms[4] = { static_cast<uint8_t>(x - left), static_cast<uint8_t>(x - above),
                        static_cast<uint8_t>(x - ((left + above) >> 1)),
                        static_cast<uint8_t>(x - paethPredictor(left, above, upperLeft)) };
                    costs[0] += magnitude(static_cast<uint8_t>(x));
                    for (int32_t f = 0; f < 4; ++f) {
                        filtered[f][j + 1] = forms[f];
                        costs[f + 1] += magnitude(forms[f]);
                    }
                }
                int32_t best = 0;
                for (int32_t f = 1; f < 5; ++f) {
                    // The strict comparison lets the lower filter number win a tie, so an
                    // unfiltered row is preferred at equal cost.
                    if (costs[f] < costs[best])
                        best = f;
                }
                if (best) {
                    // Filter 0 is the row itself, hence the shift by one; the leading byte tells
                    // the decoder which filter was used.
                    filtered[best - 1][0] = static_cast<uint8_t>(best);
                    chosen = filtered[best - 1].data();
                }
                // Keeps the unfiltered bytes for the next row's predictions. Swapping vectors
                // leaves their storage in place, so chosen stays valid even when it points into
                // row.
                previous.swap(row);
            }
            deflater.feed(chosen, rowLength + 1);
        }
        source->unlockPixels(0);
        deflater.end();
        // Read after end has flushed everything, when it equals the number of compressed bytes
        // drained.
        uint64_t total = deflater.stream.total_out;
        uint64_t endAt = out->tell();
        out->seek(lengthAt);
        uint8_t lengthField[8];
        putBig32(lengthField, static_cast<uint32_t>(total));
        putBig32(lengthField + 4, kChunkIDAT);
        out->write(lengthField, 8);
        // Back to the end of the data, so that the CRC and IEND follow it instead of overwriting
        // it.
        out->seek(endAt);
        uint8_t crcField[4];
        putBig32(crcField, deflater.crc);
        out->write(crcField, 4);
    }
    if (writeChunk(kChunkIEND, nullptr, 0, out) != 1)
        return 0;
    return out->finish();
}

} // namespace tapestry
