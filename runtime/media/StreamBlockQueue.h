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
// timeline drops what waits (MP3 streams only: the others are told of a jump with every block). The
// player thread hands blocks in and notes the end of the stream or a gap, the mixer reads; its own
// lock keeps the two apart. A block's data is found through its owner at each read.
class StreamBlockQueue final : public StreamBlockDecoder {
public:
    StreamBlockQueue();
    ~StreamBlockQueue() override;

    // A block handed over; the stream is no longer ended.
    void takeBlock(const SoundFormat& block, bool jumped, bool streamed) override;
    void skipSamples(int32_t count) override;

    // Fills `frames` frames of out (16-bit, `channels` per frame) from what waits, by the channel's
    // block state: a block used up pulls the next entry; a block's samples are decoded (the retry
    // budget back to 32), a silence entry spends a retry and is silence for its length (0 ends the
    // fill; with no retries left and nothing decoded the rest is silence). With nothing waiting the
    // rest is silence: the stream has ended when its source said so, else the player thread has not
    // caught up. A stream whose first entry has not come fills nothing. Answers the frames decoded.
    int32_t fill(StreamBlockState& state, int16_t* out, int32_t frames, int32_t channels);
    // The pull: starts the next entry that waits and answers its frames, with whether it is silence;
    // -1 when none waits.
    int64_t nextBlock(bool& silence);
    // Up to `frames` frames of the current block into out (interleaved 16-bit samples, `channels`
    // per frame); fewer when its data gives out.
    int32_t readBlock(int16_t* out, int32_t frames, int32_t channels);
    // Frames of the entries that wait (not yet started), silence included.
    int64_t framesWaiting();
    // Entries handed over so far (blocks and silence).
    int64_t entriesTaken();
    // The source answered that it goes on but gave no block: a silence entry as long as the gap it
    // signalled when one is pending, else `blockLength` frames.
    void takeSilence(int64_t blockLength);
    // The source has nothing more after what waits (until it hands over another block).
    void markEnded();
    bool ended();
    // The source leaves a gap of that many frames: the next silence entry is that long.
    void signalGap(int64_t frames);

private:
    void startBlock();
    int32_t readRaw(int16_t* out, int32_t frames, int32_t channels);

    std::mutex m_lock;
    // What waits: blocks, and silence entries (silence >= 0, their frames).
    struct Entry {
        SoundFormat block;
        int64_t silence = -1;
    };
    std::deque<Entry> m_blocks;
    int64_t m_entriesTaken = 0;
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
