/*
 * Shortens blocks of 16-bit audio in place so that playback can catch up, either by dropping
 * frames or by resampling to fewer of them. Both kernels take an interval n, count in frames and
 * return the number left at the front of the block; for n of 2 or more, about one frame in n goes.
 * The resampling stage keeps its converters between calls, so successive blocks continue one
 * stream. A small factory for camera frame descriptors sits at the end.
 */
#include "runtime/media/AudioCatchUpStages.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

// Removes the frames whose index is a multiple of the interval, counting afresh in each block:
// interval 4 over 8 frames drops 0 and 4 and returns 6. An interval of 1 drops everything. In
// stereo both channels of a frame move together.
int32_t SampleDropStage::kernel(
    int16_t* samples, int32_t sampleCount, int32_t dropInterval, int32_t, int32_t& formatFlags)
{
    if (dropInterval <= 0 || !samples)
        return sampleCount;
    int32_t channels = (formatFlags & 1) ? 2 : 1;
    int32_t kept = 0;
    for (int32_t i = 0; i < sampleCount; ++i) {
        if (i % dropInterval == 0)
            continue;
        if (kept != i)
            std::memmove(samples + size_t(kept) * size_t(channels), samples + size_t(i) * size_t(channels),
                size_t(channels) * sizeof(int16_t));
        ++kept;
    }
    return kept;
}

ResampleStage::ResampleStage()
    : m_bufferA(new int16_t[kWorkSamples])
    , m_bufferB(new int16_t[kWorkSamples])
    , m_bufferC(new int16_t[kWorkSamples])
    , m_output(new int16_t[size_t(kWorkSamples) * 2])
{
}

// Some formats have a fixed rate; otherwise bits 2 and 3 pick it from the table. For flags 0x2F
// the format is 2 and the index 3, giving 44100.
int32_t ResampleStage::sampleRate(int32_t formatFlags)
{
    int32_t format = formatFlags >> 4;
    if (format == 4 || format == 11)
        return 16000;
    if (format == 5 || format == 7 || format == 8)
        return 8000;
    static constexpr int32_t kRates[4] = { 5512, 11025, 22050, 44100 };
    return kRates[(formatFlags >> 2) & 3];
}

void ResampleStage::setRatio(double ratio)
{
    // The converter plays `ratio` input frames per output frame.
    double rate = double(m_sampleRate);
    // Both converters get the same pair of rates so that mid and side stay in step. At 44100 with
    // ratio 4/3 they convert from 58800 to 44100, leaving three frames of every four.
    if (m_resampler)
        m_resampler->reset(rate * ratio, rate);
    if (m_sideResampler)
        m_sideResampler->reset(rate * ratio, rate);
    m_ratio = ratio;
}

int32_t ResampleStage::drain(int16_t*, int32_t) { return 0; }

int32_t ResampleStage::piece(int16_t* samples, int32_t count, bool stereo, int16_t* out, int32_t capacityFrames)
{
    int32_t consumed = 0;
    if (!stereo) {
        std::memcpy(m_bufferA.get(), samples, size_t(count) * sizeof(int16_t));
        return m_resampler->convert(m_bufferA.get(), count, 1, out, capacityFrames, 1, consumed);
    }
    // Stereo is converted as half sum and half difference: left 100 and right 40 become 70 and 30,
    // and adding and subtracting them restores the pair.
    for (int32_t i = 0; i < count; ++i)
        m_bufferA[size_t(i)] = int16_t((int32_t(samples[2 * i]) + samples[2 * i + 1]) / 2);
    int32_t frames = m_resampler->convert(
        m_bufferA.get(), count, 1, m_bufferB.get(), std::min(capacityFrames, kWorkSamples), 1, consumed);
    for (int32_t i = 0; i < count; ++i)
        m_bufferA[size_t(i)] = int16_t((int32_t(samples[2 * i]) - samples[2 * i + 1]) / 2);
    int32_t side = m_sideResampler->convert(m_bufferA.get(), count, 1, m_bufferC.get(), frames, 1, consumed);
    // If the side converter yields fewer frames than the mid one, the tail gets no difference and
    // plays equal in both channels.
    for (int32_t i = side; i < frames; ++i)
        m_bufferC[size_t(i)] = 0;
    for (int32_t i = 0; i < frames; ++i) {
        int32_t mid = m_bufferB[size_t(i)];
        int32_t diff = m_bufferC[size_t(i)];
        out[2 * i] = int16_t(std::clamp(mid + diff, -32767, 32767));
        out[2 * i + 1] = int16_t(std::clamp(mid - diff, -32767, 32767));
    }
    return frames;
}

int32_t ResampleStage::kernel(
    int16_t* samples, int32_t sampleCount, int32_t dropInterval, int32_t capacityBytes, int32_t& formatFlags)
{
    int32_t rate = sampleRate(formatFlags);
    // With no interval and no converter the block passes untouched. Once a converter exists,
    // blocks keep going through it at ratio 1.
    if (dropInterval == 0 && !m_resampler)
        return sampleCount;
    // Dropping one frame in n means reading n input frames for every n - 1 output frames, so
    // interval 5 gives 1.25.
    double ratio = dropInterval >= 2 ? double(dropInterval) / double(dropInterval - 1) : 1.0;
    bool stereo = (formatFlags & 1) != 0;
    if (m_resampler && (rate != m_sampleRate || stereo != bool(m_sideResampler))) {
        m_resampler.reset();
        m_sideResampler.reset();
    }
    if (!m_resampler) {
        // The rate must be stored before setRatio, which derives both converter rates from it.
        m_sampleRate = rate;
        m_resampler = std::make_unique<SoundRateConverter>();
        if (stereo)
            m_sideResampler = std::make_unique<SoundRateConverter>();
        setRatio(ratio);
    }
    if (ratio != m_ratio)
        setRatio(ratio);
    if (!samples || sampleCount <= 0)
        return 0;
    int32_t channels = stereo ? 2 : 1;
    int32_t capacityFrames = capacityBytes / (2 * channels);
    // Output never outruns input (the ratio is 1 or more), so the block is rewritten in place
    // behind the piece being read; each piece goes through the work buffers first.
    int32_t produced = 0;
    for (int32_t start = 0; start < sampleCount;) {
        int32_t count = std::min(kWorkSamples, sampleCount - start);
        int32_t room = std::min(capacityFrames - produced, kWorkSamples);
        if (room <= 0)
            break;
        int32_t made = piece(samples + size_t(start) * size_t(channels), count, stereo, m_output.get(), room);
        std::memcpy(samples + size_t(produced) * size_t(channels), m_output.get(), size_t(made) * size_t(channels) * 2);
        produced += made;
        start += count;
    }
    return produced;
}

// The descriptor is allocated with new and handed over as a raw pointer; the settings are kept by
// address.
CameraFrameDescriptor* CameraFrameDescriptor::create(
    const void* settings, int32_t width, int32_t height, float frameRate)
{
    auto* descriptor = new CameraFrameDescriptor;
    descriptor->settings = settings;
    descriptor->width = width;
    descriptor->height = height;
    descriptor->frameRate = frameRate;
    return descriptor;
}

} // namespace tapestry
