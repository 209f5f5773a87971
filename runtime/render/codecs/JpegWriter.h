#pragma once

#include <cstdint>

namespace tapestry {

class PixelBuffer;
struct SRECT;

// Where a JPEG file goes, in blocks of at most JpegWriter::kBlockSize bytes (BitmapData's encode
// appends them to its byte array).
class JpegOutputStream {
public:
    virtual ~JpegOutputStream() = default;
    // False stops the encode.
    virtual bool write(const uint8_t* bytes, uint32_t count) = 0;
};

// Writes a rectangle of a 32-bit pixel buffer as a baseline JPEG file through libjpeg: the rows are
// handed over as stored (4 bytes per pixel, blue, green, red, then alpha or padding in memory order;
// premultiplied on transparent buffers), read as RGB with the fourth byte ignored.
class JpegWriter {
public:
    static constexpr uint32_t kBlockSize = 4096;
    static constexpr int32_t kMaxSide = 65500;

    // quality 0..100 (libjpeg's scale). The rectangle lies inside the buffer. False when the buffer
    // is not 32-bit, a side exceeds kMaxSide, the library fails or the stream refuses a block.
    static bool encode(PixelBuffer& source, const SRECT& rect, int32_t quality, JpegOutputStream& out);
};

} // namespace tapestry
