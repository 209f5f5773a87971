// The tween engine: eased distance, the walks of the property tweens, the folded matrix tween, the
// colour and mask tweens, and a tween entry answering for them.

#include "courseplayer/animation/tweens/Tween.h"

#include "tests/courseplayer/animation/FakeAnimatedObject.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tapestry::animation {
namespace {

using test::FakeAnimatedObject;

// The defaults, linear easing and easein, make a tween's distance proportional to time, so the
// expected values below can be worked out by simple division.
TweenTiming timing(int duration, std::u16string easing = u"linear", std::u16string direction = u"easein")
{
    return { duration, std::move(easing), std::move(direction) };
}

// Each pair is the start and end text of one segment; the two fields given as {} stay unset. An
// empty list still yields a path that is present, which the tween treats differently from a path
// that is absent.
ScalarTweenData scalar(
    int duration, std::vector<std::pair<const char16_t*, const char16_t*>> path, std::u16string easing = u"linear")
{
    ScalarTweenData data;
    // The assignment goes through the base class so that only the timing part of the record is
    // written and its other members keep their defaults. The same idiom is used for every tween
    // record in these tests.
    static_cast<TweenTiming&>(data) = timing(duration, std::move(easing));
    // The path is optional and has to be created before segments can be pushed. Left unset it
    // would make the ScalarTween constructor throw, as the missing case further down shows.
    data.path.emplace();
    for (auto [start, end] : path)
        data.path->push_back({ start, {}, end, {} });
    return data;
}

// Runs every pairing of easing family and direction over times before, at and after the ends.
// Whatever the curve does in between, it has to give distance 0 at the start and the full distance
// at the end.
TEST(Tween, TimesAreClampedAndAZeroDurationGivesAllOrNothing)
{
    FakeAnimatedObject object;
    // These spellings are the keys the lookup matches, so they must stay exactly as written; a
    // changed letter would quietly test the fallback curve instead.
    for (const char16_t* family :
        { u"bounce", u"circular", u"cubic", u"exponetial", u"linear", u"quadradic", u"quartic", u"quintic", u"sine" }) {
        for (const char16_t* direction : { u"easein", u"easeout", u"easeinout" }) {
            Tween t(&object, timing(400, family, direction));
            EXPECT_NEAR(t.distanceAtTime(10, -50, false), 0, 1e-12);
            EXPECT_NEAR(t.distanceAtTime(10, 0, false), 0, 1e-12);
            EXPECT_NEAR(t.distanceAtTime(10, 400, false), 10, 1e-12);
            // With a duration above zero the last argument makes no difference here: past the end
            // the full distance 10 comes back even when it is true.
            EXPECT_NEAR(t.distanceAtTime(10, 9000, true), 10, 1e-12);
        }
    }
    // With a duration of 0 there is no progress to compute, so the time is ignored, even -5, and
    // the flag alone decides: false gives the whole distance 7, true gives 0.
    Tween zero(&object, timing(0));
    for (double time : { -5.0, 0.0, 100.0 }) {
        EXPECT_EQ(zero.distanceAtTime(7, time, false), 7);
        EXPECT_EQ(zero.distanceAtTime(7, time, true), 0);
    }
}

// The lookup is by exact text, case included. A name that is not a key raises no error but selects
// the quadratic family, so u"Linear" does not behave as u"linear" does.
TEST(Tween, EasingNamesMatchExactlyAndFallBackToQuadratic)
{
    FakeAnimatedObject object;
    const struct {
        const char16_t* name;
        EasingFamily family;
    } cases[] = { { u"exponetial", EasingFamily::Exponential }, { u"exponential", EasingFamily::Quadratic },
        { u"Linear", EasingFamily::Quadratic }, { u"", EasingFamily::Quadratic },
        { u"quadratic", EasingFamily::Quadratic }, { u"sine", EasingFamily::Sine },
        { u"linear", EasingFamily::Linear } };
    for (const auto& c : cases)
        EXPECT_EQ(Tween(&object, timing(10, c.name)).family(), c.family);

    // Halfway through, linear gives 8 * 0.5 = 4, while the quadratic ease-in on the next line
    // gives 8 * 0.5 * 0.5 = 2.
    EXPECT_DOUBLE_EQ(Tween(&object, timing(1000, u"linear", u"easein")).distanceAtTime(8, 500, false), 4);
    EXPECT_DOUBLE_EQ(Tween(&object, timing(1000, u"quadradic", u"easein")).distanceAtTime(8, 500, false), 2);
    // Any direction other than easein and easeout eases in and out.
    EXPECT_DOUBLE_EQ(Tween(&object, timing(1000, u"quadradic", u"EaseIn")).distanceAtTime(8, 250, false), 1);
}

TEST(PropertyTweens, AlphaRunsOverTheWholeChainAndBoundariesStayWithTheEarlierSegment)
{
    FakeAnimatedObject object;
    // The eased distance covers the summed lengths of the segments, 100 + 50 = 150 in 1500 ms, so
    // the longer first segment takes 1000 ms. At 1250 the distance is 125, which is 25 into the
    // second segment: 100 - 25 = 75.
    ScalarTween alpha(&object, scalar(1500, { { u"0", u"100" }, { u"100", u"50" } }));
    const std::pair<int, double> expected[] = { { 0, 0 }, { 500, 50 }, { 1000, 100 }, { 1250, 75 }, { 1500, 50 } };
    for (auto [time, value] : expected)
        EXPECT_DOUBLE_EQ(alpha.valueAtTime(time, false), value) << time;

    // The length is the absolute difference, 360, and the sign of the segment gives the direction.
    // A quarter of the time covers 90, so 90 - 90 = 0.
    ScalarTween rotation(&object, scalar(1000, { { u"90", u"-270" } }));
    EXPECT_DOUBLE_EQ(rotation.valueAtTime(250, false), 0) << "turns backwards";
    EXPECT_DOUBLE_EQ(rotation.valueAtTime(1000, false), -270);

    // Neither segment has any length, so the total distance is 0 at every time and the answer
    // stays with the first segment's 30; the second segment's 40 is not reached.
    ScalarTween still(&object, scalar(1000, { { u"30", u"30" }, { u"40", u"40" } }));
    EXPECT_EQ(still.valueAtTime(700, false), 30);
    ScalarTween empty(&object, scalar(1000, {}));
    EXPECT_TRUE(std::isnan(empty.valueAtTime(500, false))) << "an empty path answers no value";

    // No path was created here, unlike in the empty case above. That is rejected at construction,
    // whereas an empty path is accepted and answers NaN.
    ScalarTweenData missing;
    EXPECT_THROW(ScalarTween(&object, missing), AnimationFault);
}

TEST(PropertyTweens, ScaleReadsTheObjectsScaleForRelativeEndsAndSkewKeepsItsRegistrationPoint)
{
    FakeAnimatedObject object;
    // ScaleX differs from the start text of 100 used below, so the result shows which of the two
    // the tween has read.
    object.properties[u"ScaleX"] = 50;
    object.properties[u"ScaleY"] = 100;
    ScaleTweenData scale;
    static_cast<TweenTiming&>(scale) = timing(1000);
    // The first of the two closing flags makes the start come from the object: x begins at ScaleX,
    // 50, and not at the text 100. The second flag is false, so the end keeps its texts and x
    // finishes at 200.
    ScaleSegmentData segment { u"100", u"100", {}, {}, u"200", u"100", {}, {}, true, false };
    scale.path = { segment };
    PlanarTween tween(&object, scale);
    EXPECT_EQ(*tween.valueAtTime(0, false), (Point { 50, 100 }));
    EXPECT_EQ(*tween.valueAtTime(1000, false), (Point { 200, 100 }));

    SkewTweenData skew;
    static_cast<TweenTiming&>(skew) = timing(1000);
    // The first coordinate is a literal and the second names a property of the object, so the
    // point resolves to (12, 50) through the ScaleX set above.
    skew.regpoint = PointData::variable(u"12", u"$ScaleX");
    // The empty path leaves the tween without a value at any time, yet the registration point can
    // still be read, because it does not depend on the segments.
    skew.path.emplace();
    PlanarTween reg(&object, skew);
    EXPECT_EQ(reg.skewRegPoint(), (Point { 12, 50 }));
    EXPECT_FALSE(reg.valueAtTime(500, false));
}

TEST(PropertyTweens, PositionMovesOnToTheNextSegmentAtABoundaryAndOrientsToThePath)
{
    FakeAnimatedObject object;
    PositionTweenData data;
    static_cast<TweenTiming&>(data) = timing(1000);
    // Two lines of 100 units each, first to the right and then along y. With linear easing 500 ms
    // is distance 100, exactly the corner where both segments meet.
    data.path = std::vector<SegmentData> { { u"line", PointData::plain(0, 0), {}, {}, PointData::plain(100, 0) },
        { u"line", PointData::plain(100, 0), {}, {}, PointData::plain(100, 100) } };
    PositionTween plain(&object, data);
    RotationPoint half = *plain.pointAtTime(500, false);
    EXPECT_NEAR(half.x, 100, 1e-9);
    EXPECT_NEAR(half.y, 0, 1e-9);

    // With relativerotation set, the heading of the current line is reported as rotation: 0 on the
    // first line at 250 ms, 90 on the second at 750 ms.
    data.relativerotation = true;
    PositionTween oriented(&object, data);
    EXPECT_NEAR(oriented.pointAtTime(250, false)->rotation, 0, 1e-6);
    EXPECT_NEAR(oriented.pointAtTime(750, false)->rotation, 90, 1e-4);
    // Within one unit of a segment's end the heading comes from behind, turned by -180: -90 - 180.
    EXPECT_NEAR(oriented.pointAtTime(998, false)->rotation, -270, 1e-4);

    // A closed path ends facing the way it started.
    data.path->push_back({ u"line", PointData::plain(100, 100), {}, {}, PointData::plain(0, 0) });
    // The third line returns to (0, 0), where the path began. The final rotation is then taken
    // from the start, which heads along x and so is 0, and not from the direction of the last
    // line.
    PositionTween closed(&object, data);
    EXPECT_NEAR(closed.pointAtTime(1000, false)->rotation, closed.initRotation(), 1e-12);
    EXPECT_NEAR(closed.initRotation(), 0, 1e-9);

    // Elements of other kinds are skipped; an empty path answers no point.
    data.path = std::vector<SegmentData> { { u"arc", PointData::plain(0, 0), {}, {}, PointData::plain(9, 9) },
        { u"line", PointData::plain(0, 0), {}, {}, PointData::plain(10, 0) } };
    // Only the line counts towards the path, so the tween runs from 0 to 10 and ends at x = 10.
    PositionTween skipping(&object, data);
    EXPECT_NEAR(skipping.pointAtTime(1000, false)->x, 10, 1e-9);
    data.path->clear();
    EXPECT_FALSE(PositionTween(&object, data).pointAtTime(500, false));
}

// Widens the number character by character. This is enough because std::to_string on an int yields
// only digits and perhaps a minus sign.
std::u16string wide(int v)
{
    std::string text = std::to_string(v);
    return std::u16string(text.begin(), text.end());
}

// Every segment scales x and y by the same percentages. Both closing flags are false, so the
// starts come from the given numbers and not from the object's current scale.
ScaleTweenData globalScale(int duration, std::vector<std::pair<int, int>> percents)
{
    ScaleTweenData data;
    static_cast<TweenTiming&>(data) = timing(duration);
    // This flag sends the scale into a matrix tween when a TweenEvent is built from it; the event
    // test at the end relies on that.
    data.useglobalaxes = true;
    data.path.emplace();
    for (auto [from, to] : percents)
        data.path->push_back({ wide(from), wide(from), {}, {}, wide(to), wide(to), {}, {}, false, false });
    return data;
}

// A matrix tween divides its progress evenly between its segments, whatever their size. With two
// segments, 250 ms is halfway through the first, so the scale is 1.5, and 750 ms is halfway
// through the second, giving 2.5.
TEST(MatrixTween, SegmentsShareTheProgressEquallyAndEndsBelongToTheEarlierSegment)
{
    FakeAnimatedObject object;
    MatrixTween tween(&object, timing(1000), 0);
    tween.addScale(globalScale(1000, { { 100, 200 }, { 200, 300 } }), 0);
    EXPECT_DOUBLE_EQ(tween.matrixAtTime(250, false)->a, 1.5);
    EXPECT_DOUBLE_EQ(tween.matrixAtTime(500, false)->a, 2);
    EXPECT_DOUBLE_EQ(tween.matrixAtTime(750, false)->d, 2.5);
    EXPECT_EQ(*tween.matrixAtTime(0, false), PlaneMatrix {}) << "100 percent leaves the identity";

    // A scale of 0 percent has to give exact zeros in every field, translation included, since the
    // comparison allows no tolerance.
    MatrixTween vanishing(&object, timing(1000), 0);
    vanishing.addScale(globalScale(1000, { { 100, 0 } }), 0);
    EXPECT_EQ(*vanishing.matrixAtTime(1000, false), (PlaneMatrix { 0, 0, 0, 0, 0, 0 }));

    // A matrix element with fewer segments changes only the first; the count stays.
    MatrixTweenData move;
    static_cast<TweenTiming&>(move) = timing(1000);
    move.path = std::vector<MatrixSegmentData> { { {}, { { u"position", PointData::plain(10, 0) } } } };
    // The tween already has two segments from the scale and this element brings one, so only the
    // first segment gains a position.
    tween.addMatrix(move);
    EXPECT_EQ(tween.segmentCount(), 2);
    // At 500 ms the first segment still answers, with its full offset of 10. The second has no
    // position of its own and the offset is not carried over, so tx is 0 at the end.
    EXPECT_DOUBLE_EQ(tween.matrixAtTime(500, false)->tx, 10);
    EXPECT_DOUBLE_EQ(tween.matrixAtTime(1000, false)->tx, 0);

    MatrixTween empty(&object, timing(1000), 0);
    // A matrix element with an empty path adds no segment, and a tween without segments answers no
    // matrix rather than the identity.
    empty.addMatrix({ timing(1000), std::vector<MatrixSegmentData> {} });
    EXPECT_FALSE(empty.matrixAtTime(500, false));
}

TEST(MatrixTween, ScalePivotsOnTheRotationCentreInTheTurnedAxes)
{
    FakeAnimatedObject object;
    // The centre lies away from the origin so that scaling about (0, 0) would show: it would move
    // the centre itself to (100, 40).
    object.rotateX = 50;
    object.rotateY = 20;
    MatrixTween tween(&object, timing(1000), 0);
    tween.addScale(globalScale(1000, { { 100, 200 } }), 0);
    PlaneMatrix end = *tween.matrixAtTime(1000, false);
    Point centre = end.transformPoint({ 50, 20 });
    EXPECT_NEAR(centre.x, 50, 1e-9);
    EXPECT_NEAR(centre.y, 20, 1e-9);
    // The point lies 10 to the right of the centre. Doubling the scale puts it 20 to the right, at
    // x = 70.
    EXPECT_NEAR(end.transformPoint({ 60, 20 }).x, 70, 1e-9);
}

// The pivot is computed from the corner name, the rotation and the size alone. A name that is no
// known corner acts like bottomright, and at 45 degrees the bottomright pivot moves from (200,
// 100) to (250, 50).
TEST(MatrixTween, SkewPivotFollowsTheCornerAndTheRotation)
{
    const double w = 200, h = 100;
    const struct {
        const char16_t* corner;
        double rotation, x, y;
    } cases[] = {
        { u"topright", 0, w, 0 },
        { u"bottomright", 0, w, h },
        { u"topleft", 0, 0, 0 },
        { u"bottomleft", 0, 0, h },
        { u"anything", 0, w, h },
        { u"bottomright", 45, w + h / 2, h / 2 },
    };
    for (const auto& c : cases) {
        Point p = MatrixTween::skewPivot(c.corner, c.rotation, w, h);
        // The failure message copies the first three characters of the corner name, so every name
        // in the table needs at least three.
        EXPECT_NEAR(p.x, c.x, 0.01) << std::string(c.corner, c.corner + 3) << c.rotation;
        EXPECT_NEAR(p.y, c.y, 0.01) << std::string(c.corner, c.corner + 3) << c.rotation;
    }
}

// The same number, 0.1, goes through both routes. The matrix element uses it directly as radians,
// while the skew element multiplies it by DEGREE_MULTIPLIER first, and both give a shear of the
// opposite sign.
TEST(MatrixTween, MatrixSkewIsInRadiansAndSkewElementsInDegrees)
{
    FakeAnimatedObject object;
    MatrixTweenData data;
    static_cast<TweenTiming&>(data) = timing(1000);
    data.path = std::vector<MatrixSegmentData> { { {}, { { u"skew", PointData::variable(u"0.1", u"0") } } } };
    MatrixTween radians(&object, timing(1000), 0);
    radians.addMatrix(data);
    EXPECT_NEAR(radians.matrixAtTime(1000, false)->c, std::tan(-0.1), 1e-12);

    SkewTweenData skew;
    static_cast<TweenTiming&>(skew) = timing(1000);
    skew.useglobalaxes = true;
    skew.corner = u"topleft"; // pivot (0, 0) at rotation 0: rotate(180) leaves the skew's shear sign
    SkewSegmentData segment;
    segment.startx = u"0";
    segment.startstretchx = u"50"; // no skew at the start: the stretch is not applied
    segment.endx = u"0.1";
    // End stretches of 100 percent leave the size alone, so the shear in c can be compared
    // directly with the tangent.
    segment.endstretchx = u"100";
    segment.endstretchy = u"100";
    skew.path = { segment };
    MatrixTween degrees(&object, timing(1000), 0);
    degrees.addSkew(skew, 0);
    EXPECT_EQ(*degrees.matrixAtTime(0, false), PlaneMatrix {});
    EXPECT_NEAR(degrees.matrixAtTime(1000, false)->c, std::tan(-0.1 * DEGREE_MULTIPLIER), 1e-6);
}

ColorTweenData tints(int duration, std::vector<ColorSegmentData> path)
{
    ColorTweenData data;
    static_cast<TweenTiming&>(data) = timing(duration);
    // The fill flag is carried into the resulting ColorEffect, including the neutral one that
    // follows a reset.
    data.fill = true;
    data.path = std::move(path);
    return data;
}

TEST(ColorTween, TintBrightnessAndSaturationRunOnTheirOwnDistances)
{
    FakeAnimatedObject object;
    ColorSegmentData red = test::colourSegment(u"#FF0000", u"0", u"50");
    ColorSegmentData blue = test::colourSegment(u"0000FF", u"50", u"0", u"0", u"150");
    // The tint travels 50 up and 50 down, 100 in all over 1000 ms. At 500 ms the distance is 50,
    // the end of the red segment, and red still supplies the colour; at 750 ms blue is halfway
    // down, at 25.
    ColorTween tween(&object, tints(1000, { red, blue }));
    const struct {
        int time;
        double percent;
        uint32_t colour;
    } cases[] = { { 250, 25, 0xFF0000 }, { 500, 50, 0xFF0000 }, { 750, 25, 0x0000FF } };
    for (const auto& c : cases) {
        ColorEffect e = tween.colorTransformAtTime(c.time, false);
        EXPECT_DOUBLE_EQ(e.tintPercent, c.percent) << c.time;
        EXPECT_EQ(e.tintColor, c.colour) << c.time;
    }
    // The brightness runs only on the second segment: 150 over the whole duration, held to 1.
    EXPECT_DOUBLE_EQ(tween.brightnessAtTime(500, false), 75);
    EXPECT_DOUBLE_EQ(tween.colorTransformAtTime(1000, false).brightness, 1);
    // A tint of 0 percent also clears the colour: at time 0 the answer is 0 and not the first
    // segment's red.
    ColorEffect none = tween.colorTransformAtTime(0, false);
    EXPECT_EQ(none.tintColor, 0u);
    EXPECT_EQ(none.tintPercent, 0);
    EXPECT_FALSE(tween.colorMatrixAtTime(500, false)) << "saturation 0 gives no colour matrix";

    ColorSegmentData grey = test::colourSegment(u"", u"0", u"0", u"0", u"0", u"0", u"-100");
    ColorTween desaturate(&object, tints(1000, { grey }));
    // Saturation runs from 0 to -100, so half the time gives -50. At time 0 it is still 0, and
    // then no colour matrix is given at all.
    EXPECT_DOUBLE_EQ(desaturate.colorMatrixAtTime(500, false)->saturation, -50);
    EXPECT_FALSE(desaturate.colorMatrixAtTime(0, false));
}

// An optional # is skipped and parsing stops at the first character that is not a hex digit: 12g4
// gives 0x12. Three digits are not widened, so #F0C is 0xF0C. The default 77 is used only when the
// text is absent.
TEST(ColorTween, HexTextsGiveTheirLeadingDigits)
{
    const struct {
        Expression text;
        uint32_t expected;
    } cases[] = { { u"#1A2B3C", 0x1A2B3C }, { u"1A2B3C", 0x1A2B3C }, { u"", 0 }, { u"#F0C", 0xF0C }, { u"zz", 0 },
        { u"12g4", 0x12 }, { std::nullopt, 77 } };
    for (const auto& c : cases)
        EXPECT_EQ(ColorTween::hexStringToUint(c.text, 77), c.expected);
}

// An empty answer means that no mask is needed and the object is drawn whole. An entrance reaches
// that state at its end, an exit has it at its start, and in between the progress follows the
// time.
TEST(MaskTween, EntrancesEndAndExitsBeginWithTheObjectWhole)
{
    FakeAnimatedObject object;
    MaskTween entrance(&object, { timing(1000), u"wipe", u"entrance" });
    MaskTween exit(&object, { timing(1000), u"wipe", u"exit" });
    MaskTween unknown(&object, { timing(1000), u"spiral", u"entrance" });
    EXPECT_FALSE(entrance.drawProgressAtTime(1000, false));
    EXPECT_DOUBLE_EQ(*entrance.drawProgressAtTime(500, false), 0.5);
    EXPECT_FALSE(exit.drawProgressAtTime(0, false));
    EXPECT_DOUBLE_EQ(*exit.drawProgressAtTime(1000, false), 1);
    EXPECT_FALSE(unknown.drawProgressAtTime(500, false)) << "a kind with no mask shows the object whole";
    EXPECT_EQ(std::size(MaskTween::KINDS), 16u);
}

TEST(TweenEvent, GlobalAxesScaleAndSkewFoldIntoOneMatrixTween)
{
    FakeAnimatedObject object;
    TweenEntryData entry;
    entry.time = 200;
    entry.duration = 1000;
    entry.scale = globalScale(1000, { { 100, 200 } });
    // The scale is folded into the matrix tween, so no scale tween is left to carry this flag and
    // scaleTextOnly answers false.
    entry.scale->textonly = true;
    SkewTweenData skew;
    static_cast<TweenTiming&>(skew) = timing(1000);
    skew.useglobalaxes = true;
    skew.path = std::vector<SkewSegmentData> { {} };
    entry.skew = skew;
    TweenEvent ev(&object, entry, 30);
    EXPECT_TRUE(ev.hasMatrixTween());
    EXPECT_FALSE(ev.hasScaleTween());
    EXPECT_FALSE(ev.hasSkewTween());
    EXPECT_FALSE(ev.scaleTextOnly());
    // The end is the entry's start plus its duration: 200 + 1000 = 1200.
    EXPECT_EQ(ev.endTime(), 1200);
    // Kinds of tween that the entry lacks answer in two ways: scalar values as NaN, points and
    // colour lists as an empty optional. Callers have to test for each accordingly.
    EXPECT_TRUE(std::isnan(ev.rotationAtTime(100, false)));
    EXPECT_TRUE(std::isnan(ev.alphaAtTime(100, false)));
    EXPECT_FALSE(ev.pointAtTime(100, false));
    EXPECT_FALSE(ev.colorTransformsAtTime(100, false));
}

TEST(TweenEvent, ColourResetAfterTheEntryAndEntriesWithoutAnyMatrixGiveNone)
{
    FakeAnimatedObject object;
    TweenEntryData entry;
    entry.duration = 1000;
    ColorTweenData reset = tints(1000, { test::colourSegment(u"FF0000", u"0", u"100") });
    // With this flag the effect is dropped once the entry's end is reached: 999 ms still gives
    // 99.9 percent, while 1000 ms gives a neutral effect instead of 100.
    reset.resetafter = true;
    entry.colors = std::vector<ColorTweenData> { reset };
    TweenEvent ev(&object, entry);
    EXPECT_DOUBLE_EQ(ev.colorTransformsAtTime(999, false)->at(0).tintPercent, 99.9);
    // The element is copied because the list it comes from is a temporary that is gone at the end
    // of this statement.
    ColorEffect after = ev.colorTransformsAtTime(1000, false)->at(0);
    EXPECT_TRUE(after.neutral);
    EXPECT_TRUE(after.fill);
    EXPECT_EQ(after.tintPercent, 0);
    EXPECT_FALSE(ev.colorMatrixesAtTime(500, false)) << "only colour tweens whose saturation is 0";
    // At the end the reset also supplies a neutral colour matrix, although none was given while
    // the tween ran.
    EXPECT_TRUE(ev.colorMatrixesAtTime(1000, false)->at(0).neutral);
}

} // namespace
} // namespace tapestry::animation
