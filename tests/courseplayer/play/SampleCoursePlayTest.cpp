// The sample course played end to end, headless on the virtual clock, as the tapestry program plays
// it: the course player bundle opened with the course's launch URL, frames written, and a scripted
// tap on the frame's Next button. The first slide shows its shapes, title and picture inside the
// frame, over the frame's background composed from the bundle's bar and backdrop pictures; after the tap the second
// slide shows, and its four milestones of coming in are traced in order. Both slides are also written beside the test's
// build folder as candidate goldens for a person to look at (they are not compared: no golden is committed yet).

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
#include <map>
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

    // Plays the course of the folder (the sample course by default) writing `count` frames; false
    // when the run failed.
    bool play(const std::string& course = TAPESTRY_SAMPLE_COURSE, int32_t count = kFrames)
    {
        CTAppDescriptor* descriptor = CTAppDescriptor::activeDescriptor();
        if (!descriptor)
            return false;
        HostAppDelegate::Options options;
        options.processArguments = { "tapestry" };
        options.framesToWrite = count;
        options.framesFolder = frames.string();
        HostAppDelegate app(backend, runtime, *descriptor, options);
        app.openURL("brttapestry://?path=" + course, std::nullopt, std::nullopt);
        int32_t status = app.run();
        EXPECT_EQ(status, 0) << app.failure();
        EXPECT_EQ(app.framesWritten(), count);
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
    // The colour of the bundle's frame picture at the stage point, for a picture placed at (left, top);
    // the pad runs at one pixel a point, so the standard pictures are the ones drawn.
    PlayRgb bundlePixel(const std::string& name, double x, double y, double left = 0, double top = 0)
    {
        images::Rgba& picture = framePictures[name];
        if (picture.width == 0) {
            EXPECT_TRUE(
                testing::readPngFile(std::string(TAPESTRY_COURSE_PLAYER_BUNDLE) + "/assets/standard/" + name, picture))
                << name;
        }
        if (picture.width == 0)
            return { -1000, -1000, -1000 };
        size_t i = (size_t(y - top) * size_t(picture.width) + size_t(x - left)) * 4;
        EXPECT_EQ(picture.pixels[i + 3], 255) << name << ": a point the test reads is opaque";
        return { picture.pixels[i], picture.pixels[i + 1], picture.pixels[i + 2] };
    }
    // The frame's background is composed from the bundle's pictures: the top bar, the sidebar below
    // it, the bottom bar, the corner between sidebar and bottom bar, and the backdrop, each read at
    // a point no control covers.
    void expectFrameBackground(const images::Rgba& image, const char* which)
    {
        struct Point {
            const char* name;
            double left, top, x, y;
        };
        const Point points[] = {
            { "lesson_topbar.png", 0, 0, 300, 10 },
            { "lesson_topbar.png", 0, 0, 700, 40 },
            { "lesson_sidebar.png", 0, 45, 100, 400 },
            { "lesson_sidebar.png", 0, 45, 20, 690 },
            { "lesson_bottombar.png", 0, 714, 100, 745 },
            { "lesson_bottombar.png", 0, 714, 1010, 765 },
            { "lesson_sidebottom_corner.png", 192, 698, 204, 712 },
            { "lesson_slide.png", 0, 0, 900, 700 },
        };
        for (const Point& point : points)
            EXPECT_TRUE(playNear(
                at(image, point.x, point.y), bundlePixel(point.name, point.x, point.y, point.left, point.top), 4))
                << which << ": " << point.name << " at (" << point.x << ", " << point.y << ")";
        EXPECT_FALSE(playNear(bundlePixel("lesson_sidebottom_corner.png", 204, 712, 192, 698),
            bundlePixel("lesson_slide.png", 204, 712), 4))
            << "the corner differs from the backdrop under it";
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
    std::map<std::string, images::Rgba> framePictures;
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
    expectFrameBackground(first, "the first slide");
    EXPECT_TRUE(
        playNear(at(first, windowX(700), windowY(600)), bundlePixel("lesson_slide.png", windowX(700), windowY(600)), 4))
        << "the backdrop shows through the slide";
    EXPECT_GT(share(first, 480, 14, 60, 20, playRgb(0xCCCBC7)), 0.05) << "the course's title on the top bar";

    // After the tap: the second slide in place of the first.
    images::Rgba second = frame(kFrames);
    keepForReview(second, "sample-course-slide-2");
    EXPECT_TRUE(playNear(at(second, windowX(1000 - 150), windowY(100)), playRgb(0x6A3D9A), 4)) << "the box";
    EXPECT_TRUE(playNear(at(second, windowX(272), windowY(360)), playRgb(0x2CA02C), 4)) << "the ring";
    EXPECT_TRUE(playNear(at(second, windowX(592 + 160), windowY(240 + 161)), playRgb(0x7A3B1D), 12))
        << "the boat's hull";
    EXPECT_TRUE(playNear(
        at(second, windowX(130), windowY(470)), bundlePixel("lesson_slide.png", windowX(130), windowY(470)), 4))
        << "the picture is gone";
    expectFrameBackground(second, "the second slide");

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

// A course whose data cannot be built goes back to the library: the teardown empties the
// overlays, among them the wait cursor, whose bars are pictures of the player's movie that script
// cannot take out; they are left to it, and the run goes on to its last frame.
TEST_F(SampleCoursePlayTest, ACourseWhoseDataCannotBeBuiltReturnsToTheLibrary)
{
    const std::filesystem::path course = root / "broken";
    std::filesystem::copy(TAPESTRY_SAMPLE_COURSE, course, std::filesystem::copy_options::recursive);
    std::ofstream(course / "sample_content" / "course.xml", std::ios::trunc).close();
    ASSERT_TRUE(play(course.string() + "/", 30));
    EXPECT_NE(std::find_if(traces.begin(), traces.end(),
                  [](const std::string& line) { return line.rfind("ERROR: The course data cannot be built", 0) == 0; }),
        traces.end());
    EXPECT_EQ(std::find_if(traces.begin(), traces.end(),
                  [](const std::string& line) { return line.rfind("Course Started: ", 0) == 0; }),
        traces.end());
}

} // namespace
} // namespace tapestry
