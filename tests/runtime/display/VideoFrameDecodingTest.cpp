/*
 * Checks which frames reach a decoder when a video node moves from one frame to another, and what
 * the node remembers afterwards. A twelve-frame stream is built in memory, parsed and put under a
 * node; seek then sets the last decoded frame and the wanted ratio and runs
 * VideoFrameDecoding::update. The decoders here decode nothing: they list the frame number found
 * in the data, so a whole decoding path compares as a list. The stream's hardwareDecoder pointer
 * selects the hardware path. The final test needs no movie and gives raw bytes to
 * VideoStream::isKeyFrame.
 */
#include "runtime/display/VideoFrameDecoding.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/media/VideoStream.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"
#include "tools/movie/MovieFile.h"
#include "tools/movie/TagList.h"
#include "tools/movie/Tags.h"

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <vector>

namespace tapestry {
namespace {

using namespace moviefile;
using Frames = std::vector<int32_t>;

// Each frame's data is {key byte, frame number}: a codec 4 frame is a keyframe when the top bit of
// its first byte is clear.
std::vector<uint8_t> frameData(int32_t frame, bool key)
{
    // The number is cut to one byte, so it identifies frames only up to 255. Frame 7 becomes
    // {0x00, 7} as a keyframe and {0x80, 7} otherwise.
    return { static_cast<uint8_t>(key ? 0x00 : 0x80), static_cast<uint8_t>(frame) };
}

// A decoder that records the frames asked for, by the frame number in their data.
class RecordingStream : public VideoStream {
public:
    RecordingStream()
        : VideoStream(4)
    {
    }
    int32_t decodeFrame(SObject*, const uint8_t* data, int32_t) override
    {
        // Recorded before the result is returned, so a decode that is set to fail still appears in
        // the list.
        decoded.push_back(data[1]);
        return decodeResult;
    }
    bool gateOpen() const override { return gate; }
    void frameTaken() override { ++taken; }
    void restart(SObject*) override
    {
        ++restarts;
        // The request is cleared here, by the restart itself; while a restart is held back, the
        // request stays set for the next update.
        restartRequested = false;
    }

    Frames decoded;
    int32_t decodeResult = 1;
    bool gate = true;
    int32_t taken = 0;
    int32_t restarts = 0;
};

// The hardware counterpart of RecordingStream. It has its own keyframe test, which reads the same
// top bit and counts its calls, so a test can show that a path made none.
class RecordingHardware : public VideoHardwareDecoder {
public:
    bool isKeyFrame(const uint8_t* data, int32_t) override
    {
        ++keyTests;
        return !(data[0] & 0x80);
    }
    void submit(const uint8_t* data, int32_t, int32_t mode) override
    {
        submitted.push_back(data[1]);
        modes.insert(mode);
    }
    bool busy() const override { return isBusy; }
    // Reports a fixed 100 bytes, which the test looks for in the stream's decodedBytes. It leaves
    // the pending flag alone, so a cleared flag comes from the code under test.
    int32_t flush(SObject*, VideoStream*, int32_t* outBytes) override
    {
        ++flushes;
        *outBytes = 100;
        return 1;
    }

    Frames submitted;
    // A set, so one remaining value shows that every submission used the same mode.
    std::set<int32_t> modes;
    int32_t keyTests = 0;
    int32_t flushes = 0;
    bool isBusy = false;
};

class VideoFrameDecodingTest : public ::testing::Test {
protected:
    ~VideoFrameDecodingTest() override
    {
        // The destructor body runs before the members are destroyed, so the nodes go while their
        // movies, the stream and the player still exist.
        for (SObject* n : m_nodes)
            n->destroy();
        fixture.gc->destroyAllObjects();
    }

    // A video node over a 12-frame codec 4 stream whose keyframes are those given (frames listed in
    // missing have no data).
    SObject* videoNode(const std::set<int32_t>& keyFrames, const std::set<int32_t>& missing = {})
    {
        TagList tags;
        tags.tag(kDefineVideoStream, defineVideoStreamBody(1, 12, 8, 8, 0, 4));
        for (int32_t frame = 0; frame < 12; ++frame) {
            if (!missing.count(frame))
                tags.tag(kVideoFrame, videoFrameBody(1, frame, frameData(frame, keyFrames.count(frame))));
        }
        tags.showFrame();
        MovieFile file(10, SRECT { 0, 2000, 0, 2000 }, 24);
        file.tags().raw(tags.bytes()).end();
        std::vector<uint8_t> bytes = file.serialize();
        // Movies are kept until the fixture ends because nodes use characters found in them.
        // m_movie points at the newest one only.
        m_movies.push_back(std::make_unique<ScriptPlayer>(&player));
        m_movie = m_movies.back().get();
        m_movie->pushData(bytes.data(), static_cast<int32_t>(bytes.size()), true);
        // Parsing goes on tag by tag until a result other than kTagHandled, so the character can
        // be looked up afterwards.
        while (m_movie->parseTags() == ScriptThread::kTagHandled) { }

        SObject* n = SObject::create(&player);
        m_nodes.push_back(n);
        n->setCharacter(m_movie->findCharacter(1));
        auto* store = new BitmapBits();
        // The store is given bits from the start, which lets the restart test see them disappear.
        store->allocate(5, 8, 8, nullptr, false, true);
        n->setBitmapCore(store);
        n->setVideoStream(&stream);
        return n;
    }
    // Shows the frame (as the node's ratio) after lastFrame was decoded.
    Frames seek(SObject* n, int32_t lastFrame, int32_t frame)
    {
        // The last frame is forced here, so each call is independent of what earlier seeks
        // decoded. Only the stream's list is cleared; a test using the hardware list must clear
        // that one itself.
        n->setLastVideoFrame(static_cast<uint16_t>(lastFrame));
        n->setMorphRatio(static_cast<uint16_t>(frame));
        stream.decoded.clear();
        VideoFrameDecoding::update(n);
        return stream.decoded;
    }

    tbgc::test::GCFixture fixture;
    VirtualClock clock;
    ASyncManager registry;
    // The player is built from the registry and the collector, so both are declared before it; the
    // movies come after it and are destroyed first.
    test::TestPlayer player { &registry, fixture.gc };
    RecordingStream stream;
    std::vector<std::unique_ptr<ScriptPlayer>> m_movies;
    ScriptPlayer* m_movie = nullptr;
    std::vector<SObject*> m_nodes;
};

TEST_F(VideoFrameDecodingTest, SeeksDecodeFromTheNearestKeyframeOrOnFromTheLastFrame)
{
    struct Case {
        const char* name;
        std::set<int32_t> keys;
        int32_t last;
        int32_t target;
        Frames decoded;
        int32_t lastAfter;
    };
    const int32_t none = VideoFrameDecoding::kNoFrame;
    // Going from 3 to 10 with a keyframe at 7 skips 4 to 6 and starts at 7; with no keyframe after
    // 3 it carries on from 4. Going back from 10 to 5 must restart at a keyframe, here 2, and
    // without one nothing is decoded and the last frame stays 10. Ratio 14 over 12 frames means
    // frame 2.
    const Case cases[] = {
        { "forward to a keyframe", { 0, 10 }, 3, 10, { 10 }, 10 },
        { "forward past a keyframe", { 0, 7 }, 3, 10, { 7, 8, 9, 10 }, 10 },
        { "forward with no keyframe after the last", { 0, 2 }, 3, 10, { 4, 5, 6, 7, 8, 9, 10 }, 10 },
        { "one step", {}, 4, 5, { 5 }, 5 },
        { "back to a keyframe below", { 0, 2 }, 10, 5, { 2, 3, 4, 5 }, 5 },
        { "back with no keyframe", {}, 10, 5, {}, 10 },
        { "first frame ever", { 0 }, none, 3, { 0, 1, 2, 3 }, 3 },
        { "the frame already shown", { 0 }, 6, 6, {}, 6 },
        { "ratio modulo the frame count", { 0, 2 }, none, 14, { 2 }, 2 },
    };
    for (const Case& c : cases) {
        // Each case gets a new movie, since the keyframes are fixed when its tags are written.
        SObject* n = videoNode(c.keys);
        EXPECT_EQ(seek(n, c.last, c.target), c.decoded) << c.name;
        EXPECT_EQ(n->lastVideoFrame(), c.lastAfter) << c.name;
    }
}

TEST_F(VideoFrameDecodingTest, AFrameWithoutDataShowsTheLastOneBelowIt)
{
    // Ratio 6 falls back over the empty frames 6 and 5 to 4, which is a keyframe and so is decoded
    // alone. The node remembers 4, not the 6 asked for.
    SObject* n = videoNode({ 0, 4 }, { 5, 6 });
    EXPECT_EQ(seek(n, 1, 6), (Frames { 4 }));
    EXPECT_EQ(n->lastVideoFrame(), 4);
    // Stepping on from 4 skips the frames without data.
    EXPECT_EQ(seek(n, 4, 7), (Frames { 7 }));
}

TEST_F(VideoFrameDecodingTest, TheFixedFrameWinsOverTheRatio)
{
    SObject* n = videoNode({ 0, 3 });
    // Ratio 9 would have decoded 3 to 9; the list holding only 3 shows that the ratio was ignored.
    m_movie->findCharacter(1)->kind.video.fixedFrame = 3;
    EXPECT_EQ(seek(n, VideoFrameDecoding::kNoFrame, 9), (Frames { 3 }));
}

TEST_F(VideoFrameDecodingTest, TheGateHoldsFramesBackAndAFailedDecodeStillCounts)
{
    SObject* n = videoNode({ 0 });
    // Set beforehand to show that an update behind a closed gate still clears the pending mark,
    // although it decodes nothing and leaves the last frame at 1.
    n->bitmapCore()->setFramePending(true);
    stream.gate = false;
    EXPECT_EQ(seek(n, 1, 3), Frames {});
    EXPECT_EQ(n->lastVideoFrame(), 1);
    EXPECT_FALSE(n->bitmapCore()->framePending());

    stream.gate = true;
    // With result 0 both frames are still tried and the last frame advances to 3, but frameTaken
    // is not called. The successful step to 4 then calls it once.
    stream.decodeResult = 0;
    EXPECT_EQ(seek(n, 1, 3), (Frames { 2, 3 }));
    EXPECT_EQ(n->lastVideoFrame(), 3);
    EXPECT_EQ(stream.taken, 0);
    stream.decodeResult = 1;
    EXPECT_EQ(seek(n, 3, 4), (Frames { 4 }));
    EXPECT_EQ(stream.taken, 1);
}

TEST_F(VideoFrameDecodingTest, AHardwareDecoderTakesTheFramesAndIsFlushedEveryTime)
{
    RecordingHardware hardware;
    stream.hardwareDecoder = &hardware;
    SObject* n = videoNode({ 0, 7 });
    hardware.pending = true;
    seek(n, 3, 10);
    EXPECT_EQ(hardware.submitted, (Frames { 7, 8, 9, 10 }));
    EXPECT_EQ(hardware.modes, (std::set<int32_t> { 3 }));
    EXPECT_TRUE(stream.decoded.empty());
    // The hardware path leaves the last frame to the decoder.
    EXPECT_EQ(n->lastVideoFrame(), 3);
    EXPECT_EQ(hardware.flushes, 1);
    EXPECT_FALSE(hardware.pending);
    EXPECT_EQ(stream.decodedBytes, 100);

    // A step needs no keyframe test; showing the last frame again still flushes.
    hardware.submitted.clear();
    // Moving from 4 to 5 has no frames in between to choose from, so the count must not change.
    int32_t tests = hardware.keyTests;
    seek(n, 4, 5);
    EXPECT_EQ(hardware.submitted, (Frames { 5 }));
    EXPECT_EQ(hardware.keyTests, tests);
    seek(n, 5, 5);
    EXPECT_EQ(hardware.flushes, 3);
    // The decoder is a local that dies before the fixture's stream, so the pointer is taken back.
    stream.hardwareDecoder = nullptr;
}

TEST_F(VideoFrameDecodingTest, ARestartRequestEmptiesTheFrameStoreUnlessTheDecoderIsBusy)
{
    RecordingHardware hardware;
    stream.hardwareDecoder = &hardware;
    SObject* n = videoNode({ 0 });
    // Last and wanted frame are both 0, so no decoding is due and the restart is seen alone. The
    // busy decoder delays it without losing the request: the second seek, with nothing set again,
    // carries it out and empties the store.
    stream.restartRequested = true;
    hardware.isBusy = true;
    seek(n, 0, 0);
    EXPECT_EQ(stream.restarts, 0);
    EXPECT_TRUE(n->bitmapCore()->hasBits());
    hardware.isBusy = false;
    seek(n, 0, 0);
    EXPECT_EQ(stream.restarts, 1);
    EXPECT_FALSE(n->bitmapCore()->hasBits());
    stream.hardwareDecoder = nullptr;
}

TEST(VideoKeyFrames, ByCodec)
{
    struct Case {
        int32_t codec;
        std::vector<uint8_t> data;
        bool key;
    };
    // Neighbouring rows mostly differ in one deciding point. For codec 2, a last byte of 31 gives
    // a keyframe and 32 does not, four bytes alone are not enough, and a 9 in the second byte or a
    // 40 in the third turns the accepted 0x40 row down. Empty data is no keyframe for codec 4 but
    // is one for codec 3.
    const Case cases[] = {
        { 4, {}, false },
        { 4, { 0x7f }, true },
        { 4, { 0x80 }, false },
        { 2, { 0, 0, 0, 0 }, false },
        { 2, { 0, 0, 0, 0x00, 31 }, true },
        { 2, { 0, 0, 0, 0x00, 32 }, false },
        { 2, { 0, 0, 0, 0x20, 0, 0 }, false },
        { 2, { 0, 0, 0, 0x20, 1, 0, 5 }, true },
        { 2, { 0, 0, 0, 0x40, 0 }, true },
        { 2, { 0, 9, 0, 0x40, 0 }, false },
        { 2, { 0, 0, 40, 0x40, 0 }, false },
        { 3, {}, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoStream::isKeyFrame(c.codec, c.data.data(), static_cast<int32_t>(c.data.size())), c.key)
            << c.codec << " " << c.data.size();
}

} // namespace
} // namespace tapestry
