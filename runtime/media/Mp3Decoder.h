#pragma once

#include <cstdint>
#include <mad.h>

namespace tapestry {

// The MPEG audio decoder of one sound stream (MPEG 1, 2 and 2.5, layers I to III), producing
// interleaved signed 16-bit samples. The bit stream itself (Huffman data, requantisation, stereo,
// filter banks, synthesis) is libmad's; this object owns the buffering around it, the frame sync
// rules and the conversion to 16 bits.
//
// Input is decoded in place: after feed() the decoder may keep pointing at the caller's bytes until
// decode() reports that it needs more data (status 1). The caller keeps those bytes unchanged or
// tells the decoder where they went with rebaseInput(). Only the incomplete tail of the data is
// copied into the decoder's own hold buffer, to be joined with the next feed.
class Mp3Decoder {
public:
    // decode() results.
    enum Status : int32_t {
        kSamples = 0,
        kNeedMoreData = 1,
        kLostSync = 2,
        kHeaderError = 3,
        kFatal = 4,
    };

    Mp3Decoder();
    ~Mp3Decoder();
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    // Back to a fresh decoder (no input, no pending samples, no tail).
    void reset();
    // Frees every buffer the decoder owns; reset() makes it usable again.
    void release();

    // Attaches `length` bytes (joined after a kept tail when there is one); the bytes accepted. A
    // length of 0 or less drops a kept tail and answers 0; a failed allocation answers 0 and keeps
    // the tail.
    int32_t feed(int32_t length, const uint8_t* data);
    // Writes up to `capacity` bytes of samples to `out`. `bytesWritten` is always set; `sampleRate`
    // and `channels` only when a new frame header was decoded in this call.
    int32_t decode(int16_t* out, int32_t capacity, int32_t& bytesWritten, int32_t& sampleRate, int32_t& channels);
    // The caller's input block moved from oldData to newData.
    void rebaseInput(const uint8_t* oldData, int32_t oldLength, const uint8_t* newData);
    // 1 when the attached input lies within [data, data + length).
    int32_t usesInput(const uint8_t* data, int32_t length) const;
    // Copies the attached input not yet decoded into the hold buffer, as the tail the next feed is
    // joined to, so that the caller may let go of its bytes. The bit stream's state (the Layer III
    // bit reservoir, the filter banks and pending samples) stays: the next feed continues it.
    // False when the copy cannot be made (the input is then dropped).
    bool holdUnreadInput();

    // One fixed-point sample (28 fractional bits) as a 16-bit sample: rounded, then saturated.
    static int16_t toPcm16(mad_fixed_t sample);

    // The samples per channel of the current frame not yet handed out.
    int32_t pendingSamples() const { return m_available - m_delivered; }

private:
    enum HeaderResult { kHeaderOk, kHeaderLostSync, kHeaderNoBuffer, kHeaderShort, kHeaderBad };

    HeaderResult headerStage();
    // Reads the header fields at p (the sync bits unchecked); false with stream.error on an
    // invalid field.
    bool readHeaderFields(const uint8_t* p, mad_header& header);
    bool estimateFreeRate(const mad_header& header);
    void attach(const uint8_t* start, int32_t length);
    bool decodeFrame();
    void convert(int16_t* out, int32_t first, int32_t count) const;
    bool ensureHold(int32_t bytes, bool keepContents);

    mad_stream m_stream {};
    mad_frame m_frame {};
    mad_synth m_synth {};
    // The header of the frame the header stage accepted, and where its data starts after the
    // header (and CRC word) that was read.
    mad_header m_header {};
    int32_t m_dataOffset = 0;
    int32_t m_inputState = 0;
    int32_t m_delivered = 0;
    int32_t m_available = 0;
    int32_t m_tailLength = 0;
    int32_t m_channels = 0;
    bool m_initialised = false;
    uint8_t* m_holdBuffer = nullptr;
    int32_t m_holdCapacity = 0;
    int32_t m_holdLength = 0;
    // A frame near the end of its buffer is decoded from a zero-padded copy, so that the library's
    // readers, which trust the frame's own counts, never read past the attached bytes.
    uint8_t* m_scratch = nullptr;
    int32_t m_scratchCapacity = 0;
};

// One MP3 frame header as parseMp3FrameHeader describes it.
struct Mp3FrameInfo {
    int32_t frameBits = 0;
    int32_t samplesPerFrame = 0;
    // 0 MPEG 1, 1 MPEG 2, 2 MPEG 2.5.
    int32_t version = 0;
    int32_t sampleRateIndex = 0;
    int32_t sampleRate = 0;
    int32_t channels = 0;
    float frameDurationMs = 0;
};

// 1 with `info` filled when the 4 bytes are a usable frame header (free format is not), else 0
// with `info` all zero.
int32_t parseMp3FrameHeader(const uint8_t* bytes, Mp3FrameInfo& info);

} // namespace tapestry
