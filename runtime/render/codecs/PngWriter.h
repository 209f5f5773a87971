#pragma once

#include <cstdint>

namespace tapestry {

class PixelBuffer;
struct SRECT;

// The sink a PNG file is written to; the caller implements it (BitmapData's encode appends to its
// result byte array).
class PngOutputStream {
public:
    virtual ~PngOutputStream() = default;
    // 1 to go on.
    virtual int32_t begin(PixelBuffer* source) = 0;
    // 1 when written.
    virtual int32_t write(const void* bytes, uint32_t count) = 0;
    virtual uint64_t tell() = 0;
    virtual void seek(uint64_t position) = 0;
    // The result of the encode.
    virtual int32_t finish() = 0;
};

// Writes a rectangle of a 32-bit pixel buffer as a PNG file of the chunks IHDR, one IDAT and IEND,
// 8 bits per channel, RGB or RGBA, premultiplied pixels written with straight alpha. The fast mode
// leaves every row unfiltered and deflates at level 1; the small mode picks each row's filter by the
// smallest sum of absolute differences, deflates at level 9 and writes an opaque image without alpha.
class PngWriter {
public:
    // The rectangle lies inside the buffer. 0 on failure, else the stream's finish.
    static int32_t encode(PixelBuffer* source, const SRECT* rect, PngOutputStream* out, bool fast);
    // Writes length, type, data and CRC: 1 when every write answered 1, else 0.
    static int32_t writeChunk(uint32_t type, const uint8_t* data, uint32_t length, PngOutputStream* out);
};

} // namespace tapestry
