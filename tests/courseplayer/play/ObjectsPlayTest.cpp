// Groups, hotspots and annotations played as the tapestry program plays a course: the test's
// objects course (tests/fixtures/courseplayer/objects_course) opened through the application
// delegate, headless on the virtual clock, its hotspot clicked through the headless backend's
// scripted touches. The slide once its annotations have drawn, and while the spotlight traces its
// border, are compared with their golden images; the frames are also checked where the group's
// members, the picture, the marker and the annotations' outlines stand.

#include "tests/courseplayer/play/CoursePlayTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tapestry {
namespace {

using test::playNear;
using test::playRgb;
using test::PlayRgb;

// The most frames of the run (about 30 a second of course time); it ends a tenth of a second after
// the timeline's 2.5 seconds, when everything has drawn.
constexpr int32_t kObjectsFrames = 150;
constexpr int32_t kObjectsSettleFrames = 3;

// The colours of the course: the group's square and disc, the picture's land and water, the marker
// (the player's art), the spotlight's border, the rectangle's outline and the arrow's fill.
constexpr uint32_t kSquare = 0x1F77B4, kDisc = 0x9467BD, kLand = 0x2CA02C, kWater = 0x4A90D9, kMarker = 0x2C7BE8,
                   kSpotlightBorder = 0xFFD23F, kRectangleOutline = 0xD62728, kArrowFill = 0xFF7F0E;

// A colour under the spotlight's shade: half-transparent black over it.
PlayRgb shaded(PlayRgb colour) { return { colour.r / 2, colour.g / 2, colour.b / 2 }; }
PlayRgb shaded(uint32_t colour) { return shaded(playRgb(colour)); }

class ObjectsPlayTest : public test::CoursePlayTest {
protected:
    // Whether a pixel of the window's row at the slide's y, within four pixels each side of the
    // slide's x, is near the colour; and of the column at the slide's x about the slide's y.
    static bool rowHas(const images::Rgba& image, double x, double y, PlayRgb colour, int tolerance)
    {
        return share(image, windowX(x) - 4, windowY(y), 9, 1, colour, tolerance) > 0;
    }
    static bool columnHas(const images::Rgba& image, double x, double y, PlayRgb colour, int tolerance)
    {
        return share(image, windowX(x), windowY(y) - 4, 1, 9, colour, tolerance) > 0;
    }
};

// The slide's places: the group at (112, 120) with its square 140 wide at its left and its disc at
// 200 in it; the hotspot's 400 x 200 at (560, 120), its picture scaled to fill it (land left of
// 200, water right of it); the spotlight's box (545, 105) 430 x 230 round it; the rectangle's box
// (97, 105) 370 x 170 round the group; the arrow's mark about (300, 440).
constexpr double kSquareX = 182, kDiscX = 382, kGapX = 282, kMembersY = 190;
constexpr double kHotspotX = 560, kHotspotY = 120;
constexpr double kBoxLeft = 545, kBoxTop = 105, kBoxRight = 975, kBoxMiddleY = 220;
constexpr double kRectangleLeft = 97;
constexpr double kArrowX = 300, kArrowY = 450;

TEST_F(ObjectsPlayTest, TheGroupTheHotspotAndTheThreeAnnotationsDrawOnTheSlide)
{
    // The hotspot clicked at (120, 45) of its object 0.4 s in, before the spotlight shows;
    // the run ends once the timeline has traced the end of the drawing.
    whenTraced("objects: slide", [this] { tapStageAt(400, windowX(kHotspotX + 120), windowY(kHotspotY + 45)); });
    whenTraced("objects: map clicked", [] {});
    whenTraced("objects: drawn", [this] { endRunAfter(kObjectsSettleFrames); });
    ASSERT_TRUE(playCourse(TAPESTRY_OBJECTS_COURSE, kObjectsFrames));
    for (const std::string& line : traces)
        EXPECT_EQ(line.rfind("ERROR", 0), std::string::npos) << line;
    // The hotspot keeps the clicked point (the touch lands within a pixel of it).
    size_t clicked = traced("objects: map clicked");
    ASSERT_NE(clicked, std::string::npos);
    EXPECT_NE(traced("objects: x near 120", clicked), std::string::npos);
    EXPECT_NE(traced("objects: y near 45", clicked), std::string::npos);

    // Before the spotlight: the frame after the click, every colour as drawn.
    const images::Rgba before = frame(frameOf("objects: map clicked") + 1);
    EXPECT_TRUE(playNear(at(before, windowX(kSquareX), windowY(kMembersY)), playRgb(kSquare), 4)) << "the square";
    EXPECT_TRUE(playNear(at(before, windowX(kDiscX), windowY(kMembersY)), playRgb(kDisc), 4)) << "the disc";
    EXPECT_TRUE(playNear(at(before, windowX(kArrowX), windowY(kArrowY)), playRgb(kArrowFill), 12))
        << "the arrow's mark is tinted with its fill colour";

    // While the spotlight traces its border (at 1.2 s, 0.4 s after it shows): the top and right sides drawn, the left
    // not yet; no shade.
    const images::Rgba tracing = frame(frameOf("objects: spotlight tracing") + 1);
    expectGolden(tracing, "groups-annotations-slide-tracing");
    EXPECT_TRUE(columnHas(tracing, (kBoxLeft + kBoxRight) / 2, kBoxTop, playRgb(kSpotlightBorder), 40))
        << "the top side";
    EXPECT_TRUE(rowHas(tracing, kBoxRight, kBoxMiddleY, playRgb(kSpotlightBorder), 40)) << "the right side";
    EXPECT_FALSE(rowHas(tracing, kBoxLeft, kBoxMiddleY, playRgb(kSpotlightBorder), 40)) << "not the left side yet";
    EXPECT_TRUE(playNear(at(tracing, windowX(kSquareX), windowY(kMembersY)), playRgb(kSquare), 4))
        << "no shade while the border is traced";

    // Drawn: the last frame.
    const images::Rgba drawn = frame(lastFrame);
    expectGolden(drawn, "groups-annotations-slide");
    // The spotlight's whole border, and its shade over the rest of the slide with the box left clear.
    EXPECT_TRUE(rowHas(drawn, kBoxLeft, kBoxMiddleY, playRgb(kSpotlightBorder), 40)) << "the left side";
    EXPECT_TRUE(rowHas(drawn, kBoxRight, kBoxMiddleY, playRgb(kSpotlightBorder), 40)) << "the right side";
    const PlayRgb outside = at(before, windowX(kBoxLeft - 15), windowY(kBoxMiddleY));
    EXPECT_TRUE(playNear(at(drawn, windowX(kBoxLeft - 15), windowY(kBoxMiddleY)), shaded(outside), 6))
        << "the slide beside the box is shaded";
    const PlayRgb inside = at(before, windowX(kBoxLeft + 8), windowY(kBoxMiddleY));
    EXPECT_TRUE(playNear(at(drawn, windowX(kBoxLeft + 8), windowY(kBoxMiddleY)), inside, 4))
        << "the slide inside the box is clear";
    // In the box: the picture filling the hotspot, and the marker where it was clicked.
    EXPECT_TRUE(playNear(at(drawn, windowX(kHotspotX + 50), windowY(kHotspotY + 150)), playRgb(kLand), 6))
        << "the land";
    EXPECT_TRUE(playNear(at(drawn, windowX(kHotspotX + 300), windowY(kHotspotY + 100)), playRgb(kWater), 6))
        << "the water";
    EXPECT_TRUE(playNear(at(drawn, windowX(kHotspotX + 120), windowY(kHotspotY + 45)), playRgb(kMarker), 12))
        << "the marker at the clicked point";
    EXPECT_TRUE(playNear(at(drawn, windowX(kHotspotX + 150), windowY(kHotspotY + 45)), playRgb(kLand), 6))
        << "the land beside the marker";
    // Under the shade: the group's members in their places in the group, the gap between them, the
    // rectangle's outline at its full size round them, and the arrow.
    EXPECT_TRUE(playNear(at(drawn, windowX(kSquareX), windowY(kMembersY)), shaded(kSquare), 6)) << "the square";
    EXPECT_TRUE(playNear(at(drawn, windowX(kDiscX), windowY(kMembersY)), shaded(kDisc), 6)) << "the disc";
    const PlayRgb gap = at(drawn, windowX(kGapX), windowY(kMembersY));
    EXPECT_FALSE(playNear(gap, shaded(kSquare), 24) || playNear(gap, shaded(kDisc), 24)) << "the gap";
    EXPECT_TRUE(rowHas(drawn, kRectangleLeft, kMembersY, shaded(kRectangleOutline), 30)) << "the rectangle's left side";
    EXPECT_FALSE(rowHas(drawn, kRectangleLeft + 20, kMembersY, shaded(kRectangleOutline), 30))
        << "nothing red inside it";
    EXPECT_TRUE(playNear(at(drawn, windowX(kArrowX), windowY(kArrowY)), shaded(kArrowFill), 12)) << "the arrow";
}

} // namespace
} // namespace tapestry
