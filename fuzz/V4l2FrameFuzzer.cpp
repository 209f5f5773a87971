// libFuzzer target: a V4L2 camera's picture as the device hands it over (its pixel format, size
// and row bytes from the input's first bytes, its bytes the rest), converted to BGRA, twice with one
// converter (as the capture thread reuses it). Every input must end with a whole BGRA picture of the
// size given or a refusal with a reason, never a read outside the bytes.
#include "platform/host/capture/V4l2FrameConverter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <linux/videodev2.h>
#include <vector>

namespace {

using namespace tapestry;

constexpr uint32_t kFormats[] = { V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_UYVY, V4L2_PIX_FMT_YVYU, V4L2_PIX_FMT_RGB24,
    V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_ABGR32, V4L2_PIX_FMT_XBGR32, V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_MJPEG,
    V4L2_PIX_FMT_JPEG, V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_YVU420, V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_SBGGR8,
    V4L2_PIX_FMT_SRGGB8, V4L2_PIX_FMT_RGB565, V4L2_PIX_FMT_H264 };

void check(
    bool converted, const CaptureFrame& frame, int32_t width, int32_t height, const V4l2FrameConverter& converter)
{
    if (!converted) {
        if (converter.error().empty())
            std::abort();
        return;
    }
    if (frame.width != width || frame.height != height || frame.rowBytes != width * 4
        || frame.pixels.size() != size_t(width) * size_t(height) * 4)
        std::abort();
    for (size_t i = 3; i < frame.pixels.size(); i += 4) {
        if (frame.pixels[i] != 0xFF)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // format, width - 1 (two bytes), height - 1 (two bytes), row bytes / 4 (0: packed)
    if (size < 6)
        return 0;
    const uint32_t format = kFormats[data[0] % (sizeof(kFormats) / sizeof(kFormats[0]))];
    const int32_t width = int32_t(((data[1] << 8) | data[2]) % 1024) + 1;
    const int32_t height = int32_t(((data[3] << 8) | data[4]) % 1024) + 1;
    const int32_t bytesPerLine = int32_t(data[5]) * 4;
    data += 6;
    size -= 6;
    // The device's buffer holds exactly the bytes it used.
    std::vector<uint8_t> picture(data, data + size);
    V4l2FrameConverter converter;
    for (int pass = 0; pass < 2; ++pass) {
        CaptureFrame frame;
        const bool converted
            = converter.convert(format, width, height, bytesPerLine, picture.data(), picture.size(), frame);
        check(converted, frame, width, height, converter);
    }
    return 0;
}
