// An hour of stream audio through a stream sound player's submit into a sink that plays each buffer
// at once: Speex (two 20 ms frames a message) converted to 22,050 Hz PCM and through the jitter
// buffer as it is, and Nellymoser 8 kHz converted to 11,025 Hz; beside libspeex decoding the same
// Speex packets with speex_decode_int.
#include "runtime/netstream/StreamSoundPlayer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <speex/speex.h>
#include <vector>

namespace {

using namespace tapestry;

// 3600 s at 25 messages a second is 90,000 messages. Two 320-sample frames in each make 57,600,000
// samples at 16 kHz for the hour.
constexpr int32_t kSpeexMessages = 3600 * 25; // 40 ms each
// 3,600,000 ms divided by 64 ms is exactly 56,250 messages, so the integer division loses nothing.
constexpr int32_t kNellyMessages = 3600 * 1000 / 64; // 512 samples at 8 kHz each
// The hour repeats this many packets, which keeps encoding and memory small. For Speex that is 20
// s of sound played 180 times.
constexpr int32_t kDistinctPackets = 500;

// Plays every buffer as soon as it is given.
class SinkOutput final : public StreamSoundOutput {
public:
    explicit SinkOutput(StreamSoundPlayer& player)
        : m_player(player)
    {
    }
    bool ready(uint8_t) override { return true; }
    void stop() override { m_running = false; }
    void reset() override { }
    void prime() override { }
    void start() override { m_running = true; }
    bool isRunning() override { return m_running; }
    // Calls back into the player while the player is still inside the call that enqueued the
    // buffer. The frames are counted first, so the total does not depend on what bufferPlayed does
    // with the buffer.
    void enqueue(StreamSoundBuffer* buffer) override
    {
        frames += buffer->frames();
        m_player.bufferPlayed(*buffer);
    }
    void release(StreamSoundBuffer*) override { }
    // Sample frames played so far: enqueue adds to it, and so does submitAll for the buffers it
    // pulls itself.
    int64_t frames = 0;

private:
    StreamSoundPlayer& m_player;
    bool m_running = false;
};

// Has to outlive the player built on it, so each benchmark declares the host first and the player
// after it.
struct BenchHost final : StreamSoundHost {
    StreamSoundRegistry& soundRegistry() override { return registry; }
    // Ownership goes to the caller, while sink keeps a plain pointer for reading the count. The
    // pointer is good only as long as the output lives, and is null until this has been called.
    std::unique_ptr<StreamSoundOutput> createSoundOutput(StreamSoundPlayer& player) override
    {
        auto made = std::make_unique<SinkOutput>(player);
        sink = made.get();
        return made;
    }
    // Virtual time: submitAll moves it, so no run waits for real milliseconds.
    uint32_t timerMillis() override { return now; }
    bool nativeSpeech() override { return native; }
    StreamSoundRegistry registry;
    SinkOutput* sink = nullptr;
    uint32_t now = 0;
    bool native = false;
};

// Messages (format byte first) of a 440 Hz tone with some noise, two wideband frames each.
const std::vector<std::vector<uint8_t>>& speexMessages()
{
    // Built once, on the first call. The benchmarks call this before their timed loop, so encoding
    // is never part of a measurement, and the fixed noise seed gives the same input on every run.
    static const std::vector<std::vector<uint8_t>> messages = [] {
        std::vector<std::vector<uint8_t>> out;
        void* encoder = speex_encoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
        SpeexBits bits;
        speex_bits_init(&bits);
        uint32_t noise = 1;
        int64_t t = 0;
        for (int32_t m = 0; m < kDistinctPackets; ++m) {
            // Empties the bits so that a packet holds just its own two frames. The encoder's state
            // and t are not reset, so the tone runs on smoothly from packet to packet.
            speex_bits_reset(&bits);
            for (int f = 0; f < 2; ++f) {
                spx_int16_t pcm[320];
                for (int i = 0; i < 320; ++i, ++t) {
                    noise = noise * 1664525u + 1013904223u;
                    // The shift leaves the top 10 bits, 0 to 1023, so the noise is -512 to 511.
                    // With the tone's 6000 the sample stays within about 6512 either way, well
                    // inside 16 bits.
                    pcm[i]
                        = spx_int16_t(6000 * std::sin(2 * M_PI * 440 * double(t) / 16000) + int32_t(noise >> 22) - 512);
                }
                speex_encode_int(encoder, pcm, &bits);
            }
            std::vector<uint8_t> message(1 + size_t(speex_bits_nbytes(&bits)));
            message[0] = 0xB2;
            speex_bits_write(&bits, reinterpret_cast<char*>(message.data() + 1), int(message.size() - 1));
            out.push_back(std::move(message));
        }
        speex_bits_destroy(&bits);
        speex_encoder_destroy(encoder);
        return out;
    }();
    return messages;
}

// Submits count messages, going round the list as often as needed: with 500 packets, message 500
// is packet 0 again, at time 500 * stepMs. A null pull leaves delivery to the player's output;
// otherwise the loop itself empties the jitter buffer after each message.
void submitAll(StreamSoundPlayer& player, BenchHost& host, const std::vector<std::vector<uint8_t>>& messages,
    int32_t count, uint32_t stepMs, StreamSoundBuffer* pull)
{
    for (int32_t i = 0; i < count; ++i) {
        const std::vector<uint8_t>& bytes = messages[size_t(i % int32_t(messages.size()))];
        StreamSoundMessage message { bytes.data(), uint32_t(bytes.size()), uint32_t(i) * stepMs, 1 };
        // Set before submit, so the player sees a message arrive exactly at its own timestamp,
        // with no jitter.
        host.now = uint32_t(i) * stepMs;
        player.submit(message);
        if (pull) {
            // The output's pull: one message's two frames.
            for (int f = 0; f < 2; ++f)
                if (player.fillFromJitterBuffer(*pull) > 0) {
                    // Pulled buffers do not pass through the sink's enqueue, so its two steps are
                    // repeated here in the same order. A fill that returns nothing adds no frames.
                    host.sink->frames += pull->frames();
                    player.bufferPlayed(*pull);
                }
        }
    }
}

void BM_SpeexHourConvertedThroughSubmit(benchmark::State& state)
{
    const auto& messages = speexMessages();
    int64_t frames = 0;
    for (auto _ : state) {
        BenchHost host;
        StreamSoundPlayer player(host, nullptr);
        submitAll(player, host, messages, kSpeexMessages, 40, nullptr);
        // Copied out while the host and player still exist, because the sink belongs to the output
        // handed over and goes away with it.
        frames = host.sink->frames;
    }
    state.counters["frames"] = double(frames);
}
BENCHMARK(BM_SpeexHourConvertedThroughSubmit)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_SpeexHourThroughTheJitterBuffer(benchmark::State& state)
{
    const auto& messages = speexMessages();
    int64_t frames = 0;
    for (auto _ : state) {
        BenchHost host;
        // Set before the player is constructed, so the player finds native speech on from its
        // first call.
        host.native = true;
        StreamSoundPlayer player(host, nullptr);
        StreamSoundBuffer pull;
        // One buffer serves every pull of the hour, so this side allocates nothing per message.
        pull.data.assign(4096, 0);
        submitAll(player, host, messages, kSpeexMessages, 40, &pull);
        frames = host.sink->frames;
    }
    state.counters["frames"] = double(frames);
}
BENCHMARK(BM_SpeexHourThroughTheJitterBuffer)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_SpeexHourLibspeexDecodeInt(benchmark::State& state)
{
    const auto& messages = speexMessages();
    int64_t frames = 0;
    for (auto _ : state) {
        void* decoder = speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
        int enhance = 1;
        speex_decoder_ctl(decoder, SPEEX_SET_ENH, &enhance);
        SpeexBits bits;
        speex_bits_init(&bits);
        spx_int16_t pcm[320];
        // Restarted in each iteration, so the counter reports one hour and not a running total.
        frames = 0;
        for (int32_t i = 0; i < kSpeexMessages; ++i) {
            const std::vector<uint8_t>& bytes = messages[size_t(i % kDistinctPackets)];
            // Skips the format byte, which is not part of the Speex data, and replaces whatever
            // bits the last packet left over.
            speex_bits_read_from(&bits, reinterpret_cast<const char*>(bytes.data() + 1), int(bytes.size() - 1));
            // Packets are padded to whole bytes, so up to 7 bits can remain after the second
            // frame. The 20-bit limit keeps them from being taken for another frame, and a nonzero
            // result also ends the packet.
            while (speex_bits_remaining(&bits) >= 20 && speex_decode_int(decoder, &bits, pcm) == 0)
                frames += 320;
            benchmark::DoNotOptimize(pcm);
        }
        speex_bits_destroy(&bits);
        speex_decoder_destroy(decoder);
    }
    state.counters["frames"] = double(frames);
}
BENCHMARK(BM_SpeexHourLibspeexDecodeInt)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_NellymoserHourConvertedThroughSubmit(benchmark::State& state)
{
    std::vector<std::vector<uint8_t>> messages;
    uint32_t noise = 7;
    for (int32_t m = 0; m < kDistinctPackets; ++m) {
        std::vector<uint8_t> message(129);
        message[0] = 0x52;
        for (size_t i = 1; i < message.size(); ++i) {
            noise = noise * 1664525u + 1013904223u;
            // Takes the top byte, as the low bits of such a generator repeat soonest. The payload
            // is noise and not encoded sound, but the fixed seed makes it the same in every
            // repetition.
            message[i] = uint8_t(noise >> 24);
        }
        messages.push_back(std::move(message));
    }
    int64_t frames = 0;
    for (auto _ : state) {
        BenchHost host;
        StreamSoundPlayer player(host, nullptr);
        submitAll(player, host, messages, kNellyMessages, 64, nullptr);
        frames = host.sink->frames;
    }
    state.counters["frames"] = double(frames);
}
BENCHMARK(BM_NellymoserHourConvertedThroughSubmit)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace
