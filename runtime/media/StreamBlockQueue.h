#pragma once

#include "runtime/media/SoundFormat.h"
#include "runtime/media/StreamBlockDecoder.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace tapestry {

class SoundDecoder;
struct StreamBlockState;

// The decoder of a timeline's stream channel: the blocks the movie layer hands over wait in order;
// the mixer's pull starts the next one and reads it into 16-bit frames of the stream's rate and
// channels (raw PCM widened, compressed codecs through their decoder, one set-up per block; MP3
// blocks are one bit stream, each continuing the decoder of the block before). The block state
// (what is left of the block, retries, silence) is the channel's (StreamBlockState). A jump of the
// timeline drops what waits. The player thread hands blocks in and notes the end of the stream or a
// gap, the mixer reads; its own lock keeps the two apart. A block's data is found through its owner
// at each read.
class StreamBlockQueue final : public StreamBlockDecoder {
public:
    StreamBlockQueue();
    ~StreamBlockQueue() override;

    // A block handed over; the stream is no longer ended.
    void takeBlock(const SoundFormat& block, bool jumped, bool streamed) override;
    void skipSamples(int32_t count) override;

    // Fills `frames` frames of out (16-bit, `channels` per frame) from the blocks by the channel's
    // block state: a block used up pulls the next; a pull that finds none while the stream has not
    // ended spends a retry and is followed by silence as long as a signalled gap, else as long as
    // `blockLength` (0 ends the fill); with no retries left and nothing decoded the rest is silence.
    // A stream whose first block has not come fills nothing. Answers the frames decoded; the rest of
    // out is silence.
    int32_t fill(StreamBlockState& state, int64_t blockLength, int16_t* out, int32_t frames, int32_t channels);
    // The pull: starts the next block that waits and answers its frames; -1 when none waits.
    int64_t nextBlock();
    // Up to `frames` frames of the current block into out (interleaved 16-bit samples, `channels`
    // per frame); fewer when its data gives out.
    int32_t readBlock(int16_t* out, int32_t frames, int32_t channels);
    // Frames of the blocks that wait (not yet started).
    int64_t framesWaiting();
    // The source has nothing more after the blocks that wait (until it hands over another).
    void markEnded();
    bool ended();
    // The source leaves a gap of that many frames before its next samples; the pull that finds no
    // block takes it as the length of its silence.
    void signalGap(int64_t frames);
    int64_t takeGap();

private:
    void startBlock();
    int32_t readRaw(int16_t* out, int32_t frames, int32_t channels);

    std::mutex m_lock;
    std::deque<SoundFormat> m_blocks;
    // The block being read, its decoder (none for raw PCM) and the raw frames read from it.
    SoundFormat m_current;
    bool m_reading = false;
    std::unique_ptr<SoundDecoder> m_decoder;
    int32_t m_decoderCodec = -1;
    int64_t m_rawFrames = 0;
    int32_t m_skip = 0;
    // The next MP3 block continues the decoder's bit stream (clear at the start and after a jump).
    bool m_continues = false;
    bool m_ended = false;
    int64_t m_gap = 0;
};

} // namespace tapestry
