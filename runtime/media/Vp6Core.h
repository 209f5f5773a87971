#pragma once

#include "runtime/media/ColorConverter.h"

#include <cstdint>
#include <memory>

namespace tapestry {

// Statuses of the VP6 core.
enum Vp6Status : int32_t {
    kVp6Ok = 0,
    kVp6BadHeader = 5,
    kVp6ConversionFailed = 6,
    kVp6BadFrame = 7,
};

// The VP6 decoder core behind a software decoder handle, as the codec wrappers drive it: per packet
// the post-processing selection, the size of key frames, the decode of the bare frame, and the
// publication of its picture at the size the container asks for (converted into an image when one is
// given). The alpha companion of a codec 5 stream lends its luma plane as the colour core's alpha.
class Vp6Core {
public:
    virtual ~Vp6Core() = default;
    // A selection of 0-7 from the video object, -1 for a new core; flag 1 when decoding has a thread
    // of its own. Pictures do not depend on either.
    virtual void setPostProcessing(int32_t selection, int32_t flag) = 0;
    // The coded size of a frame from its header alone: kVp6BadHeader when the header fails.
    virtual int32_t peekSize(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height) = 0;
    virtual int32_t decode(const uint8_t* data, uint32_t length) = 0;
    virtual int32_t finishPicture(const VideoImage* image, int32_t width, int32_t height) = 0;
    // The companion's luma becomes this core's alpha (none: no alpha).
    virtual void attachAlpha(Vp6Core* companion) = 0;
    // The published picture's planes; false without one.
    virtual bool currentPlanes(YuvPlanes* planes) const = 0;
};

// What makes a core; a wrapper without a maker has no core and refuses every sample.
using Vp6CoreMaker = std::unique_ptr<Vp6Core> (*)();

// The runtime's core: the VP6 decoder of a software decoder handle. Null only when no handle can be
// allocated.
std::unique_ptr<Vp6Core> makeSoftwareVp6Core();

// The VP6 bytes of a video message after its tag byte: the adjustment byte (the cropping of the coded
// size, right in the upper nibble, bottom in the lower), for codec 5 a 24-bit big-endian offset to the
// alpha frame, then the colour frame and, for codec 5, the alpha frame.
struct Vp6Payload {
    int32_t adjustX = 0;
    int32_t adjustY = 0;
    const uint8_t* colour = nullptr;
    uint32_t colourLength = 0;
    const uint8_t* alpha = nullptr;
    uint32_t alphaLength = 0;

    // False when the bytes are too short for the layout (fewer than 2, or an alpha offset that leaves
    // fewer than 3 bytes). withAdjustment: the adjustment byte leads the bytes.
    bool read(const uint8_t* data, uint32_t length, bool hasAlpha, bool withAdjustment);
    // A key frame: bit 7 of the colour frame's first byte is clear.
    bool keyFrame() const { return colour && colourLength > 0 && !(colour[0] & 0x80); }
};

inline bool Vp6Payload::read(const uint8_t* data, uint32_t length, bool hasAlpha, bool withAdjustment)
{
    if (!data)
        return false;
    uint32_t at = 0;
    if (withAdjustment) {
        if (length < 1)
            return false;
        adjustX = data[0] >> 4;
        adjustY = data[0] & 15;
        at = 1;
    }
    const uint32_t n = length - at;
    if (!hasAlpha) {
        colour = data + at;
        colourLength = n;
        alpha = nullptr;
        alphaLength = 0;
        return n > 0;
    }
    if (n < 3)
        return false;
    const uint32_t offset = uint32_t(data[at]) << 16 | uint32_t(data[at + 1]) << 8 | data[at + 2];
    if (uint64_t(n) < uint64_t(offset) + 3)
        return false;
    colour = data + at + 3;
    colourLength = offset;
    alpha = colour + offset;
    alphaLength = n - offset - 3;
    return true;
}

} // namespace tapestry
