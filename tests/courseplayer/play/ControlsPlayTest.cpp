// The drag controls played as the tapestry program plays a course: the test's controls course
// (tests/fixtures/courseplayer/controls_course) opened through the application delegate, headless
// on the virtual clock, and a press, moves and a release scripted through the headless backend for
// each control in turn: the slider along its path, the dial about its centre, the matching item onto
// its area, the word bank's word onto its blank. The course traces what each release leaves: the bound course
// variables, and the matching partners' "_SelectedItem". The course's media slide, started from a copy of
// the course that holds the sample course's FLV, has its push button pressed and released and its video's
// play bar clicked half way along; the frames after the drags, of the pressed button and of the button and
// the play bar at the end are compared with their golden images (those of the media slide without the
// frame's position controls, which the video's decoder may hold up).

#include "tests/courseplayer/play/CoursePlayTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tapestry {
namespace {

// The most frames of the run (about 30 a second of course time); it ends a third of a second after
// the matching item connects.
constexpr int32_t kControlsFrames = 300;
constexpr int32_t kControlsSettleFrames = 10;
// The media slide's run ends two seconds after the button's release.
constexpr int32_t kMediaSettleFrames = 60;

class ControlsPlayTest : public test::CoursePlayTest {
protected:
    // A press on the circle of `radius` about the slide's point (cx, cy) at `from` degrees (0 to
    // the right, clockwise on screen), moves along the circle in `steps` even steps to `to`
    // degrees, 100 ms apart, and the release there.
    void arcAt(int32_t atMs, double cx, double cy, double radius, double from, double to, int steps)
    {
        auto point = [&](double degrees, HostTouch::Phase phase, int32_t ms) {
            double radians = degrees * 3.141592653589793 / 180;
            touchStageAt(ms, phase, windowX(cx + radius * std::cos(radians)), windowY(cy + radius * std::sin(radians)));
        };
        point(from, HostTouch::Phase::Began, atMs);
        for (int step = 1; step <= steps; ++step)
            point(from + (to - from) * step / steps, HostTouch::Phase::Moved, atMs + 100 * step);
        point(to, HostTouch::Phase::Ended, atMs + 100 * (steps + 1));
    }
    // The values the course's report groups traced after the nth line (0: the first) that is the
    // marker, up to the next line that is no report.
    std::vector<std::string> reportsAfter(const std::string& marker, int nth = 0) const
    {
        size_t at = std::string::npos;
        for (size_t i = 0; i < traces.size(); ++i)
            if (traces[i] == marker && nth-- == 0) {
                at = i;
                break;
            }
        std::vector<std::string> out;
        if (at == std::string::npos) {
            ADD_FAILURE() << "\"" << marker << "\" was not traced";
            return out;
        }
        for (size_t i = at + 1; i < traces.size() && isReport(traces[i]); ++i)
            out.push_back(traces[i].substr(10));
        return out;
    }
    // A report: "controls: level N", "controls: turn N" or "controls: <object> holds N".
    static bool isReport(const std::string& line)
    {
        if (line.rfind("controls: ", 0) != 0 || line.find("released") != std::string::npos)
            return false;
        return line.rfind("controls: level ", 0) == 0 || line.rfind("controls: turn ", 0) == 0
            || line.find(" holds ") != std::string::npos;
    }
};

// The controls' pivots and starts on the slide: the slider's line runs 400 to the right from its
// object's place (112, 520), 60 square; the dial (600, 480), 120 square, turns about its centre.
constexpr double kLevelCentreY = 550;
constexpr double kKnobX = 660, kKnobY = 540;
// The matching item's centre in its home, and a point of the area.
constexpr double kChipX = 740, kChipY = 285, kSlotX = 272;
// The word's centre at its place; its blank lies at (112, 380), 160 x 40.
constexpr double kWordX = 680, kWordY = 400;

TEST_F(ControlsPlayTest, ScriptedDragsMoveTheSliderTurnTheDialAndMatchTheItem)
{
    // Each drag once the one before it has been released:
    // 1. The slider starts 100 along its line (its variable holds 25): grabbed at its centre and
    //    moved 200 to the right it stops at 300, the value 75.
    // 2. The dial, grabbed to the right of its centre (0 degrees), moved below it (90 degrees,
    //    clockwise on screen): half its 180 degrees, the value 50.
    // 3. The matching item dragged from its home onto the area.
    // 4. The slider from 300 along its line moved 500 to the left: held at its start, the value 0.
    // 5. The dial grabbed on its left (180 degrees) and led round below, through its top and on to
    //    its right: 180 degrees more, the turn across the pointer's -180/180 seam counted the short
    //    way, and the dial held at its end, 180 degrees, the value 100.
    // 6. The word bank's word dragged by its middle until its box lies over the blank.
    whenTraced("controls: slide", [this] {
        dragStageAt(400, { windowX(242), windowY(kLevelCentreY) }, { windowX(442), windowY(kLevelCentreY) });
    });
    whenTraced("controls: level released", [this] {
        dragStageAt(400, { windowX(kKnobX + 50), windowY(kKnobY) }, { windowX(kKnobX), windowY(kKnobY + 50) });
    });
    whenTraced("controls: knob released", [this] {
        dragStageAt(400, { windowX(kChipX), windowY(kChipY) }, { windowX(kSlotX), windowY(kChipY) });
    });
    whenTraced("controls: chip connected", [this] {
        dragStageAt(400, { windowX(442), windowY(kLevelCentreY) }, { windowX(442 - 500), windowY(kLevelCentreY) });
    });
    whenTraced("controls: level released", [this] { arcAt(400, kKnobX, kKnobY, 50, 180, 360, 6); });
    whenTraced("controls: knob released", [this] {
        dragStageAt(400, { windowX(kWordX), windowY(kWordY) }, { windowX(192), windowY(kWordY) });
    });
    whenTraced("controls: word connected", [this] { endRunAfter(kControlsSettleFrames); });
    ASSERT_TRUE(playCourse(TAPESTRY_CONTROLS_COURSE, kControlsFrames));
    for (const std::string& line : traces)
        EXPECT_EQ(line.rfind("ERROR", 0), std::string::npos) << line;

    // At the start: the variables as declared, the partners holding nothing.
    EXPECT_EQ(reportsAfter("controls: slide"),
        (std::vector<std::string> {
            "level 25", "turn 0", "chip holds -1", "slot holds -1", "word holds -1", "gap holds -1" }));
    // Each release writes its control's value to its variable.
    EXPECT_EQ(reportsAfter("controls: level released"), (std::vector<std::string> { "level 75" }));
    EXPECT_EQ(reportsAfter("controls: knob released"), (std::vector<std::string> { "turn 50" }));
    EXPECT_EQ(reportsAfter("controls: level released", 1), (std::vector<std::string> { "level 0" }));
    EXPECT_EQ(reportsAfter("controls: knob released", 1), (std::vector<std::string> { "turn 100" }));
    // The item was picked up, and once connected the partners hold each other's index on the slide
    // (the area is its third object, the item its fourth).
    size_t picked = traced("controls: chip picked up");
    size_t connected = traced("controls: chip connected");
    ASSERT_NE(picked, std::string::npos);
    EXPECT_GT(connected, picked);
    EXPECT_EQ(reportsAfter("controls: chip connected"), (std::vector<std::string> { "chip holds 2", "slot holds 3" }));
    // The placed word holds 1, its blank the word's index (the sixth object).
    EXPECT_EQ(reportsAfter("controls: word connected"), (std::vector<std::string> { "word holds 1", "gap holds 5" }));

    // The last frame: the item's red beside the area (its tab in the area's slot), its home empty.
    images::Rgba last = frame(lastFrame);
    expectGolden(last, "controls-course-after-drags");
    EXPECT_TRUE(test::playNear(at(last, windowX(640), windowY(kChipY)), test::playRgb(0xD62728), 8))
        << "the item beside the area";
    EXPECT_FALSE(test::playNear(at(last, windowX(kChipX), windowY(kChipY)), test::playRgb(0xD62728), 24))
        << "its home is empty";
}

// The media slide's places: the button, built 105 x 34 at (112, 210) from its data's 120 x 30 at
// (112, 200); the video's 200 x 150 at (400, 200) and its play bar of 200 x 26 five below it, the
// track 170 long from 28 in the bar.
constexpr double kButtonX = 112, kButtonY = 210, kButtonW = 105, kButtonH = 34;
constexpr double kVideoX = 400, kVideoY = 200, kVideoW = 200, kVideoH = 150;
constexpr double kBarY = kVideoY + kVideoH + 5, kTrackX = kVideoX + 28, kTrackW = 170;

TEST_F(ControlsPlayTest, ThePushButtonPressesAndTheSeekBarSeeksThePausedVideo)
{
    // A copy of the course that starts at its media slide, with the sample course's FLV as its video.
    const std::filesystem::path copy = root / "course";
    std::filesystem::copy(TAPESTRY_CONTROLS_COURSE, copy, std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(copy / "controls_content" / "videos");
    std::filesystem::copy_file(std::string(TAPESTRY_SAMPLE_COURSE) + "sample_content/videos/sample.flv",
        copy / "controls_content" / "videos" / "sample.flv");
    const std::filesystem::path data = copy / "controls_content" / "course.xml";
    std::string text = [&] {
        std::ifstream in(data, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    const std::string entry = "entrypoint=\"scene1.controls\"";
    const size_t entryAt = text.find(entry);
    ASSERT_NE(entryAt, std::string::npos);
    text.replace(entryAt, entry.size(), "entrypoint=\"scene1.media\"");
    std::ofstream(data, std::ios::binary | std::ios::trunc) << text;

    // The button pressed, held until a frame has shown it pressed and released where it was
    // pressed; then a click half way along the track of the video, which has not played. The run
    // ends two seconds after the release.
    const double buttonX = windowX(kButtonX + kButtonW / 2), buttonY = windowY(kButtonY + kButtonH / 2);
    whenTraced("controls: media slide",
        [this, buttonX, buttonY] { touchStageAt(600, HostTouch::Phase::Began, buttonX, buttonY); });
    whenTraced("controls: button pressed", [this, buttonX, buttonY] {
        afterFrames(1, [this, buttonX, buttonY] {
            touchStageAt(0, HostTouch::Phase::Ended, buttonX, buttonY);
            tapStageAt(300, windowX(kTrackX + kTrackW / 2), windowY(kBarY + 13));
        });
    });
    whenTraced("controls: button released", [this] { endRunAfter(kMediaSettleFrames); });
    ASSERT_TRUE(playCourse(copy.string() + "/", kControlsFrames));
    for (const std::string& line : traces)
        EXPECT_EQ(line.rfind("ERROR", 0), std::string::npos) << line;

    // The button's face: lighter at its top than at its bottom, the other way round while pressed;
    // built narrower and taller than its data, a row lower; the label white on it.
    auto brightness = [](test::PlayRgb c) { return c.r + c.g + c.b; };
    auto faceTopOverBottom = [&](const images::Rgba& image) {
        return brightness(at(image, windowX(kButtonX + 8), windowY(kButtonY + 2)))
            - brightness(at(image, windowX(kButtonX + 8), windowY(kButtonY + 26)));
    };
    const images::Rgba pressed = frame(frameOf("controls: button pressed") + 1);
    expectGolden(pressed, "controls-button-pressed", { kSlidePositionControls });
    EXPECT_LT(faceTopOverBottom(pressed), -20) << "the pressed face";
    const images::Rgba last = frame(lastFrame);
    expectGolden(last, "controls-button-and-play-bar", { kSlidePositionControls });
    EXPECT_GT(faceTopOverBottom(last), 20) << "the normal face after the release";
    const test::PlayRgb face = at(last, windowX(kButtonX + kButtonW - 6), windowY(kButtonY + kButtonH / 2));
    EXPECT_LT(brightness(face), 3 * 0x60) << "the face reaches 105 along";
    EXPECT_GT(brightness(at(last, windowX(kButtonX + kButtonW + 6), windowY(kButtonY + kButtonH / 2))), 3 * 0xA0)
        << "and no further";
    EXPECT_GT(brightness(at(last, windowX(kButtonX + 20), windowY(kButtonY - 5))), 3 * 0xA0) << "nothing above its row";
    EXPECT_GT(share(last, windowX(kButtonX + 20), windowY(kButtonY + 8), (kButtonW - 40) * kSlideScale,
                  (kButtonH - 16) * kSlideScale, test::playRgb(0xFFFFFF), 60),
        0.03)
        << "the white label";

    // The video seeked half way and still paused: its picture and its bar the same for the run's last
    // half second, the picture not the backdrop; the track's elapsed part darker than the rest, about
    // half of it long.
    const images::Rgba earlier = frame(lastFrame - 15);
    int32_t moved = 0;
    for (double y = kVideoY + 5; y < kBarY + 26; y += 7)
        for (double x = kVideoX + 5; x < kVideoX + kVideoW; x += 7)
            moved += test::playNear(at(earlier, windowX(x), windowY(y)), at(last, windowX(x), windowY(y)), 6) ? 0 : 1;
    EXPECT_EQ(moved, 0) << "points of the video and its bar that changed in the last half second";
    EXPECT_LT(share(last, windowX(kVideoX), windowY(kVideoY), kVideoW * kSlideScale, kVideoH * kSlideScale,
                  at(last, windowX(kVideoX - 30), windowY(kVideoY + 40)), 12),
        0.2)
        << "the video's picture shows";
    const double row = kBarY + 22;
    const int elapsed = brightness(at(last, windowX(kTrackX + 70), windowY(row)));
    const int rest = brightness(at(last, windowX(kTrackX + 95), windowY(row)));
    EXPECT_GT(rest - elapsed, 3 * 20) << "the elapsed part ends near half the track (" << elapsed << ", " << rest
                                      << ")";
    EXPECT_NEAR(brightness(at(last, windowX(kTrackX + 10), windowY(row))), elapsed, 3 * 6) << "from the track's start";
    EXPECT_NEAR(brightness(at(last, windowX(kTrackX + kTrackW - 10), windowY(row))), rest, 3 * 6) << "to its end";
}

} // namespace
} // namespace tapestry
