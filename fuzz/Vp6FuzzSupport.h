#pragma once

// What the VP6 fuzz targets share: the size check that keeps large key frames out, and the publishing
// of a decoded picture into an RGB image.
#include "runtime/media/SoftwareDecoderHandle.h"
#include "runtime/media/Vp6Bits.h"
#include "runtime/media/Vp6Core.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tapestry::fuzz {

// Whether a frame is a key frame announcing more than 64 x 64 macroblocks.
inline bool vp6KeyFrameTooLarge(const uint8_t* frame, uint32_t length)
{
    if (length < 2 || (frame[0] & 0x80))
        return false;
    const bool partition = (frame[0] & 1) || ((frame[1] >> 1) & 3) == 0;
    const uint32_t start = std::min(length, uint32_t(partition ? 4 : 2));
    BoolDecoder d;
    d.init(frame + start, frame + length);
    const uint32_t rows = d.literal(8);
    return rows * d.literal(8) > 64 * 64;
}

// Publishes the handle's last picture at width x height, converted into `image`.
inline int32_t vp6PublishInto(
    SoftwareDecoderHandle& handle, std::vector<uint32_t>& image, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return handle.vp6FinishPicture(nullptr, 0, 0);
    image.assign(size_t(width) * size_t(height), 0);
    VideoImage output;
    output.width = width;
    output.height = height;
    output.rowBytes = width * 4;
    output.pixels = reinterpret_cast<uint8_t*>(image.data());
    return handle.vp6FinishPicture(&output, width, height);
}

} // namespace tapestry::fuzz
