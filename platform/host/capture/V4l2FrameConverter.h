#pragma once

#include "platform/host/capture/HostCamera.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct v4lconvert_data;

namespace tapestry {

// Turns the pictures of a V4L2 capture device into the 32-bit BGRA pictures of a capture source
// (alpha 0xFF, rows packed, bottom row first). Packed YUV 4:2:2 (BT.601, limited range), 24- and
// 32-bit RGB and grey are converted here; MJPEG, JPEG, planar YUV 4:2:0 and RGB565 go through
// libv4lconvert to 24-bit BGR first. Not thread-safe: one converter per capture thread.
class V4l2FrameConverter {
public:
    // The largest side a picture may have.
    static constexpr int32_t kMaxSide = 8192;

    V4l2FrameConverter();
    ~V4l2FrameConverter();
    V4l2FrameConverter(const V4l2FrameConverter&) = delete;
    V4l2FrameConverter& operator=(const V4l2FrameConverter&) = delete;

    // Whether pictures of the pixel format (a V4L2 four-character code) can be converted.
    static bool convertible(uint32_t pixelFormat);
    // The order formats are chosen in for a size, lower first: pictures that need the least work.
    static int32_t preference(uint32_t pixelFormat);

    // Converts one picture of `size` bytes (rows of bytesPerLine for the uncompressed formats; 0
    // takes the format's packed row). False, with the frame untouched and error() saying why, when
    // the bytes are not a whole picture of that format and size.
    bool convert(uint32_t pixelFormat, int32_t width, int32_t height, int32_t bytesPerLine, const uint8_t* data,
        size_t size, CaptureFrame& frame);
    const std::string& error() const { return m_error; }

private:
    bool convertWithLibrary(uint32_t pixelFormat, int32_t width, int32_t height, int32_t bytesPerLine,
        const uint8_t* data, size_t size, CaptureFrame& frame);

    v4lconvert_data* m_library = nullptr;
    std::vector<uint8_t> m_bgr;
    std::string m_error;
};

} // namespace tapestry
