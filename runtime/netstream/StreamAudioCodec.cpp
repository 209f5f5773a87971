/*
 * Turns a stream's audio packets into 16-bit samples, one packet at a time: pushMessage takes a
 * packet and points the decoder at its bytes, and readAudio draws samples until the packet is used
 * up, which lets the next one in. The speech formats are decoded whole into a buffer and handed
 * out in pieces, while the others are decoded straight into the reader's memory. A packet stays
 * held for as long as the decoder may read from it. After open or seek, readAudio gives nothing
 * until another packet has been pushed.
 */
#include "runtime/netstream/StreamAudioCodec.h"

#include "runtime/netstream/BufferManager.h"
#include "runtime/netstream/MediaSample.h"
#include "runtime/netstream/PipelineStatus.h"
#include "runtime/netstream/SoftwareVideoCodecs.h"
#include "runtime/rtmp/StreamSoundFormat.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

namespace {

// The format id sits in the high four bits, as in the first byte of an FLV audio tag, so the
// values are multiples of 16: MP3 is id 2, hence 32.
constexpr uint32_t kPcm = 0;
constexpr uint32_t kAdpcm = 16;
constexpr uint32_t kMp3 = 32;
constexpr uint32_t kPcmLittleEndian = 48;
constexpr uint32_t kNelly16k = 64;
constexpr uint32_t kNelly8k = 80;
constexpr uint32_t kNelly = 96;
constexpr uint32_t kG711A = 112;
constexpr uint32_t kG711Mu = 128;
constexpr uint32_t kAac = 160;
constexpr uint32_t kSpeex = 176;
// 11,025 / 8,000, which is also 22,050 / 16,000.
constexpr double kStretch = 1.378125;
constexpr uint32_t kSeekDiscardBytes = 1024;

bool hasDecoder(uint32_t format)
{
    switch (format) {
    case kPcm:
    case kPcmLittleEndian:
    case kAdpcm:
    case kMp3:
    case kNelly16k:
    case kNelly8k:
    case kNelly:
    case kG711A:
    case kG711Mu:
    case kSpeex:
    case kAac:
        return true;
    default:
        return false;
    }
}

} // namespace

StreamAudioCodec::StreamAudioCodec(void* player, SoundDecoderSet::Factory factory)
    : m_decoderSet(player, factory)
{
}

StreamAudioCodec::~StreamAudioCodec() { releasePending(); }

bool StreamAudioCodec::isBlockFormat(uint32_t format)
{
    return format == kNelly16k || format == kNelly8k || format == kNelly || format == kG711A || format == kG711Mu
        || format == kSpeex;
}

// The packet's first byte is its tag and does not count as sound. ADPCM at 44,100 Hz gives (44100
// / 5512) * 256 = 2048 frames, and a 65-byte Nelly packet gives 4 * 64 = 256. For the -1 of MP3
// and AAC, readAudio falls back to kUnknownPacketFrames.
int32_t StreamAudioCodec::samplesForPacket(uint32_t format, const MediaSample* sample, const AudioFormat& output)
{
    const int32_t d = sample ? static_cast<int32_t>(sample->length) - 1 : 0;
    switch (format) {
    case kPcm:
    case kPcmLittleEndian: {
        const int32_t frame = std::max(1, int32_t(output.channels) * int32_t(output.bytesPerSample));
        return std::max(d, 0) / frame;
    }
    case kAdpcm:
        return (output.sampleRate / 5512) * 256;
    case kNelly16k:
    case kNelly8k:
    case kNelly:
        return 4 * std::max(d, 0);
    case kG711A:
    case kG711Mu:
        return 640;
    case kSpeex:
        return 2560;
    default:
        return -1;
    }
}

// 640 frames become 882. When rounding or the capacity leaves no more frames than came in (2 *
// 1.378125 is cut to 2), the samples stay as they are and just the count is returned.
int32_t StreamAudioCodec::stretch(int16_t* samples, int32_t frames, int32_t channels, int32_t capacityFrames)
{
    if (frames <= 0 || channels <= 0)
        return 0;
    const int32_t out = std::min(static_cast<int32_t>(frames * kStretch), capacityFrames);
    if (out <= frames)
        return out;
    stretchSamples(samples, frames, out, channels);
    return out;
}

// outputFormat goes in as the wanted format and comes back as the one served, since several
// formats fix their own rate or channels. A format without a decoder still has its settings stored
// but answers 0, and with no core pushMessage and readAudio do nothing useful.
int32_t StreamAudioCodec::open(const StreamFormat* config, void* outputFormat)
{
    if (!config || config->renderPath != 2)
        return 0;
    m_config = *config;
    m_soundFormat = config->audioCodecByte;
    if (outputFormat)
        m_outputFormat = *static_cast<AudioFormat*>(outputFormat);
    m_core = hasDecoder(m_soundFormat) ? m_decoderSet.get(static_cast<int32_t>(m_soundFormat), true) : nullptr;
    m_pcmCapacity = 0;
    switch (m_soundFormat) {
    case kNelly:
        m_pcmCapacity = kPcmUnits;
        break;
    case kG711A:
    case kG711Mu:
    case kNelly8k:
        m_outputFormat.sampleRate = 11025;
        m_pcmCapacity = kPcmUnits;
        break;
    case kSpeex:
    case kNelly16k:
        m_outputFormat.sampleRate = 22050;
        m_pcmCapacity = kPcmUnits;
        break;
    case kAac:
        m_outputFormat.sampleRate = 44100;
        m_outputFormat.channels = 2;
        break;
    default:
        break;
    }
    m_outputFormat.bytesPerSample = 2;
    if (m_soundFormat == kG711A || m_soundFormat == kG711Mu || m_soundFormat == kSpeex)
        m_outputFormat.words[0] = 1;
    if (m_pcmCapacity && !m_pcmBuffer)
        m_pcmBuffer = std::make_unique<uint32_t[]>(kPcmUnits);
    // At least 1, because readAudio and seek divide by it.
    m_frameBytes = std::max(1, int32_t(m_outputFormat.channels) * int32_t(m_outputFormat.bytesPerSample));
    m_input = SoundFormat();
    m_input.format = static_cast<uint16_t>(
        BufferManager::formatBits(m_outputFormat.sampleRate, m_outputFormat.channels, m_outputFormat.bytesPerSample)
        | static_cast<int32_t>(m_soundFormat & 0xFFF0));
    m_discontinuity = true;
    m_producing = false;
    m_pcmLength = m_pcmRead = 0;
    m_endOfInput = m_endReported = false;
    m_configured = true;
    if (outputFormat)
        *static_cast<AudioFormat*>(outputFormat) = m_outputFormat;
    return m_core ? 1 : 0;
}

void StreamAudioCodec::releasePending()
{
    if (m_pendingSample)
        m_pendingSample->release();
    m_pendingSample = nullptr;
}

bool StreamAudioCodec::decoderHoldsInput()
{
    if (!m_core || !m_pendingSample || !m_pendingSample->data || m_pendingSample->length < 1)
        return false;
    // The decoder was given the bytes after the tag byte, so it is asked about that same range.
    return m_core->holdsInput(m_pendingSample->data + 1, static_cast<int32_t>(m_pendingSample->length - 1)) != 0;
}

// 1 means the codec has taken over the packet and will release it; 0 leaves it with the caller, as
// while an earlier packet is still being read.
int32_t StreamAudioCodec::pushMessage(MediaSample* sample, bool)
{
    if (!sample || m_producing || !m_core)
        return 0;
    if (sample->kind == MediaSample::kAudioFormat) {
        if (decoderHoldsInput())
            return 0;
        sample->release();
        return 1;
    }
    if (!sample->data || sample->length < 1) {
        // Nothing to decode: the packet is used up at once.
        sample->release();
        return 1;
    }
    releasePending();
    // m_input points into the sample's own memory, so the sample has to be held until its decoding
    // is over.
    m_pendingSample = sample;
    m_input.setDirectData(sample->data + 1, static_cast<int32_t>(sample->length - 1));
    const int32_t frames = samplesForPacket(m_soundFormat, sample, m_outputFormat);
    m_input.sampleCount = frames > 0 ? static_cast<uint32_t>(frames) : 0;
    m_core->setUp(&m_input, m_discontinuity ? 1 : 0, 0);
    m_discontinuity = false;
    m_producing = true;
    m_pcmLength = m_pcmRead = 0;
    return 1;
}

// The end needs both endOfInput and a finished last packet, in either order, so both sides call
// this. m_endReported keeps the report to one per open.
void StreamAudioCodec::reportEndIfDone()
{
    if (m_endOfInput && !m_endReported && !m_producing && m_config.statusBlock) {
        m_endReported = true;
        m_config.statusBlock->noteDrained(8);
    }
}

void StreamAudioCodec::endOfInput()
{
    m_endOfInput = true;
    reportEndIfDone();
}

// A result of 1 can come with nothing written, as when a packet is dropped, so the caller has to
// look at written as well.
int32_t StreamAudioCodec::readAudio(void* raw)
{
    auto* request = static_cast<AudioReadRequest*>(raw);
    if (!request)
        return 0;
    request->written = 0;
    if (m_discontinuity || !m_producing || !m_core) {
        reportEndIfDone();
        return 0;
    }
    const int32_t timestamp = m_pendingSample ? static_cast<int32_t>(m_pendingSample->timeMs) : 0;
    if (isBlockFormat(m_soundFormat)) {
        auto* pcm = reinterpret_cast<int16_t*>(m_pcmBuffer.get());
        // Zero means that the packet is not decoded yet; later reads just copy on from m_pcmRead.
        if (m_pcmLength == 0) {
            const int32_t n = samplesForPacket(m_soundFormat, m_pendingSample, m_outputFormat);
            if (n <= 0 || static_cast<uint32_t>(n * m_frameBytes) > m_pcmCapacity || !pcm) {
                // Larger than the buffer: the packet is dropped.
                releasePending();
                m_producing = false;
                reportEndIfDone();
                return 1;
            }
            int32_t frames = m_core->decode(pcm, n, 0);
            frames = std::clamp(frames, 0, n);
            if (m_soundFormat != kNelly) {
                // Decoded samples are limited to 8192 bytes while the buffer has 32,768, which
                // leaves the stretch room to grow in place.
                const int32_t capacityFrames = static_cast<int32_t>(kPcmUnits * 4 / uint32_t(m_frameBytes));
                frames = stretch(pcm, frames, m_outputFormat.channels, capacityFrames);
            }
            m_pcmLength = static_cast<uint32_t>(frames * m_frameBytes);
            m_pcmRead = 0;
            if (m_pcmLength == 0) {
                m_producing = false;
                releasePending();
                reportEndIfDone();
                return 1;
            }
        }
        // A stretched Speex packet of 3528 mono frames is 7056 bytes, so reads of 4096 bytes get
        // 4096 and then 2960. Each piece carries the time of the whole packet.
        const uint32_t length = std::min(request->length, m_pcmLength - m_pcmRead);
        if (request->buffer && length)
            std::memcpy(request->buffer, reinterpret_cast<uint8_t*>(pcm) + m_pcmRead, length);
        request->written = length;
        request->timeMs = timestamp;
        m_pcmRead += length;
        if (m_pcmRead >= m_pcmLength) {
            m_producing = false;
            m_pcmLength = m_pcmRead = 0;
            releasePending();
            reportEndIfDone();
        }
        return 1;
    }
    int32_t limit = samplesForPacket(m_soundFormat, m_pendingSample, m_outputFormat);
    if (limit < 0)
        limit = kUnknownPacketFrames;
    // On this path m_pcmRead counts the bytes already served from the packet, not a place in
    // m_pcmBuffer.
    limit -= static_cast<int32_t>(m_pcmRead / uint32_t(m_frameBytes));
    const int32_t wanted = std::min(static_cast<int32_t>(request->length / uint32_t(m_frameBytes)), std::max(limit, 0));
    int32_t frames = wanted > 0 && request->buffer ? m_core->decode(request->buffer, wanted, 0) : 0;
    frames = std::clamp(frames, 0, std::max(wanted, 0));
    request->written = static_cast<uint32_t>(frames * m_frameBytes);
    const int32_t rate = std::max(1, m_outputFormat.sampleRate);
    // 17,640 bytes served at 4 bytes a frame and 44,100 Hz put this read 100 ms after the packet's
    // time. The product is taken in 64 bits so that a long packet cannot overflow it.
    request->timeMs
        = m_pendingSample ? timestamp + static_cast<int32_t>((int64_t(m_pcmRead) * 1000 / m_frameBytes) / rate) : 0;
    m_pcmRead += request->written;
    if (frames > 0)
        return 1;
    if (decoderHoldsInput())
        return 0;
    m_producing = false;
    releasePending();
    m_pcmRead = 0;
    reportEndIfDone();
    return 0;
}

// Drops what is left of the current packet and marks a break, which the next pushMessage passes to
// the decoder's setUp. A second seek before that packet has nothing more to do.
void StreamAudioCodec::seek(uint32_t)
{
    if (!m_core || m_discontinuity)
        return;
    if (m_soundFormat != kPcm && m_soundFormat != kPcmLittleEndian && m_soundFormat != kAdpcm
        && !isBlockFormat(m_soundFormat) && m_pendingSample) {
        uint8_t scratch[kSeekDiscardBytes];
        const int32_t frames = static_cast<int32_t>(kSeekDiscardBytes / uint32_t(m_frameBytes));
        // Whatever the decoder still makes of the old packet is thrown away.
        for (int32_t guard = 0; decoderHoldsInput() && guard < 100000; ++guard) {
            if (m_core->decode(scratch, frames, 0) <= 0)
                break;
        }
    }
    // The packet can go only when the decoder no longer holds input from it, since that input is
    // the packet's own memory.
    if (m_pendingSample && !decoderHoldsInput()) {
        m_producing = false;
        releasePending();
    }
    m_discontinuity = true;
    m_pcmLength = m_pcmRead = 0;
}

// While the decoder still holds input, config is not opened: the caller gets the present output
// format and 1.
int32_t StreamAudioCodec::reconfigure(const StreamFormat* config, void* outputFormat)
{
    if (decoderHoldsInput()) {
        if (outputFormat)
            *static_cast<AudioFormat*>(outputFormat) = m_outputFormat;
        return 1;
    }
    releasePending();
    m_producing = false;
    return open(config, outputFormat);
}

MediaCodec* StreamDecodePlatform::createSoftwareVideoDecoder(uint32_t codecId)
{
    return createSoftwareVideoCodec(codecId, m_player);
}

} // namespace tapestry
