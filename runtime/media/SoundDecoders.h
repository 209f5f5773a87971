#pragma once

#include "runtime/media/G711.h"
#include "runtime/media/Nellymoser.h"
#include "runtime/media/SoundDecoder.h"

#include <cstdint>

struct SpeexBits;

namespace tapestry {

// Raw samples (codec 0x00 and 0x30): the stored bytes, copied unchanged.
class PcmSoundDecoder final : public SoundDecoder {
public:
    void reset(SoundFormat* record, int32_t start) override;
    int32_t decode(void* destination, int32_t frames, int32_t extra) override;

private:
    int32_t m_bytesPerFrame = 1;
    int64_t m_position = 0;
    int64_t m_total = 0;
};

// The ADPCM sound format of movie files (codec 0x10): 2- to 5-bit codes over the IMA step table,
// in blocks of 4096 samples per channel that start with a stored sample.
class AdpcmSoundDecoder final : public SoundDecoder {
public:
    void reset(SoundFormat* record, int32_t start) override;
    int32_t decode(void* destination, int32_t frames, int32_t extra) override;

private:
    uint32_t readBits(int count);
    int32_t readSigned(int count);
    void fill();
    int64_t bitsLeft() const;
    void skipBits(int64_t count);
    // Decodes up to `frames` frames; false when the data ran out first.
    bool decodeFrames(int16_t* out, int32_t frames);

    bool m_stereo = false;
    int32_t m_bytesPerSample = 2;
    int32_t m_codeSize = 0;
    int32_t m_predicted[2] = {};
    int32_t m_index[2] = {};
    int64_t m_sampleCounter = 0;
    uint32_t m_bitBuffer = 0;
    int32_t m_bitCount = 0;
    // Bytes of the record's data consumed by the bit buffer.
    int32_t m_offset = 0;
};

// Nellymoser (codec 0x40, 0x50, 0x60): one 64-byte frame into 256 samples at a time.
class NellymoserSoundDecoder final : public SoundDecoder {
public:
    NellymoserSoundDecoder();
    ~NellymoserSoundDecoder() override;
    void reset(SoundFormat* record, int32_t start) override;
    int32_t decode(void* destination, int32_t frames, int32_t extra) override;

private:
    NellyHandle* m_codec = nullptr;
    int16_t m_block[nelly::kSamples] = {};
    int32_t m_position = nelly::kSamples;
    int32_t m_offset = 0;
};

// Speex (codec 0xB0): a wideband decoder with perceptual enhancement, 320-sample frames.
class SpeexSoundDecoder final : public SoundDecoder {
public:
    static constexpr int32_t kFrame = 320;

    SpeexSoundDecoder();
    ~SpeexSoundDecoder() override;
    void reset(SoundFormat* record, int32_t start) override;
    int32_t decode(void* destination, int32_t frames, int32_t extra) override;
    int32_t conceal(void* destination, int32_t frames) override;
    int32_t activity(int32_t percent) override;

private:
    SpeexBits* m_bits = nullptr;
    void* m_state = nullptr;
    int16_t m_frame[kFrame] = {};
    int32_t m_position = kFrame;
    // The record's current data has been loaded into the bit buffer.
    bool m_loaded = false;
};

// G.711 A-law (0x70) and mu-law (0x80), through a ring of 1280 input bytes, with packet-loss
// concealment.
class G711SoundDecoder final : public SoundDecoder {
public:
    static constexpr int32_t kRing = 1280;
    static constexpr int32_t kMaxFrame = 990;

    explicit G711SoundDecoder(bool aLaw);
    void reset(SoundFormat* record, int32_t start) override;
    int32_t decode(void* destination, int32_t frames, int32_t extra) override;
    int32_t conceal(void* destination, int32_t frames) override;

private:
    void take(const uint8_t* bytes, int32_t length);
    void append(const uint8_t* bytes, int32_t length);

    bool m_aLaw;
    uint8_t m_ring[kRing] = {};
    int32_t m_read = 0;
    int32_t m_end = -1;
    bool m_taken = true;
    LossConcealer m_concealer;
};

} // namespace tapestry
