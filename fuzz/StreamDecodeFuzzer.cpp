// libFuzzer target: FLV tags appended to a stream and decoded through its data path: format
// detection and the pipeline build, the data feeder's passes (start points, timestamp order, command
// frames, configuration records, format changes, the end of input) and a decode pipeline with its
// audio and video threads, queues and decoder table, over the player's real decoders (the stream
// audio codec with its sound decoders and AAC, H.264 from the output host). The input is appended
// as it is (seeds are FLV files), then "endSequence"; the stream is fed, rebuilt after format
// changes and read for pictures and PCM a bounded number of times; then the same bytes play through
// the decode step (feeder thread, restarts, a suspend and resume) on the player's virtual clock.
// Nothing may crash, read outside the input, leak or hang.
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/netstream/DecodePipeline.h"
#include "runtime/netstream/MediaSample.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamAudioCodec.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/netstream/StreamPlayer.h"
#include "runtime/rtmp/StreamConnection.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace tapestry;

class FuzzPlayer final : public StreamPlayer {
public:
    uint32_t timerMillis() override { return m_now += 40; }
    int32_t contentVersion() override { return 10; }
    PlatformCriticalSection* mediaLock() override { return &m_lock; }
    DecodePlatform* decodePlatform() override { return &m_platform; }

private:
    TMutex m_lock;
    StreamDecodePlatform m_platform;
    uint32_t m_now = 0;
};

struct Quiet final : NetStreamApiPeer {
    void deliverStatus(const char*, const char*, const char*, const std::vector<StatusExtra>&) override { }
    void onSeekPoint(double, double) override { }
    void onMetaData(double, int32_t, int32_t) override { }
};

void ensureHeap()
{
    if (!tbgc::GCHeap::instance()) {
        tbgc::GCHeapConfig config;
        config.hardLimitPages = UINT32_MAX;
        config.softLimitPages = 0;
        tbgc::GCHeap::init(config);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureHeap();
    FuzzPlayer player;
    StreamConnection connection(true, "null");
    NetStreamApiCore stream(&player, nullptr, &connection, nullptr);
    Quiet quiet;
    stream.setPeer(&quiet);
    stream.appendBytesMode = true;
    stream.mode = 2;
    stream.bufferTime = 1000;
    stream.bufferManager.setBufferTime(1000);
    stream.bufferManager.reset(false, false);
    stream.appendBytes(data, static_cast<uint32_t>(size));
    stream.appendBytesAction("endSequence");

    std::vector<uint8_t> pcm(4096);
    uint32_t now = 0;
    for (int round = 0; round < 48; ++round) {
        if (!stream.decodePipeline || stream.formatChanged) {
            stream.releaseDecodePipeline();
            stream.formatChanged = false;
            stream.timeResync = true;
            stream.resyncTargetMs = -1;
            stream.buildPipeline();
            if (!stream.decodePipeline)
                break;
        }
        {
            StreamLock time(stream.timeLock);
            StreamLock live(stream.liveLock);
            StreamLock buffer(stream.bufferManager.lock);
            bool feedAllowed = true;
            if (stream.timeResync && stream.resyncTargetMs < 0)
                stream.startPointPass(feedAllowed);
            if (feedAllowed && !stream.formatChanged)
                stream.feedingPass();
        }
        DecodedPicture picture;
        if (stream.decodePipeline->getVideoFrame(now, &picture, round % 3 == 0))
            stream.decodePipeline->releaseVideoFrame(&picture);
        AudioReadRequest request;
        request.buffer = pcm.data();
        request.length = static_cast<uint32_t>(pcm.size());
        stream.decodePipeline->readAudio(&request);
        if (round == 20)
            stream.decodePipeline->seek(now / 2);
        now += 200;
    }
    stream.releaseDecodePipeline();

    // The same input again through the decode step, which builds, feeds (on the feeder thread) and
    // rebuilds by itself, takes pictures as they fall due and restarts its clock.
    stream.resetPlayback(false, false);
    stream.appendBytesAction("resetBegin");
    stream.appendBytes(data, static_cast<uint32_t>(size));
    stream.appendBytesAction("endSequence");
    stream.rebuildRequested = true;
    for (int step = 0; step < 24 && !stream.playbackFinished; ++step) {
        stream.decodeStep();
        stream.pullAudio(pcm.data(), 256);
        if (step == 12)
            stream.onSuspend();
        if (step == 14)
            stream.onResume();
        // The feeder thread gets its turn; the stream's clock is the player's virtual one.
        std::this_thread::yield();
    }
    stream.stopDataFeeder();
    stream.releaseCurrentFrame();
    stream.releaseDecodePipeline();
    return 0;
}
