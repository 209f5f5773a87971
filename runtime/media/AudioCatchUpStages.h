#pragma once

#include "runtime/media/SoundRateConverter.h"

#include <cstdint>
#include <memory>

namespace tapestry {

// A block of decoded 16-bit PCM a live stream hands to its catch-up stage: the samples and the
// capacity of their buffer in bytes.
struct CatchUpBlock {
    int16_t* samples = nullptr;
    int32_t capacityBytes = 0;
};

// Shortens a block of a live stream's audio when its buffer has grown past its target. Counts are
// frames (one sample mono, a left-right pair stereo); the format flags are the stream's audio tag
// header byte (bit 0 stereo).
class CatchUpStage {
public:
    virtual ~CatchUpStage() = default;
    int32_t process(CatchUpBlock& block, int32_t sampleCount, int32_t dropInterval, int32_t& formatFlags)
    {
        return kernel(block.samples, sampleCount, dropInterval, block.capacityBytes, formatFlags);
    }
    // The samples the stage still holds (null out: only their count).
    virtual int32_t drain(int16_t* out, int32_t maxCount) = 0;
    virtual int32_t kernel(
        int16_t* samples, int32_t sampleCount, int32_t dropInterval, int32_t capacityBytes, int32_t& formatFlags)
        = 0;
};

// Removes every frame whose index is a multiple of the interval (0 keeps the block).
class SampleDropStage final : public CatchUpStage {
public:
    int32_t drain(int16_t*, int32_t) override { return 0; }
    int32_t kernel(int16_t* samples, int32_t sampleCount, int32_t dropInterval, int32_t capacityBytes,
        int32_t& formatFlags) override;
};

// Speeds a block up by interval / (interval - 1) through the rate converter: mono directly,
// stereo as mid and side, each through its own converter, so the signal continues across
// blocks. A block longer than the work buffers is resampled in pieces of at most kWorkSamples.
class ResampleStage final : public CatchUpStage {
public:
    static constexpr int32_t kWorkSamples = 4096;

    ResampleStage();
    int32_t drain(int16_t* out, int32_t maxCount) override;
    int32_t kernel(int16_t* samples, int32_t sampleCount, int32_t dropInterval, int32_t capacityBytes,
        int32_t& formatFlags) override;
    double ratio() const { return m_ratio; }
    bool hasResamplers() const { return bool(m_resampler); }
    // The sample rate of the format flags: 16000 for sound formats 4 and 11, 8000 for 5, 7 and 8,
    // else the rate index's.
    static int32_t sampleRate(int32_t formatFlags);

private:
    void setRatio(double ratio);
    int32_t piece(int16_t* samples, int32_t count, bool stereo, int16_t* out, int32_t capacityFrames);

    std::unique_ptr<SoundRateConverter> m_resampler;
    std::unique_ptr<SoundRateConverter> m_sideResampler;
    int32_t m_sampleRate = 0;
    std::unique_ptr<int16_t[]> m_bufferA;
    std::unique_ptr<int16_t[]> m_bufferB;
    std::unique_ptr<int16_t[]> m_bufferC;
    std::unique_ptr<int16_t[]> m_output;
    double m_ratio = 1.0;
};

// What a camera capture publishes: its settings, size, rate and newest frame.
struct CameraFrameDescriptor {
    const void* settings = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    float frameRate = 0;
    const void* framePixels = nullptr;
    int32_t frameWord = 0;

    static CameraFrameDescriptor* create(const void* settings, int32_t width, int32_t height, float frameRate);
    void setFrame(const void* pixels, int32_t word)
    {
        framePixels = pixels;
        frameWord = word;
    }
};

} // namespace tapestry
