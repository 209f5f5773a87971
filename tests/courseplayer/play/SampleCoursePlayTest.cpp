// The sample course played end to end, headless on the virtual clock, as the tapestry program plays
// it: the course player bundle opened with the course's launch URL, frames written, and a scripted
// tap on the frame's Next button. The first slide shows its shapes, title and picture inside the
// frame; after the tap the second slide shows, and its four milestones of coming in are traced in
// order. Both slides are also written beside the test's build folder as candidate goldens for a
// person to look at (they are not compared: no golden is committed yet).

#include "tests/courseplayer/play/CoursePlayTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using test::CoursePlayTest;
using test::playNear;
using test::playRgb;
using test::PlayRgb;

using SampleCoursePlayTest = CoursePlayTest;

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

} // namespace
} // namespace tapestry
