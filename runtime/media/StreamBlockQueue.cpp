/*
 * Queues stream blocks and silences from one thread and turns them into 16-bit frames on another.
 * fill() drives the reading side: nextBlock() takes an entry off the queue and startBlock()
 * readies its decoder, then readBlock() is called until the block's count is spent. The public
 * methods other than fill() take the lock themselves, and it is not recursive, so fill() must not
 * hold it, while startBlock() and readRaw() rely on their caller holding it.
 */
#include "runtime/media/StreamBlockQueue.h"

#include "runtime/media/Mp3StreamDecoder.h"
#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundDecoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tapestry {

namespace {

bool isRaw(const SoundFormat& format)
{
    return format.codec() == SoundFormat::kUncompressedNative
        || format.codec() == SoundFormat::kUncompressedLittleEndian;
}

} // namespace

// Defined here because the unique_ptr member needs the whole SoundDecoder type, which the header
// only declares.
StreamBlockQueue::StreamBlockQueue() = default;
StreamBlockQueue::~StreamBlockQueue() = default;

void StreamBlockQueue::takeBlock(const SoundFormat& block, bool jumped, bool)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Only an MP3 stream hears of its timeline's jumps (its flag is cleared with the first block
    // after one); the other codecs' blocks all come with it set and are independent of each other.
    if (jumped && block.codec() == SoundFormat::kMp3) {
        // Clearing m_reading makes readBlock() answer 0, so fill() also gives up what its state
        // still counts of the old block. With m_continues clear, the next block sets its decoder
        // up afresh.
        m_blocks.clear();
        m_reading = false;
        m_skip = 0;
        m_continues = false;
        m_gap = 0;
    }
    m_ended = false;
    m_blocks.push_back({ block, -1 });
    ++m_entriesTaken;
}

void StreamBlockQueue::takeSilence(int64_t blockLength)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // A pending gap is used once: with a gap of 3000 and a blockLength of 1152, the first silence
    // is 3000 frames and the next 1152. A length of 0 still makes an entry.
    m_blocks.push_back({ SoundFormat {}, std::max<int64_t>(m_gap > 0 ? m_gap : blockLength, 0) });
    m_gap = 0;
    ++m_entriesTaken;
}

int64_t StreamBlockQueue::entriesTaken()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_entriesTaken;
}

void StreamBlockQueue::skipSamples(int32_t count)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // A new count replaces the old one; startBlock() spends it on the next block that goes through
    // a decoder.
    m_skip = std::max(count, 0);
}

int64_t StreamBlockQueue::framesWaiting()
{
    std::lock_guard<std::mutex> hold(m_lock);
    int64_t waiting = 0;
    for (const Entry& entry : m_blocks)
        waiting += entry.silence >= 0 ? entry.silence : int64_t(entry.block.sampleCount);
    return waiting;
}

void StreamBlockQueue::markEnded()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_ended = true;
}

bool StreamBlockQueue::ended()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The mark alone is not enough, since entries queued before it still have to be played.
    return m_ended && m_blocks.empty();
}

void StreamBlockQueue::signalGap(int64_t frames)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_gap = std::max<int64_t>(frames, 0);
}

int64_t StreamBlockQueue::nextBlock(bool& silence)
{
    std::lock_guard<std::mutex> hold(m_lock);
    silence = false;
    if (m_blocks.empty())
        return -1;
    // A silence leaves the current block and decoder untouched, so an MP3 stream can continue its
    // bit stream after it.
    if (m_blocks.front().silence >= 0) {
        silence = true;
        const int64_t frames = m_blocks.front().silence;
        m_blocks.pop_front();
        return frames;
    }
    startBlock();
    return m_current.sampleCount;
}

void StreamBlockQueue::startBlock()
{
    // An MP3 frame's main data may begin in the frames before it: what the decoder holds of the
    // block that ends is kept before the record is replaced (its data is found through it).
    auto* mp3 = dynamic_cast<Mp3StreamDecoder*>(m_decoder.get());
    const bool continues = m_continues && mp3 && m_decoderCodec == m_blocks.front().block.codecValue();
    if (continues)
        mp3->holdBlockRest();
    m_current = m_blocks.front().block;
    m_blocks.pop_front();
    m_current.prepare();
    m_rawFrames = 0;
    m_reading = true;
    if (isRaw(m_current)) {
        m_continues = false;
        return;
    }
    // One decoder per codec, set up again for every block.
    if (!m_decoder || m_decoderCodec != m_current.codecValue()) {
        m_decoder = createBuiltinSoundDecoder(m_current.codecValue());
        m_decoderCodec = m_current.codecValue();
    }
    // With no decoder for the codec, readBlock() answers 0 and fill() moves on to the next entry.
    if (!m_decoder) {
        m_reading = false;
        return;
    }
    m_continues = m_current.codec() == SoundFormat::kMp3;
    if (continues) {
        mp3->continueWith(&m_current);
    } else {
        m_decoder->setUp(&m_current, 1, 0);
    }
    // The skipped samples are still part of the count nextBlock() answers; the short-read rule in
    // fill() absorbs the difference.
    if (m_skip > 0) {
        m_decoder->decode(nullptr, m_skip, 0);
        m_skip = 0;
    }
}

int32_t StreamBlockQueue::readRaw(int16_t* out, int32_t frames, int32_t channels)
{
    const uint8_t* data = m_current.sampleData();
    if (!data)
        return 0;
    const bool wide = m_current.format & 2;
    const int32_t blockChannels = (m_current.format & 1) ? 2 : 1;
    const int32_t bytesPerFrame = (wide ? 2 : 1) * blockChannels;
    // The shorter of data and declared count wins: 4000 bytes of 16-bit stereo with a count of
    // 1152 hold 1000 frames, so reads of 600 give 600, then 400, then 0.
    const int64_t held = std::min<int64_t>(m_current.sampleDataLength / bytesPerFrame, m_current.sampleCount);
    const int32_t run = int32_t(std::clamp<int64_t>(held - m_rawFrames, 0, frames));
    const uint8_t* at = data + m_rawFrames * bytesPerFrame;
    for (int32_t i = 0; i < run; ++i) {
        for (int32_t c = 0; c < channels; ++c) {
            // A mono block repeats its one sample in both outputs, and a stereo block read as mono
            // gives its left side.
            const int32_t source = std::min(c, blockChannels - 1);
            const uint8_t* sample = at + i * bytesPerFrame + source * (wide ? 2 : 1);
            // Eight-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255
            // becomes 32512.
            out[i * channels + c]
                = wide ? int16_t(uint16_t(sample[0] | (sample[1] << 8))) : int16_t((sample[0] - 128) << 8);
        }
    }
    m_rawFrames += run;
    return run;
}

int32_t StreamBlockQueue::readBlock(int16_t* out, int32_t frames, int32_t channels)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_reading || frames <= 0)
        return 0;
    if (isRaw(m_current))
        return readRaw(out, frames, channels);
    const int32_t blockChannels = (m_current.format & 1) ? 2 : 1;
    // Unlike raw data, decoded data is not converted between mono and stereo, so a mismatch yields
    // no frames.
    if (!m_decoder || blockChannels != channels)
        return 0;
    return std::max(m_decoder->decode(out, frames, 0), 0);
}

int32_t StreamBlockQueue::fill(StreamBlockState& state, int16_t* out, int32_t frames, int32_t channels)
{
    int32_t filled = 0;
    int32_t decoded = 0;
    // With 1024 frames wanted and 300 left of a block, one round reads 300, the next pulls a block
    // of 1152 and the third reads 724, leaving 428 in the state for the next call. The guard
    // bounds the rounds when many entries yield nothing.
    for (int guard = 0; filled < frames && guard < 4096; ++guard) {
        if (state.samplesLeft > 0) {
            const int32_t run = int32_t(std::min<int64_t>(frames - filled, state.samplesLeft));
            int16_t* at = out + int64_t(filled) * channels;
            if (state.silence) {
                std::memset(at, 0, size_t(run) * size_t(channels) * sizeof(int16_t));
                filled += run;
                state.samplesLeft -= run;
                continue;
            }
            const int32_t got = readBlock(at, run, channels);
            filled += got;
            decoded += got;
            // A block whose data gives out before its count ends there.
            state.samplesLeft = got < run ? 0 : state.samplesLeft - got;
            if (got > 0)
                state.retries = StreamBlockState::kRetriesAfterSamples;
            continue;
        }
        bool silence = false;
        const int64_t next = nextBlock(silence);
        if (next < 0) {
            // Nothing waits: the end when the source said so, else a wait for the player thread.
            state.ended = state.started && ended();
            break;
        }
        state.started = true;
        state.ended = state.drained = false;
        state.silence = silence;
        // A silence's length is held back until the retry check below has passed; if that breaks
        // out, the entry is already off the queue and is not played later.
        state.samplesLeft = silence ? 0 : next;
        if (!silence)
            continue;
        // The source went on without samples: a retry, then silence for the gap or one block.
        --state.retries;
        // decoded counts this call alone, so a buffer that already has sound is still padded by
        // the silence after the retries run out.
        if (next <= 0 || (state.retries <= 0 && decoded == 0))
            break;
        state.samplesLeft = next;
    }
    // Each way out of the loop comes through here, so the rest of the buffer never keeps old
    // samples. The answer leaves silence out, so a fully silent fill answers 0.
    std::memset(out + int64_t(filled) * channels, 0, size_t(frames - filled) * size_t(channels) * sizeof(int16_t));
    return decoded;
}

} // namespace tapestry
