#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/platform/TelemetrySink.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <cstdio>

#include <string>
#include <utility>
#include <vector>

namespace tapestry::nstest {
namespace {

// A pipeline handing out pictures of the given times and sizes as they fall due, each with its own
// surface word; some may be marked not to be shown.
class PicturePipeline final : public MediaCodec {
public:
    struct Picture {
        uint32_t time;
        int32_t width;
        int32_t height;
        bool hidden = false;
        bool onPlane = false;
    };
    struct Hidden final : PictureShowQuery {
        bool mayShow() override { return false; }
    };
    explicit PicturePipeline(std::vector<Picture> pictures)
        : pictures(std::move(pictures))
        , surfaces(this->pictures.size())
    {
    }
    int32_t getVideoFrame(uint32_t timeMs, DecodedPicture* picture, bool) override
    {
        ++asked;
        if (next >= pictures.size() || pictures[next].time > timeMs)
            return 0;
        const Picture& p = pictures[next];
        picture->timestamp = p.time;
        if (p.onPlane)
            picture->plane = &surfaces[next];
        else
            picture->surface = &surfaces[next];
        picture->width = p.width;
        picture->height = p.height;
        picture->showQuery = p.hidden ? &hidden : nullptr;
        picture->codec = this;
        ++next;
        return 1;
    }
    void releaseVideoFrame(DecodedPicture* picture) override { returned.push_back(picture->timestamp); }
    void pause() override { ++pauses; }
    int32_t stop(int32_t keep) override
    {
        stops.push_back(keep);
        return 0;
    }
    int32_t getInfo(char* text, uint32_t capacity) override { return std::snprintf(text, capacity, "%s", "test,H264"); }
    void setDisplayRects(const Rect32& destination, const Rect32& source) override
    {
        rects.push_back({ destination.width, source.width });
    }

    std::vector<Picture> pictures;
    std::vector<MarkerSurface> surfaces;
    Hidden hidden;
    size_t next = 0;
    int32_t asked = 0;
    std::vector<uint32_t> returned;
    std::vector<std::pair<int32_t, int32_t>> rects;
    int32_t pauses = 0;
    std::vector<int32_t> stops;
};

// A Video: what it was filled with, and on a stage video plane what its stage video object heard.
struct RecordingVideo final : StreamVideoOutput, StageVideoPresenter {
    bool hasStageVideo() override { return onPlane; }
    bool hasVideoTexture() override { return false; }
    bool isVideoObject() override { return true; }
    void invalidate() override { ++invalidations; }
    bool hasPictureHolder() override { return holder; }
    void fillFromSurface(VideoSurface* surface) override { shown.push_back(surface); }
    void setVideoSource(NetStreamCore* stream) override { source = stream; }
    void detachSurface() override { ++detached; }
    StageVideoPresenter* stageVideoPresenter() override { return onPlane ? this : nullptr; }
    void* planeSource() override { return plane; }
    void setPlane(void* surface) override
    {
        plane = surface;
        log.push_back(surface ? "plane" : "no plane");
    }
    void setPresenting(bool on) override { log.push_back(on ? "presenting" : "hidden"); }
    void setColorConversion(const float*, float blackLevel, int32_t space) override
    {
        log.push_back("colour " + std::to_string(space) + " black " + std::to_string(int(blackLevel)));
    }
    void redrawView() override { log.push_back("redraw"); }
    void sendRenderState(int32_t status, int32_t space) override
    {
        log.push_back("render state " + std::to_string(status) + " " + std::to_string(space));
    }
    void dispatchRenderState(const char* status, const char* codec) override
    {
        renderStates.push_back(std::string(status) + " " + (codec ? codec : "none"));
    }
    bool isMakerDomainContent() override { return makerContent; }

    bool onPlane = false;
    bool makerContent = false;
    std::vector<std::string> renderStates;
    bool holder = true;
    std::vector<void*> shown;
    NetStreamCore* source = nullptr;
    int32_t invalidations = 0;
    int32_t detached = 0;
    void* plane = nullptr;
    std::vector<std::string> log;
};

struct HandOffFixture : StreamFixture {
    explicit HandOffFixture(std::vector<PicturePipeline::Picture> pictures, int32_t version = 10)
        : StreamFixture(false)
    {
        player.version = version;
        stream.mode = 2;
        pipeline = new PicturePipeline(std::move(pictures));
        stream.decodePipeline = pipeline;
        stream.timeResync = false;
    }
    ~HandOffFixture() { stream.releaseDecodePipeline(); }
    int32_t dimensionChanges() const
    {
        return int32_t(std::count(peer.statuses.begin(), peer.statuses.end(), "NetStream.Video.DimensionChange"));
    }
    PicturePipeline* pipeline;
};

TEST(VideoHandOff, APictureOfANewSizeIsAnnouncedOnceWhenFirstShown)
{
    tbgc::test::ScopedHeap heap;
    HandOffFixture f({ { 0, 320, 240 }, { 40, 320, 240 }, { 80, 640, 360 }, { 120, 640, 360 } });
    // The metadata said 640 x 360.
    f.stream.videoWidth = 640;
    f.stream.videoHeight = 360;
    RecordingVideo video;
    f.stream.addVideoOutput(&video, nullptr, true);
    std::vector<int32_t> changes;
    for (int32_t t : { 0, 40, 80, 120 }) {
        EXPECT_TRUE(f.stream.presentFrame(t));
        changes.push_back(f.dimensionChanges());
    }
    EXPECT_EQ(changes, (std::vector<int32_t> { 1, 1, 2, 2 }));
    EXPECT_EQ(f.stream.videoWidth, 640);
    EXPECT_EQ(video.shown.size(), 4u);
    // Each picture replaced went back to the pipeline.
    EXPECT_EQ(f.pipeline->returned, (std::vector<uint32_t> { 0, 40, 80 }));
}

TEST(VideoHandOff, AVideoAttachedWithReplaceShowsTheCurrentPictureAtOnce)
{
    tbgc::test::ScopedHeap heap;
    HandOffFixture f({ { 0, 64, 48 } });
    RecordingVideo first;
    RecordingVideo second;
    f.stream.addVideoOutput(&first, nullptr, true);
    ASSERT_TRUE(f.stream.presentFrame(0));
    ASSERT_EQ(first.shown.size(), 1u);
    f.stream.addVideoOutput(&second, nullptr, true);
    ASSERT_EQ(second.shown.size(), 1u);
    EXPECT_EQ(second.shown[0], first.shown[0]);
    EXPECT_EQ(second.source, &f.stream);
    // The one replaced let go of the stream.
    EXPECT_EQ(first.source, nullptr);
    EXPECT_EQ(first.detached, 1);
    EXPECT_EQ(f.stream.videoOutputs, (std::vector<StreamVideoOutput*> { &second }));
}

TEST(VideoHandOff, OldContentShowsEachPictureInEveryAttachedVideo)
{
    tbgc::test::ScopedHeap heap;
    for (int32_t version : { 7, 8 }) {
        SCOPED_TRACE(version);
        HandOffFixture f({ { 0, 64, 48 }, { 40, 64, 48 } }, version);
        RecordingVideo videos[3];
        for (RecordingVideo& video : videos)
            f.stream.addVideoOutput(&video, nullptr, false);
        EXPECT_TRUE(f.stream.presentFrame(0));
        EXPECT_TRUE(f.stream.presentFrame(40));
        EXPECT_EQ(videos[0].shown.size(), 2u);
        for (int32_t i : { 1, 2 }) {
            EXPECT_EQ(videos[i].shown.size(), version == 7 ? 2u : 0u);
            if (version == 7) {
                EXPECT_EQ(videos[i].source, &f.stream);
            }
        }
    }
}

TEST(VideoHandOff, PicturesThatCannotBeShownGoBackAtOnceAndThePreviousOneStays)
{
    tbgc::test::ScopedHeap heap;
    HandOffFixture f({ { 0, 64, 48 }, { 40, 64, 48, true } });
    RecordingVideo video;
    f.stream.addVideoOutput(&video, nullptr, true);
    EXPECT_TRUE(f.stream.presentFrame(0));
    EXPECT_FALSE(f.stream.presentFrame(40));
    EXPECT_EQ(f.pipeline->returned, (std::vector<uint32_t> { 40 }));
    EXPECT_EQ(f.stream.currentFrame.timestamp, 0u);
    EXPECT_EQ(video.shown.size(), 1u);

    // A Video without a picture holder refuses the picture: it goes back too.
    HandOffFixture g({ { 0, 64, 48 } });
    RecordingVideo holderless;
    holderless.holder = false;
    g.stream.addVideoOutput(&holderless, nullptr, true);
    EXPECT_FALSE(g.stream.presentFrame(0));
    EXPECT_EQ(g.pipeline->returned, (std::vector<uint32_t> { 0 }));
    EXPECT_TRUE(g.stream.currentFrame.empty());
}

TEST(VideoHandOff, WhileTheBufferRefillsThePipelineIsNotAsked)
{
    tbgc::test::ScopedHeap heap;
    HandOffFixture f({ { 0, 64, 48 }, { 40, 64, 48 } });
    f.stream.bufferTime = 1000;
    EXPECT_TRUE(f.stream.presentFrame(0));
    EXPECT_EQ(f.pipeline->asked, 1);
    f.stream.bufferManager.buffering = true;
    f.stream.firstFramePending = false;
    EXPECT_FALSE(f.stream.presentFrame(40));
    EXPECT_EQ(f.pipeline->asked, 1);
    // Once the input has ended the last pictures are shown.
    f.stream.inputEndedNet = true;
    EXPECT_TRUE(f.stream.presentFrame(40));
}

TEST(VideoHandOff, OnAStageVideoPlaneThePlaneIsSetOnceAndAPlanelessPictureIsRefused)
{
    tbgc::test::ScopedHeap heap;
    HandOffFixture f({ { 0, 64, 48, false, true }, { 40, 64, 48, false, true }, { 80, 64, 48 } });
    RecordingVideo video;
    video.onPlane = true;
    // The pipeline was built for a plane: attaching asks for no rebuild.
    f.stream.hardwareSurface = true;
    f.stream.addVideoOutput(&video, nullptr, true);
    ASSERT_EQ(f.stream.decodePipeline, f.pipeline);
    // Attaching with nothing on screen presents no plane.
    EXPECT_EQ(video.log, (std::vector<std::string> {}));
    EXPECT_TRUE(f.stream.presentFrame(0, true));
    // The first picture's size is new too: the surface's conversion is given again and the view redrawn.
    EXPECT_EQ(video.log,
        (std::vector<std::string> {
            "colour 0 black 16", "plane", "presenting", "redraw", "colour 0 black 16", "redraw" }));
    EXPECT_TRUE(video.shown.empty());
    // The next picture has its own plane surface: set again.
    video.log.clear();
    EXPECT_TRUE(f.stream.presentFrame(40, true));
    EXPECT_EQ(video.log.size(), 4u);
    // A picture without a plane surface cannot replace one with a plane.
    video.log.clear();
    EXPECT_FALSE(f.stream.presentFrame(80, true));
    EXPECT_TRUE(video.log.empty());
    EXPECT_EQ(f.stream.currentFrame.timestamp, 40u);
}

// A close keeps the last picture on a stage video plane that shows one: the pipeline is paused and
// stopped, not released, and the picture stays. Any other close lets the playback go.
TEST(VideoHandOff, ACloseKeepsTheLastPictureOfAStageVideoPlaneInUse)
{
    tbgc::test::ScopedHeap heap;
    enum Case { kPlaneInUse, kPlaneUnused, kNoPlane, kDisposing, kDisposed };
    for (Case c : { kPlaneInUse, kPlaneUnused, kNoPlane, kDisposing, kDisposed }) {
        SCOPED_TRACE(int(c));
        HandOffFixture f({ { 0, 64, 48, false, true } });
        RecordingVideo video;
        video.onPlane = c != kNoPlane;
        video.holder = c == kNoPlane;
        f.stream.hardwareSurface = c != kNoPlane;
        f.stream.addVideoOutput(&video, nullptr, true);
        ASSERT_EQ(f.stream.decodePipeline, f.pipeline);
        if (c != kPlaneUnused && c != kNoPlane) {
            ASSERT_TRUE(f.stream.presentFrame(0, true));
        }
        if (c == kDisposed)
            f.stream.controlFlags |= 0x04;
        video.log.clear();
        f.stream.close(c == kDisposing);
        if (c == kPlaneInUse) {
            EXPECT_EQ(f.stream.decodePipeline, f.pipeline);
            EXPECT_EQ(f.pipeline->pauses, 1);
            EXPECT_EQ(f.pipeline->stops, (std::vector<int32_t> { 0 }));
            EXPECT_FALSE(f.stream.currentFrame.empty());
            EXPECT_TRUE(f.pipeline->returned.empty());
            EXPECT_NE(video.plane, nullptr);
            EXPECT_EQ(f.stream.mode, 0);
            // The next play lets it go as every reset does.
            f.stream.resetPlayback(false, false);
            EXPECT_EQ(f.stream.decodePipeline, nullptr);
        } else {
            EXPECT_EQ(f.stream.decodePipeline, nullptr);
            EXPECT_TRUE(f.stream.currentFrame.empty());
        }
        if (c != kDisposing)
            f.stream.removeVideoOutput(&video);
    }
}

// With control flag 0x02 the data feeder presents a stage video plane's pictures itself; the size
// change it finds is announced by the next decode step, on the script thread.
TEST(VideoHandOff, TheFeederPresentsPlanePicturesAndTheStepAnnouncesTheirSize)
{
    tbgc::test::ScopedHeap heap;
    HandOffFixture f({ { 0, 64, 48, false, true } });
    RecordingVideo video;
    video.onPlane = true;
    f.stream.hardwareSurface = true;
    f.stream.controlFlags |= 0x02;
    f.stream.addVideoOutput(&video, nullptr, true);
    f.stream.startDataFeeder();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        {
            StreamLock held(f.stream.timeLock);
            if (!f.stream.currentFrame.empty())
                break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the feeder presented nothing";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    f.stream.stopDataFeeder();
    EXPECT_EQ(f.dimensionChanges(), 0) << "not from the feeder's thread";
    f.stream.decodeStep();
    EXPECT_EQ(f.dimensionChanges(), 1);
    EXPECT_EQ(f.stream.videoWidth, 64);
}

TEST(VideoHandOff, AttachingAVideoOfTheOtherPathRebuildsThePipeline)
{
    tbgc::test::ScopedHeap heap;
    HandOffFixture f({});
    RecordingVideo video;
    video.onPlane = true;
    f.stream.addVideoOutput(&video, nullptr, true);
    EXPECT_TRUE(f.stream.hardwareSurface);
    EXPECT_EQ(f.stream.decodePipeline, nullptr);
    EXPECT_TRUE(f.stream.rebuildRequested);
}

// The rebuild stops the data feeder, which takes the stream's time lock on every pass: it is asked
// for once that lock is let go, so a running feeder ends at once.
TEST(VideoHandOff, AttachingAVideoOfTheOtherPathWhileTheFeederRunsDoesNotWaitForIt)
{
    tbgc::test::ScopedHeap heap;
    HandOffFixture f({});
    f.stream.startDataFeeder();
    RecordingVideo video;
    video.onPlane = true;
    const auto start = std::chrono::steady_clock::now();
    {
        // The feeder's next pass waits for the lock the attaching thread holds.
        f.stream.timeLock.lock();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        f.stream.addVideoOutput(&video, nullptr, true);
        f.stream.timeLock.unlock();
    }
    f.stream.decodeStep();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(f.stream.decodePipeline, nullptr);
    EXPECT_TRUE(f.stream.rebuildRequested);
    EXPECT_FALSE(f.stream.dataFeederRunning.load());
}

TEST(VideoHandOff, RemovingTheAttachedVideoClearsThePipelinesRectangles)
{
    tbgc::test::ScopedHeap heap;
    HandOffFixture f({});
    RecordingVideo video;
    RecordingVideo other;
    f.stream.addVideoOutput(&video, nullptr, true);
    f.stream.addVideoOutput(&other, nullptr, false);
    f.stream.removeVideoOutput(&other);
    EXPECT_TRUE(f.pipeline->rects.empty());
    f.stream.removeVideoOutput(&video);
    EXPECT_EQ(f.pipeline->rects, (std::vector<std::pair<int32_t, int32_t>> { { 0, 0 } }));
    EXPECT_EQ(video.source, nullptr);
    EXPECT_TRUE(f.stream.videoOutputs.empty());
    // A video that is not attached is left alone.
    f.stream.removeVideoOutput(&video);
    EXPECT_EQ(video.detached, 1);
}

// A telemetry sink that keeps the values it is given while enabled.
struct ValueSink final : TelemetrySink {
    uint64_t currentTime() override { return 0; }
    void reportSpan(const char*, uint64_t, bool, int) override { }
    void reportMetric(const char* label, uint32_t value) override
    {
        values.push_back(std::string(label) + "=" + std::to_string(value));
    }
    void reportEvent(const char* label, const char* text) override
    {
        values.push_back(std::string(label) + "=" + text);
    }
    std::vector<std::string> values;
};

// A Video's render state: "accelerated" or "software", the decoder's description only for the
// player's own content, and the telemetry values while a peer listens.
TEST(VideoHandOff, TheRenderStateDescribesTheDecoderOnlyToThePlayersOwnContent)
{
    tbgc::test::ScopedHeap heap;
    HandOffFixture f({});
    ValueSink sink;
    f.player.telemetrySink = &sink;
    RecordingVideo video;
    struct Case {
        bool maker;
        bool telemetry;
        bool accelerated;
        std::string event;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        { false, false, true, "accelerated none", {} },
        { false, true, false, "software none", { ".rend.video.hwrender=0" } },
        { true, false, true, "accelerated test,H264", {} },
        { true, true, true, "accelerated test,H264", { ".rend.video.codec=test,H264", ".rend.video.hwrender=1" } },
    };
    for (const Case& c : cases) {
        video.makerContent = c.maker;
        sink.enabled = c.telemetry ? 1 : 0;
        video.renderStates.clear();
        sink.values.clear();
        f.stream.reportRenderState(&video, c.accelerated);
        EXPECT_EQ(video.renderStates, std::vector<std::string> { c.event }) << c.maker << c.telemetry;
        EXPECT_EQ(sink.values, c.values) << c.maker << c.telemetry;
    }
}

// On the stage video path a new size or mode sends the render state once on the next decode step:
// a stage video's own ("accelerated", colour space unknown), else the Video's (accelerated when its
// pictures go to a hardware surface).
TEST(VideoHandOff, ANewSizeOnTheStageVideoPathSendsTheRenderStateOnce)
{
    tbgc::test::ScopedHeap heap;
    for (bool onPlane : { false, true }) {
        HandOffFixture f({});
        f.stream.renderPath = 1;
        // The pipeline was built for this path already (no rebuild is asked for).
        f.stream.hardwareSurface = onPlane;
        RecordingVideo video;
        video.onPlane = onPlane;
        f.stream.addVideoOutput(&video, nullptr, true);
        video.log.clear();
        ASSERT_TRUE(f.stream.videoSizeDirty) << "attaching marks the size";
        f.stream.decodeStep();
        f.stream.decodeStep();
        if (onPlane) {
            EXPECT_EQ(std::count(video.log.begin(), video.log.end(), "render state 2 5"), 1);
            EXPECT_TRUE(video.renderStates.empty());
        } else {
            // A Video drawn in software on this path.
            EXPECT_EQ(video.renderStates, (std::vector<std::string> { "software none" }));
        }
        EXPECT_FALSE(f.stream.videoSizeDirty);
        f.stream.removeVideoOutput(&video);
    }
}

} // namespace
} // namespace tapestry::nstest
