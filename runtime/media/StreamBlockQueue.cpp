#include "runtime/media/StreamBlockQueue.h"

#include "runtime/media/Mp3StreamDecoder.h"
#include "runtime/media/SoundDecoder.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

namespace {

bool isRaw(const SoundFormat& format)
{
    return format.codec() == SoundFormat::kUncompressedNative
        || format.codec() == SoundFormat::kUncompressedLittleEndian;
}

} // namespace

StreamBlockQueue::StreamBlockQueue() = default;
StreamBlockQueue::~StreamBlockQueue() = default;

void StreamBlockQueue::takeBlock(const SoundFormat& block, bool jumped, bool)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (jumped) {
        m_blocks.clear();
        m_reading = false;
        m_skip = 0;
        m_continues = false;
    }
    m_blocks.push_back(block);
}

void StreamBlockQueue::skipSamples(int32_t count)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_skip = std::max(count, 0);
}

int64_t StreamBlockQueue::framesWaiting()
{
    std::lock_guard<std::mutex> hold(m_lock);
    int64_t waiting = m_reading ? std::max<int64_t>(int64_t(m_current.sampleCount) - m_readFrames, 0) : 0;
    for (const SoundFormat& block : m_blocks)
        waiting += block.sampleCount;
    return waiting;
}

bool StreamBlockQueue::startNextBlock()
{
    if (m_blocks.empty())
        return false;
    // An MP3 frame's main data may begin in the frames before it: what the decoder holds of the
    // block that ends is kept before the record is replaced (its data is found through it).
    auto* mp3 = dynamic_cast<Mp3StreamDecoder*>(m_decoder.get());
    const bool continues = m_continues && mp3 && m_decoderCodec == m_blocks.front().codecValue();
    if (continues)
        mp3->holdBlockRest();
    m_current = m_blocks.front();
    m_blocks.pop_front();
    m_current.prepare();
    m_readFrames = 0;
    m_reading = true;
    if (isRaw(m_current)) {
        m_continues = false;
        return true;
    }
    // One decoder per codec, set up again for every block.
    if (!m_decoder || m_decoderCodec != m_current.codecValue()) {
        m_decoder = createBuiltinSoundDecoder(m_current.codecValue());
        m_decoderCodec = m_current.codecValue();
    }
    if (!m_decoder) {
        m_reading = false;
        return true;
    }
    m_continues = m_current.codec() == SoundFormat::kMp3;
    if (continues) {
        mp3->continueWith(&m_current);
    } else {
        m_decoder->setUp(&m_current, 1, 0);
    }
    if (m_skip > 0) {
        m_decoder->decode(nullptr, m_skip, 0);
        m_skip = 0;
    }
    return true;
}

int32_t StreamBlockQueue::readRaw(int16_t* out, int32_t frames, int32_t channels)
{
    const uint8_t* data = m_current.sampleData();
    if (!data)
        return 0;
    const bool wide = m_current.format & 2;
    const int32_t blockChannels = (m_current.format & 1) ? 2 : 1;
    const int32_t bytesPerFrame = (wide ? 2 : 1) * blockChannels;
    const int64_t held = std::min<int64_t>(m_current.sampleDataLength / bytesPerFrame, m_current.sampleCount);
    const int32_t run = int32_t(std::clamp<int64_t>(held - m_readFrames, 0, frames));
    const uint8_t* at = data + m_readFrames * bytesPerFrame;
    for (int32_t i = 0; i < run; ++i) {
        for (int32_t c = 0; c < channels; ++c) {
            const int32_t source = std::min(c, blockChannels - 1);
            const uint8_t* sample = at + i * bytesPerFrame + source * (wide ? 2 : 1);
            out[i * channels + c]
                = wide ? int16_t(uint16_t(sample[0] | (sample[1] << 8))) : int16_t((sample[0] - 128) << 8);
        }
    }
    return run;
}

int32_t StreamBlockQueue::read(int16_t* out, int32_t frames, int32_t channels)
{
    std::lock_guard<std::mutex> hold(m_lock);
    int32_t filled = 0;
    int guard = 0;
    while (filled < frames && guard++ < 4096) {
        if (!m_reading && !startNextBlock())
            break;
        if (!m_reading)
            continue;
        const int64_t left = int64_t(m_current.sampleCount) - m_readFrames;
        if (left <= 0) {
            m_reading = false;
            continue;
        }
        const int32_t want = int32_t(std::min<int64_t>(frames - filled, left));
        int32_t got = 0;
        if (isRaw(m_current)) {
            got = readRaw(out + filled * channels, want, channels);
        } else if (m_decoder) {
            const int32_t blockChannels = (m_current.format & 1) ? 2 : 1;
            if (blockChannels == channels)
                got = m_decoder->decode(out + filled * channels, want, 0);
        }
        if (got <= 0) {
            m_reading = false;
            continue;
        }
        filled += got;
        m_readFrames += got;
    }
    return filled;
}

} // namespace tapestry
