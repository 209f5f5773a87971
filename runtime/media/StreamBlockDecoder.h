#pragma once

#include <cstdint>

namespace tapestry {

struct SoundFormat;

// The decoder of a sound channel as the movie layer feeds it stream blocks: one block at a time,
// with whether the timeline's position jumped and whether the movie is a streamed-sound movie, and
// an order to drop samples at the start of the data (the MP3 seek count). A block's sample address
// holds only while its owner's data stays put: a decoder that plays a block later keeps the block
// and asks it for the address again.
class StreamBlockDecoder {
public:
    virtual ~StreamBlockDecoder() = default;
    virtual void takeBlock(const SoundFormat& block, bool jumped, bool streamed) = 0;
    virtual void skipSamples(int32_t count) = 0;
};

} // namespace tapestry
