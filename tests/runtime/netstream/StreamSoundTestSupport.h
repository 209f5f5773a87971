/*
 * Feeds stream sound players with synthetic audio and notes what they ask of their output. A
 * player gets its clock, registry and output from TestHost; with no mixer set, its calls end up in
 * the host's OutputLog. The free functions build message bytes from generated tones and pass them
 * to a player.
 */
#pragma once

// A host and a recording output for stream sound players, and audio messages of each codec.

#include "runtime/netstream/StreamSoundPlayer.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <speex/speex.h>
#include <vector>

namespace tapestry::soundtest {

// Owned by the host and shared by the recording outputs it makes, so counts add up when a player
// asks for a second output. The host must outlive those outputs, which hold a reference.
struct OutputLog {
    int primes = 0, starts = 0, stops = 0, resets = 0, releases = 0;
    std::vector<StreamSoundBuffer*> queued;
    bool ready = true;
};

// Records what the player asks of it; plays nothing until the test says so.
class RecordingOutput final : public StreamSoundOutput {
public:
    explicit RecordingOutput(OutputLog& log)
        : m_log(log)
    {
    }
    bool ready(uint8_t) override { return m_log.ready; }
    void stop() override
    {
        ++m_log.stops;
        m_running = false;
    }
    void reset() override
    {
        // Empties the queue without counting releases, so a test can tell dropped buffers from
        // ones given back through release().
        ++m_log.resets;
        m_log.queued.clear();
    }
    void prime() override { ++m_log.primes; }
    void start() override
    {
        ++m_log.starts;
        m_running = true;
    }
    bool isRunning() override { return m_running; }
    void enqueue(StreamSoundBuffer* buffer) override { m_log.queued.push_back(buffer); }
    void release(StreamSoundBuffer*) override { ++m_log.releases; }

private:
    OutputLog& m_log;
    bool m_running = false;
};

// A host on a settable clock; its outputs record, or play through a mixer when one is set.
struct TestHost final : StreamSoundHost {
    StreamSoundRegistry& soundRegistry() override { return registry; }
    std::unique_ptr<StreamSoundOutput> createSoundOutput(StreamSoundPlayer& player) override
    {
        ++outputsMade;
        // Read at each creation: set mix before the player asks for its output, as a later change
        // leaves existing outputs as they are.
        if (mix)
            return makeMixerStreamSoundOutput(mix, this, 10, player);
        return std::make_unique<RecordingOutput>(log);
    }
    uint32_t timerMillis() override { return now; }
    bool nativeSpeech() override { return native; }

    StreamSoundRegistry registry;
    OutputLog log;
    SoundMix* mix = nullptr;
    uint32_t now = 1000;
    bool native = true;
    int outputsMade = 0;
};

// Samples of a 440 Hz tone.
inline std::vector<int16_t> tone(int32_t frames, int32_t rate, int32_t channels = 1)
{
    std::vector<int16_t> out(size_t(frames) * size_t(channels));
    // Channels are interleaved and carry the same sample. At 16000 Hz in stereo, frame 1 puts 1375
    // at indices 2 and 3.
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c)
            out[size_t(i * channels + c)] = int16_t(8000 * std::sin(2 * M_PI * 440 * i / rate));
    return out;
}

// A message: the format byte, then the payload.
inline std::vector<uint8_t> message(uint8_t format, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> out { format };
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

inline std::vector<uint8_t> pcmMessage(uint8_t format, const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> out { format };
    // Low byte first, whatever the machine's byte order: -2 becomes FE FF.
    for (int16_t s : samples) {
        out.push_back(uint8_t(uint16_t(s) & 0xFF));
        out.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return out;
}

// Speex wideband frames of a tone, encoded with libspeex, as one payload.
inline std::vector<uint8_t> speexPayload(int frames, int offset = 0)
{
    void* encoder = speex_encoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
    SpeexBits bits;
    speex_bits_init(&bits);
    const std::vector<int16_t> pcm = tone(320 * (frames + offset), 16000);
    // Each wideband frame is 320 samples, 20 ms at 16000 Hz. With offset 3 the first frame starts
    // at sample 960, so a later payload continues the tone, though its encoder starts afresh.
    for (int f = 0; f < frames; ++f)
        speex_encode_int(encoder, const_cast<spx_int16_t*>(pcm.data() + 320 * (f + offset)), &bits);
    std::vector<uint8_t> out(size_t(speex_bits_nbytes(&bits)));
    out.resize(size_t(speex_bits_write(&bits, reinterpret_cast<char*>(out.data()), int(out.size()))));
    speex_bits_destroy(&bits);
    speex_encoder_destroy(encoder);
    return out;
}

inline int32_t submitBytes(
    StreamSoundPlayer& player, const std::vector<uint8_t>& bytes, uint32_t timestampMs, uint32_t streamId = 1)
{
    StreamSoundMessage m;
    // The message points into the caller's vector, which must stay alive and unchanged during
    // submit().
    m.bytes = bytes.empty() ? nullptr : bytes.data();
    m.length = uint32_t(bytes.size());
    m.timestampMs = timestampMs;
    m.streamId = streamId;
    return player.submit(m);
}

inline void fixTarget(StreamSoundPlayer& player, int32_t ms)
{
    // Equal limits leave the estimator no range to move in. The other settings go back to their
    // defaults.
    PlayoutDelayEstimator::Settings settings;
    settings.minimumMs = settings.maximumMs = ms;
    player.delayEstimator().setSettings(settings);
}

} // namespace tapestry::soundtest
