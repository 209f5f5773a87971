/*
 * Drives the stream one decodeStep call at a time and checks what reaches the scripted pipeline,
 * the peer's status list, the sound channel and the video outputs. A test writes the stream's
 * fields directly, posts messages where it needs queued data, steps, and reads back the records.
 * Time is set by hand, through stream.time in seconds and player.now in milliseconds, so a frame
 * falls due because a test says so. The stream holds plain pointers to outputs, mixes and sinks
 * that live on a test's stack, so declaration order and the clean-up lines at the end of a test
 * matter.
 */
#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundMix.h"
#include "runtime/netstream/DecodePipeline.h"
#include "runtime/netstream/MediaSample.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamController.h"
#include "runtime/platform/TelemetrySink.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include <string>
#include <utility>
#include <vector>

namespace tapestry::nstest {
namespace {

// A pipeline that hands out the frames it was given, each once it falls due, and records the
// operations the stream calls.
class ScriptedPipeline final : public MediaCodec {
public:
    explicit ScriptedPipeline(std::vector<uint32_t> frames)
        : frames(std::move(frames))
    {
    }
    // Gives at most one frame per call and skips none, however late the call is. With frames 0, 40
    // and 80 and timeMs 40, the first call gives 0, the second gives 40, and the third returns 0
    // because 80 is still ahead. A return of 0 leaves the picture as it was.
    int32_t getVideoFrame(uint32_t timeMs, DecodedPicture* picture, bool) override
    {
        asked.push_back(timeMs);
        if (next >= frames.size() || frames[next] > timeMs)
            return 0;
        picture->timestamp = frames[next++];
        // Every picture shares this one surface, so tests tell pictures apart by timestamp alone.
        picture->surface = &marker;
        picture->codec = this;
        return 1;
    }
    // Keeps the timestamps in the order the pictures came back, which shows both which picture was
    // let go and when.
    void releaseVideoFrame(DecodedPicture* picture) override { returned.push_back(picture->timestamp); }
    void setMessageLimit(uint32_t ms) override { limits.push_back(ms); }
    int32_t setDeblocking(int32_t flags) override
    {
        deblocking.push_back(flags);
        return 1;
    }
    void seek(uint32_t ms) override { seeks.push_back(ms); }
    void pause() override { ++pauses; }
    int32_t resume() override
    {
        ++resumes;
        return 1;
    }

    std::vector<uint32_t> frames;
    size_t next = 0;
    MarkerSurface marker;
    std::vector<uint32_t> asked;
    std::vector<uint32_t> returned;
    std::vector<uint32_t> limits;
    std::vector<int32_t> deblocking;
    std::vector<uint32_t> seeks;
    int32_t pauses = 0;
    int32_t resumes = 0;
};

// A server controller that serves every in-buffer seek.
class ServingController final : public StreamController {
public:
    using StreamController::StreamController;
    bool isLocal() const override { return false; }
    // Accepts the request without moving any data, so a test sees exactly which time and direction
    // the stream asked for.
    bool serveSeekFromBuffer(uint32_t ms, bool forward) override
    {
        served.push_back({ ms, forward });
        return true;
    }
    std::vector<std::pair<uint32_t, bool>> served;
};

struct StepFixture : StreamFixture {
    explicit StepFixture(std::vector<uint32_t> frames, uint32_t bufferMs = 1000)
        : StreamFixture(false)
    {
        stream.mode = 2;
        stream.bufferTime = bufferMs;
        // The fields are written directly rather than through setBufferTime, so the buffer manager
        // has to be given the same value by hand. It also keeps the pipeline's limits record empty
        // until a test changes the buffer time.
        stream.bufferManager.setBufferTime(bufferMs);
        stream.bufferManager.reset(false, false);
        // The fixture takes no reference of its own and keeps this pointer just to read the
        // records. Once the stream has let go of its pipeline, the pointer must not be used.
        pipeline = new ScriptedPipeline(std::move(frames));
        stream.decodePipeline = pipeline;
        stream.renderPath = 2;
        stream.videoCodecId = 2;
        // Tests start with the clock already settled; those about a restart set this themselves or
        // let the step set it.
        stream.timeResync = false;
    }
    ~StepFixture() { stream.releaseDecodePipeline(); }
    void post(uint8_t type, uint32_t ts, std::vector<uint8_t> payload)
    {
        stream.postMessage(makeMessage(type, ts, std::move(payload)), false);
    }
    ScriptedPipeline* pipeline;
};

TEST(DecodeStep, SeekAndStepCompletionReportTheTargetTheFrameReached)
{
    struct Case {
        bool isStep;
        std::vector<uint32_t> frames;
        int32_t target;
        std::vector<std::string> statuses;
    };
    // The texts are compared exactly: the seek text has a space before its number and the step
    // text has none.
    const std::vector<Case> cases = {
        { false, { 5000 }, 5000, { "NetStream.Seek.Complete [Seek Complete 5000]" } },
        { true, { 1200 }, 1200, { "NetStream.Step.Complete [Step Complete1200]" } },
        // The first frame after the restart is still before the target: the step ends silently.
        { false, { 4960 }, 5000, {} },
    };
    for (const Case& c : cases) {
        StepFixture f(c.frames, 0);
        // The stream keeps its time in seconds while targets and frames are in milliseconds, so
        // 5000 becomes 5.0. That also makes the 4960 frame of the last case due.
        f.stream.time = c.target / 1000.0;
        f.stream.stepPending = true;
        f.stream.isStep = c.isStep;
        f.stream.stepTargetMs = c.target;
        EXPECT_TRUE(f.stream.decodeStep());
        EXPECT_EQ(f.peer.statuses, c.statuses) << c.target;
        // The pending state is cleared in all three cases, the silent one included, so one step is
        // waited for once. A target of -1 means none is set.
        EXPECT_FALSE(f.stream.stepPending);
        EXPECT_EQ(f.stream.stepTargetMs, -1);
        EXPECT_FALSE(f.stream.isStep);
        // This is the time of the frame itself and not the target: 4960 in the last case, where
        // the target was 5000.
        EXPECT_EQ(f.stream.lastPresentedMs, int32_t(c.frames[0]));
    }
}

TEST(DecodeStep, AudioOnlySeekCompletesOnTheRestartedClock)
{
    // With no video codec there is no picture that could reach the target, so the restart of the
    // clock is what completes the seek.
    StepFixture f({}, 1000);
    f.stream.videoCodecId = NetStreamCore::kNoCodec;
    // The buffer has to count as filled, since a buffering stream keeps its clock waiting instead
    // of restarting it.
    f.stream.bufferManager.buffering = false;
    f.stream.timeResync = true;
    f.stream.resyncTargetMs = 5000;
    f.stream.stepPending = true;
    f.stream.stepTargetMs = 5000;
    f.stream.time = 5.0;
    f.stream.decodeStep();
    EXPECT_EQ(f.peer.statuses, (std::vector<std::string> { "NetStream.Seek.Complete [Seek Complete 5000]" }));
    EXPECT_FALSE(f.stream.timeResync);
    // The clock continues from the resync target, so 400 ms of player time later the playhead is
    // 5000 + 400 = 5400.
    EXPECT_EQ(f.stream.bufferManager.clockAccumulated, 5000);
    f.player.now += 400;
    EXPECT_EQ(f.stream.playheadMs(), 5400);
}

// A paused stream reports its time in milliseconds, held within the 32-bit range (a hostile
// timestamp can put the time far beyond it).
TEST(DecodeStep, ThePlayheadIsHeldWithinTheMillisecondRange)
{
    StepFixture f({}, 1000);
    f.stream.paused = true;
    // 3.9e6 s is 3.9e9 ms, above INT32_MAX (2147483647), so it is held there. Negative times and
    // NaN both give 0, and 1e300 shows that the limit is applied before the value is narrowed to
    // an integer.
    const struct {
        double seconds;
        int32_t ms;
    } cases[] = { { 2.5, 2500 }, { 3.9e6, INT32_MAX }, { 1e300, INT32_MAX }, { -3.9e6, 0 }, { std::nan(""), 0 } };
    for (const auto& c : cases) {
        f.stream.time = c.seconds;
        EXPECT_EQ(f.stream.playheadMs(), c.ms) << c.seconds;
    }
}

TEST(DecodeStep, FramesAreTakenAsTheyFallDueAndTheOldPictureGoesBack)
{
    StepFixture f({ 0, 40, 80 }, 0);
    // At 40 ms both the 0 and the 40 frame are due, yet each step takes just one, so the second
    // needs a step of its own.
    f.stream.time = 0.04;
    EXPECT_TRUE(f.stream.decodeStep());
    EXPECT_EQ(f.stream.currentFrame.timestamp, 0u);
    EXPECT_TRUE(f.stream.decodeStep());
    EXPECT_EQ(f.stream.currentFrame.timestamp, 40u);
    EXPECT_FALSE(f.stream.decodeStep()) << "80 ms is not due at 40 ms";
    // Picture 0 went back when 40 replaced it. The step that found nothing due left 40 as the
    // current picture, so it is not in the list yet.
    EXPECT_EQ(f.pipeline->returned, (std::vector<uint32_t> { 0 }));
    f.stream.releaseCurrentFrame();
    EXPECT_EQ(f.pipeline->returned, (std::vector<uint32_t> { 0, 40 }));
    EXPECT_TRUE(f.stream.currentFrame.empty());
}

TEST(DecodeStep, ADecodeErrorFailsThePlay)
{
    StepFixture f({}, 1000);
    // Noting the error changes nothing by itself; the next step finds it, reports the failure and
    // then the stop, in that order.
    f.stream.pipelineStatus.noteDecodeError(9, 3);
    EXPECT_FALSE(f.stream.decodeStep());
    EXPECT_EQ(f.peer.statuses, (std::vector<std::string> { "NetStream.Play.Failed", "NetStream.Play.Stop" }));
    // The step has dropped the pipeline, so from here on the fixture's own pointer to it must not
    // be read.
    EXPECT_EQ(f.stream.decodePipeline, nullptr);
    // The flag is consumed along with the failure, so it cannot fail a later play.
    EXPECT_FALSE(f.stream.pipelineStatus.decodeError.load());
}

TEST(DecodeStep, AnUnderrunPausesThePipelineUntilTheBufferRefills)
{
    StepFixture f({}, 1000);
    f.stream.bufferManager.buffering = true;
    f.stream.time = 2.5;
    f.stream.pipelinePaused = false;
    f.stream.decodeStep();
    EXPECT_TRUE(f.stream.timeResync);
    // The restart point is the stream time when data ran out: 2.5 s gives 2500.
    EXPECT_EQ(f.stream.resyncTargetMs, 2500);
    EXPECT_TRUE(f.stream.pipelinePaused);
    EXPECT_EQ(f.pipeline->pauses, 1);
    // Full again: the clock restarts where it stopped and the pipeline plays on.
    f.stream.bufferManager.buffering = false;
    f.stream.decodeStep();
    EXPECT_FALSE(f.stream.timeResync);
    // player.now has not moved since the restart, so the playhead is still exactly the saved 2500.
    EXPECT_EQ(f.stream.playheadMs(), 2500);
    EXPECT_FALSE(f.stream.pipelinePaused);
    EXPECT_EQ(f.pipeline->resumes, 1);
    // A stream paused by its script stays paused when its buffer refills.
    f.stream.bufferManager.buffering = true;
    f.stream.decodeStep();
    EXPECT_EQ(f.pipeline->pauses, 2);
    // Set after the underrun has already paused the pipeline, so the refill has to tell the two
    // reasons for a pause apart. The resume count stays at 1 from the first refill.
    f.stream.paused = true;
    f.stream.bufferManager.buffering = false;
    f.stream.decodeStep();
    EXPECT_TRUE(f.stream.pipelinePaused);
    EXPECT_EQ(f.pipeline->resumes, 1);
}

TEST(DecodeStep, SuspendAndResumeRestartAtTheTimeItHad)
{
    StepFixture f({}, 1000);
    f.stream.videoCodecId = NetStreamCore::kNoCodec;
    // Bit 0x10 is what lets the notifications act on a stream; the second fixture below leaves it
    // clear.
    f.stream.controlFlags |= 0x10;
    f.stream.bufferManager.buffering = false;
    f.stream.time = 3.5;
    f.stream.onSuspend();
    EXPECT_TRUE(f.stream.suspended);
    EXPECT_TRUE(f.stream.pipelinePaused);
    EXPECT_EQ(f.pipeline->pauses, 1);
    f.player.now += 60000; // a minute in the background
    f.stream.decodeStep();
    // A step while suspended leaves the stream time alone, so the 60000 ms that passed are not
    // played.
    EXPECT_DOUBLE_EQ(f.stream.time, 3.5);
    f.stream.onResume();
    EXPECT_FALSE(f.stream.suspended);
    EXPECT_EQ(f.pipeline->resumes, 1);
    // Resuming starts the pipeline again at once, and this step then restarts the clock from 3.5
    // s. Counting begins here: 3500 now, and 3750 after another 250 ms.
    f.stream.decodeStep();
    EXPECT_EQ(f.stream.playheadMs(), 3500);
    f.player.now += 250;
    EXPECT_EQ(f.stream.playheadMs(), 3750);
    // Without the background flag the notifications change nothing.
    StepFixture g({}, 1000);
    g.stream.onSuspend();
    EXPECT_FALSE(g.stream.suspended);
}

TEST(DecodeStep, BufferTimeGivesThePipelineItsMessageLimit)
{
    // Pairs of buffer time and the message limit it gives. The limit does not rise steadily with
    // the buffer time: 200 and 3000 both give 2000 while 400 gives 100, so no row can be worked
    // out from its neighbours.
    const std::vector<std::pair<uint32_t, uint32_t>> cases
        = { { 200, 2000 }, { 400, 100 }, { 1000, 650 }, { 3000, 2000 }, { 5000, 2000 } };
    // Starts at 100, a value that is not in the table, so the first row is already a change.
    StepFixture f({}, 100);
    std::vector<uint32_t> expected;
    for (auto [ms, limit] : cases) {
        f.stream.setBufferTime(ms);
        expected.push_back(limit);
        EXPECT_EQ(f.stream.bufferTime, ms);
    }
    EXPECT_EQ(f.pipeline->limits, expected);
    f.stream.setBufferTime(5000);
    EXPECT_EQ(f.pipeline->limits.size(), expected.size()) << "the same value changes nothing";
}

TEST(DecodeStep, StepSeeksToTheFrameTheCountReaches)
{
    StepFixture f({ 1200 }, 1000);
    auto* controller = new ServingController(f.stream);
    f.stream.setController(controller);
    // The seek is offered to the controller as one inside the buffer, and the controller above
    // accepts it.
    f.stream.inBufferSeek = true;
    // Steps are counted from the frame last shown, so the queued message at 1000 is the starting
    // point and not a step.
    f.stream.lastPresentedMs = 1000;
    for (uint32_t t : { 1000u, 1200u })
        f.post(9, t, { 0x12, 1 });
    EXPECT_EQ(f.stream.bufferManager.stepTarget(1), 1200);
    // Only 1200 lies beyond the last shown frame, so one step reaches it and three steps have no
    // frame to land on.
    EXPECT_EQ(f.stream.bufferManager.stepTarget(3), -1);
    // A count that cannot be met returns -1 before the controller is asked, so nothing has moved.
    // The second argument may be null when the caller does not want the target.
    EXPECT_EQ(f.stream.step(3, nullptr), -1);
    EXPECT_TRUE(controller->served.empty());
    double target = -1;
    EXPECT_EQ(f.stream.step(1, &target), 1200);
    EXPECT_EQ(target, 1200);
    // The target 1200 lies after 1000, so the seek is forward. The same time goes to the pipeline,
    // which keeps both sides at one position.
    EXPECT_EQ(controller->served, (std::vector<std::pair<uint32_t, bool>> { { 1200, true } }));
    EXPECT_EQ(f.pipeline->seeks, (std::vector<uint32_t> { 1200 }));
    EXPECT_TRUE(f.stream.stepPending);
    EXPECT_TRUE(f.stream.isStep);
    f.stream.stopDataFeeder();
    // 1.2 s makes the scripted 1200 frame due, and that frame completes the step.
    f.stream.time = 1.2;
    f.stream.decodeStep();
    EXPECT_EQ(f.peer.statuses.back(), "NetStream.Step.Complete [Step Complete1200]");
}

TEST(DecodeStep, StreamBeginRestartsFromTheServerOrKeepsTheBufferOnResume)
{
    {
        // A restart empties the queues and waits for a new start point.
        StepFixture f({}, 1000);
        f.post(9, 40, { 0x12, 1 });
        f.stream.bufferManager.endOfStream = true;
        f.stream.metaDataBytes = { 2, 0, 1, 'm' };
        f.stream.onStreamBegin(true);
        EXPECT_EQ(f.stream.bufferManager.queueLength(1), 0);
        EXPECT_TRUE(f.stream.timeResync);
        // With -1 the restart has no known time and waits for the new data to give one; the
        // resumed case below restarts at 2500 instead.
        EXPECT_EQ(f.stream.resyncTargetMs, -1);
        EXPECT_TRUE(f.stream.feedResync);
        EXPECT_TRUE(f.stream.playStarted);
        EXPECT_FALSE(f.stream.bufferManager.endOfStream);
        // The kept metadata is the main thread's: the begin (on the receive thread) leaves its
        // release to the next step.
        EXPECT_FALSE(f.stream.metaDataBytes.empty());
        f.stream.decodeStep();
        EXPECT_TRUE(f.stream.metaDataBytes.empty());
    }
    {
        // Resuming a pause for a full buffer keeps what is queued and restarts at the stream time.
        StepFixture f({}, 1000);
        f.post(9, 40, { 0x12, 1 });
        // Marks the begin that follows as the end of a buffer-full pause. The begin uses it up, so
        // a later one is not taken for another resume.
        f.stream.bufferManager.resumeInBuffer = true;
        f.stream.time = 2.5;
        f.stream.onStreamBegin(true, true);
        EXPECT_EQ(f.stream.bufferManager.queueLength(1), 1);
        EXPECT_FALSE(f.stream.bufferManager.resumeInBuffer);
        EXPECT_TRUE(f.stream.timeResync);
        EXPECT_EQ(f.stream.resyncTargetMs, 2500);
        // The queued data still joins up with what follows, so the feed needs no new start point.
        EXPECT_FALSE(f.stream.feedResync);
    }
}

TEST(DecodeStep, TheVideosDeblockingSettingReachesThePipelineWhenItChanges)
{
    StepFixture f({}, 0);
    TestVideoOutput video;
    video.videoObject = true;
    f.stream.videoOutputs.push_back(&video);
    // Equal to the output's initial setting, so the first step sees no change and tells the
    // pipeline nothing.
    f.stream.videoObjectFlags = 0;
    f.stream.decodeStep();
    EXPECT_TRUE(f.pipeline->deblocking.empty());
    video.deblocking = 6;
    f.stream.decodeStep();
    // The second step finds the setting equal to the value remembered in videoObjectFlags, so the
    // pipeline hears 6 once and not at every step.
    f.stream.decodeStep();
    EXPECT_EQ(f.pipeline->deblocking, (std::vector<int32_t> { 6 }));
    EXPECT_EQ(f.stream.videoObjectFlags, 6);
    // A stage resize has the next destination given to the pipeline again.
    f.stream.cachedPlaneRect = Rect32 { 1, 2, 3, 4 };
    f.stream.onStageResized();
    EXPECT_EQ(f.stream.cachedPlaneRect.x, 0);
    EXPECT_EQ(f.stream.cachedPlaneRect.width, 0);
    // The output is declared after the fixture and so is destroyed first; its pointer must leave
    // the list before then.
    f.stream.videoOutputs.clear();
}

TEST(DecodeStep, ABackBufferSeekReplaysFromTheFirstKeptSampleWithTheAacHeaderAhead)
{
    StepFixture f({}, 1000);
    f.stream.paused = true;
    f.stream.time = 2.02; // between the kept samples at 2000 and 2046
    f.stream.videoCodecId = NetStreamCore::kNoCodec;
    f.stream.audioCodecByte = 0xA0;
    // In FLV audio data the second byte is the AAC packet type: 0 for the decoder configuration,
    // as here, and 1 for raw frames, as in the loop below.
    MediaMessage* header = makeMessage(8, 0, { 0xAF, 0, 0x12, 0x10 });
    f.stream.aacConfigSample = MediaSample::fromMessage(header, MediaSample::kAudioData);
    // The sample stays usable after the test drops its own reference to the message.
    header->release();
    for (uint32_t t : { 1000u, 2000u, 2046u }) {
        MediaMessage* m = makeMessage(8, t, { 0xAF, 1, 0x21 });
        MediaSample* sample = MediaSample::fromMessage(m, MediaSample::kAudioData);
        m->release();
        f.stream.backBuffer.add(sample, false);
        // The back buffer holds a reference of its own, so the test gives up the one it got from
        // fromMessage.
        sample->release();
    }
    // The request is only noted here; the next step does the seek and clears the flag.
    f.stream.pipelineStatus.noteBackBufferSeek();
    f.stream.decodeStep();
    EXPECT_FALSE(f.stream.pipelineStatus.backBufferSeek.load());
    // The playhead is at 2020 ms, so the replay starts at the last kept sample not after it, 2000.
    // The sample at 1000 is left out.
    EXPECT_EQ(f.pipeline->seeks, (std::vector<uint32_t> { 2000 }));
    std::vector<std::pair<uint32_t, uint8_t>> pending;
    for (MediaSample* sample : f.stream.pendingSamples)
        pending.push_back({ sample->timeMs, sample->data[1] });
    // The configuration comes first, because raw AAC cannot be decoded without it. It carries
    // 2000, the time of the first replayed sample, and not its own 0, so the times stay in order.
    const std::vector<std::pair<uint32_t, uint8_t>> expected = { { 2000, 0 }, { 2000, 1 }, { 2046, 1 } };
    EXPECT_EQ(pending, expected);
}

// A video texture output: the pictures it took with their conversion, its render states and frame
// notices.
struct TextureOutput final : StreamVideoOutput {
    bool hasStageVideo() override { return false; }
    bool hasVideoTexture() override { return true; }
    void deliverTextureFrame(const DecodedPicture& frame, const float* matrix, float blackLevel, int32_t space) override
    {
        delivered.push_back(frame.timestamp);
        lastBlack = blackLevel;
        lastSpace = space;
        // Only the first coefficient is kept, the luma scale, which is enough to tell video range
        // from full range.
        lastMatrix0 = matrix[0];
    }
    void textureRenderState(int32_t status, int32_t space) override
    {
        states.push_back(std::to_string(status) + " " + std::to_string(space));
    }
    void textureFrameShown() override { ++shown; }
    std::vector<uint32_t> delivered;
    std::vector<std::string> states;
    // The starting values match none of the expected ones, so a delivery that never came cannot
    // pass for a correct one.
    float lastBlack = -1;
    float lastMatrix0 = 0;
    int32_t lastSpace = -1;
    int32_t shown = 0;
};

// The texture takes each presented picture with the conversion of its colour space (video range:
// black level 16), hears its render state once after a new size (accelerated for decoder modes 2
// and 3) and a frame notice per presented picture.
TEST(DecodeStep, AVideoTextureTakesEachPresentedPictureAndHearsItsRenderStateOnce)
{
    StepFixture f({ 0, 40 }, 0);
    TextureOutput video;
    f.stream.videoOutputs.push_back(&video);
    // This flag is what has the render state sent with the next picture; sending it clears the
    // flag, so the second picture brings no new state.
    f.stream.videoSizeDirty = true;
    f.stream.pipelineVideoMode = 3;
    EXPECT_TRUE(f.stream.decodeStep());
    EXPECT_EQ(video.delivered, std::vector<uint32_t> { 0 });
    EXPECT_EQ(video.lastBlack, 16.0f);
    EXPECT_EQ(video.lastSpace, 0);
    EXPECT_GT(video.lastMatrix0, 1.0f) << "video range scales luma";
    EXPECT_EQ(video.states, std::vector<std::string> { "2 0" });
    EXPECT_EQ(video.shown, 1);
    EXPECT_FALSE(f.stream.videoSizeDirty);
    EXPECT_FALSE(f.stream.decodeStep()) << "40 ms is not due yet";
    EXPECT_EQ(video.shown, 1);
    f.stream.time = 0.04;
    EXPECT_TRUE(f.stream.decodeStep());
    EXPECT_EQ(video.delivered, (std::vector<uint32_t> { 0, 40 }));
    EXPECT_EQ(video.states.size(), 1u);
    EXPECT_EQ(video.shown, 2);
    f.stream.releaseCurrentFrame();
    f.stream.videoOutputs.clear();
}

// A presented frame is a "render" event from content version 10; the first picture after a new
// size or mode gives the Video its render state once.
TEST(DecodeStep, APresentedFrameIsARenderEventAndANewSizeARenderState)
{
    // The two versions stand on either side of the limit: both present two pictures, but only
    // version 10 hears of them as events. The render state is given in both.
    for (int32_t version : { 9, 10 }) {
        StepFixture f({ 0, 40 }, 0);
        f.player.version = version;
        TestVideoOutput video;
        video.videoObject = true;
        video.holder = true;
        f.stream.videoOutputs.push_back(&video);
        f.stream.videoSizeDirty = true;
        // Mode 1 is reported as software decoding, in contrast to mode 3 in the texture test
        // above.
        f.stream.pipelineVideoMode = 1;
        EXPECT_TRUE(f.stream.decodeStep());
        EXPECT_EQ(video.renderStates, (std::vector<std::string> { "software" }));
        EXPECT_FALSE(f.stream.videoSizeDirty);
        EXPECT_FALSE(f.stream.decodeStep()) << "40 ms is not due yet";
        f.stream.time = 0.04;
        EXPECT_TRUE(f.stream.decodeStep());
        EXPECT_EQ(f.peer.renders, version > 9 ? 2 : 0) << version;
        EXPECT_EQ(video.renderStates.size(), 1u);
        f.stream.releaseCurrentFrame();
        f.stream.videoOutputs.clear();
    }
}

// The decode step's work is one telemetry span while a peer listens.
TEST(DecodeStep, ALiveBufferGrownTooLongSpeedsUpTheSoundChannel)
{
    // Declared before the fixture so that it outlives the stream that uses it.
    SoundMix mix;
    StepFixture f({}, 1000);
    f.player.mix = &mix;
    f.stream.bufferTimeMax = 2000;
    f.stream.videoCodecId = NetStreamCore::kNoCodec;
    f.stream.audioCodecByte = 0xA0;
    f.stream.audioFormat.sampleRate = 44100;
    f.stream.audioFormat.channels = 2;
    f.stream.audioFormat.bytesPerSample = 2;
    BufferManager& b = f.stream.bufferManager;
    b.attachSoundChannel();
    ASSERT_NE(b.soundChannel(), nullptr);
    b.buffering = false;
    // The two data messages stretch the buffer to 5200 ms by their timestamps alone, with no audio
    // to decode. They sit in queue 2, which the loop below empties.
    f.post(18, 0, { 2 });
    f.post(18, 5200, { 2 });
    f.stream.decodeStep();
    // 5.2 s behind with bufferTime 1 s and bufferTimeMax 2 s: one frame in 16 is played faster.
    EXPECT_EQ(b.soundChannel()->catchUpInterval.load(), 16);
    ASSERT_NE(b.soundChannel()->rateChange(), nullptr);
    EXPECT_EQ(b.soundChannel()->rateChange()->format, 0x0F);
    // Caught up: the interval goes, the state stays.
    while (MediaMessage* m = b.popHead(2))
        m->release();
    f.stream.decodeStep();
    EXPECT_EQ(b.soundChannel()->catchUpInterval.load(), 0);
    // The rate-change state is kept after catching up, so a null check on it does not tell whether
    // the channel is being sped up; the interval does.
    EXPECT_NE(b.soundChannel()->rateChange(), nullptr);
    b.detachSoundChannel();
}

TEST(DecodeStep, TheStepIsATelemetrySpan)
{
    struct SpanSink final : TelemetrySink {
        // A constant clock makes every duration 0, as only the label and the nesting are looked
        // at.
        uint64_t currentTime() override { return 0; }
        void reportSpan(const char* label, uint64_t, bool, int) override { spans.push_back(label); }
        std::vector<std::string> spans;
    } sink;
    sink.enabled = 1;
    StepFixture f({ 0 }, 0);
    f.player.telemetrySink = &sink;
    f.stream.decodeStep();
    EXPECT_EQ(sink.spans, (std::vector<std::string> { ".network.decode" }));
    // Back to 0, so the span that was opened has also been closed.
    EXPECT_EQ(sink.spanDepth, 0);
    f.player.telemetrySink = nullptr;
}

} // namespace
} // namespace tapestry::nstest
