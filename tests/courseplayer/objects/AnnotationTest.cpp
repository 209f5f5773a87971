// Annotations: the segments a loop count gives, the shared default colour, the routing of the
// animation's steps, the rectangle's stretch and fade, the spotlight's traced outline (bounded for a
// radius beyond half the box) and shade, the arrow's draw masks, bounce and scale, and a show.

#include "generated/courseplayer/model/Ids/qdAnnotation.h"
#include "generated/courseplayer/objects/Ids/qxAnnotationArrow.h"
#include "generated/courseplayer/objects/Ids/qxAnnotationRectangle.h"
#include "generated/courseplayer/objects/Ids/qxAnnotationSpotlight.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/support/TestRasterHost.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using List = DrawingCommandList;

// Builds annotation objects from small XML records and checks their numbers, their child shapes
// and the drawing commands they leave behind. The constructor puts a slide base on a stage, and
// `annotation` makes an object of the wanted class on that base. Tests then call `Redraw` and feed
// progress values from 0 to 1, either through `UpdateTarget` with an effect code or straight into
// one effect with `step`. `records`, `countOf` and `penEnd` read the resulting command lists, so
// outlines are checked without rendering pixels.
class AnnotationTest : public SlideTest {
protected:
    AnnotationTest()
    {
        // The base has to exist before it can be put on the stage; objects shown later reach the
        // stage through it.
        base = slideBase("<slide id='s1' width='720' height='540'/>");
        stageNode = StageObject::create(toplevel, &displayList);
        call(stageNode->toAtom(), "addChild", { base });
    }
    Atom annotation(uint32_t number, const std::string& attributes)
    {
        // The counter gives every record of a test its own id. The caller's attributes must not
        // repeat those written here, since XML forbids an attribute twice on one element.
        Atom record = data(N::qdAnnotation,
            "<annotation id='a" + std::to_string(++made)
                + "' xscale='100' yscale='100' alpha='100' xpos='50' ypos='40' " + attributes + "/>");
        return makeCourse(number, { handler, base, record, base });
    }
    Atom spotlight(const std::string& attributes = "boxradius='10'")
    {
        // The size and border are fixed because the expected lengths are worked out from them. A
        // caller's string replaces the default as a whole, so it has to name `boxradius` itself.
        return annotation(N::qxAnnotationSpotlight,
            "style='spotlight' animationtype='draw' width='200' height='100' borderwidth='2' " + attributes);
    }
    std::vector<const List::Header*> records(Atom g)
    {
        std::vector<const List::Header*> out;
        SObject* node = static_cast<GraphicsObject*>(mvmplus::atomObject(g))->node();
        List* list = DrawingCommandList::of(node);
        // A node that has no command list gives an empty result, so a shape nobody has drawn on
        // counts as zero commands. The pointers lead into the list itself; the helpers fetch them
        // anew for each question and do not keep them across a redraw.
        for (const List::Header* r = list ? list->first() : nullptr; r; r = list->next(r))
            out.push_back(r);
        return out;
    }
    // Where the last line or curve of a drawing ends, in pixels.
    std::pair<double, double> penEnd(Atom g)
    {
        // (-1, -1) stays when the drawing holds no line or curve, a point that none of the
        // expected outlines ends on.
        std::pair<double, double> at { -1, -1 };
        for (const List::Header* r : records(g)) {
            // Commands store twips, 20 to a pixel, so a stored x of 3800 is 190 pixels. For a
            // curve, `x` and `y` are its end point, not its control point.
            if (r->type == List::kLine)
                at = { reinterpret_cast<const List::PointRecord*>(r)->x / 20.0,
                    reinterpret_cast<const List::PointRecord*>(r)->y / 20.0 };
            if (r->type == List::kCurve)
                at = { reinterpret_cast<const List::CurveRecord*>(r)->x / 20.0,
                    reinterpret_cast<const List::CurveRecord*>(r)->y / 20.0 };
        }
        return at;
    }
    size_t countOf(Atom g, int type)
    {
        size_t n = 0;
        for (const List::Header* r : records(g))
            n += r->type == type;
        return n;
    }
    void step(Atom o, const char* effect, double progress) { call(o, effect, { num(progress) }); }

    testing::TestRasterHost rasterHost;
    // The display list takes the address of the raster host, so the host is declared first:
    // members are built in this order and destroyed in reverse.
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
    Atom base = mvmplus::nullObjectAtom;
    int made = 0;
};

TEST_F(AnnotationTest, LoopCountsColoursAndTheRoutingOfSteps)
{
    struct Case {
        const char* type;
        int loops, segments;
    };
    // Bounce and stretch go there and back: n loops give 2n - 1 segments, so 3 loops give 5 and 2
    // give 3. Draw repeats one way, and 3 stays 3. A single fade loop is one segment under either
    // rule.
    for (Case k : { Case { "bounce", 3, 5 }, Case { "draw", 3, 3 }, Case { "fade", 1, 1 }, Case { "stretch", 2, 3 } }) {
        Atom o = annotation(N::qxAnnotationRectangle,
            std::string("style='rectangle' animationtype='") + k.type + "' loopcount='" + std::to_string(k.loops)
                + "'");
        EXPECT_EQ(number(o, "m_nLoopCount"), k.segments) << k.type;
    }
    Atom a = annotation(N::qxAnnotationRectangle, "style='rectangle' width='40' height='20' boxradius='0'");
    // A script exception is caught here so that its message appears in the failure.
    auto* ex = thrownBy([&] { call(a, "Redraw"); });
    ASSERT_EQ(ex, nullptr) << messageOf(ex);
    EXPECT_EQ(countOf(get(a, "graphics"), List::kLineStyle), 2u) << "the outline and its halo";
    EXPECT_NEAR(number(a, "scaleX"), 1, 1e-9) << "drawn at its rest size";
    Atom b = annotation(N::qxAnnotationArrow, "style='arrow'");
    // The later comparisons are by identity: both annotations must hold this very fill object, so
    // a change to its colour would reach all of them.
    Atom red = get(get(a, "m_listColors"), "bordercolor");
    EXPECT_EQ(number(red, "Color"), 0xFF0000);
    EXPECT_EQ(number(red, "Alpha"), 1);
    EXPECT_EQ(get(get(a, "m_listColors"), "fillcolor"), red) << "one fill shared by all";
    EXPECT_EQ(get(get(b, "m_listColors"), "bordercolor"), red);
    std::string type = text(get(b, "ObjectType"));
    // Compares the tail of the type alone, which leaves whatever stands before it free.
    EXPECT_EQ(
        type.substr(type.size() - std::string("/Annotation/AnnotationArrow").size()), "/Annotation/AnnotationArrow");

    // Code 9 is fade and stretch: the fade wins; code 0 draws the final look, which a rectangle has.
    call(a, "UpdateTarget", { num(0.3), num(9) });
    // This fade runs outwards: progress 0.3 leaves 1 - 0.3 = 0.7. The tolerance allows for an
    // alpha that is stored in coarse steps.
    EXPECT_NEAR(number(a, "alpha"), 0.7, 0.01);
    EXPECT_NEAR(number(a, "scaleX"), 1, 1e-9) << "no stretch";
    call(a, "UpdateTarget", { num(0.5), num(8) });
    EXPECT_NEAR(number(a, "scaleX"), 0.8, 1e-9) << "at p = 0.5 the rectangle is 0.8 of its initial scale";
    call(a, "UpdateTarget", { num(0.3), num(0) });
    // The 0.8 is left over from the stretch step just before, so the order of these calls matters:
    // code 0 must leave the scale as it finds it.
    EXPECT_NEAR(number(a, "scaleX"), 0.8, 1e-9) << "appear changes nothing on a rectangle";
    EXPECT_EQ(mvmplus::atomToNumber(call(a, "GetSegmentDuration", { stringAtom("stretch") })), 333);
}

TEST_F(AnnotationTest, TheSpotlightTracesItsOutlineAndThenFadesTheShadeIn)
{
    Atom o = spotlight();
    // With a radius of 10 the straight parts are 200 - 20 = 180 and 100 - 20 = 80. A quarter
    // circle is 10 * pi / 2 = 15.7, cut to 15. The perimeter is 2 * (180 + 80) + 4 * 15 = 580.
    EXPECT_EQ(number(o, "m_nHorizontalLength"), 180);
    EXPECT_EQ(number(o, "m_nVerticalLength"), 80);
    EXPECT_EQ(number(o, "m_nCornerLength"), 15);
    EXPECT_EQ(number(o, "m_nPerimeterLength"), 580);
    Atom border = get(get(o, "m_shBorder"), "graphics");
    Atom shade = get(o, "m_shFill");

    call(o, "Redraw");
    EXPECT_EQ(number(shade, "alpha"), 0) << "before any draw step";
    EXPECT_EQ(countOf(get(get(o, "m_shFillMask"), "graphics"), List::kLine), 0u) << "no hole";

    // 290 is half the perimeter, which fits a trace that is complete at progress 0.67. From the
    // start at (10, 0) it covers the top edge, a corner, the right edge and a corner: 180 + 15 +
    // 80 + 15 = 290, which ends at (190, 100).
    step(o, "UpdateDraw", 0.335);
    EXPECT_EQ(number(o, "m_nCurrentPerimeterLength"), 290);
    EXPECT_EQ(penEnd(border), (std::pair<double, double> { 190, 100 })) << "after the bottom-right corner";
    EXPECT_EQ(number(shade, "alpha"), 0);
    EXPECT_EQ(penEnd(get(get(o, "m_shFillMask"), "graphics")), (std::pair<double, double> { 190, 100 }))
        << "the hole as far as the trace";

    // The trace is complete by now and the rest of the progress belongs to the shade: (0.835 -
    // 0.67) / 0.33 = 0.5. The pen is back where it started.
    step(o, "UpdateDraw", 0.835);
    EXPECT_NEAR(number(shade, "alpha"), 0.5, 0.01);
    EXPECT_NEAR(number(get(o, "m_fShadow"), "alpha"), 0.5, 0.01);
    EXPECT_EQ(penEnd(border), (std::pair<double, double> { 10, 0 })) << "the whole outline";
    // The hole follows the trace with no redraw of the object between the steps: the shade fades
    // in round a clear box.
    EXPECT_EQ(penEnd(get(get(o, "m_shFillMask"), "graphics")), (std::pair<double, double> { 10, 0 }))
        << "the hole is the whole box";
    EXPECT_EQ(countOf(get(get(o, "m_shFillMask"), "graphics"), List::kSolidFill), 1u);

    // Redrawing again does not add shade: the shade stays one rectangle.
    call(o, "Redraw");
    call(o, "Redraw");
    EXPECT_EQ(countOf(get(shade, "graphics"), List::kSolidFill), 1u);
    EXPECT_EQ(countOf(get(get(o, "m_shFillMask"), "graphics"), List::kSolidFill), 1u);

    // Without corners the perimeter is 2 * (200 + 100) = 600, drawn as four lines and no curves.
    Atom square = spotlight("boxradius='0'");
    EXPECT_EQ(number(square, "m_nPerimeterLength"), 600);
    step(square, "UpdateDraw", 1);
    EXPECT_EQ(countOf(get(get(square, "m_shBorder"), "graphics"), List::kCurve), 0u);
    EXPECT_EQ(countOf(get(get(square, "m_shBorder"), "graphics"), List::kLine), 4u);

    // A radius beyond half the box: the walk ends after its eight pieces.
    Atom wide = spotlight("boxradius='80'");
    // Twice this radius is 160, more than the height of 100, so no straight part is left on the
    // sides. That the call returns at all is part of the check.
    step(wide, "UpdateDraw", 1);
    call(wide, "Redraw");
    EXPECT_LE(countOf(get(get(wide, "m_shBorder"), "graphics"), List::kLine), 4u);

    Atom bouncing = annotation(N::qxAnnotationSpotlight,
        "style='spotlight' animationtype='bounce' width='200' height='100' borderwidth='2' boxradius='10'");
    call(bouncing, "Redraw");
    // Code 2 is the bounce, an effect the spotlight has no drawing for.
    call(bouncing, "UpdateTarget", { num(0.5), num(2) });
    EXPECT_EQ(records(get(get(bouncing, "m_shBorder"), "graphics")).size(), 0u) << "a bounce draws nothing";
    EXPECT_EQ(number(get(bouncing, "m_shFill"), "alpha"), 0);
}

TEST_F(AnnotationTest, TheArrowsMasksBounceAndScale)
{
    Atom o = annotation(N::qxAnnotationArrow, "style='arrow' arrowstyle='cross' animationtype='draw'");
    EXPECT_NEAR(number(o, "InitXScale"), 1.65, 1e-9) << "authored at scale 1";
    call(o, "Redraw");
    Atom mask = get(o, "m_mcMask");
    Atom leg = get(o, "m_mcMaskLeg");
    // These two stop the test on failure, because the checks below read properties of both masks.
    ASSERT_NE(mask, mvmplus::nullObjectAtom);
    ASSERT_NE(leg, mvmplus::nullObjectAtom);
    EXPECT_EQ(get(get(o, "m_mcArrow"), "mask"), mask);
    step(o, "UpdateDraw", 0.5);
    EXPECT_EQ(number(o, "m_nFrame"), 13);
    EXPECT_TRUE(flag(mask, "visible"));
    EXPECT_TRUE(flag(leg, "visible"));
    // The two masks end at different times: the leg's is done by 0.7, while the main one lasts
    // until progress 1.
    step(o, "UpdateDraw", 0.7);
    EXPECT_EQ(number(o, "m_nFrame"), 18);
    EXPECT_TRUE(flag(mask, "visible"));
    EXPECT_FALSE(flag(leg, "visible"));
    step(o, "UpdateDraw", 1);
    EXPECT_FALSE(flag(mask, "visible"));

    Atom star = annotation(N::qxAnnotationArrow, "style='arrow' arrowstyle='star' animationtype='draw'");
    call(star, "Redraw");
    // The class name inside `toString` tells which art symbol was made. The star style uses the
    // check with the cross's mask and has no separate leg mask.
    EXPECT_EQ(text(call(get(star, "m_mcArrow"), "toString")), "[object anCheck]");
    EXPECT_EQ(text(call(get(star, "m_mcMask"), "toString")), "[object anXMask]");
    EXPECT_EQ(get(star, "m_mcMaskLeg"), mvmplus::nullObjectAtom);

    Atom bouncer = annotation(N::qxAnnotationArrow, "style='arrow' arrowstyle='arrowv' animationtype='bounce'");
    call(bouncer, "Redraw");
    EXPECT_EQ(text(call(get(bouncer, "m_mcArrow"), "toString")), "[object anV]");
    // Taken after the redraw and before any bounce step, as the position all distances are
    // measured from.
    double rest = number(bouncer, "x");
    struct Case {
        double progress, distance;
    };
    // The steps run in sequence on one arrow, yet the distances hold from the same rest point, so
    // a step sets the position outright and does not add to the last one. The tolerance is just
    // over one twip, 1/20 pixel.
    for (Case k : { Case { 0, 15 }, Case { 0.5, 11.25 }, Case { 0.8, 1.5 }, Case { 1, 0 } }) {
        step(bouncer, "UpdateBounce", k.progress);
        EXPECT_NEAR(rest - number(bouncer, "x"), k.distance, 0.051) << "at " << k.progress;
    }
}

TEST_F(AnnotationTest, AnActionShowPlaysTheAnimationAndASecondShowWhileRestingDoesNothing)
{
    Atom o = annotation(N::qxAnnotationRectangle, "style='rectangle' animationtype='fade' loopcount='1' width='40'");
    auto show = [&] {
        call(o, "ShowObject",
            { stringAtom("appear"), num(0), num(0), stringAtom(""), mvmplus::falseAtom, mvmplus::nullObjectAtom });
    };
    show();
    Atom animation = get(o, "m_oAnnotationAnimation");
    ASSERT_NE(animation, mvmplus::nullObjectAtom);
    EXPECT_NE(get(o, "parent"), mvmplus::nullObjectAtom);
    EXPECT_TRUE(flag(o, "m_bActionControlled"));
    EXPECT_EQ(number(animation, "SegmentDuration"), 333);
    // Ends the animation without moving a clock, so that the second show meets an object that is
    // visible and at rest.
    call(animation, "CompleteAnimation");
    show();
    // The same animation object must still be in place; a new one would mean that the entrance had
    // started again.
    EXPECT_EQ(get(o, "m_oAnnotationAnimation"), animation) << "visible and not playing an exit";
}

} // namespace
} // namespace tapestry::test
