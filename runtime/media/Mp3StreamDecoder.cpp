/*
 * Turns the MP3 bytes of a sound record into 16-bit samples at the record's declared rate and
 * channel count. A decode call first works off the pending skip, then loops: the core fills the
 * PCM buffer, drain() converts from its front into the output, and when the core runs dry the
 * unread part of the record is fed to it. Long skips go over frame headers and decode only the
 * lead before the target. At a block's end holdBlockRest() must run while the old bytes are still
 * there, then continueWith().
 */
#include "runtime/media/Mp3StreamDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tapestry {

namespace {

constexpr int32_t kRates[4] = { 5512, 11025, 22050, 44100 };
// Samples left for the core to decode and discard before a seek target, so that its state
// (the Layer III bit reservoir and overlap) is complete when output starts.
constexpr int64_t kSeekLead = 4608;

// A MP3 frame header at p (with 4 bytes there); its length in bytes, samples and rate.
bool frameAt(const uint8_t* p, Mp3FrameInfo& info)
{
    // The floor of 32 bits means a match is at least 4 bytes long, so loops that step by the
    // frame's length always move on.
    return p[0] == 0xFF && parseMp3FrameHeader(p, info) && info.frameBits >= 32;
}

} // namespace

Mp3StreamDecoder::Mp3StreamDecoder()
    : m_core(std::make_unique<Mp3Decoder>())
{
}

Mp3StreamDecoder::~Mp3StreamDecoder() = default;

int32_t Mp3StreamDecoder::declaredRate() const { return m_record ? kRates[m_record->rateCode()] : 44100; }

int32_t Mp3StreamDecoder::declaredChannels() const { return m_record && (m_record->format & 1) ? 2 : 1; }

void Mp3StreamDecoder::setUpConverter()
{
    m_converter.reset(m_decodedRate > 0 ? m_decodedRate : declaredRate(), declaredRate());
}

// With `reset` 0 the core, its samples and the converter are left as they are and only the input
// changes. The rate comes from the record itself or from the first frame header; with
// `countSamples` the headers are walked further and the total is written to the record.
void Mp3StreamDecoder::setUp(SoundFormat* record, int32_t reset, int32_t countSamples)
{
    m_record = record;
    m_data = record ? record->sampleData() : nullptr;
    m_pendingSkip = record ? record->seekSamples : 0;
    if (m_core) {
        m_dataSeen = m_data;
        m_inputPosition = 0;
        if (reset) {
            m_core->reset();
            m_pcmBytes = 0;
        }
    }
    const uint8_t* bytes = data();
    const int32_t length = dataLength();
    if (length > 4 && bytes) {
        m_decodedRate = -1.0;
        int64_t count = 0;
        if (record->samplesPerMovieFrame > 0) {
            m_decodedRate = declaredRate();
            m_decodedChannels = declaredChannels();
            count = record->sampleCount;
        } else {
            for (int32_t p = 0; length - p >= 4;) {
                Mp3FrameInfo info;
                if (!frameAt(bytes + p, info)) {
                    ++p;
                    continue;
                }
                if (m_decodedRate < 0) {
                    m_decodedRate = info.sampleRate;
                    m_decodedChannels = info.channels;
                } else if (info.sampleRate != m_decodedRate) {
                    // The count covers one rate only, since the total is scaled by a single ratio
                    // below.
                    break;
                }
                count += info.samplesPerFrame;
                if (!countSamples)
                    break;
                p += info.frameBits / 8;
            }
        }
        if (reset && m_core)
            setUpConverter();
        // 100 frames of 576 samples at 22050 Hz in a record declared as 44100 Hz count as 57600 *
        // 2 = 115200.
        if (countSamples && m_decodedRate > 0)
            record->sampleCount = uint32_t(std::lrint(double(count) * declaredRate() / m_decodedRate));
    } else if (reset && m_core) {
        setUpConverter();
    }
}

int32_t Mp3StreamDecoder::holdsInput(const uint8_t* start, int32_t length)
{
    return m_core ? m_core->usesInput(start, length) : 0;
}

void Mp3StreamDecoder::holdBlockRest()
{
    if (!m_core)
        return;
    const uint8_t* bytes = data();
    const int32_t length = dataLength();
    // The core must know the new address before it copies from its input.
    if (m_dataSeen && bytes && bytes != m_dataSeen)
        m_core->rebaseInput(m_dataSeen, m_dataLength, bytes);
    // What the core has not read becomes the tail first, because the feed below joins the rest of
    // the block behind that tail.
    m_core->holdUnreadInput();
    if (bytes && m_inputPosition < length) {
        m_core->feed(length - m_inputPosition, bytes + m_inputPosition);
        m_core->holdUnreadInput();
    }
    m_dataSeen = nullptr;
    m_dataLength = 0;
    m_inputPosition = 0;
}

void Mp3StreamDecoder::continueWith(SoundFormat* record)
{
    // The core, its samples and the rate converter go on; only the input is the new block's.
    const int64_t skip = m_pendingSkip;
    const double rate = m_decodedRate;
    const int32_t channels = m_decodedChannels;
    setUp(record, 0, 0);
    // setUp() loaded the new record's own seek samples; in mid-stream the old skip goes on
    // instead.
    m_pendingSkip = skip;
    // Once a frame was decoded, its rate and channels describe the samples still in the PCM
    // buffer, so they outrank what the new block's headers suggested.
    if (m_framesDecoded > 0) {
        m_decodedRate = rate;
        m_decodedChannels = channels;
    }
}

int32_t Mp3StreamDecoder::decode(void* destination, int32_t frames, int32_t)
{
    frames = std::max(frames, 0);
    // A skip is only noted here and claimed as done; the next call with a destination carries it
    // out, so several skips in a row add up.
    if (!destination) {
        m_pendingSkip += frames;
        return frames;
    }
    if (m_pendingSkip > 0) {
        const int64_t skip = std::min<int64_t>(m_pendingSkip, INT32_MAX);
        const int64_t skipped = internalDecode(nullptr, int32_t(skip));
        m_pendingSkip -= std::min(skipped, skip);
        // The skip could not be finished: the rest stays pending, and no output is given from a
        // place before the target.
        if (m_pendingSkip > 0)
            return 0;
    }
    m_pendingSkip = 0;
    return int32_t(internalDecode(static_cast<int16_t*>(destination), frames));
}

int64_t Mp3StreamDecoder::passFrames(int64_t& target, int32_t frameSize, bool& progressed)
{
    const uint8_t* bytes = data();
    const int32_t length = dataLength();
    const int32_t seek = m_record ? m_record->seekSamples : 0;
    int64_t produced = 0;
    progressed = false;
    // The input moves only past a frame that is passed: a frame found further on by a search
    // (the input stopped inside a frame the core holds a part of) is not a place to move to unless
    // the skip passes it, so a skip shorter than the lead keeps the core and its samples as they are.
    int32_t at = m_inputPosition;
    while (length - at >= 4) {
        Mp3FrameInfo info;
        if (!frameAt(bytes + at, info)) {
            int32_t p = at + 1;
            while (length - p >= 4 && !frameAt(bytes + p, info))
                ++p;
            if (length - p < 4)
                break;
            at = p;
        }
        const int32_t frameBytes = info.frameBits / 8;
        // Strictly fewer samples than the target may be passed, and only a frame whose bytes are
        // all here. With 576-sample frames, no seek samples and a target of 1500, two pass and 348
        // remain.
        if (info.samplesPerFrame + seek >= target || frameBytes > length - at)
            break;
        at += frameBytes;
        m_inputPosition = at;
        progressed = true;
        const double ratio = m_decodedRate > 0 ? declaredRate() / m_decodedRate : 1.0;
        produced += int64_t(info.samplesPerFrame) * frameSize * std::lrint(ratio);
        target -= info.samplesPerFrame;
    }
    return produced;
}

int64_t Mp3StreamDecoder::internalDecode(int16_t* out, int32_t frames)
{
    const int32_t frameSize = 2 * declaredChannels();
    if (!m_core || frames == 0) {
        m_status = 3;
        if (!m_core && out && frames > 0)
            std::memset(out, 0, size_t(frames) * size_t(frameSize));
        return 0;
    }
    const uint8_t* bytes = data();
    const int32_t length = dataLength();
    if (m_dataSeen && bytes && bytes != m_dataSeen)
        m_core->rebaseInput(m_dataSeen, m_dataLength, bytes);
    m_dataSeen = bytes;
    m_dataLength = length;
    if (!bytes)
        return 0;

    const int64_t wanted = int64_t(frames) * frameSize;
    int64_t produced = 0;
    if (!out && length - m_inputPosition >= 4) {
        const double decoded = m_decodedRate > 0 ? m_decodedRate : declaredRate();
        // For a skip of 44100 frames declared at 44100 Hz over data at 22050 Hz the target is
        // 22050 - 4608 = 17442 samples. A skip shorter than the lead gives a negative target, so
        // its samples are decoded and dropped.
        int64_t target = std::lrint(double(frames) * decoded / declaredRate()) - kSeekLead;
        bool progressed = false;
        const int32_t before = m_inputPosition;
        produced += passFrames(target, frameSize, progressed);
        // The samples and bit stream state of the place left behind do not belong to the new one;
        // decoding the lead rebuilds them.
        if (m_inputPosition != before) {
            m_pcmBytes = 0;
            m_core->reset();
        }
        produced = std::min(produced, wanted);
    }

    auto outAt = [&](int64_t offset) { return out ? out + offset / 2 : nullptr; };
    produced += drain(outAt(produced), int32_t(wanted - produced));
    while (produced < wanted && m_core) {
        int32_t written = 0, rate = 0, channels = 0;
        const int32_t status = m_core->decode(m_pcm + m_pcmBytes / 2, kPcmBytes - m_pcmBytes, written, rate, channels);
        m_status = status;
        m_pcmBytes += written;
        if (rate > 0) {
            ++m_framesDecoded;
            m_decodedChannels = channels;
            if (rate != m_decodedRate) {
                m_decodedRate = rate;
                setUpConverter();
            }
        }
        if (status == Mp3Decoder::kSamples) {
            if (m_pcmBytes == 0)
                break;
            produced += drain(outAt(produced), int32_t(wanted - produced));
        } else if (status == Mp3Decoder::kNeedMoreData) {
            if (!out) {
                const double decoded = m_decodedRate > 0 ? m_decodedRate : declaredRate();
                int64_t target
                    = std::lrint(double((wanted - produced) / frameSize) * decoded / declaredRate()) - kSeekLead;
                bool progressed = false;
                const int32_t before = m_inputPosition;
                produced += std::min(passFrames(target, frameSize, progressed), wanted - produced);
                if (m_inputPosition != before)
                    m_core->reset();
            }
            const int32_t unread = length - m_inputPosition;
            if (unread <= 0)
                break;
            const int32_t taken = m_core->feed(unread, bytes + m_inputPosition);
            if (taken <= 0)
                break;
            m_inputPosition += taken;
        } else if (status == Mp3Decoder::kLostSync) {
            break;
        } else if (status == Mp3Decoder::kFatal) {
            if (out)
                std::memset(outAt(produced), 0, size_t(wanted - produced));
            // A fatal error is answered with silence for the rest of the request, counted as
            // produced, so the caller does not see a short read.
            produced = wanted;
            break;
        } else {
            // Dropping the core ends the loop and makes the code below, and later calls, fill the
            // output with silence.
            m_core.reset();
        }
    }
    if (!m_core && out && produced < wanted) {
        std::memset(outAt(produced), 0, size_t(wanted - produced));
        produced = wanted;
    }
    return produced / frameSize;
}

// Both paths close the gap with a move, keeping the oldest sample at the front of the buffer,
// where the next drain starts and behind which the core appends.
int32_t Mp3StreamDecoder::drain(int16_t* out, int32_t wanted)
{
    if (wanted <= 0 || m_pcmBytes <= 0)
        return 0;
    const int32_t declared = declaredRate();
    const int32_t outChannels = declaredChannels();
    const int32_t inChannels = m_decodedChannels;
    const double decoded = m_decodedRate > 0 ? m_decodedRate : declared;
    if (decoded == declared && inChannels == outChannels) {
        const int32_t count = std::min(wanted, m_pcmBytes) & ~1;
        if (out)
            std::memcpy(out, m_pcm, size_t(count));
        std::memmove(m_pcm, m_pcm + count / 2, size_t(m_pcmBytes - count));
        m_pcmBytes -= count;
        return count;
    }
    int32_t consumed = 0;
    const int32_t written = m_converter.convert(
        m_pcm, m_pcmBytes / (2 * inChannels), inChannels, out, wanted / (2 * outChannels), outChannels, consumed);
    const int32_t used = consumed * 2 * inChannels;
    std::memmove(m_pcm, m_pcm + used / 2, size_t(m_pcmBytes - used));
    m_pcmBytes -= used;
    return written * 2 * outChannels;
}

} // namespace tapestry
