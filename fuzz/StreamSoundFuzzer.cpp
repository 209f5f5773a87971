// libFuzzer target: the audio messages of a stream (FLV audio tags of media files and live
// streams) through a stream sound player. The first byte sets the player up: bit 0 speech as it
// is (else converted to PCM), bit 1 jitter mode for every codec, bit 2 the messages carry their own
// transform (stream 0xFFFFFF), bit 3 the output is the sound mixer's (else a queue that plays what
// it was given after every message). Then messages, each a 16-bit big-endian length, a timestamp
// step in milliseconds and that many bytes (the format byte, then the payload of any codec). After
// each message the output plays: the mixer fills a buffer, or the queue plays its buffers, or the
// jitter buffer is pulled for a few frames. Nothing may crash, read outside the input, leak or hang,
// and no buffer may hold more than the largest message's frames.
#include "runtime/media/SoundMix.h"
#include "runtime/media/SoundOutputDevice.h"
#include "runtime/netstream/StreamSoundPlayer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>

namespace {

using tapestry::StreamSoundBuffer;
using tapestry::StreamSoundPlayer;

// Plays what it was given when asked to.
class QueueOutput final : public tapestry::StreamSoundOutput {
public:
    bool ready(uint8_t) override { return true; }
    void stop() override { m_running = false; }
    void reset() override { queued.clear(); }
    void prime() override { }
    void start() override { m_running = true; }
    bool isRunning() override { return m_running; }
    void enqueue(StreamSoundBuffer* buffer) override
    {
        // Sizes are bounded before any buffer is made.
        if (buffer->frames() > StreamSoundPlayer::kMaxMessageFrames)
            std::abort();
        queued.push_back(buffer);
    }
    void release(StreamSoundBuffer* buffer) override
    {
        for (auto it = queued.begin(); it != queued.end(); ++it)
            if (*it == buffer) {
                queued.erase(it);
                return;
            }
    }
    std::deque<StreamSoundBuffer*> queued;

private:
    bool m_running = false;
};

struct FuzzHost final : tapestry::StreamSoundHost {
    tapestry::StreamSoundRegistry& soundRegistry() override { return registry; }
    std::unique_ptr<tapestry::StreamSoundOutput> createSoundOutput(StreamSoundPlayer& player) override
    {
        if (mix)
            return tapestry::makeMixerStreamSoundOutput(mix, this, 10, player);
        auto output = std::make_unique<QueueOutput>();
        queue = output.get();
        return output;
    }
    uint32_t timerMillis() override { return now; }
    bool nativeSpeech() override { return native; }

    tapestry::StreamSoundRegistry registry;
    tapestry::SoundMix* mix = nullptr;
    QueueOutput* queue = nullptr;
    uint32_t now = 0;
    bool native = true;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    tapestry::BufferSinkDevice sink;
    tapestry::SoundMix mix;
    FuzzHost host;
    host.native = flags & 1;
    if (flags & 8) {
        mix.setDevice(&sink);
        host.mix = &mix;
    }
    {
        StreamSoundPlayer player(host, nullptr);
        player.setJitterMode(flags & 2);
        const uint32_t streamId = (flags & 4) ? StreamSoundPlayer::kTransformStreamId : 1;
        StreamSoundBuffer frame;
        frame.data.assign(8192, 0);
        uint32_t timestamp = 0;
        size_t at = 1;
        for (int32_t count = 0; at + 3 <= size && count < 256; ++count) {
            const size_t length = std::min<size_t>((size_t(data[at]) << 8) | data[at + 1], size - at - 3);
            timestamp += data[at + 2];
            host.now += data[at + 2] / 2;
            at += 3;
            tapestry::StreamSoundMessage message { length ? data + at : nullptr, uint32_t(length), timestamp,
                streamId };
            player.submit(message);
            at += length;
            if (host.mix) {
                mix.fillBuffer(count & 1, false);
                sink.samples.clear();
            } else if (player.usesJitterBuffer()) {
                for (int i = 0; i < 3; ++i)
                    if (player.fillFromJitterBuffer(frame) > 0)
                        player.bufferPlayed(frame);
            } else if (QueueOutput* queue = host.queue) {
                while (!queue->queued.empty()) {
                    StreamSoundBuffer* played = queue->queued.front();
                    queue->queued.pop_front();
                    player.bufferPlayed(*played);
                }
            }
            player.playheadPosition();
        }
        if (flags & 16) {
            host.registry.pauseAll();
            host.registry.resumeAll();
        }
    }
    mix.setDevice(nullptr);
    return 0;
}
