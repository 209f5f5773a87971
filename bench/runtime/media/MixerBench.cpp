// Filling one 1,024-frame 44.1 kHz 16-bit stereo buffer from 1, 8 and 32 channels of the same
// format: the mixer (render, envelope-free, saturating sum) beside SDL_MixAudioFormat adding the
// same sources into a cleared buffer.
#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace tapestry {
namespace {

constexpr int kFrames = 1024;
constexpr int kSourceFrames = 44100;

// A device that takes each buffer and plays nothing.
class NullDevice final : public SoundOutputDevice {
public:
    bool openDevice(uint8_t) override { return m_open = true; }
    void closeDevice() override { m_open = false; }
    void getOutputFormat(uint8_t& format, int32_t& count, int32_t& bytes) override
    {
        format = 0x0F;
        count = 2;
        // Four bytes per frame, two 16-bit channels, make 4,096 bytes per buffer. The format value
        // matches the one given to the channels below.
        bytes = kFrames * 4;
    }
    bool isDeviceOpen() const override { return m_open; }
    void writeBuffer(SoundBufferHeader& header) override
    {
        benchmark::DoNotOptimize(header.data[0]);
        // The buffer is handed back at once, so no playback time enters the measurement.
        header.busy = false;
    }

private:
    bool m_open = false;
};

// Fills one second of 16-bit stereo, 176,400 bytes, with a repeatable scramble of the byte index.
// The seed shifts the pattern so that the channels differ.
std::vector<uint8_t> sourceSamples(int seed)
{
    std::vector<uint8_t> bytes(size_t(kSourceFrames) * 4);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t((i * 2654435761u + unsigned(seed) * 97u) >> 13);
    return bytes;
}

// Turns the opaque owner given to setDataOwner back into sample bytes, so that owner must be the
// address of a byte vector.
const uint8_t* bytesOf(const void* owner) { return static_cast<const std::vector<uint8_t>*>(owner)->data(); }

void BM_SoundMixFill(benchmark::State& state)
{
    const int count = int(state.range(0));
    NullDevice device;
    SoundMix mix;
    mix.setDevice(&device);
    std::vector<std::vector<uint8_t>> sources;
    // All sources are made before any address is taken. Adding one later could reallocate the
    // outer vector and leave channels with dangling owner pointers.
    for (int i = 0; i < count; ++i)
        sources.push_back(sourceSamples(i));
    std::vector<SoundChannel*> channels;
    for (int i = 0; i < count; ++i) {
        SoundChannel* channel = newSoundObject(nullptr, nullptr);
        channel->kind = SoundMix::kFirstOtherKind;
        channel->format.format = 0x0F;
        // This length is in frames, 44,100, while setSampleData below is given the size in bytes,
        // 176,400.
        channel->format.sampleCount = kSourceFrames;
        channel->format.setDataOwner(&sources[size_t(i)], bytesOf);
        channel->format.setSampleData(0, int32_t(sources[size_t(i)].size()));
        // About a billion loops, so the one-second source does not run out while the benchmark is
        // being timed.
        channel->loopCount = 1 << 30;
        mix.addChannel(channel, 10);
        channels.push_back(channel);
    }
    int index = 0;
    for (auto _ : state) {
        mix.fillBuffer(index, false);
        // Alternates between buffers 0 and 1.
        index ^= 1;
    }
    // Items are output frames whatever the channel count, so the rate for 32 channels is that of
    // the finished mix, not of the sources read.
    state.SetItemsProcessed(state.iterations() * kFrames);
    mix.setDevice(nullptr);
    for (SoundChannel* channel : channels)
        channel->release();
}
BENCHMARK(BM_SoundMixFill)->Arg(1)->Arg(8)->Arg(32);

void BM_SdlMixAudioFormat(benchmark::State& state)
{
    const int count = int(state.range(0));
    std::vector<std::vector<uint8_t>> sources;
    for (int i = 0; i < count; ++i)
        sources.push_back(sourceSamples(i));
    std::vector<uint8_t> out(size_t(kFrames) * 4);
    size_t position = 0;
    for (auto _ : state) {
        // SDL adds each source to what the buffer already holds, so without clearing it the
        // previous iteration's mix would pile up.
        std::memset(out.data(), 0, out.size());
        for (const auto& source : sources)
            SDL_MixAudioFormat(
                out.data(), source.data() + position, AUDIO_S16LSB, Uint32(out.size()), SDL_MIX_MAXVOLUME);
        // The modulus is 176,400 - 4,096 = 172,304, so a read ends at or before the source's last
        // byte. Both numbers are multiples of four, which keeps the position on a frame boundary:
        // 172,032 is followed by 3,824.
        position = (position + out.size()) % (sources[0].size() - out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_SdlMixAudioFormat)->Arg(1)->Arg(8)->Arg(32);

} // namespace
} // namespace tapestry
