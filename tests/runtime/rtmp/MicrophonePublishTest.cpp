// A microphone published over RTMP to nginx's live application and read back by ffmpeg: the
// capture thread encodes a tone, a pause and the tone again (Nellymoser, G.711, Speex), the
// stream carries what it sends, and the decoded sound has the tone's frequency where the tone was
// and silence where the pause was.

#include "runtime/media/Microphone.h"
#include "runtime/rtmp/MediaMessage.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/runtime/rtmp/RtmpPlayback.h"
#include "tests/runtime/rtmp/RtmpSession.h"
#include "tests/support/NginxRtmp.h"
#include "tests/support/RealTimeTone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

namespace mvmplus {
namespace {

using tapestry::test::NginxRtmp;
using test::RtmpSession;

constexpr double kToneHz = 500;
constexpr int32_t kTonePackets = 40;
constexpr int32_t kPausePackets = 25;

class OneMicrophone final : public tapestry::MicrophoneManager {
public:
    int32_t defaultIndex() override { return 0; }
    std::string deviceName(int32_t) override { return "tone"; }
    int32_t deviceCount() override { return 1; }
};

// The publishing stream: what the capture thread sends waits here for the test's thread, which
// owns the connection.
class QueuedStream final : public tapestry::MicrophoneStreamSink {
public:
    bool isPublishing() override { return true; }
    uint32_t streamId() override { return 1; }
    void sendAudio(tapestry::MicrophoneMessage&& message, int32_t) override
    {
        std::lock_guard<std::mutex> guard(lock);
        queue.push_back(std::move(message));
    }
    std::mutex lock;
    std::deque<tapestry::MicrophoneMessage> queue;
    int empty = 0;
};

std::vector<int16_t> samplesOf(const std::string& raw)
{
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

double frequencyOf(const std::vector<int16_t>& s, size_t from, size_t to, int32_t rate)
{
    return tapestry::test::zeroCrossingFrequency(s.data(), from, std::min(to, s.size()), rate);
}

double rmsOf(const std::vector<int16_t>& s, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

TEST(MicrophonePublish, TheToneAndThePauseReachFfmpegThroughNginx)
{
    if (!NginxRtmp::available())
        GTEST_SKIP() << "nginx with its RTMP module is not installed (scripts/setup installs it)";
    if (!test::ffmpegSpeaksRtmp())
        GTEST_SKIP() << "no ffmpeg with RTMP";
    struct Case {
        const char* codec;
        int32_t rate;
    };
    for (Case c : { Case { "nellymoser", 8 }, { "pcmu", 8 }, { "speex", 16 } }) {
        SCOPED_TRACE(c.codec);
        NginxRtmp server;
        ASSERT_GT(server.port(), 0) << "nginx did not start";
        const std::string url = server.url("live") + "/mic";
        const int32_t outRate = 8000;
        // ffmpeg's own Speex decoder reads only the first frame of a packet of several: libspeex
        // decodes them all.
        const std::string decoder = std::string(c.codec) == "speex" ? "-c:a libspeex " : "";
        std::string raw;
        std::thread ffmpeg([&] {
            raw = test::runForOutput("timeout -s KILL 30 /usr/bin/ffmpeg -nostdin -hide_banner -loglevel error "
                                     "-analyzeduration 300000 -rw_timeout 3000000 "
                + decoder + "-i '" + url + "' -t 8 -map 0:a:0 -af aresample=async=1:first_pts=0 -f s16le -ac 1 -ar "
                + std::to_string(outRate) + " - 2>/dev/null");
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(800));

        tbgc::test::GCFixture f;
        auto session = std::make_unique<RtmpSession>(f.gc);
        RtmpSession& publisher = *session;
        ASSERT_TRUE(publisher.open(server.url("live")));
        ASSERT_GT(publisher.createStream(), 0u);
        ASSERT_TRUE(test::publishLive(publisher, "mic")) << "no NetStream.Publish.Start";

        OneMicrophone manager;
        // The tone, a pause and the tone again, then the end.
        std::atomic<tapestry::test::RealTimeTone*> recorder { nullptr };
        manager.makePlainRecorder = [&](tapestry::CoreMicrophone& device) -> tapestry::PlatformMicrophone* {
            recorder = new tapestry::test::RealTimeTone(&device, kToneHz, 2 * kTonePackets + kPausePackets,
                [](int64_t packet) { return packet >= kTonePackets && packet < kTonePackets + kPausePackets; });
            return recorder;
        };
        tapestry::MicrophoneInstanceManager players(manager);
        tapestry::MicrophoneInstance* instance = players.getMicrophone(-1, {}, true);
        instance->device().setCodec(c.codec);
        instance->device().setRate(c.rate);
        instance->device().setSilenceLevel(10, 0);
        // Speex's noise suppression and voice detection take a steady tone for noise.
        instance->device().setNoiseSuppressionLevel(0);
        instance->device().setEnableVAD(0);
        QueuedStream stream;
        instance->attachStream(&stream);
        bool haveBase = false;
        uint32_t base = 0;
        int sent = 0;
        int empty = 0;
        // Once the stream is detached the microphone may have let its recorder go: the last pump
        // only sends what is left.
        auto pump = [&](bool askRecorder = true) {
            std::deque<tapestry::MicrophoneMessage> ready;
            {
                std::lock_guard<std::mutex> guard(stream.lock);
                ready.swap(stream.queue);
            }
            for (tapestry::MicrophoneMessage& m : ready) {
                if (!haveBase) {
                    base = m.timestamp;
                    haveBase = true;
                }
                empty += m.dataSize == 0;
                sent += m.dataSize != 0;
                publisher.send(8, m.data.data(), m.dataSize, m.timestamp - base);
            }
            return askRecorder && recorder.load() && recorder.load()->done;
        };
        publisher.serviceUntil(pump, std::chrono::seconds(15));
        instance->detachStream(&stream);
        pump(false);
        publisher.serviceUntil([&] { return publisher.queuedOutgoing() == 0; });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // Closing the connection ends the live stream, and ffmpeg's read with it.
        session.reset();
        ffmpeg.join();
        EXPECT_EQ(empty, 1) << "one empty message when the pause began";
        EXPECT_GT(sent, 0);

        if (const char* dump = std::getenv("MICROPHONE_PUBLISH_DUMP"))
            std::ofstream(std::string(dump) + c.codec + ".raw", std::ios::binary) << raw;
        std::vector<int16_t> s = samplesOf(raw);
        ASSERT_GT(s.size(), size_t(outRate) / 2) << "ffmpeg decoded too little";
        const int32_t packetMs = c.rate == 16 ? 40 : (std::string(c.codec) == "pcmu" ? 20 : 32);
        // ffmpeg may join the live stream after the first tone began: find the pause (the one long
        // quiet stretch), then look at the tone after it and at what it read of the tone before it.
        const int32_t block = outRate / 50; // 20 ms
        std::vector<bool> quiet;
        for (size_t i = 0; i + size_t(block) <= s.size(); i += size_t(block))
            quiet.push_back(rmsOf(s, i, i + size_t(block)) < 300);
        size_t bestStart = 0, bestLength = 0;
        for (size_t i = 0; i < quiet.size();) {
            size_t j = i;
            while (j < quiet.size() && quiet[j])
                ++j;
            if (j - i > bestLength) {
                bestStart = i;
                bestLength = j - i;
            }
            i = j + 1;
        }
        const double pauseMs = kPausePackets * packetMs;
        EXPECT_NEAR(double(bestLength) * 20, pauseMs, 120) << "the pause is silent and in its place";
        const size_t pauseBegin = bestStart * size_t(block);
        const size_t pauseEnd = (bestStart + bestLength) * size_t(block);
        const size_t toneSamples = size_t(kTonePackets * packetMs) * size_t(outRate) / 1000;
        ASSERT_GT(s.size(), pauseEnd + toneSamples * 3 / 4) << "the second tone was not read";
        const size_t after = pauseEnd + size_t(outRate) / 20;
        EXPECT_NEAR(frequencyOf(s, after, after + toneSamples / 2, outRate), kToneHz, 1.0);
        EXPECT_GT(rmsOf(s, after, after + toneSamples / 2), 1000);
        if (pauseBegin > size_t(outRate) / 5) {
            size_t before = pauseBegin - size_t(outRate) / 5;
            EXPECT_NEAR(frequencyOf(s, before, pauseBegin - size_t(outRate) / 25, outRate), kToneHz, 1.0);
        }
    }
}

} // namespace
} // namespace mvmplus
