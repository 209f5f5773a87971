// Codec 5 packets (VP6 with alpha: a 24-bit big-endian offset to the alpha frame, the colour frame,
// the alpha frame) through a colour and an alpha decoder handle in the order the codec wrappers use
// them: the alpha frame first, then the colour frame with the alpha handle attached. Packets follow
// each other behind their 16-bit big-endian lengths. Key frames larger than 64 x 64 macroblocks are
// skipped. Every input ends in statuses, never a crash, a read outside the data or a hang.
#include "fuzz/Vp6FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace tapestry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto colour = SoftwareDecoderHandle::vp6Create();
    auto alpha = SoftwareDecoderHandle::vp6Create();
    std::vector<uint32_t> image;
    size_t offset = 0;
    int packets = 0;
    while (colour && alpha && offset + 2 <= size && packets < 32) {
        const size_t length = size_t(data[offset]) << 8 | data[offset + 1];
        offset += 2;
        const size_t available = std::min(length, size - offset);
        std::vector<uint8_t> packet(data + offset, data + offset + available);
        offset += available;
        ++packets;
        Vp6Payload payload;
        if (!payload.read(packet.data(), uint32_t(packet.size()), true, false))
            continue;
        // Exact copies of both frames, so that a read past either is caught.
        const std::vector<uint8_t> colourFrame(payload.colour, payload.colour + payload.colourLength);
        const std::vector<uint8_t> alphaFrame(payload.alpha, payload.alpha + payload.alphaLength);
        if (fuzz::vp6KeyFrameTooLarge(colourFrame.data(), uint32_t(colourFrame.size()))
            || fuzz::vp6KeyFrameTooLarge(alphaFrame.data(), uint32_t(alphaFrame.size())))
            continue;
        int32_t width = 0;
        int32_t height = 0;
        alpha->vp6PeekSize(alphaFrame.data(), uint32_t(alphaFrame.size()), &width, &height);
        if (alpha->vp6Decode(alphaFrame.data(), uint32_t(alphaFrame.size())) != kVp6Ok)
            continue;
        alpha->vp6FinishPicture(nullptr, width, height);
        colour->vp6AttachAlpha(alpha.get());
        if (colour->vp6Decode(colourFrame.data(), uint32_t(colourFrame.size())) != kVp6Ok || width <= 0 || height <= 0)
            continue;
        fuzz::vp6PublishInto(*colour, image, width, height);
    }
    return 0;
}
