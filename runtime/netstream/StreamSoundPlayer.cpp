/*
 * Turns a stream's audio messages into sound for one output. submit drops, converts or decodes
 * each message under the output lock and then sends it one of two ways. Decoded sound goes into
 * pooled buffers that are queued on the output and come back through bufferPlayed; jitter-path
 * packets wait, still coded, until fillFromJitterBuffer pulls a frame. The locks nest in one
 * order, output, then decoder, then state, and none is recursive, so a helper that takes one must
 * not be called with it held. The registry's lock comes before all of them, as its passes call
 * into the players.
 */
#include "runtime/netstream/StreamSoundPlayer.h"

#include "runtime/media/AacSoundDecoder.h"
#include "runtime/media/SoundDecoder.h"
#include "runtime/media/TimeCompressor.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/StreamSoundFormat.h"

#include <algorithm>
#include <cstring>
#include <speex/speex_jitter.h>

namespace tapestry {

namespace {

using Lock = std::lock_guard<std::mutex>;

// These codecs take the jitter path even while m_jitterMode is off.
bool isJitterCodec(uint8_t format)
{
    const int32_t codec = soundCodecOf(format);
    return codec == kCodecSpeex || codec == kCodecG711ALaw || codec == kCodecG711MuLaw;
}

bool isG711(int32_t codec) { return codec == kCodecG711ALaw || codec == kCodecG711MuLaw; }

// MP3 and AAC messages say their length only once decoded: they are decoded in pieces of this many
// frames until the decoder gives nothing.
constexpr int32_t kDecodePieceFrames = 4096;
// AAC skipped audio is drained in steps of this many frames.
constexpr int32_t kAacDrainFrames = 512;

// A percentage of a transform, held within +-10,000 % (a gain of 100) so that the products of
// combined transforms stay within 32 bits and those of samples and percentages within 64.
constexpr int32_t kMaxTransformPercent = 10000;

// For example, the bytes 50 C3 00 00 (hexadecimal) read as 50,000 and come back as 10,000, while
// FF FF FF FF reads as -1 and passes unchanged.
int32_t readTransformPercent(const uint8_t* p)
{
    // The microphone stores the percentages as the machine's int32 values (little-endian here).
    const auto value
        = int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
    return std::clamp(value, -kMaxTransformPercent, kMaxTransformPercent);
}

// Every transform applied here is held to that range (a script's can be as large as its own).
soundmixing::SoundTransform boundedTransform(soundmixing::SoundTransform t)
{
    for (int32_t* v : { &t.volume, &t.leftFromLeft, &t.leftFromRight, &t.rightFromLeft, &t.rightFromRight })
        *v = std::clamp(*v, -kMaxTransformPercent, kMaxTransformPercent);
    return t;
}

} // namespace

// ---- The player ----

StreamSoundPlayer::StreamSoundPlayer(StreamSoundHost& host, NetStreamCore* stream)
    : m_host(host)
    , m_stream(stream)
    , m_nativeSpeech(host.nativeSpeech())
{
    m_host.soundRegistry().add(this);
    m_output = m_host.createSoundOutput(*this);
    m_outputEnabled = true;
    Lock decoder(m_decoderLock);
    // The first jitter buffer has this step whatever codec follows; switchFormat makes another
    // only for a change between Speex and G.711.
    makeJitterBuffer(kJitterStepMs);
}

StreamSoundPlayer::~StreamSoundPlayer()
{
    // Leaving the registry comes first: remove waits for a running pauseAll or resumeAll, and
    // later passes no longer find this player while it is torn down.
    m_host.soundRegistry().remove(this);
    {
        // The output is stopped and destroyed before the jitter buffer and decoder that
        // fillFromJitterBuffer draws on.
        Lock output(m_outputLock);
        stopLocked(true);
        m_outputEnabled = false;
        m_output.reset();
    }
    Lock decoder(m_decoderLock);
    if (m_jitterBuffer)
        jitter_buffer_destroy(m_jitterBuffer);
    m_jitterBuffer = nullptr;
    m_decoder.reset();
}

// The caller holds the decoder lock. Packets waiting in the old jitter buffer are lost, so the
// timing and concealment state that described them starts again from zero.
void StreamSoundPlayer::makeJitterBuffer(int32_t stepMs)
{
    if (m_jitterBuffer)
        jitter_buffer_destroy(m_jitterBuffer);
    m_jitterBuffer = jitter_buffer_init(stepMs);
    m_jitterStepMs = stepMs;
    ++m_jitterBuffersMade;
    m_decoderPending = false;
    m_concealRun = 0;
    m_jitterNextTimestamp = 0;
    m_jitterOffset = 0;
    // Packets are fetched into this storage, so it must hold the largest one that submit lets in.
    if (m_packet.size() < kMaxJitterPacket)
        m_packet.resize(kMaxJitterPacket);
}

// The payload length excludes the format byte. The result is rounded down to whole milliseconds:
// 320 samples at a rate of 16,000 give 20. The cap on the samples keeps a huge message from
// counting for more than could be decoded.
int32_t StreamSoundPlayer::messageDurationMs(uint8_t format, uint32_t payloadLength)
{
    const int32_t samples = std::min(samplesPerMessage(format, payloadLength, m_samplesPerMessage), kMaxMessageFrames);
    return int32_t(int64_t(samples) * 1000 / formatSampleRate(format));
}

// Unlike a played message's result this is a sample count, not milliseconds, scaled to the highest
// rate code. Each rate code below 3 doubles it: 1152 samples with code 2 give 2304, with code 1
// they give 4608.
int32_t StreamSoundPlayer::noValueResult()
{
    const uint8_t format = m_format;
    const int32_t samples = std::min(samplesPerMessage(format, 0, m_samplesPerMessage), kMaxMessageFrames);
    return samples << (3 - ((format >> 2) & 3));
}

// AAC has one fixed shape, and the speech codecs are mono even when the format's stereo bit is
// set. Only the remaining codecs take their channels from bit 0.
void StreamSoundPlayer::shapeOf(uint8_t format, int32_t& rate, int32_t& channels) const
{
    channels = (format & 1) ? 2 : 1;
    switch (soundCodecOf(format)) {
    case kCodecAac:
        rate = AacSoundDecoder::kRate;
        channels = AacSoundDecoder::kChannels;
        return;
    case kCodecNellymoser16k:
    case kCodecNellymoser8k:
    case kCodecNellymoser:
    case kCodecG711ALaw:
    case kCodecG711MuLaw:
    case kCodecSpeex:
        channels = 1;
        break;
    default:
        break;
    }
    rate = formatSampleRate(format);
}

void StreamSoundPlayer::decodedShape(int32_t& rate, int32_t& channels) { shapeOf(m_format, rate, channels); }

// The size of one pull from the jitter buffer. MP3 and AAC use a fiftieth of a second, so a rate
// of 44,100 gives 882 samples; the lower bound of 1 in the default case keeps a frame from being
// empty.
int32_t StreamSoundPlayer::jitterFrameSamples() const
{
    const uint8_t format = m_format;
    switch (soundCodecOf(format)) {
    case kCodecG711ALaw:
    case kCodecG711MuLaw:
        return 80;
    case kCodecMp3:
        return formatSampleRate(format) / 50;
    case kCodecAac:
        return AacSoundDecoder::kRate / 50;
    case kCodecSpeex:
        return 320;
    default:
        return std::clamp(samplesPerMessage(format, 0, m_samplesPerMessage), 1, kMaxMessageFrames);
    }
}

// Takes the message's length off m_skipMs, which may end below zero; submit drops messages only
// while it is above zero. The caller holds the output lock but not the decoder lock, which is
// taken here.
bool StreamSoundPlayer::skipMessage(const Payload& payload)
{
    const int32_t codec = soundCodecOf(payload.format);
    if (codec != kCodecMp3 && codec != kCodecAac) {
        m_skipMs -= messageDurationMs(payload.format, payload.length);
        return true;
    }
    // Their length is known only once decoded: decoded and thrown away.
    int32_t rate = 0, channels = 1;
    shapeOf(payload.format, rate, channels);
    int64_t frames = 0;
    // The decoder belongs to m_format, so a message in another format cannot be measured with it.
    // Its length is then taken to be the last measured count in m_samplesPerMessage.
    if (payload.format == m_format && ensureDecoder()) {
        std::vector<int16_t> scratch(size_t(kDecodePieceFrames) * 2);
        const int32_t step = codec == kCodecAac ? kAacDrainFrames : kDecodePieceFrames;
        Lock decoder(m_decoderLock);
        bool first = true;
        // The bound ends the loop even if the decoder goes on giving frames.
        for (int32_t guard = 0; guard < 1024; ++guard) {
            const int32_t got = decodeFrames(payload, scratch.data(), step, first);
            first = false;
            if (got <= 0)
                break;
            frames += got;
        }
    } else {
        frames = m_samplesPerMessage;
    }
    // For example, 1152 frames at 44,100 take 26 ms off what is still to be dropped.
    m_skipMs -= int32_t(frames * 1000 / std::max(rate, 1));
    return true;
}

// Rewrites a speech payload as 16-bit samples for an output that does not take the codec itself.
// Other codecs return false with the payload untouched. The new bytes lie in m_converted, so they
// hold only until the next conversion.
bool StreamSoundPlayer::convertSpeech(Payload& payload)
{
    const int32_t codec = soundCodecOf(payload.format);
    if (codec != kCodecNellymoser16k && codec != kCodecNellymoser8k && !isG711(codec) && codec != kCodecSpeex)
        return false;
    // This decoder is separate from m_decoder and is kept between messages, so that a codec with
    // running state carries on from one message to the next. Only a change of codec replaces it.
    if (m_converterCodec != codec || !m_converterDecoder) {
        m_converterDecoder = createBuiltinSoundDecoder(payload.format & 0xF0);
        m_converterCodec = codec;
    }
    // The decoded count, bounded so that the stretched message fits kMaxMessageFrames.
    int32_t wanted;
    // A 64-byte Nellymoser block decodes to 256 samples, so 192 bytes ask for 768. The block limit
    // counts 352 samples per block to leave room for the stretching. G.711 has one sample per
    // byte, while the Speex count cannot be told from the length, so the most that fits is asked
    // for.
    if (codec == kCodecNellymoser16k || codec == kCodecNellymoser8k)
        wanted = int32_t(std::min<uint32_t>(payload.length / 64, uint32_t(kMaxMessageFrames / 352))) * 256;
    else if (isG711(codec))
        wanted = int32_t(std::min<int64_t>(payload.length, int64_t(kMaxMessageFrames) * 8000 / 11025));
    else
        wanted = int32_t(int64_t(kMaxMessageFrames) * 16000 / 22050);
    m_converted.assign(size_t(kMaxMessageFrames) + 1, 0);
    int32_t decoded = 0;
    if (m_converterDecoder && wanted > 0) {
        m_converterRecord = SoundFormat();
        m_converterRecord.format = payload.format;
        m_converterRecord.setDirectData(payload.bytes, int32_t(payload.length));
        m_converterRecord.sampleCount = uint32_t(wanted);
        m_converterDecoder->setUp(&m_converterRecord, 0, 0);
        decoded = std::clamp(m_converterDecoder->decode(m_converted.data(), wanted, 0), 0, wanted);
    }
    SpeechConversion conversion;
    speechConversion(payload.format, payload.length, decoded, conversion);
    // When nothing was decoded the payload becomes empty. Otherwise the count is held between the
    // decoded count and the message limit, so the stretch never shortens the sound.
    int32_t samples = decoded > 0 ? std::min(conversion.samples, kMaxMessageFrames) : 0;
    if (samples < decoded)
        samples = decoded;
    stretchSamples(m_converted.data(), decoded, samples);
    // From here on the payload is described by the converted format, which submit compares with
    // m_format; the length is in bytes, two for each sample.
    payload.format = conversion.format;
    payload.bytes = reinterpret_cast<const uint8_t*>(m_converted.data());
    payload.length = uint32_t(samples) * 2;
    return true;
}

// The caller holds the output lock. Everything buffered in the old format is thrown away.
void StreamSoundPlayer::switchFormat(uint8_t format)
{
    const int32_t from = soundCodecOf(m_format);
    const int32_t to = soundCodecOf(format);
    // This must come before the decoder lock below, because stopLocked takes that lock itself. It
    // also drops the old decoder, so the next ensureDecoder makes one for the new format.
    stopLocked(true);
    {
        Lock decoder(m_decoderLock);
        if (from == kCodecSpeex && isG711(to))
            makeJitterBuffer(kJitterStepMs);
        else if (isG711(from) && to == kCodecSpeex)
            makeJitterBuffer(kSpeexJitterStepMs);
        // Changed under the decoder lock so that fillFromJitterBuffer cannot see a new format
        // halfway through a frame.
        m_format = format;
        m_decoderFresh = true;
    }
    m_delayEstimator.reset();
    m_timeCompressor.reset();
}

// Makes a decoder for m_format if a stop or a format change has dropped the last one. False means
// that there is no decoder for the codec.
bool StreamSoundPlayer::ensureDecoder()
{
    Lock decoder(m_decoderLock);
    if (m_decoder)
        return true;
    const uint8_t format = m_format;
    if (soundCodecOf(format) == kCodecAac) {
        m_decoder = std::make_unique<AacSoundDecoder>();
        // A stop drops the decoder but not the configuration, so a new AAC decoder can be set up
        // without the stream sending it again.
        if (!m_aacConfig.empty()) {
            m_record = SoundFormat();
            m_record.format = format;
            m_record.setDirectData(m_aacConfig.data(), int32_t(m_aacConfig.size()));
            m_decoder->setUp(&m_record, 1, 0);
        }
    } else {
        m_decoder = createBuiltinSoundDecoder(format & 0xF0);
    }
    // The next payload is then set up with the flag 1, which marks the first data for a new
    // decoder.
    m_decoderFresh = true;
    m_decoderPending = false;
    return m_decoder != nullptr;
}

// The caller holds the decoder lock. With first set the payload is handed to the decoder; later
// calls with it unset go on decoding the same payload. Capacity and result count frames, so a
// stereo buffer needs room for twice as many samples.
int32_t StreamSoundPlayer::decodeFrames(const Payload& payload, int16_t* out, int32_t capacity, bool first)
{
    if (!m_decoder || capacity <= 0)
        return 0;
    if (first) {
        m_record = SoundFormat();
        m_record.format = payload.format;
        m_record.setDirectData(payload.bytes, int32_t(payload.length));
        m_record.sampleCount = uint32_t(capacity);
        m_decoder->setUp(&m_record, m_decoderFresh ? 1 : 0, 0);
        m_decoderFresh = false;
    }
    const int32_t codec = soundCodecOf(payload.format);
    // Bit 1 of the format is the sample size, and only the two PCM codecs can deliver 8-bit
    // samples here.
    const bool eightBit = (codec == kCodecPcm || codec == kCodecPcmLittleEndian) && !(payload.format & 2);
    const int32_t got = std::clamp(m_decoder->decode(out, capacity, 0), 0, capacity);
    if (eightBit) {
        // Unsigned 8-bit samples widened in place from the end.
        const int32_t channels = (payload.format & 1) ? 2 : 1;
        const auto* bytes = reinterpret_cast<const uint8_t*>(out);
        // Sample i is written to bytes 2i and 2i+1, which the samples below it do not need any
        // more; going upwards would overwrite bytes still to be read. Byte 128 becomes 0, 255
        // becomes 32,512 and 0 becomes -32,768.
        for (int32_t i = got * channels - 1; i >= 0; --i)
            out[i] = int16_t((int32_t(bytes[i]) - 128) << 8);
    }
    return got;
}

// Takes the first free buffer or adds one to the pool. Each buffer has its own allocation, so
// pointers held by the output stay valid when the vector grows. Once free is false the buffer
// belongs to the caller, which may fill it without the state lock.
StreamSoundBuffer* StreamSoundPlayer::takeBuffer(uint32_t bytes)
{
    StreamSoundBuffer* taken = nullptr;
    bool released = false;
    {
        Lock state(m_stateLock);
        for (auto& buffer : m_buffers) {
            if (buffer->free) {
                taken = buffer.get();
                break;
            }
        }
        if (!taken) {
            m_buffers.push_back(std::make_unique<StreamSoundBuffer>());
            taken = m_buffers.back().get();
        }
        taken->free = false;
        // A buffer with no data yet is new and has nothing to give back to the output.
        released = !taken->data.empty() && taken->data.size() < bytes;
    }
    // A free buffer too small goes back to the output and is made again.
    if (released && m_output)
        m_output->release(taken);
    // Resizing may move the memory, which is why the release above has to come first.
    if (taken->data.size() < bytes)
        taken->data.assign(bytes, 0);
    taken->length = 0;
    return taken;
}

// Fills and queues one buffer for most codecs, and one per piece for MP3 and AAC. The result is
// the queued milliseconds, or the sample count of noValueResult when nothing was decoded. The
// caller holds the output lock and has made sure of the decoder.
int32_t StreamSoundPlayer::decodeToOutput(
    Payload payload, uint32_t timestampMs, const soundmixing::SoundTransform* transform)
{
    soundmixing::SoundTransform combined;
    if (transform)
        combined = *transform;
    // Both sides are bounded before combine multiplies them, and the product is bounded again
    // before it meets the samples.
    if (const soundmixing::SoundTransform* global = m_host.globalSoundTransform())
        combined = soundmixing::combine(boundedTransform(combined), boundedTransform(*global));
    combined = boundedTransform(combined);

    const int32_t codec = soundCodecOf(payload.format);
    const bool inPieces = codec == kCodecMp3 || codec == kCodecAac;
    int32_t rate = 0, channels = 1;
    shapeOf(payload.format, rate, channels);
    int32_t totalMs = 0;
    int64_t totalFrames = 0;
    bool first = true;
    for (int32_t piece = 0; piece < 1024; ++piece) {
        const int32_t frames = inPieces
            ? kDecodePieceFrames
            : std::clamp(samplesPerMessage(payload.format, payload.length, m_samplesPerMessage), 0, kMaxMessageFrames);
        if (frames <= 0)
            break;
        // Two bytes per sample: 4096 stereo frames need 16,384 bytes plus the extra ones.
        StreamSoundBuffer* buffer = takeBuffer(uint32_t(frames) * uint32_t(channels) * 2 + kExtraBufferBytes);
        int32_t got;
        {
            Lock decoder(m_decoderLock);
            got = decodeFrames(payload, reinterpret_cast<int16_t*>(buffer->data.data()), frames, first);
        }
        first = false;
        if (got <= 0) {
            // This buffer was not queued, so bufferPlayed will not free it; it goes back to the
            // pool here.
            Lock state(m_stateLock);
            buffer->free = true;
            break;
        }
        auto* samples = reinterpret_cast<int16_t*>(buffer->data.data());
        soundmixing::applyTransform(samples, got, channels == 2, combined);
        const int32_t target = m_delayEstimator.targetDelay();
        // The further decision rests on how much is buffered against the target delay: a strength
        // above zero shortens the sound so that the backlog shrinks. Once a compressor exists,
        // later pieces go through it with strength 0 too, so that it sees the sound without gaps.
        const int32_t strength = timeCompressionStrength(bufferedMs(), target);
        if (strength > 0) {
            if (!m_timeCompressor || m_timeCompressor->channels() != channels)
                m_timeCompressor = std::make_unique<TimeCompressor>(channels, rate);
            got = m_timeCompressor->process(samples, got, strength);
            m_lastStrength = strength;
        } else if (m_timeCompressor) {
            got = m_timeCompressor->process(samples, got, 0);
        }
        totalFrames += got;
        // Measured after the compression, so m_bufferedMs counts playing time: 4096 frames at
        // 44,100 give 92 ms.
        const int32_t durationMs = int32_t(int64_t(got) * 1000 / rate);
        bool start = false;
        {
            Lock state(m_stateLock);
            buffer->length = uint32_t(got) * uint32_t(channels) * 2;
            buffer->sampleRate = rate;
            buffer->channels = channels;
            buffer->durationMs = durationMs;
            // The stamp marks the end of the buffer, because bufferPlayed reports it once the
            // buffer has been heard. A message stamped 1000 whose buffer lasts 92 ms yields the
            // position 1092.
            buffer->timestampMs = int32_t(timestampMs) + durationMs;
            if (durationMs > 0) {
                // Counted before the buffer is queued, so that bufferPlayed subtracts from a total
                // that already includes it.
                m_bufferedMs += durationMs;
                if (m_waiting && m_bufferedMs >= target) {
                    m_waiting = false;
                    start = true;
                }
            } else {
                // Less than one millisecond of sound is not queued, as it would add nothing to the
                // buffered time.
                buffer->free = true;
            }
        }
        // The output is called without the state lock, which bufferPlayed needs.
        if (durationMs > 0 && m_output)
            m_output->enqueue(buffer);
        if (start && m_output)
            m_output->start();
        totalMs += durationMs;
        if (!inPieces)
            break;
    }
    // The measured length stands in for the next message's until that one has been decoded, both
    // in skipping and in noValueResult.
    if (inPieces && totalFrames > 0)
        m_samplesPerMessage = int32_t(std::min<int64_t>(totalFrames, kMaxMessageFrames));
    return totalFrames > 0 ? totalMs : noValueResult();
}

int32_t StreamSoundPlayer::submit(const MediaMessage& message, const soundmixing::SoundTransform* transform)
{
    StreamSoundMessage m;
    m.bytes = message.data();
    m.length = message.length();
    m.timestampMs = message.timestamp();
    m.streamId = message.streamId();
    return submit(m, transform);
}

// The first byte of a message is its sound format and the rest its payload. The output lock is
// held for the whole call, so a stop or a pause waits until the message has been dealt with. The
// order of the steps matters: dropping comes before conversion, and the format switch before the
// decoder is made.
int32_t StreamSoundPlayer::submit(const StreamSoundMessage& message, const soundmixing::SoundTransform* transform)
{
    Lock output(m_outputLock);
    const bool empty = message.length == 0 || !message.bytes;
    {
        Lock state(m_stateLock);
        m_ended = empty;
    }
    // 1. No output wanted now: the message's length is accounted all the same.
    if (!m_outputEnabled) {
        const uint8_t format = empty ? uint8_t(m_format) : message.bytes[0];
        return messageDurationMs(format, empty ? 0 : message.length - 1);
    }
    // 2. The end of the stream: what waits starts playing.
    if (empty) {
        m_delayEstimator.reset();
        bool start;
        {
            Lock state(m_stateLock);
            // Sound shorter than the target delay would not meet the start condition in
            // decodeToOutput, and no further message may come to fill it up.
            start = m_waiting && m_bufferedMs > 0;
            if (start)
                m_waiting = false;
        }
        if (start && m_output)
            m_output->start();
        m_timeCompressor.reset();
        return 0;
    }
    Payload payload { message.bytes[0], message.bytes + 1, message.length - 1 };
    // A microphone's loopback message carries its sound transform in its last 20 bytes, which
    // apply unless the stream gives one: on either path, and never played as sound.
    soundmixing::SoundTransform own;
    // The trailer is five 4-byte percentages, and a shorter payload is left whole. The values live
    // outside this block because transform may point at them until the call ends.
    if (message.streamId == kTransformStreamId && payload.length >= 20) {
        const uint8_t* t = payload.bytes + payload.length - 20;
        own.volume = readTransformPercent(t);
        own.leftFromLeft = readTransformPercent(t + 4);
        own.leftFromRight = readTransformPercent(t + 8);
        own.rightFromLeft = readTransformPercent(t + 12);
        own.rightFromRight = readTransformPercent(t + 16);
        payload.length -= 20;
        if (!transform)
            transform = &own;
    }
    // 3. Audio still to be dropped after an overflow.
    if (m_skipMs > 0) {
        skipMessage(payload);
        return noValueResult();
    }
    // 4. Overflow: the buffer reached the upper bound.
    const bool jitterCodec = isJitterCodec(payload.format);
    if (!m_jitterMode && !jitterCodec && bufferedMs() >= m_delayEstimator.upperBound()) {
        // Drops enough to come back to the target delay, with this message as the first part. With
        // an upper bound of 1000 and a target of 300, 700 ms are to go, and a message of 20 ms
        // leaves 680.
        m_skipMs = m_delayEstimator.upperBound() - m_delayEstimator.targetDelay();
        m_skipMs -= messageDurationMs(payload.format, payload.length);
        return noValueResult();
    }
    // 5. Conversion, a new format, the estimator.
    const uint32_t originalLength = payload.length;
    // Conversion replaces the payload's format and length, but the estimator and the short-message
    // check below need those that arrived.
    const uint8_t originalFormat = payload.format;
    if (!m_nativeSpeech)
        convertSpeech(payload);
    const bool jitterPath = m_jitterMode || isJitterCodec(payload.format);
    // While sound is still being collected, an idle output is primed ahead of the start.
    if (!jitterPath && waiting() && m_output && !m_output->isRunning())
        m_output->prime();
    if (payload.format != m_format) {
        const int32_t codec = soundCodecOf(originalFormat);
        // Such a short message is dropped before it can switch the format, since a switch discards
        // all the buffered sound.
        if (message.length == 5 && (codec == 11 || codec == 15))
            return noValueResult();
        switchFormat(payload.format);
        // The stop inside switchFormat marked the player as ended, although this message has just
        // brought sound.
        Lock state(m_stateLock);
        m_ended = false;
    }
    const int32_t durationMs = messageDurationMs(originalFormat, originalLength);
    m_delayEstimator.addSample(message.timestampMs, durationMs, m_host.timerMillis());
    // 6. An output that cannot play the message: speech is converted from now on.
    if (!m_output || !m_output->ready(payload.format)) {
        // This message is not played; the next one is converted in step 5. The player counts as
        // ended so that allEnded does not wait for sound that cannot be heard.
        m_nativeSpeech = false;
        m_skipMs = 0;
        {
            Lock state(m_stateLock);
            m_ended = true;
        }
        m_delayEstimator.clear();
        return 0;
    }
    // 7. The decoder; the jitter path.
    if (soundCodecOf(payload.format) == kCodecAac && payload.length > 0 && payload.bytes[0] == 0)
        m_aacConfig.assign(payload.bytes, payload.bytes + payload.length);
    if (!ensureDecoder())
        return noValueResult();
    if (jitterPath) {
        // A larger packet would not fit m_packet when it is fetched, so it is left out, but the
        // output is started all the same.
        if (payload.length <= kMaxJitterPacket) {
            Lock decoder(m_decoderLock);
            // A message without a measurable duration uses the last known one as its span.
            if (durationMs > 0)
                m_lastFrameMs = durationMs;
            // Without a destroy callback jitter_buffer_put copies the bytes, so the payload may go
            // away after the call.
            JitterBufferPacket packet {};
            packet.data = const_cast<char*>(reinterpret_cast<const char*>(payload.bytes));
            packet.len = payload.length;
            packet.timestamp = message.timestampMs;
            packet.span = uint32_t(m_lastFrameMs);
            if (m_jitterBuffer)
                jitter_buffer_put(m_jitterBuffer, &packet);
            // The values are copied because the pointer may lead to a local. They apply to every
            // frame pulled from now on, including frames of earlier packets.
            if (transform)
                m_jitterTransform = *transform;
            else
                m_jitterTransform = soundmixing::SoundTransform();
        }
        // The jitter path does not wait for the target delay: the output runs from the first
        // packet and pulls frames as it needs them.
        if (!m_output->isRunning())
            m_output->start();
        Lock state(m_stateLock);
        m_waiting = false;
        return 0;
    }
    // 8. Decoded into output buffers.
    return decodeToOutput(payload, message.timestampMs, transform);
}

// Fills the buffer with one frame for the output. The result is -1 when there is no decoder or the
// buffer is too small, and otherwise the number of frames, which is 0 when there is nothing left
// to play or conceal.
int32_t StreamSoundPlayer::fillFromJitterBuffer(StreamSoundBuffer& buffer)
{
    Lock decoder(m_decoderLock);
    if (!m_decoder || !m_jitterBuffer)
        return -1;
    const int32_t frame = jitterFrameSamples();
    int32_t rate = 0, channels = 1;
    shapeOf(m_format, rate, channels);
    if (buffer.data.size() < size_t(frame) * size_t(channels) * 2)
        return -1;
    auto* out = reinterpret_cast<int16_t*>(buffer.data.data());
    int32_t got = 0;
    // A packet can hold several frames. What is left of the last one is played first, and the
    // jitter buffer is neither read nor ticked until the decoder runs out.
    if (m_decoderPending) {
        got = std::clamp(m_decoder->decode(out, frame, 0), 0, frame);
        m_decoderPending = got > 0;
    }
    if (got == 0) {
        const int32_t frameMs = std::max(1, frame * 1000 / rate);
        JitterBufferPacket packet {};
        packet.data = reinterpret_cast<char*>(m_packet.data());
        // The length goes in as the room available and comes back as the packet's size.
        packet.len = uint32_t(m_packet.size());
        spx_int32_t offset = 0;
        const int result = jitter_buffer_get(m_jitterBuffer, &packet, frameMs, &offset);
        if (result == JITTER_BUFFER_OK) {
            m_concealRun = 0;
            // The end of the packet, so that the buffer's stamp again marks the point reached
            // after it is played.
            m_jitterNextTimestamp = int32_t(packet.timestamp + packet.span);
            m_record = SoundFormat();
            m_record.format = m_format;
            m_record.setDirectData(m_packet.data(), int32_t(std::min<uint32_t>(packet.len, uint32_t(m_packet.size()))));
            m_record.sampleCount = uint32_t(frame);
            m_decoder->setUp(&m_record, m_decoderFresh ? 1 : 0, 0);
            m_decoderFresh = false;
            got = std::clamp(m_decoder->decode(out, frame, 0), 0, frame);
            m_decoderPending = got > 0;
            // A packet that decodes to nothing is covered like a lost one.
            if (got == 0)
                got = std::clamp(m_decoder->conceal(out, frame), 0, frame);
        } else if (result == JITTER_BUFFER_INSERTION) {
            // The jitter buffer asks for an extra frame to lengthen its delay. That time is not in
            // the stream's timestamps, so it is added to the offset of the reported ones.
            got = std::clamp(m_decoder->conceal(out, frame), 0, frame);
            m_jitterOffset += frameMs;
            ++m_concealCount;
        } else if (m_concealRun < kMaxConcealFrames) {
            // A missing packet is concealed for at most kMaxConcealFrames in a row; after that the
            // frame stays empty until a packet arrives and resets the run.
            got = std::clamp(m_decoder->conceal(out, frame), 0, frame);
            ++m_concealRun;
            ++m_concealCount;
        }
        // The delay is adjusted only at low activity, where a change is least likely to be heard.
        if (m_decoder->activity(0) <= 29)
            jitter_buffer_update_delay(m_jitterBuffer, &packet, nullptr);
        // One tick for each fetch moves the jitter buffer's clock on by a frame.
        jitter_buffer_tick(m_jitterBuffer);
    }
    soundmixing::SoundTransform transform = boundedTransform(m_jitterTransform);
    if (const soundmixing::SoundTransform* global = m_host.globalSoundTransform())
        transform = boundedTransform(soundmixing::combine(transform, boundedTransform(*global)));
    soundmixing::applyTransform(out, got, channels == 2, transform);
    buffer.length = uint32_t(got) * uint32_t(channels) * 2;
    buffer.sampleRate = rate;
    buffer.channels = channels;
    buffer.durationMs = int32_t(int64_t(got) * 1000 / rate);
    buffer.timestampMs = m_jitterNextTimestamp + m_jitterOffset;
    // Taken inside the decoder lock; code that holds the state lock must therefore not ask for the
    // decoder lock.
    Lock state(m_stateLock);
    m_bufferedMs += buffer.durationMs;
    return got;
}

// The output gives a buffer back after playing it. The values that need no state lock are fetched
// before it is taken.
void StreamSoundPlayer::bufferPlayed(StreamSoundBuffer& buffer)
{
    const bool jitterPath = usesJitterBuffer();
    const uint32_t now = m_host.timerMillis();
    Lock state(m_stateLock);
    buffer.free = true;
    // During a stop stopLocked clears the counters itself, so a buffer returned then must not
    // change the position.
    if (m_stopping)
        return;
    m_bufferedMs = std::max(0, m_bufferedMs - buffer.durationMs);
    m_position = m_lastPosition = buffer.timestampMs;
    m_positionTime = now;
    m_positionKnown = true;
    // The sound has run dry, so it starts again only once the target delay is buffered.
    // m_lastPosition stays, and the playhead goes on reporting it meanwhile.
    if (m_bufferedMs == 0 && !jitterPath) {
        m_waiting = true;
        m_position = 0;
    }
}

void StreamSoundPlayer::stop(bool flush)
{
    Lock output(m_outputLock);
    stopLocked(flush);
}

// The caller holds only the output lock. The output is silenced first, then the decoding state is
// dropped, and last the counters are cleared, which leaves the player waiting and ended. The
// configuration of AAC and the format survive.
void StreamSoundPlayer::stopLocked(bool flush)
{
    m_stopping = true;
    if (m_output) {
        m_output->stop();
        if (flush) {
            std::vector<StreamSoundBuffer*> queued;
            {
                // The buffers are gathered under the state lock but released after it, so the
                // output is not called with the lock held.
                Lock state(m_stateLock);
                for (auto& buffer : m_buffers)
                    if (!buffer->free)
                        queued.push_back(buffer.get());
            }
            for (StreamSoundBuffer* buffer : queued)
                m_output->release(buffer);
        }
        m_output->reset();
    }
    {
        Lock decoder(m_decoderLock);
        m_decoder.reset();
        m_decoderFresh = true;
        m_decoderPending = false;
        m_concealRun = 0;
        // The packets go, but the jitter buffer keeps its step.
        if (m_jitterBuffer)
            jitter_buffer_reset(m_jitterBuffer);
    }
    m_timeCompressor.reset();
    {
        Lock state(m_stateLock);
        // The output has forgotten every buffer it was given.
        for (auto& buffer : m_buffers)
            buffer->free = true;
        m_bufferedMs = 0;
        m_waiting = true;
        m_ended = true;
        m_position = m_lastPosition = 0;
        m_positionTime = 0;
        m_positionKnown = false;
    }
    m_stopping = false;
}

int32_t StreamSoundPlayer::playheadPosition()
{
    bool running;
    {
        Lock output(m_outputLock);
        running = m_output && m_output->isRunning();
    }
    return playheadWhile(running);
}

int32_t StreamSoundPlayer::playheadPositionNoWait()
{
    // submit may hold the output lock through a whole decode. Rather than wait for it, this
    // answers with the last position worked out.
    std::unique_lock<std::mutex> output(m_outputLock, std::try_to_lock);
    if (!output.owns_lock()) {
        Lock state(m_stateLock);
        return m_lastPosition;
    }
    const bool running = m_output && m_output->isRunning();
    output.unlock();
    return playheadWhile(running);
}

// Between two returned buffers the position advances with the timer: 1092 noted at time 5000 reads
// 1122 at time 5030. The unsigned difference stays right when the timer wraps. With no running
// output or no buffered sound the last answer is repeated.
int32_t StreamSoundPlayer::playheadWhile(bool running)
{
    const uint32_t now = m_host.timerMillis();
    Lock state(m_stateLock);
    if (running && m_bufferedMs > 0 && m_positionKnown) {
        m_lastPosition = m_position + int32_t(now - m_positionTime);
        return m_lastPosition;
    }
    return m_lastPosition;
}

bool StreamSoundPlayer::playheadKnown()
{
    Lock state(m_stateLock);
    return m_positionKnown;
}

// False from the empty end message on, even while the last buffers are still playing.
bool StreamSoundPlayer::hasAudio()
{
    Lock state(m_stateLock);
    return !m_ended && m_bufferedMs > 0;
}

bool StreamSoundPlayer::usesJitterBuffer() { return m_jitterMode || isJitterCodec(m_format); }

void StreamSoundPlayer::setJitterMode(bool on) { m_jitterMode = on; }

// The output is destroyed, not just silenced. Until resumeOutput, submit only works out message
// durations and queues nothing.
void StreamSoundPlayer::pauseOutput()
{
    Lock output(m_outputLock);
    m_outputEnabled = false;
    stopLocked(true);
    m_output.reset();
}

void StreamSoundPlayer::resumeOutput()
{
    Lock output(m_outputLock);
    // An existing output is kept. After a pause the new one begins with the player waiting, so
    // sound returns once enough is buffered again.
    if (!m_output)
        m_output = m_host.createSoundOutput(*this);
    m_outputEnabled = true;
}

bool StreamSoundPlayer::ended()
{
    Lock state(m_stateLock);
    return m_ended;
}

bool StreamSoundPlayer::waiting()
{
    Lock state(m_stateLock);
    return m_waiting;
}

int32_t StreamSoundPlayer::bufferedMs()
{
    Lock state(m_stateLock);
    return m_bufferedMs;
}

uint8_t StreamSoundPlayer::format() { return m_format; }

bool StreamSoundPlayer::nativeSpeech()
{
    Lock output(m_outputLock);
    return m_nativeSpeech;
}

int32_t StreamSoundPlayer::skipMs()
{
    Lock output(m_outputLock);
    return m_skipMs;
}

int32_t StreamSoundPlayer::jitterStepMs()
{
    Lock decoder(m_decoderLock);
    return m_jitterStepMs;
}

int32_t StreamSoundPlayer::jitterBuffersMade()
{
    Lock decoder(m_decoderLock);
    return m_jitterBuffersMade;
}

// The last strength above zero; it stays when compression is no longer needed.
int32_t StreamSoundPlayer::lastCompressionStrength()
{
    Lock output(m_outputLock);
    return m_lastStrength;
}

// ---- The registry ----

void StreamSoundRegistry::add(StreamSoundPlayer* player)
{
    Lock held(m_lock);
    m_players.push_back(player);
}

// Waits for a pass over the players to finish, so it must not be called with a player's own locks
// held.
void StreamSoundRegistry::remove(StreamSoundPlayer* player)
{
    Lock held(m_lock);
    m_players.erase(std::remove(m_players.begin(), m_players.end(), player), m_players.end());
}

bool StreamSoundRegistry::allEnded()
{
    Lock held(m_lock);
    // With no players registered the answer is true.
    return std::all_of(m_players.begin(), m_players.end(), [](StreamSoundPlayer* p) { return p->ended(); });
}

// Holds the registry lock while each player takes its output lock, so no player can leave and be
// destroyed during the pass.
void StreamSoundRegistry::pauseAll()
{
    Lock held(m_lock);
    for (StreamSoundPlayer* player : m_players)
        player->pauseOutput();
}

void StreamSoundRegistry::resumeAll()
{
    Lock held(m_lock);
    for (StreamSoundPlayer* player : m_players)
        player->resumeOutput();
}

int32_t StreamSoundRegistry::count()
{
    Lock held(m_lock);
    return int32_t(m_players.size());
}

} // namespace tapestry
