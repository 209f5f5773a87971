// VP6 frames through the software decoder handle: the input is a run of frames, each behind its
// 16-bit big-endian length, decoded in order (so inter frames meet the references of the frames
// before them). Key frames larger than 64 x 64 macroblocks are skipped to keep the fuzzer's memory
// small. Each decoded picture is published, converted to RGB and sampled. Every input ends in
// statuses, never a crash, a read outside the data or a hang.
#include "runtime/media/SoftwareDecoderHandle.h"
#include "runtime/media/Vp6Bits.h"
#include "runtime/media/Vp6Core.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace tapestry;

namespace {

// The macroblock counts a key frame announces (0 for other frames).
uint32_t announcedMacroblocks(const std::vector<uint8_t>& frame)
{
    if (frame.size() < 2 || (frame[0] & 0x80))
        return 0;
    const bool partition = (frame[0] & 1) || ((frame[1] >> 1) & 3) == 0;
    const size_t start = std::min(frame.size(), size_t(partition ? 4 : 2));
    BoolDecoder d;
    d.init(frame.data() + start, frame.data() + frame.size());
    const uint32_t rows = d.literal(8);
    return rows * d.literal(8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto handle = SoftwareDecoderHandle::vp6Create();
    std::vector<uint32_t> image;
    size_t offset = 0;
    int frames = 0;
    while (handle && offset + 2 <= size && frames < 32) {
        const size_t length = size_t(data[offset]) << 8 | data[offset + 1];
        offset += 2;
        const size_t available = std::min(length, size - offset);
        // A copy of exactly the frame's bytes, so that any read past them is caught.
        std::vector<uint8_t> frame(data + offset, data + offset + available);
        offset += available;
        ++frames;
        if (announcedMacroblocks(frame) > 64 * 64)
            continue;
        int32_t width = 0;
        int32_t height = 0;
        if (handle->vp6PeekSize(frame.data(), uint32_t(frame.size()), &width, &height) != kVp6Ok)
            width = height = 0;
        handle->vp6SetPostProcessing(frames & 7, frames & 1);
        if (handle->vp6Decode(frame.data(), uint32_t(frame.size())) != kVp6Ok)
            continue;
        if (width <= 0 || height <= 0) {
            handle->vp6FinishPicture(nullptr, 0, 0);
            continue;
        }
        image.assign(size_t(width) * size_t(height), 0);
        VideoImage output;
        output.width = width;
        output.height = height;
        output.rowBytes = width * 4;
        output.pixels = reinterpret_cast<uint8_t*>(image.data());
        if (handle->vp6FinishPicture(&output, width - (frames & 3), height - 1) != kVp6Ok)
            continue;
        uint32_t span[8];
        handle->sampleSpan(0, (height / 2) << 16, 8, span);
        uint32_t pixel;
        handle->samplePixel(width - 1, 0, &pixel);
    }
    return 0;
}
