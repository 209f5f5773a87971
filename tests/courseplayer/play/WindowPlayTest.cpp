// The tapestry program in a window, as `make run` starts it and a user plays it: the course player
// bundle of the build tree with a data folder of its own seeded with the sample library, on a
// virtual X server the test starts. The test waits for the window and the library, clicks the
// sample course's tile and then its details card's picture through the X server, lets the first
// slide come in, and compares the window's slide area with the headless run's golden image of the
// same slide (the window shows the stage scaled to its size, so within a tolerance for the
// scaling); then it closes the window as a window manager does and checks that the program ends
// cleanly with status 0. The last screenshot of each run is kept in the build folder for review.

#include "tests/support/GzipFiles.h"
#include "tests/support/VirtualDisplay.h"
#include "tools/images/ImageFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <unistd.h>

namespace tapestry {
namespace {

using namespace std::chrono_literals;
using testing::VirtualDisplay;
using testing::WindowProgram;

struct Rgb {
    int r, g, b;
};
constexpr Rgb rgb(uint32_t value) { return { int(value >> 16 & 0xFF), int(value >> 8 & 0xFF), int(value & 0xFF) }; }
int distance(Rgb a, Rgb b) { return std::max({ std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b) }); }

// Points of the 1024 x 768 stage: the sample course's tile (the library's first) and the sun of its
// picture, the details card's light grey below its description and its picture, which plays the
// course; the frame's Next button. The frame shows the slide at three quarters with its corner at
// (229, 95): the slide's banner and the first slide's disc.
constexpr double kTileX = 148, kTileY = 160, kTileSunX = 198, kTileSunY = 123;
constexpr double kCardX = 340, kCardY = 500, kCardPictureX = 510.5, kCardPictureY = 278;
constexpr double kNextX = 975, kNextY = 744;
constexpr double kSlideX = 229, kSlideY = 95, kSlideScale = 0.75, kSlideWidth = 768, kSlideHeight = 576;
constexpr double slideX(double x) { return kSlideX + x * kSlideScale; }
constexpr double slideY(double y) { return kSlideY + y * kSlideScale; }

// What the program writes as the library is laid out, as the details card is called up and as a
// course starts; its extension's last words at a clean shutdown.
constexpr const char* kLibraryReady = "Toggle Ready: true Background Loaded: true LessonMgr Ready: true";
constexpr const char* kCardShown = "XML VERSION: ";
constexpr const char* kCourseStarted = "Course Started: ";
constexpr const char* kShutDown = "Exiting ContextFinalizer()";

// How the window's pixels and the headless golden's agree over the slide area: the share of the
// window's pixels within 24 of the golden's pixels under them (averaged over the window pixel's
// area), and the mean of the worst channel's difference.
struct SlideMatch {
    double near = 0;
    double meanDifference = 1e9;
};
// The window draws the stage at two pixels a point and scales it to its size, so edges blend
// differently and the text's glyphs are those of another size (the title's are most of the pixels
// that differ): 98 % of the pixels are near and the mean difference is 2 on this machine, against
// 68 % and 35 for the second slide's golden.
constexpr double kNearShare = 0.95, kMeanDifference = 4;

class WindowPlayTest : public ::testing::Test {
protected:
    WindowPlayTest()
    {
        root = std::filesystem::temp_directory_path() / ("tapestry-window-test-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        // The data folder as the build seeds make run's: the sample library in the documents folder.
        const std::filesystem::path documents = root / "data" / "tapestry" / "Documents" / "LocalData";
        std::filesystem::create_directories(documents);
        std::filesystem::copy_file(TAPESTRY_SAMPLE_LIBRARY, documents / "viewed.xml");
    }
    ~WindowPlayTest() override
    {
        program.reset();
        std::filesystem::remove_all(root);
    }

    // Starts the program on the display as make run does, with the environment's changes, and waits
    // for its window.
    void launch(WindowProgram::Environment environment, const std::vector<std::string>& options = {})
    {
        ASSERT_TRUE(display.running()) << "Xvfb does not start (scripts/setup installs it)";
        environment.set["DISPLAY"] = display.name();
        environment.set["XDG_DATA_HOME"] = (root / "data").string();
        // In the sanitizer builds, the leaks of the system libraries under the window are not the
        // program's (window_leaks.supp); their allocations are traced with the slow unwinder, which
        // reaches the GL driver's callers (it has no frame pointers and is unloaded at exit).
        const char* asan = std::getenv("ASAN_OPTIONS");
        environment.set["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":fast_unwind_on_malloc=0";
        environment.set["LSAN_OPTIONS"] = "suppressions=" TAPESTRY_WINDOW_LEAKS ":print_suppressions=0";
        std::vector<std::string> words { TAPESTRY_PROGRAM, TAPESTRY_COURSE_PLAYER_BUNDLE };
        words.insert(words.end(), options.begin(), options.end());
        program = std::make_unique<WindowProgram>(words, environment, root / "output");
        ASSERT_TRUE(program->started());
        window = display.waitForWindow("Tapestry Course Player", 60s);
        ASSERT_NE(window, 0u) << "no window came\n" << program->errors();
        const VirtualDisplay::Geometry size = display.geometry(window);
        // The window shows the stage whole, centred, as large as it fits.
        scale = std::min(size.width / 1024.0, size.height / 768.0);
        left = (size.width - 1024 * scale) / 2;
        top = (size.height - 768 * scale) / 2;
    }

    int32_t windowX(double stageX) const { return int32_t(left + stageX * scale); }
    int32_t windowY(double stageY) const { return int32_t(top + stageY * scale); }
    Rgb at(const images::Rgba& shot, double stageX, double stageY) const
    {
        const int32_t x = windowX(stageX), y = windowY(stageY);
        if (x < 0 || y < 0 || x >= shot.width || y >= shot.height)
            return { -1000, -1000, -1000 };
        const size_t i = (size_t(y) * size_t(shot.width) + size_t(x)) * 4;
        return { shot.pixels[i], shot.pixels[i + 1], shot.pixels[i + 2] };
    }
    // Waits until a screenshot shows the colour at the stage point; the last screenshot is kept.
    bool waitForColour(double stageX, double stageY, Rgb colour, int tolerance, std::chrono::milliseconds within)
    {
        return testing::waitUntil(
            [&] {
                shot = display.pixels(window);
                return distance(at(shot, stageX, stageY), colour) <= tolerance;
            },
            within);
    }
    void clickStage(double stageX, double stageY)
    {
        ASSERT_TRUE(display.click(window, windowX(stageX), windowY(stageY))) << "xdotool does not run";
    }

    // From the library: a click on the sample course's tile once its picture shows, and one on the
    // details card's picture once the card has faded in; the course starts.
    void playTheSampleCourse()
    {
        ASSERT_NE(program->waitForError(kLibraryReady, 60s), std::string::npos) << program->errors();
        ASSERT_TRUE(waitForColour(kTileSunX, kTileSunY, rgb(0xFFD23F), 24, 30s)) << "the tile's picture";
        clickStage(kTileX, kTileY);
        ASSERT_NE(program->waitForError(kCardShown, 30s), std::string::npos) << program->errors();
        ASSERT_TRUE(waitForColour(kCardX, kCardY, rgb(0xE8E9E5), 4, 30s)) << "the details card";
        clickStage(kCardPictureX, kCardPictureY);
        started = program->waitForError(kCourseStarted, 30s);
        ASSERT_NE(started, std::string::npos) << program->errors();
    }

    // The window's slide area against the golden's (1024 x 768 pixels of the stage at a pixel a
    // point): each window pixel against the mean of the golden's pixels under it. A band of two window
    // pixels along the area's edges, where the frame's edge blends in, is left out.
    SlideMatch matchSlideArea(const images::Rgba& window, const images::Rgba& golden) const
    {
        SlideMatch match;
        if (golden.width != 1024 || golden.height != 768 || window.width == 0)
            return match;
        const int32_t x0 = windowX(kSlideX) + 2, y0 = windowY(kSlideY) + 2;
        const int32_t x1 = windowX(kSlideX + kSlideWidth) - 2, y1 = windowY(kSlideY + kSlideHeight) - 2;
        int64_t near = 0, all = 0;
        double total = 0;
        for (int32_t y = y0; y < y1; ++y) {
            for (int32_t x = x0; x < x1; ++x) {
                // The window pixel's area in stage points, and the golden's pixels it covers.
                const double sx0 = (x - left) / scale, sx1 = (x + 1 - left) / scale;
                const double sy0 = (y - top) / scale, sy1 = (y + 1 - top) / scale;
                double sum[3] = {}, weight = 0;
                for (int32_t gy = int32_t(sy0); gy < int32_t(std::ceil(sy1)); ++gy) {
                    for (int32_t gx = int32_t(sx0); gx < int32_t(std::ceil(sx1)); ++gx) {
                        const double w = (std::min(sx1, gx + 1.0) - std::max(sx0, double(gx)))
                            * (std::min(sy1, gy + 1.0) - std::max(sy0, double(gy)));
                        const size_t i = (size_t(gy) * 1024 + size_t(gx)) * 4;
                        for (int c = 0; c < 3; ++c)
                            sum[c] += w * golden.pixels[i + size_t(c)];
                        weight += w;
                    }
                }
                const size_t i = (size_t(y) * size_t(window.width) + size_t(x)) * 4;
                const Rgb shown { window.pixels[i], window.pixels[i + 1], window.pixels[i + 2] };
                const int d = distance(shown,
                    { int(std::lround(sum[0] / weight)), int(std::lround(sum[1] / weight)),
                        int(std::lround(sum[2] / weight)) });
                near += d <= 24 ? 1 : 0;
                total += d;
                ++all;
            }
        }
        match.near = double(near) / double(all);
        match.meanDifference = total / double(all);
        return match;
    }

    // Closes the window as a window manager does: the program ends with status 0, through its
    // clean shutdown. The last screenshot is kept for review.
    void closeAndExpectCleanExit(const std::string& review)
    {
        keepForReview(review);
        ASSERT_TRUE(display.close(window));
        EXPECT_EQ(program->waitForExit(30s), 0) << program->errors();
        EXPECT_NE(program->errors().find(kShutDown), std::string::npos) << program->errors();
    }

    // Keeps the last screenshot in the build folder for review.
    void keepForReview(const std::string& review) const
    {
        const std::filesystem::path folder = TAPESTRY_PLAY_REVIEW_FOLDER;
        std::filesystem::create_directories(folder);
        const images::Bytes file = shot.width ? images::writeRgbaPng(shot, false) : images::Bytes {};
        std::ofstream(folder / (review + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }

    // The lines of the program's course trace that report an error.
    std::vector<std::string> errorLines() const
    {
        std::vector<std::string> found;
        const std::string written = program->errors();
        for (size_t at = 0; (at = written.find("tapestry: course: ERROR", at)) != std::string::npos; ++at)
            found.push_back(written.substr(at, written.find('\n', at) - at));
        return found;
    }

    std::filesystem::path root;
    VirtualDisplay display { 1280, 1100 };
    std::unique_ptr<WindowProgram> program;
    unsigned long window = 0;
    double scale = 1, left = 0, top = 0;
    images::Rgba shot;
    size_t started = std::string::npos;
};

TEST_F(WindowPlayTest, ClicksOnATileAndItsCardPlayTheFirstSlideAsTheHeadlessRunDrawsIt)
{
    images::Rgba golden;
    {
        std::ifstream in(std::string(TAPESTRY_PLAY_GOLDEN_FOLDER) + "/sample-course-slide-1.png", std::ios::binary);
        ASSERT_TRUE(images::readPng(images::Bytes(std::istreambuf_iterator<char>(in), {}), golden));
    }
    ASSERT_NO_FATAL_FAILURE(launch({ { { "SDL_AUDIODRIVER", "dummy" } }, {} }));
    ASSERT_NO_FATAL_FAILURE(playTheSampleCourse());

    // The first slide once it has come in: its banner and disc, then the slide area as the golden
    // shows it (the headless run's at a pixel a point; the window's at its own scale).
    ASSERT_TRUE(waitForColour(slideX(1000 - 150), slideY(100), rgb(0x1F5FA8), 8, 30s)) << "the banner";
    ASSERT_TRUE(waitForColour(slideX(620), slideY(360), rgb(0xF28C28), 8, 30s)) << "the disc";
    SlideMatch match;
    testing::waitUntil(
        [&] {
            shot = display.pixels(window);
            match = matchSlideArea(shot, golden);
            return match.near >= kNearShare && match.meanDifference <= kMeanDifference;
        },
        20s);
    EXPECT_GE(match.near, kNearShare) << "mean difference " << match.meanDifference;
    EXPECT_LE(match.meanDifference, kMeanDifference) << "share near " << match.near;
    EXPECT_EQ(errorLines(), std::vector<std::string> {});
    closeAndExpectCleanExit("window-sample-course-slide-1");
}

// A course folder that does not exist: the program draws the alert "Cannot Download Content" over
// the stage, with "Learn More" and "OK", and waits; nothing is opened while it is up, and a click on
// "OK" takes it away with nothing opened.
TEST_F(WindowPlayTest, AnAlertIsDrawnOverTheStageAndWaitsForTheLearnersClick)
{
    ASSERT_NO_FATAL_FAILURE(launch({ { { "SDL_AUDIODRIVER", "dummy" } }, {} },
        { "--open", "brttapestry://?path=" + (root / "nope").string() + "/" }));
    ASSERT_NE(program->waitForError("tapestry: alert: Cannot Download Content: ", 60s), std::string::npos)
        << program->errors();
    // The box as laid out for this message: 420 points wide and 200 high, centred on the stage, its
    // two buttons across its foot from y 424 to 464 ("Learn More" from x 322, "OK" from x 518).
    constexpr double kLearnMoreX = 414, kOkX = 610, kButtonEdgeY = 428, kButtonY = 444;
    const Rgb button = rgb(0x2F6DB5);
    ASSERT_TRUE(waitForColour(kOkX, kButtonEdgeY, button, 8, 30s)) << "the alert's OK button";
    ASSERT_TRUE(waitForColour(kLearnMoreX, kButtonEdgeY, button, 8, 5s)) << "the alert's Learn More button";
    // The stage under the shade is darker than the library's light background.
    const Rgb shaded = at(shot, 40, 700);
    EXPECT_LT(shaded.r + shaded.g + shaded.b, 3 * 160) << "the shade over the stage";
    keepForReview("window-alert-up");
    testing::waitUntil([] { return false; }, 1s);
    EXPECT_EQ(program->errors().find("alert answered"), std::string::npos) << "nothing answers for the learner";
    clickStage(kOkX, kButtonY);
    ASSERT_NE(program->waitForError("tapestry: alert answered: OK\n", 30s), std::string::npos) << program->errors();
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            shot = display.pixels(window);
            return distance(at(shot, kOkX, kButtonEdgeY), button) > 24;
        },
        30s))
        << "the alert goes";
    EXPECT_EQ(program->errors().find("was not opened"), std::string::npos) << program->errors();
    closeAndExpectCleanExit("window-alert");
}

// Without a sound driver named and without a sound device (no sound server and no ALSA card the
// program could find), or with a driver that does not exist, the program says once that the sound is
// off and plays its sounds silently on the player's clock.
class WindowSoundPlayTest : public WindowPlayTest {
protected:
    WindowProgram::Environment withoutASoundDevice()
    {
        const std::filesystem::path noSound = root / "no-sound";
        std::filesystem::create_directories(noSound);
        std::ofstream(noSound / "alsa.conf").close();
        return { { { "XDG_RUNTIME_DIR", noSound.string() }, { "PULSE_SERVER", "unix:" + (noSound / "none").string() },
                     { "ALSA_CONFIG_PATH", (noSound / "alsa.conf").string() } },
            { "SDL_AUDIODRIVER", "AUDIODEV" } };
    }
    size_t notices(const std::string& text) const
    {
        size_t count = 0;
        const std::string written = program->errors();
        for (size_t at = 0; (at = written.find(text, at)) != std::string::npos; at += text.size())
            ++count;
        return count;
    }
};

TEST_F(WindowSoundPlayTest, WithoutASoundDeviceTheNarrationSlidePlaysSilently)
{
    ASSERT_NO_FATAL_FAILURE(launch(withoutASoundDevice()));
    ASSERT_NO_FATAL_FAILURE(playTheSampleCourse());

    // Next on the first slide, on the second (once it has started) and on the third (once the
    // second's banner is gone): the fourth starts its narration.
    ASSERT_TRUE(waitForColour(slideX(1000 - 150), slideY(100), rgb(0x1F5FA8), 8, 30s)) << "the first slide";
    clickStage(kNextX, kNextY);
    ASSERT_NE(program->waitForError("onslidestart", 30s, started), std::string::npos) << program->errors();
    ASSERT_TRUE(waitForColour(slideX(1000 - 150), slideY(100), rgb(0x6A3D9A), 8, 30s)) << "the second slide";
    clickStage(kNextX, kNextY);
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            shot = display.pixels(window);
            return distance(at(shot, slideX(1000 - 150), slideY(100)), rgb(0x6A3D9A)) > 24;
        },
        30s))
        << "the third slide";
    clickStage(kNextX, kNextY);
    const size_t narration = program->waitForError("narration slide starts", 30s, started);
    ASSERT_NE(narration, std::string::npos) << program->errors();
    // The narration's 2.5 seconds, and a little more.
    testing::waitUntil([] { return false; }, 3s);
    shot = display.pixels(window);
    EXPECT_EQ(errorLines(), std::vector<std::string> {});
    EXPECT_EQ(notices("no sound device: sound is off"), 1u) << program->errors();
    closeAndExpectCleanExit("window-narration-slide");
}

// A copy of the sample course that starts at its narration slide and traces the narration's end:
// with a sound driver that does not exist the narration completes about its 2.5 seconds after the
// slide starts, as with a device.
TEST_F(WindowSoundPlayTest, WithANamedDriverMissingTheNarrationCompletesOnTheClock)
{
    const std::filesystem::path course = root / "courses" / "s";
    std::filesystem::create_directories(course.parent_path());
    std::filesystem::copy(std::string(TAPESTRY_COURSE_PLAYER_BUNDLE) + "/courses/sample", course,
        std::filesystem::copy_options::recursive);
    const std::filesystem::path xml = course / "sample_content" / "course.xml.gz";
    std::string text = testing::readGzipFile(xml);
    const auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    ASSERT_NO_FATAL_FAILURE(replace("entrypoint=\"scene1.s1\"", "entrypoint=\"scene1.s4\""));
    ASSERT_NO_FATAL_FAILURE(replace("duration=\"2500\"/>",
        "duration=\"2500\"><events><onmediacomplete><actions><debug_trace message=\"narration ends\"/>"
        "</actions></onmediacomplete></events></audio>"));
    ASSERT_TRUE(testing::writeGzipFile(xml, text));

    ASSERT_NO_FATAL_FAILURE(launch({ { { "SDL_AUDIODRIVER", "nosuchdriver" } }, {} },
        { "--open", "brttapestry://?path=" + course.string() + "/" }));
    const size_t narration = program->waitForError("narration slide starts", 60s);
    ASSERT_NE(narration, std::string::npos) << program->errors();
    const auto startedAt = std::chrono::steady_clock::now();
    ASSERT_NE(program->waitForError("narration ends", 20s, narration), std::string::npos) << program->errors();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
    EXPECT_GT(seconds, 1.5);
    EXPECT_LT(seconds, 5.0);
    EXPECT_EQ(errorLines(), std::vector<std::string> {});
    EXPECT_EQ(notices("no sound device: sound is off"), 1u) << program->errors();
    closeAndExpectCleanExit("window-narration-without-a-driver");
}

} // namespace
} // namespace tapestry
