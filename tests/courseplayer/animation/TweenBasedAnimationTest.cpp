// Tween-based animations: the state collected from the entries forward and in reverse, applied to
// the object; the slide tween's offset and push; the text pieces' offsets; the object
// animation's letter schedule and reversal arithmetic.

#include "courseplayer/animation/tweens/TweenBasedAnimation.h"

#include "tests/courseplayer/animation/FakeAnimatedObject.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tapestry::animation {
namespace {

using test::FakeAnimatedObject;

// Steps animations by hand with explicit times in milliseconds and reads the outcome from a
// FakeAnimatedObject, so no real clock is involved. Entry data becomes TweenEvents, an animation
// collects from them the properties for one moment, and a second step writes those to the object.
// The slide and text variants put their own rules on top of that, and ObjectAnimation adds the
// start time, the letters, reversal and completion. Easing is linear throughout, so an expected
// value is the plain share of the time gone by.
std::u16string wide(double v)
{
    std::string text = std::to_string(v);
    return std::u16string(text.begin(), text.end());
}

// Makes a tween of one segment for any scalar, so the tests use it for rotation as well as alpha.
// The ends go in as text because a segment holds expressions; 100 becomes "100.000000".
ScalarTweenData alphaPath(int duration, double from, double to)
{
    ScalarTweenData data;
    data.duration = duration;
    data.easing = u"linear";
    data.easingdir = u"easein";
    data.path = std::vector<ScalarSegmentData> { { wide(from), {}, wide(to), {} } };
    return data;
}

// With one straight line the place is the share of the time: from (0, 0) to (100, 0) in 1000 ms,
// time 300 gives x = 30.
PositionTweenData straight(int duration, int ax, int ay, int bx, int by)
{
    PositionTweenData data;
    data.duration = duration;
    data.easing = u"linear";
    data.easingdir = u"easein";
    data.path = std::vector<SegmentData> { { u"line", PointData::plain(ax, ay), {}, {}, PointData::plain(bx, by) } };
    return data;
}

class Animated : public ::testing::Test {
protected:
    // Replaces the animation of an earlier call, so a reference returned before must not be used
    // after the next call.
    TweenBasedAnimation& animation(std::vector<TweenEntryData> entries)
    {
        made = std::make_unique<TweenBasedAnimation>(&object);
        for (const TweenEntryData& e : entries)
            made->tweens().push_back(std::make_unique<TweenEvent>(&object, e));
        return *made;
    }
    // Declared before the animation that points to it: members are destroyed in reverse order, so
    // the object goes last.
    FakeAnimatedObject object;
    std::unique_ptr<TweenBasedAnimation> made;
};

TEST_F(Animated, BeforeAnyEntryOnlyTheStartPositionAppliesAndColourAndMaskAreRemoved)
{
    object.raw = { 30, 40 };
    TweenEntryData late;
    late.time = 500;
    late.duration = 1000;
    late.alpha = alphaPath(1000, 0, 100);
    late.position = straight(1000, 0, 0, 100, 0);
    TweenBasedAnimation& a = animation({ late });
    // Time 0 lies before the entry's start at 500. The position falls back to the object's own
    // centre, while NaN and an empty scale mean "not set", so that applying them leaves the object
    // alone.
    TweenAnimationProperties props = a.targetPropertiesAtTime(0, 1500, false);
    EXPECT_EQ(props.position, (Point { 30, 40 }));
    EXPECT_TRUE(std::isnan(props.alpha));
    EXPECT_TRUE(std::isnan(props.rotation));
    EXPECT_FALSE(props.scale);
    a.updateTarget(0, 1500);
    EXPECT_EQ(object.centre, (Point { 30, 40 }));
    EXPECT_EQ(object.journal, (std::vector<std::string> { "remove mask", "remove colour", "remove matrixes" }));
    EXPECT_EQ(object.alpha, 1) << "no alpha was set";
}

TEST_F(Animated, LaterActiveEntriesWinForwardAndInactiveOnesFillInReverse)
{
    TweenEntryData first, second;
    first.duration = 1000;
    first.alpha = alphaPath(1000, 0, 100);
    first.position = straight(1000, 0, 0, 100, 0);
    second.time = 200;
    second.duration = 300;
    second.alpha = alphaPath(300, 10, 40);
    TweenBasedAnimation& a = animation({ first, second });
    // At 300 both entries are active. The second is 100 of its 300 ms in, so 10 + 30 / 3 = 20
    // replaces the 30 of the first. At 100 the second has not begun, and the first gives 10.
    EXPECT_DOUBLE_EQ(a.targetPropertiesAtTime(300, 1000, false).alpha, 20);
    EXPECT_DOUBLE_EQ(a.targetPropertiesAtTime(100, 1000, false).alpha, 10);

    // At 800 in reverse the second entry (ending at 500) is inactive: the first, active, wins;
    // the second only fills what no entry set, here nothing.
    TweenAnimationProperties back = a.targetPropertiesAtTime(800, 1000, true);
    // The reverse flag changes which entry wins and not the time asked for: 800 of 1000 is still
    // 80.
    EXPECT_DOUBLE_EQ(back.alpha, 80);
    // An entry that sets position only before the current time still supplies it in reverse.
    TweenEntryData early;
    early.duration = 100;
    early.position = straight(100, 0, 0, 10, 0);
    TweenEntryData fading;
    fading.time = 500;
    fading.duration = 500;
    fading.alpha = alphaPath(500, 100, 0);
    TweenBasedAnimation& b = animation({ early, fading });
    TweenAnimationProperties r = b.targetPropertiesAtTime(700, 1000, true);
    // The first entry ended at 100, so at 700 it supplies its final place.
    EXPECT_NEAR(r.position->x, 10, 1e-9);
    // The fade is 200 of its 500 ms in: 100 - 40 = 60.
    EXPECT_DOUBLE_EQ(r.alpha, 60);
}

TEST_F(Animated, OrientedEntriesTakeThePathHeadingPlusTheStartRotation)
{
    TweenEntryData e;
    e.duration = 1000;
    e.position = straight(1000, 0, 0, 0, 100);
    e.position->relativerotation = true;
    e.rotation = alphaPath(1000, 0, 360);
    TweenBasedAnimation& a = animation({ e });
    a.setStartRotation(10);
    // The path runs straight down, a heading of 90 degrees, and the start rotation adds 10.
    // Halfway through, the rotation tween would have given 180.
    EXPECT_NEAR(a.targetPropertiesAtTime(500, 1000, false).rotation, 100, 1e-4) << "its rotation tween is not asked";
}

TEST_F(Animated, SkewKeepsItsRegistrationPointClampedIntoTheBounds)
{
    object.own = { 0, 0, 100, 50 };
    TweenEntryData e;
    e.duration = 1000;
    // Keeps the tweened centre at (0, 0), so any move of the centre seen below comes from the skew
    // alone.
    e.position = straight(1000, 0, 0, 0, 0);
    SkewTweenData skew;
    skew.duration = 1000;
    skew.easing = u"linear";
    skew.easingdir = u"easein";
    // Lies outside the 100 x 50 bounds on both axes: 150 is pulled back to 100 and -20 up to 0.
    skew.regpoint = PointData::variable(u"150", u"-20");
    SkewSegmentData segment;
    // Start and end are equal, so the skew is 30 at whatever time is asked.
    segment.startx = segment.endx = u"30";
    segment.starty = segment.endy = u"0";
    skew.path = std::vector<SkewSegmentData> { segment };
    e.skew = skew;
    TweenBasedAnimation& a = animation({ e });
    TweenAnimationProperties props = a.targetPropertiesAtTime(500, 1000, false);
    a.updateTargetFromProperties(props, 500);
    EXPECT_EQ(props.skewReg, (Point { 100, 0 }));
    EXPECT_TRUE(object.wrapped);
    EXPECT_EQ(object.skew, (Point { 30, 0 }));
    ASSERT_TRUE(object.wrapper);
    // The registration point stays where it was: the centre moved by what the matrix moved it.
    Point q = object.wrapper->transformPoint({ 100, 0 });
    // Were the centre left at (0, 0), the skew would carry the corner from (100, 0) to q; the
    // difference puts it back.
    EXPECT_NEAR(object.centre.x, 100 - q.x, 1e-9);
    EXPECT_NEAR(object.centre.y, 0 - q.y, 1e-9);

    // Without a registration point the bottom-right corner is used.
    skew.regpoint.reset();
    // The entry holds its own copy of the skew data, so clearing the registration point reaches it
    // through this assignment.
    e.skew = skew;
    TweenBasedAnimation& b = animation({ e });
    TweenAnimationProperties p2 = b.targetPropertiesAtTime(500, 1000, false);
    b.updateTargetFromProperties(p2, 500);
    EXPECT_EQ(p2.skewReg, (Point { 100, 50 }));
}

TEST_F(Animated, ColourAppliesFromTheFirstMillisecondAndASlideIsNeverFullyTransparent)
{
    TweenEntryData e;
    e.duration = 1000;
    // Alpha stays at 0 for the whole entry, which lets the same data show both the plain object
    // and the slide.
    e.alpha = alphaPath(1000, 0, 0);
    e.colors = std::vector<ColorTweenData> { {} };
    e.colors->at(0).duration = 1000;
    e.colors->at(0).path = std::vector<ColorSegmentData> { test::colourSegment(u"FF0000", u"10", u"10") };
    TweenBasedAnimation& a = animation({ e });
    a.updateTarget(1, 1000);
    EXPECT_EQ(object.colors.size(), 1u);
    EXPECT_EQ(object.alpha, 0);
    object.slide = true;
    a.updateTarget(2, 1000);
    // The same alpha of 0 becomes a tiny positive value once the object is a slide.
    EXPECT_DOUBLE_EQ(object.alpha, 0.00004);
}

TEST(InterpolateColor, BlendsEveryChannel)
{
    // Alpha falls from FF to 00 while red rises from 00 to FF; halfway both are 127.5, cut to 7F.
    // At a share of 1 the second colour comes out unchanged.
    EXPECT_EQ(interpolateColor(0xFF000000, 0x00FF0000, 0.5), 0x7F7F0000u);
    EXPECT_EQ(interpolateColor(0x000000FF, 0x0000FF00, 1), 0x0000FF00u);
}

// The overrides read and write plain public fields, so the test can look at px and py after the
// push.
struct FakeSlide : SlideTweenAnimation::PushTarget {
    FakeSlide(double x, double y, double width, double height)
        : px(x)
        , py(y)
        , w(width)
        , h(height)
    {
    }
    double px, py, w, h;
    double x() override { return px; }
    double y() override { return py; }
    double width() override { return w; }
    double height() override { return h; }
    void setX(double v) override { px = v; }
    void setY(double v) override { py = v; }
};

TEST(SlideTween, PushesThePreviousSlideAlongOneEdge)
{
    // The old slide ends up against one edge of the new one: left is 200 - 800 = -600 (its own
    // width), right is 200 + 1000 = 1200 (the new slide's width), up is -300 - 600 = -900 and down
    // is -300 + 600 = 300. The other axis keeps its 5 or 7, and an unknown direction acts like
    // "none".
    const struct {
        const char16_t* direction;
        double x, y;
    } cases[] = { { u"left", -600, 7 }, { u"right", 1200, 7 }, { u"up", 5, -900 }, { u"down", 5, 300 },
        { u"none", 5, 7 }, { u"diagonal", 5, 7 } };
    for (const auto& c : cases) {
        FakeAnimatedObject slide;
        FakeSlide self(200, -300, 1000, 600), old(5, 7, 800, 600);
        AnimationData data;
        data.pushdirection = c.direction;
        SlideTweenAnimation a(&slide, std::nullopt, &old, &self);
        a.setAnimationData(&data);
        a.updateTarget(0, 1000);
        EXPECT_EQ(old.px, c.x) << std::string(c.direction, c.direction + 2);
        EXPECT_EQ(old.py, c.y) << std::string(c.direction, c.direction + 2);
    }
}

TEST(SlideTween, OffsetMovesEveryPositionAndColourNeedsTheFill)
{
    FakeAnimatedObject slide;
    slide.raw = { 500, 500 };
    SlideTweenAnimation a(&slide, Point { 10, 20 });
    // Asked before any data is set, the direction is already a usable value.
    EXPECT_EQ(a.pushTransitionDirection(), u"none");
    AnimationData data;
    TweenEntryData e;
    e.duration = 1000;
    // Two colour tweens, of which one is marked as fill; that one alone reaches the slide.
    e.colors = std::vector<ColorTweenData> { {}, {} };
    for (auto& c : *e.colors) {
        c.duration = 1000;
        c.path = std::vector<ColorSegmentData> { test::colourSegment(u"FF", u"50", u"50") };
    }
    e.colors->at(1).fill = true;
    data.tweens = std::vector<TweenEntryData> { e };
    a.setAnimationData(&data);
    a.updateTarget(500, 1000);
    // The entry has no position, and the object's raw centre of (500, 500) plays no part in the
    // result.
    EXPECT_EQ(slide.centre, (Point { 10, 20 })) << "the fallback is the slide's origin plus the offset";
    ASSERT_EQ(slide.colors.size(), 1u);
    EXPECT_TRUE(slide.colors[0].fill);
}

TEST(TextAnimation, PiecesStartFromTheShapesCentreWithAbsoluteStart)
{
    FakeAnimatedObject piece;
    // The piece rests at the offset (40, 10), has (45, 15) as its own centre and starts out
    // hidden.
    TextAnimation::Piece data { { 40, 10 }, 45, 15, false };
    TextOwner owner;
    owner.rotateXPos = 100;
    owner.rotateYPos = 50;
    TweenEntryData e;
    e.duration = 1000;
    e.position = straight(1000, 0, 0, 0, 0);
    e.position->absolutetextstart = true;
    e.rotation = alphaPath(1000, 0, 0);
    std::vector<std::shared_ptr<TweenEvent>> tweens;
    tweens.push_back(std::make_unique<TweenEvent>(&piece, e));
    owner.textRotation = 20;
    TextAnimation a(&piece, &data, &owner, std::move(tweens), false);
    a.updateTarget(0, 1000);
    EXPECT_TRUE(data.visible);
    // x = 100 - 45 = 55 and y = 50 - 15 = 35. Over the duration this shrinks to the resting
    // offset, which the last two checks confirm.
    EXPECT_EQ(a.offset(), (Point { 55, 35 })) << "the centre seen from the piece";
    EXPECT_DOUBLE_EQ(piece.rotation, 20) << "the shape text's rotation is added";
    a.updateTarget(1000, 1000);
    EXPECT_NEAR(a.offset().x, 40, 1e-9);
    EXPECT_NEAR(a.offset().y, 10, 1e-9);
}

TEST(TextAnimation, OnlyTextColourReachesThePieceAndPositionShowsTheStartState)
{
    FakeAnimatedObject piece;
    TextAnimation::Piece data { { 0, 0 }, 0, 0, false };
    TextOwner owner;
    // Differs from the 0.5 that the alpha tween has at 500, so the checks can tell the start state
    // from the tweened one.
    owner.initAlpha = 0.4;
    TweenEntryData e;
    e.duration = 1000;
    e.alpha = alphaPath(1000, 0, 100);
    e.colors = std::vector<ColorTweenData> { {}, {} };
    for (auto& c : *e.colors) {
        c.duration = 1000;
        c.path = std::vector<ColorSegmentData> { test::colourSegment(u"FF", u"50", u"50") };
    }
    e.colors->at(0).text = true;
    std::vector<std::shared_ptr<TweenEvent>> tweens;
    tweens.push_back(std::make_unique<TweenEvent>(&piece, e));
    TextAnimation a(&piece, &data, &owner, std::move(tweens), false);
    // Given the same time as updateTarget below, it still shows the piece as it is before the
    // animation: initial alpha and no colours.
    a.positionTarget(500, 1000);
    EXPECT_TRUE(data.visible);
    EXPECT_DOUBLE_EQ(piece.alpha, 0.4) << "the shape's initial alpha";
    EXPECT_TRUE(piece.colors.empty());
    a.updateTarget(500, 1000);
    // Two colour tweens are active, but the one without the text mark is left out.
    ASSERT_EQ(piece.colors.size(), 1u);
    EXPECT_TRUE(piece.colors[0].text);
}

// A vector shape with four letters; a letter is visible once its turn has come (the data hides
// the letters at the start).
class FakeShape : public FakeAnimatedObject {
public:
    FakeShape()
    {
        // The stages are allocated here and owned by the shape, whose destructor deletes them.
        for (int i = 0; i < 4; ++i)
            pieces.push_back({ {}, new FakeAnimatedObject, { { 10.0 * i, 0 }, 0, 0, false } });
    }
    ~FakeShape() override
    {
        for (auto& p : pieces)
            delete p.stage;
    }
    bool isVectorShape() override { return vector; }
    // Hands out pointers into the pieces vector, so that vector must not grow or shrink while an
    // animation holds them.
    std::vector<TextPiece> textPieces(bool) override
    {
        std::vector<TextPiece> out;
        for (auto& p : pieces)
            out.push_back({ p.stage, &p.data, 0 });
        return out;
    }
    const TextOwner* textOwner() override { return &owner; }
    void removeActionAnimation() override { journal.push_back("removed"); }
    std::vector<bool> visible() const
    {
        std::vector<bool> out;
        for (const auto& p : pieces)
            out.push_back(p.data.visible);
        return out;
    }
    struct Entry {
        int unused;
        FakeAnimatedObject* stage;
        TextAnimation::Piece data;
    };
    std::vector<Entry> pieces;
    TextOwner owner;
    bool vector = true;
};

// Builds an animation whose centre moves one unit per millisecond, so a position reads directly as
// a time. A delay of 25 percent of the 1000 ms puts 250 ms between letters.
AnimationData letters(bool withShape)
{
    AnimationData data;
    data.duration = 1000;
    data.animateby = u"letter";
    data.percentdelay = 25;
    data.hidetextatstart = true;
    data.returntextatend = false;
    data.animateshapewithtext = withShape;
    TweenEntryData e;
    e.duration = 1000;
    e.position = straight(1000, 0, 0, 1000, 0);
    data.tweens = std::vector<TweenEntryData> { e };
    return data;
}

TEST(ObjectAnimation, LettersFollowTheShapeOrStartAtOnce)
{
    // With the shape, the first letter waits for its 1000 ms, and the last starts at 1000 + 3 *
    // 250 = 1750 and ends at 2750. Without it, all times are 1000 earlier.
    const struct {
        bool withShape;
        std::vector<int> starts;
        int completion;
    } cases[] = { { true, { 1000, 1250, 1500, 1750 }, 2750 }, { false, { 0, 250, 500, 750 }, 1750 } };
    for (const auto& c : cases) {
        FakeShape shape;
        ObjectAnimation a(&shape, letters(c.withShape));
        int completions = 0;
        a.completed = [&](const ObjectAnimation::Completion&) { ++completions; };
        const int start = 10000;
        a.playAnimation(start);
        for (size_t i = 0; i < c.starts.size(); ++i) {
            // Steps to one millisecond before the letter's turn and then exactly onto it, which
            // pins the start time; the times only move forward across the loop.
            EXPECT_FALSE(a.stepAnimation(start + c.starts[i] - 1));
            EXPECT_FALSE(shape.visible()[i]) << "letter " << i << " before " << c.starts[i];
            EXPECT_FALSE(a.stepAnimation(start + c.starts[i]));
            EXPECT_TRUE(shape.visible()[i]) << "letter " << i << " at " << c.starts[i];
        }
        EXPECT_FALSE(a.stepAnimation(start + c.completion - 1));
        EXPECT_EQ(completions, 0);
        // The step that reaches the completion time returns true and reports completion; one
        // millisecond earlier neither has happened.
        EXPECT_TRUE(a.stepAnimation(start + c.completion));
        EXPECT_EQ(completions, 1);
        if (!c.withShape) {
            EXPECT_DOUBLE_EQ(shape.centre.x, 1000) << "the shape is held in its final state";
        }
    }
    EXPECT_EQ(textSchedule(4, 1000, 0.25, true).starts, (std::vector<int64_t> { 1000, 1250, 1500, 1750 }));
    EXPECT_EQ(textSchedule(4, 1000, 0.25, false).completion, 1750);
}

TEST(ObjectAnimation, ReversePlaysFromTheEndAndReversingMirrorsTheElapsedShare)
{
    FakeShape shape;
    // Without vector text there are no letters, so the duration is the shape's own 1000 ms.
    shape.vector = false;
    AnimationData data = letters(true);
    data.animateby = u"none";
    ObjectAnimation back(&shape, data, true);
    back.playAnimation(0);
    // Reverse play mirrors the time: 200 ms in, it asks for 1000 - 200 = 800.
    back.stepAnimation(200);
    EXPECT_DOUBLE_EQ(shape.centre.x, 800) << "asked for position 800";

    ObjectAnimation a(&shape, data);
    a.playAnimation(5000);
    a.stepAnimation(5300);
    EXPECT_DOUBLE_EQ(shape.centre.x, 300);
    // 300 ms have gone by, so the reversed animation counts as 700 ms in and 1000 - 700 = 300 is
    // the same place. 100 ms later it is at 1000 - 800 = 200.
    a.reverseAnimation(5300);
    EXPECT_EQ(a.currentTime(), 700);
    EXPECT_DOUBLE_EQ(shape.centre.x, 300) << "the object stays where it is";
    a.stepAnimation(5400);
    EXPECT_DOUBLE_EQ(shape.centre.x, 200);

    a.timelineAnimating = true;
    a.pauseAnimation(5500);
    EXPECT_FALSE(a.paused()) << "a timeline drives it";

    AnimationData empty;
    // The list exists but is empty, and construction throws for that.
    empty.tweens.emplace();
    EXPECT_THROW(ObjectAnimation(&shape, empty), AnimationFault);
    // After 300 of 1000 ms the reversed run must look 700 ms old, so its start is 50300 - 700 =
    // 49600.
    EXPECT_EQ(reversedStartTime(50300, 50000, 1000), 49600);
}

} // namespace
} // namespace tapestry::animation
