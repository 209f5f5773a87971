/*
 * Drives a video texture from a URL to GL calls, with a scripted frame source in place of a movie
 * player and a recorder in place of GL. The fixture gives the texture an uploader, a factory for
 * the frame source and a resolver that maps app URLs to files under a temporary root. Calls to the
 * source go into one log and GL calls into another, so the tests can check both what was called
 * and in which order. A texture must not outlive the fixture, since its callbacks capture it.
 */
#include "platform/ios/runtime/IOSGLVideoTexture.h"
#include "runtime/net/UrlResolution.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace tapestry {
namespace {

// Records the GL calls: each new texture gets the next name.
class RecordingUploader final : public TextureUploader {
public:
    uint32_t uploadBgraTexture(uint32_t name, const uint8_t*, int32_t width, int32_t height, int32_t, bool&) override
    {
        // A name of 0 asks for a new texture, and any other name is uploaded to again. The counter
        // is not wound back by a delete, so a replaced texture shows up as a higher number.
        uint32_t used = name ? name : ++m_lastName;
        calls.push_back("upload " + std::to_string(used) + " " + std::to_string(width) + "x" + std::to_string(height));
        return used;
    }
    void deleteTexture(uint32_t name) override { calls.push_back("delete " + std::to_string(name)); }
    std::vector<std::string> calls;

private:
    uint32_t m_lastName = 0;
};

// A frame source the test drives: what it was told, and the frame it hands out.
class DrivenController final : public CTVideoTextureController {
public:
    // The log is kept by reference, so entries from successive controllers land in the same vector
    // and remain after a controller is destroyed.
    explicit DrivenController(std::vector<std::string>& log)
        : m_log(log)
    {
    }
    void setVideoTexture(IOSGLVideoTexture*) override { m_log.push_back("setVideoTexture"); }
    void initAndPlayMovie(const std::string& url) override { m_log.push_back("play " + url); }
    void urlError() override { m_log.push_back("urlError"); }
    void resumeDisplayLink() override { }
    bool currentFrame(Frame& out) override
    {
        if (!hasFrame)
            return false;
        // The frame points straight into the pixels vector and holds no copy, so it is good only
        // until the test assigns new pixels. Rows are tightly packed at 4 bytes a pixel: a width
        // of 4 gives 16.
        out = { pixels.data(), frameWidth, frameHeight, frameWidth * 4 };
        return true;
    }
    void setStartInitialization(bool) override { }
    void stop() override { m_log.push_back("stop"); }
    void playComplete() override { m_log.push_back("playComplete"); }
    bool seek(int32_t) override { return true; }
    void pause(bool) override { }
    double videoDuration() override { return 12.5; }
    // The fraction is there to show the conversion to an integer: movieWidth() must give 320,
    // where rounding would give 321.
    float width() override { return 320.7f; }
    float height() override { return 240.2f; }
    double time() override { return 0; }
    int64_t bytesTotal() override { return 0; }

    bool hasFrame = false;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    std::vector<uint8_t> pixels;

private:
    std::vector<std::string>& m_log;
};

class IOSGLVideoTextureTest : public ::testing::Test {
protected:
    IOSGLVideoTextureTest()
    {
        // The process id in the name keeps test processes that run at the same time from deleting
        // each other's files.
        root = std::filesystem::temp_directory_path() / ("video-texture-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "movies");
        std::ofstream(root / "movies" / "clip.mp4") << "movie";
    }
    ~IOSGLVideoTextureTest() override { std::filesystem::remove_all(root); }

    IOSGLVideoTexture makeTexture()
    {
        return IOSGLVideoTexture(
            uploader,
            [this] {
                auto controller = std::make_unique<DrivenController>(log);
                // The texture takes ownership of the controller; this raw pointer lets the test
                // drive it and is valid only while the texture keeps it.
                last = controller.get();
                return controller;
            },
            [this](const std::string& url) -> std::optional<std::string> {
                std::string path;
                // A URL that does not resolve under the root gives no path, which the texture has
                // to turn into a URL error.
                if (!UrlResolution::pathUnderRoot(url, "app", root.string(), path))
                    return std::nullopt;
                return path;
            });
    }

    std::filesystem::path root;
    RecordingUploader uploader;
    std::vector<std::string> log;
    DrivenController* last = nullptr;
};

TEST_F(IOSGLVideoTextureTest, AnAppUrlPlaysTheFileItNamesAndAMissingOneIsAUrlError)
{
    struct Case {
        const char* url;
        // Only the start of the log entry is compared, because the rest of a file URL depends on
        // the temporary directory.
        std::string played; // empty: a URL error
    };
    // The first case has leading blanks and an upper-case scheme and must still resolve. The web
    // address is passed on unchanged, without going to a file.
    const Case cases[] = {
        { "  APP:/movies/clip.mp4", "play file://" },
        { "app:/movies/missing.mp4", "" },
        { "app:/../outside.mp4", "" },
        { "app-storage:/clip.mp4", "" },
        { "https://example.com/a.mp4", "play https://example.com/a.mp4" },
        { "not a url", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Drops whatever the previous round's texture logged, including during its destruction, so
        // that the count of two below is exact.
        log.clear();
        IOSGLVideoTexture texture = makeTexture();
        // A bad URL still returns 0 and still enters movie mode; the failure shows only in the
        // urlError call and in playing().
        EXPECT_EQ(texture.playUrl(c.url, nullptr), 0);
        EXPECT_TRUE(texture.movieMode());
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0], "setVideoTexture");
        if (c.played.empty()) {
            EXPECT_EQ(log[1], "urlError");
            EXPECT_FALSE(texture.playing());
        } else {
            EXPECT_EQ(log[1].rfind(c.played, 0), 0u) << log[1];
            EXPECT_TRUE(texture.playing());
        }
    }
}

TEST_F(IOSGLVideoTextureTest, AFrameOfANewSizeDeletesTheOldTextureBeforeItIsUploaded)
{
    IOSGLVideoTexture texture = makeTexture();
    texture.playUrl("https://example.com/a.mp4", nullptr);
    // Starts as true so that the false below proves that the call wrote it.
    bool uploaded = true;
    // No frame yet.
    EXPECT_FALSE(texture.updateMovieFrame(uploaded));
    EXPECT_FALSE(uploaded);
    last->hasFrame = true;
    last->frameWidth = 4;
    last->frameHeight = 2;
    last->pixels.assign(4 * 2 * 4, 0x40);
    EXPECT_TRUE(texture.updateMovieFrame(uploaded));
    EXPECT_TRUE(uploaded);
    // The size is unchanged, so the upload goes to name 1 again without a delete.
    EXPECT_TRUE(texture.updateMovieFrame(uploaded));
    // Growing from 4x2 to 8x2 makes the existing texture unusable: name 1 is deleted first, and
    // the upload then asks for a new name and gets 2.
    last->frameWidth = 8;
    last->pixels.assign(8 * 2 * 4, 0x40);
    EXPECT_TRUE(texture.updateMovieFrame(uploaded));
    EXPECT_EQ(
        uploader.calls, (std::vector<std::string> { "upload 1 4x2", "upload 1 4x2", "delete 1", "upload 2 8x2" }));
    uint32_t target = 0;
    uint32_t name = 0;
    texture.binding(target, name);
    EXPECT_EQ(target, TextureUploader::kTexture2D);
    EXPECT_EQ(name, 2u);
    EXPECT_EQ(texture.movieWidth(), 320);
    EXPECT_EQ(texture.duration(), 12.5);
    // Stopping tells the source and lets go of the texture.
    texture.stop();
    EXPECT_FALSE(texture.movieMode());
    EXPECT_EQ(uploader.calls.back(), "delete 2");
    EXPECT_EQ(
        std::vector<std::string>(log.end() - 2, log.end()), (std::vector<std::string> { "stop", "playComplete" }));
}

// Without a playUrl() there is no frame source, so each query has to answer by itself with false
// or zero.
TEST_F(IOSGLVideoTextureTest, OutsideMovieModeItIsTheBaseTexture)
{
    IOSGLVideoTexture texture = makeTexture();
    bool uploaded = true;
    EXPECT_FALSE(texture.updateMovieFrame(uploaded));
    EXPECT_FALSE(uploaded);
    EXPECT_FALSE(texture.isReady());
    EXPECT_FALSE(texture.isReadyToDraw());
    EXPECT_EQ(texture.movieWidth(), 0);
    EXPECT_EQ(texture.duration(), 0);
    EXPECT_FALSE(texture.seek(10));
    uint32_t target = 0;
    // A value other than 0 shows that binding() really writes the name.
    uint32_t name = 7;
    texture.binding(target, name);
    EXPECT_EQ(target, TextureUploader::kTexture2D);
    EXPECT_EQ(name, 0u);
    texture.stop();
    // Nothing reached a frame source or GL.
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(uploader.calls.empty());
}

} // namespace
} // namespace tapestry
