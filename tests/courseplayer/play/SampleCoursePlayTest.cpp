// The sample course played end to end, headless on the virtual clock, as the tapestry program plays
// it: the course player bundle opened with the course's launch URL, frames written, and a scripted
// tap on the frame's Next button. The first slide shows its shapes, title and picture inside the
// frame; after the tap the second slide shows, and its four milestones of coming in are traced in
// order. Both slides are also written beside the test's build folder as candidate goldens for a
// person to look at (they are not compared: no golden is committed yet). Started at its FLV slide,
// the course's video shows in the slide as ffmpeg itself decodes it.

#include "courseplayer/bindings/CoursePlayerLibrary.h"
#include "courseplayer/triggers/DebugTrace.h"
#include "platform/host/app/DeviceProfile.h"
#include "platform/host/app/InfoDictionary.h"
#include "platform/host/runloop/RunLoop.h"
#include "platform/host/window/HeadlessBackend.h"
#include "platform/ios/CTAppDescriptor.h"
#include "platform/ios/app/HostAppDelegate.h"
#include "platform/ios/extension/ZORUtilsExtension.h"
#include "platform/ios/runtime/ORBRuntime.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/services/ExtensionInterface.h"
#include "runtime/stage/MixerSoundOutput.h"
#include "runtime/vm/core/AotInfoRecord.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/GoldenImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace tapestry {
namespace {

SoundOutput* playTestSoundSink(CTGlobals&) { return MixerSoundOutput::withBufferSink().release(); }

struct PlayRgb {
    int r, g, b;
};

PlayRgb playRgb(uint32_t value) { return { int(value >> 16 & 0xFF), int(value >> 8 & 0xFF), int(value & 0xFF) }; }

bool playNear(PlayRgb a, PlayRgb b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

class SampleCoursePlayTest : public ::testing::Test {
protected:
    static constexpr int32_t kFrames = 150;

    SampleCoursePlayTest()
    {
        root = std::filesystem::temp_directory_path() / ("tapestry-play-test-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        frames = root / "frames";
        std::filesystem::create_directories(frames);
        // The program's data folders start empty, so the course is read from its own folder.
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setSoundOutputFactory(&playTestSoundSink);
        compiledBlocks[0] = coursePlayerAbcRecord();
        mvmplus::setReferencedAbcTable(&compiledTable);
        previousSink = course::setTraceSink([this](const std::string& line) { traces.push_back(line); });
        zorutils::setHost({});
        setExtensionSymbolTable(zorutils::linkedEntryPoints());
        Result<InfoDictionary> info = readInfoPropertyList(std::string(TAPESTRY_COURSE_PLAYER_BUNDLE) + "/Info.plist");
        EXPECT_TRUE(info.ok());
        // A pad of one pixel a point: the frames have a quarter of a double-density pad's pixels,
        // which keeps the run short under the sanitizers; the points the test reads are the same.
        DeviceProfile pad = DeviceProfile::pad();
        pad.scale = 1;
        pad.dpi = 132;
        if (info.ok())
            CTAppDescriptor::setActiveDescriptor(std::make_unique<CTAppDescriptor>(
                TAPESTRY_COURSE_PLAYER_BUNDLE, "CoursePlayer", info.releaseValue(), pad));
    }
    ~SampleCoursePlayTest() override
    {
        CTAppDescriptor::setActiveDescriptor(nullptr);
        course::setTraceSink(previousSink);
        mvmplus::setReferencedAbcTable(nullptr);
        ::unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(root);
    }

    // A tap of the stage's point (points of the 1024 x 768 stage). The pad's portrait window shows
    // the landscape stage across its width, centred from top to bottom.
    void tapStageAt(int32_t atMs, double stageX, double stageY)
    {
        const double width = DeviceProfile::pad().widthPoints;
        const double height = DeviceProfile::pad().heightPoints;
        const double scale = width / 1024;
        const double x = stageX * scale;
        const double y = (height - 768 * scale) / 2 + stageY * scale;
        for (auto [phase, at] :
            { std::pair { HostTouch::Phase::Began, atMs }, { HostTouch::Phase::Ended, atMs + 100 } }) {
            HostTouch touch;
            touch.phase = phase;
            touch.x = x;
            touch.y = y;
            backend.script(at, HostInput::touchInput(1, touch));
        }
    }

    // Plays the sample course (from its folder, or from the course URL) writing kFrames frames; false
    // when the run failed.
    bool play(const std::string& course = TAPESTRY_SAMPLE_COURSE, int32_t framesToWrite = kFrames)
    {
        CTAppDescriptor* descriptor = CTAppDescriptor::activeDescriptor();
        if (!descriptor)
            return false;
        HostAppDelegate::Options options;
        options.processArguments = { "tapestry" };
        options.framesToWrite = framesToWrite;
        options.framesFolder = frames.string();
        HostAppDelegate app(backend, runtime, *descriptor, options);
        app.openURL(std::string("brttapestry://?path=") + course, std::nullopt, std::nullopt);
        int32_t status = app.run();
        EXPECT_EQ(status, 0) << app.failure();
        EXPECT_EQ(app.framesWritten(), framesToWrite);
        return status == 0;
    }

    images::Rgba frame(int32_t n)
    {
        images::Rgba image;
        EXPECT_TRUE(testing::readPngFile(frames / ("frame-" + std::to_string(n) + ".png"), image)) << n;
        return image;
    }
    // The colour at the window's point (x, y) of a frame whose pixels cover the 1024 x 768 points.
    static PlayRgb at(const images::Rgba& image, double x, double y)
    {
        if (image.width == 0)
            return { -1000, -1000, -1000 };
        const double scale = image.width / 1024.0;
        size_t i = (size_t(y * scale) * size_t(image.width) + size_t(x * scale)) * 4;
        return { image.pixels[i], image.pixels[i + 1], image.pixels[i + 2] };
    }
    // The share of the pixels in the window's rectangle that are near the colour.
    static double share(const images::Rgba& image, double x, double y, double w, double h, PlayRgb colour)
    {
        int near = 0, all = 0;
        for (double py = y; py < y + h; py += 1)
            for (double px = x; px < x + w; px += 1, ++all)
                near += playNear(at(image, px, py), colour, 24) ? 1 : 0;
        return all ? double(near) / all : 0;
    }
    // Writes the frame into the build folder for a person to look at.
    void keepForReview(const images::Rgba& image, const std::string& name)
    {
        std::filesystem::path folder = std::filesystem::path(TAPESTRY_PLAY_REVIEW_FOLDER);
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(testing::writePngFile(folder / (name + ".png"), image));
    }
    size_t traced(const std::string& line)
    {
        auto found = std::find(traces.begin(), traces.end(), line);
        return found == traces.end() ? std::string::npos : size_t(found - traces.begin());
    }

    tbgc::test::ScopedHeap heap { HostAppDelegate::heapConfig() };
    RunLoop loop;
    HeadlessBackend backend { loop };
    ORBRuntime runtime;
    std::filesystem::path root;
    std::filesystem::path frames;
    std::vector<std::string> traces;
    course::TraceSink previousSink;
    mvmplus::AotInfoRecord* compiledBlocks[1] = { nullptr };
    mvmplus::AotRecordTable compiledTable { 1, compiledBlocks };
};

// Where the slide's points land in the window: the frame fits the 1024 x 768 slide into its slide
// area at three quarters, with the area's corner at (229, 95).
constexpr double kSlideX = 229, kSlideY = 95, kSlideScale = 0.75;
constexpr double windowX(double slideX) { return kSlideX + slideX * kSlideScale; }
constexpr double windowY(double slideY) { return kSlideY + slideY * kSlideScale; }

TEST_F(SampleCoursePlayTest, TheFirstSlideShowsInTheFrameAndNextPlaysTheSecond)
{
    // The frame's Next button, at the right end of its bottom bar.
    tapStageAt(2500, 975, 744);
    ASSERT_TRUE(play());

    const size_t started = size_t(std::find_if(traces.begin(), traces.end(), [](const std::string& line) {
        return line.rfind("Course Started: ", 0) == 0;
    }) - traces.begin());
    ASSERT_LT(started, traces.size()) << "the course starts";
    for (const std::string& line : traces)
        EXPECT_EQ(line.rfind("Error Loading image", 0), std::string::npos)
            << line << ": the frame's pictures load from the application's folder";

    // The first slide, before the tap (some 800 ms of course time in): the banner with its title, the picture and the
    // orange disc, inside the frame's bars.
    images::Rgba first = frame(60);
    keepForReview(first, "sample-course-slide-1");
    EXPECT_TRUE(playNear(at(first, windowX(1000 - 150), windowY(100)), playRgb(0x1F5FA8), 4)) << "the banner";
    EXPECT_GT(share(first, windowX(160), windowY(90), 400 * kSlideScale, 50 * kSlideScale, playRgb(0xFFFFFF)), 0.1)
        << "the title is white on the banner";
    EXPECT_TRUE(playNear(at(first, windowX(620), windowY(360)), playRgb(0xF28C28), 4)) << "the disc";
    EXPECT_TRUE(playNear(at(first, windowX(112 + 240), windowY(240 + 62)), playRgb(0xFFD23F), 12))
        << "the picture's sun";
    EXPECT_TRUE(playNear(at(first, windowX(130), windowY(470)), playRgb(0x2C7A35), 12)) << "the picture's near hill";
    EXPECT_TRUE(playNear(at(first, windowX(700), windowY(600)), playRgb(0xFFFFFF), 4)) << "the slide's white";
    EXPECT_GT(share(first, 480, 14, 60, 20, playRgb(0xFFFFFF)), 0.0) << "the frame's title bar";

    // After the tap: the second slide in place of the first.
    images::Rgba second = frame(kFrames);
    keepForReview(second, "sample-course-slide-2");
    EXPECT_TRUE(playNear(at(second, windowX(1000 - 150), windowY(100)), playRgb(0x6A3D9A), 4)) << "the box";
    EXPECT_TRUE(playNear(at(second, windowX(272), windowY(360)), playRgb(0x2CA02C), 4)) << "the ring";
    EXPECT_TRUE(playNear(at(second, windowX(592 + 160), windowY(240 + 161)), playRgb(0x7A3B1D), 12))
        << "the boat's hull";
    EXPECT_TRUE(playNear(at(second, windowX(130), windowY(470)), playRgb(0xFFFFFF), 4)) << "the picture is gone";

    const std::vector<std::string> milestones
        = { "onbeforeslidein", "ontransitionin", "ontransitionincomplete", "onslidestart" };
    size_t last = started;
    for (const std::string& name : milestones) {
        size_t index = traced(name);
        ASSERT_NE(index, std::string::npos) << name;
        EXPECT_GT(index, last) << name << " comes after the one before";
        last = index;
    }
}

// The sample course started at one of its video slides: a copy of the course whose entry point is
// that slide, played headless on the virtual clock.
class SampleCourseVideoTest : public SampleCoursePlayTest {
protected:
    static constexpr int32_t kVideoWidth = 320, kVideoHeight = 240, kVideoPictures = 40;
    static constexpr int32_t kVideoFrames = 60;

    // The folder of a copy of the course that starts at the slide.
    std::string courseStartingAt(const std::string& slide)
    {
        const std::filesystem::path copy = root / "course";
        std::filesystem::remove_all(copy);
        std::filesystem::copy(TAPESTRY_SAMPLE_COURSE, copy, std::filesystem::copy_options::recursive);
        const std::filesystem::path data = copy / "sample_content" / "course.xml";
        std::string text = [&] {
            std::ifstream in(data, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        const std::string entry = "entrypoint=\"scene1.s1\"";
        const size_t at = text.find(entry);
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos)
            text.replace(at, entry.size(), "entrypoint=\"scene1." + slide + "\"");
        std::ofstream(data, std::ios::binary | std::ios::trunc) << text;
        return copy.string() + "/";
    }

    // Each written frame whose video box (its top left at the slide point) shows a picture is near
    // one of ffmpeg's (within a few steps of 255 at every point), and the pictures go forward by at
    // least half a second over the run (after the one start over at the video's beginning that
    // playing it may make). The first such frame is kept for a person to look at.
    void expectVideoPlays(double slideX, double slideY, const std::vector<uint8_t>& pictures, const std::string& review)
    {
        int32_t first = -1, last = -1, shown = 0, restarts = 0;
        for (int32_t n = 1; n <= kVideoFrames; ++n) {
            const images::Rgba image = frame(n);
            const auto [picture, distance] = nearestPicture(image, slideX, slideY, pictures);
            if (distance > 20)
                continue;
            ++shown;
            EXPECT_LE(distance, 4.0) << "frame " << n << " against picture " << picture;
            // Only the slide's start of playback may take the video back, to its beginning.
            if (picture < last) {
                EXPECT_LE(picture, 1) << "frame " << n << ": the pictures go forward";
                EXPECT_EQ(restarts++, 0) << "frame " << n << ": one start over at most";
                first = picture;
            }
            if (first < 0) {
                first = picture;
                keepForReview(image, review);
            }
            last = picture;
        }
        // The decoders run on their own threads beside the virtual clock: under load pictures that
        // come too late are dropped, so only a part of the video is asked to show.
        EXPECT_GT(shown, 10) << "the video shows in most frames";
        EXPECT_GE(last - first, 5) << "at least half a second of the video played";
    }

    // Every picture of the video as ffmpeg decodes it (rgb24, in order); empty when ffmpeg cannot.
    static std::vector<uint8_t> ffmpegPictures(const std::string& file)
    {
        const std::string out = (std::filesystem::temp_directory_path()
            / ("tapestry-video-pictures-" + std::to_string(::getpid()) + ".rgb"))
                                    .string();
        const std::string command
            = "ffmpeg -nostdin -loglevel error -y -i " + file + " -f rawvideo -pix_fmt rgb24 " + out + " 2>/dev/null";
        std::vector<uint8_t> pictures;
        if (std::system(command.c_str()) == 0)
            pictures = [&] {
                std::ifstream in(out, std::ios::binary);
                return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
            }();
        std::filesystem::remove(out);
        return pictures;
    }

    // How far the frame's video box (slide point x, y; the video fills it at the slide's scale) is
    // from picture n: the mean over a grid of 16 x 12 points of each point's 3 x 3 block, the worst
    // channel difference at a point averaged.
    static double distance(
        const images::Rgba& image, double slideX, double slideY, const std::vector<uint8_t>& pictures, int32_t n)
    {
        const uint8_t* picture = pictures.data() + size_t(n) * kVideoWidth * kVideoHeight * 3;
        double total = 0;
        int32_t points = 0;
        for (int32_t gy = 1; gy <= 12; ++gy) {
            for (int32_t gx = 1; gx <= 16; ++gx) {
                const int32_t vx = gx * kVideoWidth / 17, vy = gy * kVideoHeight / 13;
                int32_t ours[3] = {}, theirs[3] = {};
                for (int32_t dy = -1; dy <= 1; ++dy) {
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        PlayRgb shown = at(image, windowX(slideX + vx + dx * 4), windowY(slideY + vy + dy * 4));
                        const uint8_t* ref = picture + (size_t(vy + dy * 4) * kVideoWidth + size_t(vx + dx * 4)) * 3;
                        ours[0] += shown.r, ours[1] += shown.g, ours[2] += shown.b;
                        theirs[0] += ref[0], theirs[1] += ref[1], theirs[2] += ref[2];
                    }
                }
                int32_t worst = 0;
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(ours[c] - theirs[c]) / 9);
                total += worst;
                ++points;
            }
        }
        return total / points;
    }
    // The picture the frame's video box is nearest to, and how near.
    static std::pair<int32_t, double> nearestPicture(
        const images::Rgba& image, double slideX, double slideY, const std::vector<uint8_t>& pictures)
    {
        std::pair<int32_t, double> best { -1, 1e9 };
        for (int32_t n = 0; n < kVideoPictures; ++n) {
            double d = distance(image, slideX, slideY, pictures, n);
            if (d < best.second)
                best = { n, d };
        }
        return best;
    }
};

TEST_F(SampleCourseVideoTest, TheFlvSlideShowsTheDecodedPicturesAsItPlays)
{
    const std::string file = std::string(TAPESTRY_SAMPLE_COURSE) + "sample_content/videos/sample.flv";
    const std::vector<uint8_t> pictures = ffmpegPictures(file);
    ASSERT_EQ(pictures.size(), size_t(kVideoPictures) * kVideoWidth * kVideoHeight * 3) << "ffmpeg decodes the video";
    ASSERT_TRUE(play(courseStartingAt("s5"), kVideoFrames));
    const size_t started
        = traced("Create FLV Stream: file://" + (root / "course").string() + "/sample_content/videos/sample.flv");
    EXPECT_NE(started, std::string::npos) << "the slide streams the course's FLV";

    // The video's box on the slide (its top left at 592, 240) shows ffmpeg's own pictures, one after
    // another, moving on.
    expectVideoPlays(592, 240, pictures, "sample-course-video-flv");
}

TEST_F(SampleCourseVideoTest, TheMp4SlideShowsTheDecodedPicturesOnTheStageVideoPlane)
{
    const std::string file = std::string(TAPESTRY_SAMPLE_COURSE) + "sample_content/videos/sample.mp4";
    const std::vector<uint8_t> pictures = ffmpegPictures(file);
    ASSERT_EQ(pictures.size(), size_t(kVideoPictures) * kVideoWidth * kVideoHeight * 3) << "ffmpeg decodes the video";
    ASSERT_TRUE(play(courseStartingAt("s4"), kVideoFrames));

    // The video's box (its top left at 112, 240) lets the stage video plane show through: the
    // system player's pictures as ffmpeg decodes them, moving on.
    expectVideoPlays(112, 240, pictures, "sample-course-video-mp4");
}

} // namespace
} // namespace tapestry
