// The video texture's movie player over a media player port the test drives: the display link's one
// picture per resume, the last picture kept, the statuses the texture's stream hears.
#include "platform/ios/runtime/MediaVideoTextureController.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/netstream/NetStreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tapestry {
namespace {

// A media item whose state the test sets; each tick answers the next queued "picture changed".
class DrivenMedia final : public SystemMediaPlayer {
public:
    ItemStatus status() override { return itemStatus; }
    int32_t naturalWidth() override { return width; }
    int32_t naturalHeight() override { return height; }
    // The length is unknown until the item is ready, so a controller that asks too early gets 0.
    uint32_t durationMs() override { return itemStatus == ItemStatus::Ready ? duration : 0; }
    uint32_t totalBytes() override { return 4321; }
    bool bufferFull() override { return full; }
    bool ended() override { return atEnd; }
    void play() override { ++plays; }
    void pause(bool paused) override { log.push_back(paused ? "pause" : "resume"); }
    bool seek(uint32_t ms) override
    {
        log.push_back("seek " + std::to_string(ms));
        // A position at the duration is already refused: with 10000 ms, 9999 is accepted and 10000
        // is not.
        return ms < duration;
    }
    uint32_t currentMs() override { return 1500; }
    bool tick(uint32_t) override
    {
        ++ticks;
        if (changes.empty())
            return false;
        const bool changed = changes.front();
        changes.pop_front();
        // Each new picture is filled with its own number, so the first is 0xFF000001 throughout
        // and the second 0xFF000002. A test can then tell from one pixel which picture a buffer
        // holds.
        if (changed)
            pixels.assign(static_cast<size_t>(width) * height, 0xFF000000u + static_cast<uint32_t>(++pictures));
        return changed;
    }
    const uint32_t* picture(int32_t& w, int32_t& h) override
    {
        w = width;
        h = height;
        // Before the first change there is no picture, and null is returned although the sizes are
        // already filled in.
        return pixels.empty() ? nullptr : pixels.data();
    }

    ItemStatus itemStatus = ItemStatus::Loading;
    int32_t width = 4;
    int32_t height = 2;
    uint32_t duration = 10000;
    bool full = false;
    bool atEnd = false;
    int32_t plays = 0;
    int32_t ticks = 0;
    int32_t pictures = 0;
    std::deque<bool> changes;
    std::vector<uint32_t> pixels;
    std::vector<std::string> log;
};

// The controller takes a plain function as its media factory, so what the factory made and was
// asked for is kept at file level. The pointer does not own the media and is reset for each test.
DrivenMedia* made = nullptr;
std::vector<SystemMediaItem> opened;

std::unique_ptr<SystemMediaPlayer> makeDrivenMedia(const SystemMediaItem& item)
{
    opened.push_back(item);
    auto media = std::make_unique<DrivenMedia>();
    made = media.get();
    return media;
}

class NoUploads final : public TextureUploader {
public:
    uint32_t uploadBgraTexture(uint32_t name, const uint8_t*, int32_t, int32_t, int32_t, bool&) override
    {
        // Gives a fixed name to a new texture, so a current name of 9 proves that an upload took
        // place.
        return name ? name : 9;
    }
    void deleteTexture(uint32_t) override { }
};

// Connects a real texture and a real controller to the driven media and a recording stream. Time
// does not pass by itself: a test moves things on with ready(), observe() and linkFires().
class MediaVideoTextureControllerTest : public ::testing::Test {
protected:
    MediaVideoTextureControllerTest()
    {
        made = nullptr;
        opened.clear();
        // mkstemp writes the final name into its argument, so this has to be a writable array. It
        // also creates the file, which must exist for the URL to be accepted.
        char pattern[] = "/tmp/tapestry-movie-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd >= 0)
            close(fd);
        file = pattern;
    }
    ~MediaVideoTextureControllerTest() override { std::remove(file.c_str()); }
    // The texture plays the file for the stream through a controller of the test.
    void play()
    {
        texture.playUrl(("file://" + file).c_str(), &fixture.stream);
        ASSERT_NE(controller, nullptr);
        ASSERT_NE(made, nullptr);
    }
    // One firing of the display link's timer: it calls back only while not paused.
    void linkFires()
    {
        // Both conditions matter: the link can be gone after a failure, and a paused link must not
        // tick the media.
        if (controller->displayLinkExists() && !controller->displayLinkPaused())
            controller->displayLinkCallback();
    }
    void ready()
    {
        // The status changes first, because observe() is the moment at which the controller looks
        // at it.
        made->itemStatus = SystemMediaPlayer::ItemStatus::Ready;
        controller->observe();
    }

    tbgc::test::ScopedHeap heap;
    nstest::StreamFixture fixture;
    std::string file;
    NoUploads uploads;
    MediaVideoTextureController* controller = nullptr;
    // Declared last and so destroyed first, while the stream, the uploader and the heap it refers
    // to still exist.
    IOSGLVideoTexture texture {
        uploads,
        [this] {
            // This local hides the global of the same name, which is set later, when the
            // controller opens its media. The clock is fixed at 0.
            auto made = std::make_unique<MediaVideoTextureController>(&makeDrivenMedia, nullptr, [] { return 0u; });
            controller = made.get();
            return made;
        },
        nullptr,
    };
};

TEST_F(MediaVideoTextureControllerTest, TwoDisplayTicksWithoutAResumeCopyOnePicture)
{
    play();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].location, file);
    EXPECT_FALSE(opened[0].network);
    EXPECT_TRUE(controller->displayLinkExists());
    EXPECT_TRUE(controller->displayLinkPaused()) << "paused until the item plays";
    ready();
    EXPECT_EQ(made->plays, 1);
    EXPECT_FALSE(controller->displayLinkPaused());
    EXPECT_EQ(fixture.peer.statuses, std::vector<std::string> { "NetStream.Play.Start" });
    EXPECT_EQ(fixture.stream.videoWidth, 4);
    EXPECT_EQ(controller->width(), 4.0f);
    // The media's 10000 ms reach the texture as seconds.
    EXPECT_EQ(controller->videoDuration(), 10.0);

    // Three pictures are waiting, but the first firing copies one and pauses the link, so the
    // second firing does nothing. The next picture needs an explicit resume.
    made->changes = { true, true, true };
    linkFires();
    linkFires();
    EXPECT_EQ(controller->picturesCopied(), 1);
    EXPECT_TRUE(controller->displayLinkPaused());
    controller->resumeDisplayLink();
    linkFires();
    EXPECT_EQ(controller->picturesCopied(), 2);
    CTVideoTextureController::Frame frame;
    ASSERT_TRUE(controller->currentFrame(frame));
    EXPECT_EQ(frame.width, 4);
    // Four pixels of 4 bytes each.
    EXPECT_EQ(frame.rowBytes, 16);
    // The second picture made, in step with the two copies counted above.
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(frame.pixels), 0xFF000002u);
}

TEST_F(MediaVideoTextureControllerTest, ATickWithNoNewPictureMarksTheTextureInvalidButKeepsTheLastBuffer)
{
    play();
    CTVideoTextureController::Frame frame;
    EXPECT_FALSE(controller->currentFrame(frame)) << "nothing copied yet";
    EXPECT_FALSE(controller->isTexValid());
    ready();
    // With a single change queued, the second tick finds the queue empty and reports no new
    // picture.
    made->changes = { true };
    linkFires();
    EXPECT_TRUE(controller->isTexValid());
    controller->resumeDisplayLink();
    linkFires();
    EXPECT_FALSE(controller->isTexValid());
    EXPECT_FALSE(controller->displayLinkPaused()) << "it waits for the next picture";
    ASSERT_TRUE(controller->currentFrame(frame));
    // Still the first picture: an invalid texture means nothing new to show, not that the buffer
    // was dropped.
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(frame.pixels), 0xFF000001u);

    // The texture's draw takes it: one upload per new picture, the link resumed each time.
    bool changed = false;
    EXPECT_TRUE(texture.updateFrame(changed));
    EXPECT_TRUE(changed);
    EXPECT_TRUE(texture.hasFrame());
    texture.refreshTexture();
    EXPECT_EQ(texture.currentName, 9u);
}

TEST_F(MediaVideoTextureControllerTest, SeeksStopsAndFailuresReachTheStream)
{
    play();
    ready();
    // Removes the "Play.Start" from ready(), so that the list below holds seek results only.
    fixture.peer.statuses.clear();
    EXPECT_TRUE(controller->seek(2000));
    EXPECT_FALSE(controller->seek(10000)) << "at the duration";
    EXPECT_FALSE(controller->seek(-1));
    EXPECT_EQ(fixture.peer.statuses,
        (std::vector<std::string> {
            "NetStream.Seek.Notify", "NetStream.Seek.InvalidTime", "NetStream.Seek.InvalidTime" }));
    // The two refused seeks never reached the media player, so the controller checks the range
    // itself. The accepted one is followed by a resume.
    EXPECT_EQ(made->log, (std::vector<std::string> { "seek 2000", "resume" }));
    // The media's position of 1500 ms, given in seconds.
    EXPECT_DOUBLE_EQ(controller->time(), 1.5);
    EXPECT_EQ(controller->bytesTotal(), 4321);

    // The end: the link pauses, the tracks go off, "Play.Stop".
    fixture.peer.statuses.clear();
    // Only the flag changes here; the controller notices the end when it next observes.
    made->atEnd = true;
    controller->observe();
    EXPECT_TRUE(controller->displayLinkPaused());
    EXPECT_EQ(controller->playState(), MediaVideoTextureController::kStopped);
    EXPECT_FALSE(controller->videoTracksEnabled());
    // playComplete in state 0 still reports the stop; a seek while stopped enables the tracks first.
    controller->playComplete();
    EXPECT_FALSE(controller->videoTracksEnabled());
    EXPECT_TRUE(controller->seek(100));
    EXPECT_TRUE(controller->videoTracksEnabled());
    // The first stop comes from the observed end and the second from playComplete(), so the two
    // are not merged into one.
    EXPECT_EQ(fixture.peer.statuses,
        (std::vector<std::string> { "NetStream.Play.Stop", "NetStream.Play.Stop", "NetStream.Seek.Notify" }));

    // A failed item: "Play.Failed" and the link goes.
    fixture.peer.statuses.clear();
    made->itemStatus = SystemMediaPlayer::ItemStatus::Failed;
    controller->observe();
    EXPECT_EQ(fixture.peer.statuses, std::vector<std::string> { "NetStream.Play.Failed" });
    EXPECT_EQ(fixture.peer.levels.back(), "error");
    // A failure removes the link altogether, where the end of the movie only pauses it.
    EXPECT_FALSE(controller->displayLinkExists());
}

TEST_F(MediaVideoTextureControllerTest, UnplayableUrlsFailWithoutOpeningTheMediaPlayer)
{
    // The path does not exist, so the failure is reported from within playUrl(), before a media
    // player is made.
    texture.playUrl("file:///no/such/movie.mp4", &fixture.stream);
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(fixture.peer.statuses, std::vector<std::string> { "NetStream.Play.Failed" });
    fixture.peer.statuses.clear();
    // The same texture is used again, this time with a scheme the controller does not play; the
    // stream hears the same status as for a missing file.
    texture.playUrl("ftp://example.test/movie.mp4", &fixture.stream);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(fixture.peer.statuses, std::vector<std::string> { "NetStream.Play.Failed" });
    // A stopped texture tells the stream of the stop and forgets it.
    fixture.peer.statuses.clear();
    texture.stop();
    EXPECT_EQ(fixture.peer.statuses, std::vector<std::string> { "NetStream.Play.Stop" });
    // Checked after the status, since the stream has to be told before the texture lets go of it.
    EXPECT_EQ(texture.stream(), nullptr);
}

} // namespace
} // namespace tapestry
