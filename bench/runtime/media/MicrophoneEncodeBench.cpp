// A minute of 16 kHz capture encoded the way the capture thread encodes it (CoreMicrophone::encode,
// one packet at a time: Speex with two 20 ms frames per packet, Nellymoser at 16 kHz in three
// blocks per packet), beside libspeex's speex_encode_int and the Nellymoser encoder called
// directly over the same samples. Times per minute of audio; an hour is sixty of them.
#include "runtime/media/Microphone.h"
#include "runtime/media/Nellymoser.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <speex/speex.h>
#include <vector>

namespace tapestry {
namespace {

constexpr int kRate = 16000;
constexpr int kSeconds = 60;

std::vector<int16_t> speechLike()
{
    // One minute at 16 kHz is 960,000 samples.
    std::vector<int16_t> s(size_t(kRate) * kSeconds);
    // The fixed seed and the wrapping unsigned arithmetic give the same noise in each run, so
    // timings compare like with like.
    uint32_t noise = 1;
    for (size_t i = 0; i < s.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        double t = double(i) / kRate;
        double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3 * t);
        // The tones peak below 8000 and the noise runs from -300 to 299, so the sum stays well
        // inside the 16-bit range and the cast cannot overflow.
        s[i] = int16_t(envelope * (6000 * std::sin(2 * M_PI * 220 * t) + 2000 * std::sin(2 * M_PI * 1330 * t))
            + int16_t((noise >> 16) % 600) - 300);
    }
    return s;
}

class NullRecorder final : public PlatformMicrophone {
public:
    using PlatformMicrophone::PlatformMicrophone;
    // Reports success with no data, so the samples that get encoded are those capturePath passes
    // in itself.
    int32_t read(int16_t*, bool& gotData, bool&) override
    {
        gotData = false;
        return 1;
    }
    int32_t start(int32_t) override { return 1; }
    void stop() override { }
    int32_t maximumLevel() const override { return 16384; }
    bool isShared() const override { return false; }
};

class BenchManager final : public MicrophoneManager {
public:
    BenchManager()
    {
        // The factory is in place as soon as the manager exists, before capturePath builds a
        // CoreMicrophone on it, so the device can be given a NullRecorder instead of real
        // hardware.
        makePlainRecorder = [](CoreMicrophone& d) -> PlatformMicrophone* { return new NullRecorder(&d); };
    }
    int32_t defaultIndex() override { return 0; }
    std::string deviceName(int32_t) override { return "bench"; }
    int32_t deviceCount() override { return 1; }
};

// Codec, rate and noise suppression are set while the device is still closed; opening it then
// applies the pending format. The packet length is read only after that, because it depends on the
// codec.
void capturePath(benchmark::State& state, const char* codec)
{
    const std::vector<int16_t> in = speechLike();
    BenchManager manager;
    CoreMicrophone device(manager, 0, 50, false);
    device.setCodec(codec);
    device.setRate(16);
    device.setNoiseSuppressionLevel(0);
    device.openWithPendingFormat();
    const size_t packet = size_t(device.format().samples);
    size_t bytes = 0;
    for (auto _ : state) {
        // Steps by whole packets and drops a short tail. With 640-sample Speex packets a minute
        // makes 1,500 packets; with three 256-sample Nellymoser blocks, 768 samples, it makes
        // 1,250.
        for (size_t at = 0; at + packet <= in.size(); at += packet) {
            MicrophoneMessage message;
            device.encode(in.data() + at, message);
            bytes += message.dataSize;
        }
    }
    device.close();
    benchmark::DoNotOptimize(bytes);
}

void captureSpeex(benchmark::State& state) { capturePath(state, "speex"); }
void captureNellymoser(benchmark::State& state) { capturePath(state, "nellymoser"); }

void libspeexDirect(benchmark::State& state)
{
    const std::vector<int16_t> in = speechLike();
    // The wideband mode is the 16 kHz one, and its 20 ms frame is the 320 samples used below.
    void* encoder = speex_encoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
    int quality = 6, vad = 1;
    speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &quality);
    speex_encoder_ctl(encoder, SPEEX_SET_VAD, &vad);
    SpeexBits bits;
    speex_bits_init(&bits);
    std::vector<int16_t> frame(320);
    std::vector<char> out(2000);
    size_t bytes = 0;
    for (auto _ : state) {
        for (size_t at = 0; at + 640 <= in.size(); at += 640) {
            // Resetting once per packet, not per frame, lets both frames collect in the same bit
            // buffer and leave as one packet.
            speex_bits_reset(&bits);
            for (size_t f = 0; f < 2; ++f) {
                // The encoder takes a non-const pointer, so each frame is copied out and the const
                // input stays the same for the next iteration.
                std::copy(in.begin() + std::ptrdiff_t(at + f * 320), in.begin() + std::ptrdiff_t(at + f * 320 + 320),
                    frame.begin());
                speex_encode_int(encoder, frame.data(), &bits);
            }
            bytes += size_t(speex_bits_write(&bits, out.data(), int(out.size())));
        }
    }
    // The encoder and bit buffer live across all iterations, so setup stays outside the timing and
    // the codec's state carries over from one pass to the next.
    speex_bits_destroy(&bits);
    speex_encoder_destroy(encoder);
    benchmark::DoNotOptimize(bytes);
}

void nellymoserDirect(benchmark::State& state)
{
    std::vector<int16_t> in = speechLike();
    NellyHandle* encoder = nullptr;
    nellyCreateEncoder(&encoder);
    uint8_t bits[64];
    size_t blocks = 0;
    for (auto _ : state) {
        // Each block takes 256 samples, so 960,000 samples give exactly 3,750 blocks with none
        // left over.
        for (size_t at = 0; at + 256 <= in.size(); at += 256) {
            // Value-initialised for each block, so fields not set here start at zero. The 64-byte
            // output is overwritten by the next block, since only the time matters.
            NellyFrameIo io {};
            io.pcm = in.data() + at;
            io.bits = bits;
            io.bitsLength = 64;
            nellyEncode(encoder, &io);
            ++blocks;
        }
    }
    nellyDestroyEncoder(&encoder);
    benchmark::DoNotOptimize(blocks);
}

BENCHMARK(captureSpeex)->Unit(benchmark::kMillisecond);
BENCHMARK(libspeexDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(captureNellymoser)->Unit(benchmark::kMillisecond);
BENCHMARK(nellymoserDirect)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry
