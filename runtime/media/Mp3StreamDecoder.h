#pragma once

#include "runtime/media/Mp3Decoder.h"
#include "runtime/media/SoundDecoder.h"
#include "runtime/media/SoundRateConverter.h"

#include <cstdint>
#include <memory>

namespace tapestry {

// The MP3 sound decoder: feeds a sound record's MP3 bytes to an Mp3Decoder as they become
// available (in place; the record's data may move while it grows), keeps the decoded samples,
// converts them to the record's declared rate and channel count, and skips (seeks) by frame
// headers without decoding. setUp's extra argument asks it to count the record's samples.
class Mp3StreamDecoder final : public SoundDecoder {
public:
    static constexpr int32_t kPcmBytes = 10240;

    Mp3StreamDecoder();
    ~Mp3StreamDecoder() override;

    void setUp(SoundFormat* record, int32_t reset, int32_t countSamples) override;
    void shortRead(SoundFormat* record) override { setUp(record, 1, 0); }
    int32_t decode(void* destination, int32_t frames, int32_t extra) override;
    int32_t status(int32_t) override { return m_status; }
    int32_t holdsInput(const uint8_t* start, int32_t length) override;
    // The record's block ends and the next block of the same stream follows: what the core has not
    // decoded of this block (the frame that waits for the next header, its pending samples) is
    // kept, with the bit stream's state, so that the next block's frames, whose main data may begin
    // in this block, decode as they would in one whole file. Then continueWith names the next block.
    void holdBlockRest();
    void continueWith(SoundFormat* record);

    double decodedRate() const { return m_decodedRate; }
    int32_t decodedChannels() const { return m_decodedChannels; }
    // Bytes of the data handed to the core or skipped.
    int32_t inputPosition() const { return m_inputPosition; }
    // MP3 frames the core decoded since the decoder was made (for tests of seeking).
    int32_t framesDecoded() const { return m_framesDecoded; }

private:
    int32_t declaredRate() const;
    int32_t declaredChannels() const;
    void setUpConverter();
    int64_t internalDecode(int16_t* out, int32_t frames);
    // Passes over whole frames from the input position while they fit `target` samples (less the
    // seek samples); the bytes they would have produced.
    int64_t passFrames(int64_t& target, int32_t frameSize, bool& progressed);
    // Moves up to `wanted` bytes of converted samples from the PCM buffer to out (or drops them).
    int32_t drain(int16_t* out, int32_t wanted);

    std::unique_ptr<Mp3Decoder> m_core;
    int32_t m_inputPosition = 0;
    int32_t m_pcmBytes = 0;
    int64_t m_pendingSkip = 0;
    double m_decodedRate = 44100.0;
    int32_t m_decodedChannels = 2;
    int32_t m_dataLength = 0;
    int32_t m_status = 0;
    const uint8_t* m_dataSeen = nullptr;
    int32_t m_framesDecoded = 0;
    int16_t m_pcm[kPcmBytes / 2] = {};

    // From the decoded rate and channels to the declared ones.
    SoundRateConverter m_converter;
};

} // namespace tapestry
