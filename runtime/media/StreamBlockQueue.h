#pragma once

#include "runtime/media/SoundFormat.h"
#include "runtime/media/StreamBlockDecoder.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace tapestry {

class SoundDecoder;

// The decoder of a timeline's stream channel: the blocks the movie layer hands over wait in order
// and are decoded one after the other into 16-bit frames of the stream's rate and channels (raw
// PCM widened, compressed codecs through their decoder, one set-up per block; MP3 blocks are one bit
// stream, each continuing the decoder of the block before). A jump of the timeline drops what
// waits. The player thread hands blocks in, the mixer reads; its own lock keeps the two apart. A
// block's data is found through its owner at each read.
class StreamBlockQueue final : public StreamBlockDecoder {
public:
    StreamBlockQueue();
    ~StreamBlockQueue() override;

    void takeBlock(const SoundFormat& block, bool jumped, bool streamed) override;
    void skipSamples(int32_t count) override;

    // Up to `frames` frames into out (interleaved 16-bit samples, `channels` per frame); the frames
    // given, fewer when the blocks ran out.
    int32_t read(int16_t* out, int32_t frames, int32_t channels);
    // Frames that wait: the rest of the block being read and the blocks after it.
    int64_t framesWaiting();

private:
    bool startNextBlock();
    int32_t readRaw(int16_t* out, int32_t frames, int32_t channels);

    std::mutex m_lock;
    std::deque<SoundFormat> m_blocks;
    // The block being read, its decoder (none for raw PCM) and the frames read from it.
    SoundFormat m_current;
    bool m_reading = false;
    std::unique_ptr<SoundDecoder> m_decoder;
    int32_t m_decoderCodec = -1;
    int64_t m_readFrames = 0;
    int32_t m_skip = 0;
    // The next MP3 block continues the decoder's bit stream (clear at the start and after a jump).
    bool m_continues = false;
};

} // namespace tapestry
