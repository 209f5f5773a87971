#pragma once

#include "runtime/media/PlayoutDelayEstimator.h"
#include "runtime/media/SoundFormat.h"
#include "runtime/media/SoundMixing.h"
#include "runtime/media/SpeakerManager.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct JitterBuffer_;

namespace tapestry {

class MediaMessage;
class NetStreamCore;
class SoundDecoder;
class StreamSoundPlayer;
class StreamSoundRegistry;
class TimeCompressor;

// One buffer of 16-bit PCM a stream sound player hands its output: its storage (the capacity is its
// size), the bytes of audio, the time the audio ends on the stream's clock and its duration, the
// rate and channels of its frames, and whether the player may reuse it.
struct StreamSoundBuffer {
    std::vector<uint8_t> data;
    uint32_t length = 0;
    int32_t timestampMs = 0;
    int32_t durationMs = 0;
    int32_t sampleRate = 0;
    int32_t channels = 1;
    bool free = true;

    int32_t frames() const { return int32_t(length / (2u * uint32_t(channels))); }
};

// The platform output a stream sound player plays through. Buffers it was given are played in
// order and reported back through StreamSoundPlayer::bufferPlayed; a player that plays through its
// jitter buffer is pulled with StreamSoundPlayer::fillFromJitterBuffer instead. The player never
// calls it while holding its state lock; the output's callbacks never take the player's output lock.
class StreamSoundOutput {
public:
    virtual ~StreamSoundOutput() = default;
    // Whether it plays messages of the format byte as they are (speech codecs unconverted).
    virtual bool ready(uint8_t format) = 0;
    virtual void stop() = 0;
    // Forgets the buffers it was given and what it held of them.
    virtual void reset() = 0;
    // Made ready to start (nothing plays yet).
    virtual void prime() = 0;
    virtual void start() = 0;
    virtual bool isRunning() = 0;
    virtual void enqueue(StreamSoundBuffer* buffer) = 0;
    // The player lets go of a buffer the output may still know.
    virtual void release(StreamSoundBuffer* buffer) = 0;
};

// What a stream sound player asks of the player it belongs to.
class StreamSoundHost {
public:
    virtual ~StreamSoundHost() = default;
    virtual StreamSoundRegistry& soundRegistry() = 0;
    // A new output for the player (null: none, and its audio is dropped).
    virtual std::unique_ptr<StreamSoundOutput> createSoundOutput(StreamSoundPlayer& player) = 0;
    // The player's millisecond clock.
    virtual uint32_t timerMillis() = 0;
    // Whether outputs start by taking speech codecs unconverted (the platform player's setting).
    virtual bool nativeSpeech() { return true; }
    // The player's global sound transform, or null.
    virtual const soundmixing::SoundTransform* globalSoundTransform() { return nullptr; }
};

// One audio message as the player takes it: the format byte first, then the codec's payload.
struct StreamSoundMessage {
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    uint32_t timestampMs = 0;
    uint32_t streamId = 0;
};

// Turns a stream's audio messages into sound: a playout buffer in milliseconds, decoding by the
// format byte's codec, the speech codecs converted to 16-bit mono PCM at 11,025 or 22,050 Hz (unless
// the output takes them as they are), sound transforms, time compression of a buffer grown too
// long, overflow dropping, and Speex and G.711 (or every codec in jitter mode) through a jitter
// buffer that the output pulls from. Locks, taken in this order: the output lock (submit, stop,
// the registry's pause and resume), the decoder lock (the decoder, the jitter buffer and its
// bookkeeping), the state lock (the buffered length, waiting, ended, the buffers, positions).
class StreamSoundPlayer {
public:
    static constexpr uint8_t kInitialFormat = 0x52;
    // Room beyond one message's PCM in every output buffer.
    static constexpr uint32_t kExtraBufferBytes = 2960;
    // Frames one message may decode to at most (larger counts are cut to it before any buffer is
    // made).
    static constexpr int32_t kMaxMessageFrames = 65536;
    static constexpr int32_t kJitterStepMs = 20;
    static constexpr int32_t kSpeexJitterStepMs = 10;
    // Packets larger than this do not enter the jitter buffer.
    static constexpr uint32_t kMaxJitterPacket = 16384;
    static constexpr int32_t kMaxConcealFrames = 5;
    // The stream id of a message that carries its own 20-byte sound transform at its end.
    static constexpr uint32_t kTransformStreamId = 0xFFFFFF;

    StreamSoundPlayer(StreamSoundHost& host, NetStreamCore* stream);
    ~StreamSoundPlayer();
    StreamSoundPlayer(const StreamSoundPlayer&) = delete;
    StreamSoundPlayer& operator=(const StreamSoundPlayer&) = delete;

    // The one entry of incoming audio: the milliseconds accounted for the message.
    int32_t submit(const StreamSoundMessage& message, const soundmixing::SoundTransform* transform = nullptr);
    int32_t submit(const MediaMessage& message, const soundmixing::SoundTransform* transform = nullptr);
    void stop(bool flush);

    // Output callbacks. One frame of the jitter path decoded into the buffer: its samples, or -1
    // when the buffer cannot hold a frame or there is no decoder.
    int32_t fillFromJitterBuffer(StreamSoundBuffer& buffer);
    void bufferPlayed(StreamSoundBuffer& buffer);

    int32_t playheadPosition();
    // The same, read without waiting for the output (for callers holding a stream lock that the
    // output's mixer may wait on while another thread starts or stops the output): while the output
    // is busy, the position last given.
    int32_t playheadPositionNoWait();
    // Whether a played buffer has placed the playhead since the player started or was flushed.
    bool playheadKnown();
    bool hasAudio();
    bool usesJitterBuffer();
    // Every codec plays through the jitter buffer (the stream's "useJitterBuffer").
    void setJitterMode(bool on);
    // The registry's audio interruption: the output goes; a new one comes back with resumeOutput.
    void pauseOutput();
    void resumeOutput();

    bool ended();
    bool waiting();
    int32_t bufferedMs();
    uint8_t format();
    bool nativeSpeech();
    int32_t skipMs();
    // The jitter buffer's step, and how often a jitter buffer was made.
    int32_t jitterStepMs();
    int32_t jitterBuffersMade();
    // The strength of the last time compression (0: none ran).
    int32_t lastCompressionStrength();
    PlayoutDelayEstimator& delayEstimator() { return m_delayEstimator; }
    NetStreamCore* stream() const { return m_stream; }
    StreamSoundOutput* output() { return m_output.get(); }
    // The rate and channels the decoder gives for the current format (the jitter path's frames).
    void decodedShape(int32_t& rate, int32_t& channels);

private:
    struct Payload {
        uint8_t format = 0;
        const uint8_t* bytes = nullptr;
        uint32_t length = 0;
    };
    void stopLocked(bool flush);
    int32_t messageDurationMs(uint8_t format, uint32_t payloadLength);
    int32_t noValueResult();
    bool skipMessage(const Payload& payload);
    // Speech converted into m_converted (format 0x06 or 0x0A); false when the codec is not speech.
    bool convertSpeech(Payload& payload);
    void switchFormat(uint8_t format);
    void makeJitterBuffer(int32_t stepMs);
    bool ensureDecoder();
    int32_t decodeToOutput(Payload payload, uint32_t timestampMs, const soundmixing::SoundTransform* transform);
    StreamSoundBuffer* takeBuffer(uint32_t bytes);
    int32_t decodeFrames(const Payload& payload, int16_t* out, int32_t capacity, bool first);
    void shapeOf(uint8_t format, int32_t& rate, int32_t& channels) const;
    int32_t jitterFrameSamples() const;

    StreamSoundHost& m_host;
    NetStreamCore* m_stream;

    std::mutex m_outputLock;
    std::mutex m_decoderLock;
    std::mutex m_stateLock;

    // Output lock.
    std::unique_ptr<StreamSoundOutput> m_output;
    bool m_outputEnabled = true;
    int32_t m_skipMs = 0;
    std::atomic<uint8_t> m_format { kInitialFormat };
    // Also read by the jitter path's frame length on the output's thread.
    std::atomic<int32_t> m_samplesPerMessage { 0 };
    bool m_nativeSpeech;
    std::unique_ptr<TimeCompressor> m_timeCompressor;
    int32_t m_lastStrength = 0;
    PlayoutDelayEstimator m_delayEstimator;
    std::vector<int16_t> m_converted;
    std::unique_ptr<SoundDecoder> m_converterDecoder;
    int32_t m_converterCodec = -1;
    SoundFormat m_converterRecord;
    std::atomic<bool> m_jitterMode { false };
    std::vector<uint8_t> m_aacConfig;

    // Decoder lock.
    std::unique_ptr<SoundDecoder> m_decoder;
    SoundFormat m_record;
    bool m_decoderFresh = true;
    JitterBuffer_* m_jitterBuffer = nullptr;
    int32_t m_jitterStepMs = kJitterStepMs;
    int32_t m_jitterBuffersMade = 0;
    std::vector<uint8_t> m_packet;
    bool m_decoderPending = false;
    int32_t m_jitterOffset = 0;
    int32_t m_lastFrameMs = 40;
    int32_t m_jitterNextTimestamp = 0;
    int32_t m_concealRun = 0;
    int32_t m_concealCount = 0;
    // The stream's transform of the audio put into the jitter buffer.
    soundmixing::SoundTransform m_jitterTransform;

    // The playhead for an output known to run or not.
    int32_t playheadWhile(bool running);

    // State lock.
    int32_t m_bufferedMs = 0;
    bool m_waiting = true;
    bool m_ended = true;
    std::vector<std::unique_ptr<StreamSoundBuffer>> m_buffers;
    int32_t m_position = 0;
    int32_t m_lastPosition = 0;
    uint32_t m_positionTime = 0;
    bool m_positionKnown = false;
    std::atomic<bool> m_stopping { false };
};

// The stream sound players of one player: pausing and resuming every output at once (an audio
// interruption), and whether all of them have ended.
class StreamSoundRegistry {
public:
    void add(StreamSoundPlayer* player);
    void remove(StreamSoundPlayer* player);
    bool allEnded();
    void pauseAll();
    void resumeAll();
    int32_t count();

private:
    std::mutex m_lock;
    std::vector<StreamSoundPlayer*> m_players;
};

// The output of a stream sound player on the player's sound mixer: a pulled channel of the mixer
// that plays the queued buffers (or, in the jitter path, frames pulled from the player), converting
// speech rates (8,000 and 16,000 frames a second) to the mixer's 11,025 and 22,050.
class SoundMix;
std::unique_ptr<StreamSoundOutput> makeMixerStreamSoundOutput(
    SoundMix* mix, void* mixPlayer, int32_t contentVersion, StreamSoundPlayer& player);

class StreamPlayer;
// The host a stream player gives its streams' sound players: outputs on its sound mixer (none
// without one), its clock, a registry of its own. It outlives the streams.
// With its first output it joins the process's speaker manager as one speaker output: stopping it
// takes every output of its sound players away, restarting makes new ones.
class StreamPlayerSoundHost final : public StreamSoundHost, public SpeakerOutput {
public:
    explicit StreamPlayerSoundHost(StreamPlayer& player)
        : m_player(player)
    {
    }
    ~StreamPlayerSoundHost() override;
    StreamSoundRegistry& soundRegistry() override { return m_registry; }
    std::unique_ptr<StreamSoundOutput> createSoundOutput(StreamSoundPlayer& player) override;
    uint32_t timerMillis() override;

    void stopOutput() override { m_registry.pauseAll(); }
    void restartOutput() override { m_registry.resumeAll(); }
    bool lastMessageEmpty() override { return m_registry.allEnded(); }

private:
    StreamPlayer& m_player;
    StreamSoundRegistry m_registry;
    SpeakerManager* m_speakers = nullptr;
};

} // namespace tapestry
