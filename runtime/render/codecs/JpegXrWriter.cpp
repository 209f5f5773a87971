/*
 * Copies a rectangle of pixels into one request, has the helper process encode it, and passes the
 * returned file on in blocks. The request carries the four settings words and then the rows packed
 * without gaps. Every check on format, rectangle and size comes before the request is allocated,
 * and out sees nothing until a whole valid reply has arrived.
 */
#include "runtime/render/codecs/JpegXrWriter.h"

#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/codecs/JpegWriter.h"
#include "runtime/render/codecs/JpegXrHelperCall.h"
#include "runtime/render/raster/SRECT.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tapestry {

namespace {

// A file holds at most twice the image padded to whole macroblocks and a little for its tables
// (lossless noise in a narrow image comes near that).
constexpr uint64_t kFileSlack = 64 * 1024;

} // namespace

bool JpegXrWriter::encode(
    PixelBuffer& source, const SRECT& rect, const JpegXrEncodeSettings& settings, JpegOutputStream& out)
{
    if (source.pixelFormat() != PixelBuffer::kXRGB32 && source.pixelFormat() != PixelBuffer::kARGB32)
        return false;
    if (rect.xmin < 0 || rect.ymin < 0 || rect.xmax > source.width() || rect.ymax > source.height()
        || rect.xmax <= rect.xmin || rect.ymax <= rect.ymin || !jpegXrEncodeSettingsValid(settings))
        return false;
    int64_t width = int64_t { rect.xmax } - rect.xmin;
    int64_t height = int64_t { rect.ymax } - rect.ymin;
    if (!jpegXrSizeDecodable(width, height, 4))
        return false;
    auto rowBytes = static_cast<size_t>(width) * 4;
    uint64_t pixelBytes = uint64_t(width) * uint64_t(height) * 4;
    std::vector<uint8_t> request = JpegXrHelperCall::newRequest(JpegXrHelperMode::Encode, static_cast<uint32_t>(width),
        static_cast<uint32_t>(height), static_cast<uint32_t>(kJpegXrEncodeSettingsSize + pixelBytes));
    uint8_t* payload = request.data() + kJpegXrRequestHeaderSize;
    putJpegXrWord(payload, settings.quantizer);
    putJpegXrWord(payload + 4, settings.colorFormat);
    putJpegXrWord(payload + 8, settings.alpha);
    putJpegXrWord(payload + 12, settings.trimFlexBits);
    uint8_t* rows = payload + kJpegXrEncodeSettingsSize;

    // The lock covers only the copy, so the buffer is free again before the helper runs, which can
    // take seconds.
    if (!source.lockPixels(&rect, 1))
        return false;
    int32_t stride = 0;
    const uint8_t* firstRow = source.pixelAddress(rect, stride);
    // The source stride may exceed rowBytes, so rows are copied one by one. A null firstRow skips
    // the loop but still reaches the unlock.
    for (int64_t y = 0; firstRow && y < height; ++y)
        std::memcpy(rows + static_cast<size_t>(y) * rowBytes, firstRow + y * stride, rowBytes);
    source.unlockPixels(0);
    if (!firstRow)
        return false;

    uint64_t maxFile = 2 * static_cast<uint64_t>(jpegXrScratchBytes(width, height, 4)) + kFileSlack;
    // An encode needs room for jxrlib's working rows and the file as it grows; it runs at about the
    // speed of a decode.
    JpegXrHelperCall::Extent extent;
    extent.addressSpaceBytes = 3 * maxFile + JpegXrHelperCall::kBytesPerColumn * uint64_t(width);
    // 1920 x 1080 adds 2073 ms to the base time of a run; a fixed timeout in the settings replaces
    // the sum.
    extent.wallClockMs = static_cast<uint32_t>(width * height / JpegXrHelperCall::kPixelsPerMs);
    extent.maxOutputBytes = static_cast<size_t>(maxFile);
    std::vector<uint8_t> reply = JpegXrHelperCall::run(request, extent);
    // The length test comes first because a failed run answers an empty vector. A bare header
    // without file bytes also counts as failure.
    if (reply.size() <= kJpegXrReplyHeaderSize || getJpegXrWord(reply.data() + 4) != width
        || getJpegXrWord(reply.data() + 8) != height)
        return false;
    // 10000 bytes go out as 4096, 4096 and 1808. Blocks accepted before a refusal stay in the
    // stream.
    for (size_t at = kJpegXrReplyHeaderSize; at < reply.size(); at += JpegWriter::kBlockSize) {
        auto count = static_cast<uint32_t>(std::min<size_t>(JpegWriter::kBlockSize, reply.size() - at));
        if (!out.write(reply.data() + at, count))
            return false;
    }
    return true;
}

} // namespace tapestry
