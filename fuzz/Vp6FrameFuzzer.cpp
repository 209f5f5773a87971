// VP6 frames through the software decoder handle: the input is a run of frames, each behind its
// 16-bit big-endian length, decoded in order (so inter frames meet the references of the frames
// before them). Key frames larger than 64 x 64 macroblocks are skipped to keep the fuzzer's memory
// small. Each decoded picture is published, converted to RGB and sampled. Every input ends in
// statuses, never a crash, a read outside the data or a hang.
#include "fuzz/Vp6FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace tapestry;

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
        if (fuzz::vp6KeyFrameTooLarge(frame.data(), uint32_t(frame.size())))
            continue;
        int32_t width = 0;
        int32_t height = 0;
        if (handle->vp6PeekSize(frame.data(), uint32_t(frame.size()), &width, &height) != kVp6Ok)
            width = height = 0;
        handle->vp6SetPostProcessing(frames & 7, frames & 1);
        if (handle->vp6Decode(frame.data(), uint32_t(frame.size())) != kVp6Ok)
            continue;
        // A cropped request, as the containers announce.
        if (fuzz::vp6PublishInto(*handle, image, width - (frames & 3), height - 1) != kVp6Ok)
            continue;
        uint32_t span[8];
        handle->sampleSpan(0, (height / 2) << 16, 8, span);
        uint32_t pixel;
        handle->samplePixel(width - 1, 0, &pixel);
    }
    return 0;
}
