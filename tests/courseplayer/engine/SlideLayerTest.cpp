// Slide layers over their slide: showing and hiding with their modal screen and the slide's modal
// and pause counts, the stack in depth order with its top-most layer and the events on the way,
// depths handed out from the front, the fly start and the layer's resume text.

#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/courseplayer/model/Ids/qdContent.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/engine/WindowTestSupport.h"

#include <algorithm>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

// Builds slides with layers from short pieces of XML, shows and hides the layers, and reads back
// the counts, stacking, events and resume text they leave on the slide. slideWith also shows the
// slide in a window, so its layers can be shown straight away. By default show and hide use
// "appear", which finishes inside the call; tests about a running entrance or exit name "fly" with
// a duration and move the clock. The slide keeps two records of the shown layers, a list and the
// children of a sprite, and active and childIndex read one each so that tests can compare them.
class SlideLayerTest : public WithVisualWindows<SlideTest> {
protected:
    // A slide of 800 x 600 with the layers (ids L0, L1 ...), made and shown in a window.
    Atom slideWith(const std::vector<std::string>& layers, const std::string& timeline = "<timeline duration='9000'/>")
    {
        // Each layer string continues the layer's opening tag, so it must close that tag itself,
        // as "depth='1' modal='true'>" does. Child elements may follow, and the end tag is added
        // here.
        std::string xml = "<slide id='s' width='800' height='600'>" + timeline + "<slidelayers>";
        for (size_t i = 0; i < layers.size(); ++i)
            xml += "<slidelayer id='L" + std::to_string(i) + "' width='400' height='300' " + layers[i]
                + "</slidelayer>";
        xml += "</slidelayers></slide>";
        Atom s = slide(xml);
        call(s, "InitSlideObjectData");
        Atom window = slideWindow(800, 600);
        call(s, "ShowSlide", { mvmplus::nullObjectAtom, window, mvmplus::falseAtom });
        return s;
    }
    // The index counts layers in data order, whatever their depth and whether they are shown or
    // not.
    Atom layer(Atom s, uint32_t index)
    {
        return mvmplus::atomObject(get(s, "m_arrSlideLayers"))->getUintProperty(index);
    }
    // The defaults bring the layer in at once and leave the other layers alone. Note the order:
    // this helper takes the transition before the duration, while ShowSlideLayer takes the
    // duration first.
    void show(
        Atom l, const char* transition = "appear", int duration = 0, int direction = 0, const char* others = "never")
    {
        call(l, "ShowSlideLayer",
            { stringAtom(""), num(duration), stringAtom(transition), num(direction), stringAtom(others) });
    }
    void hide(Atom l, const char* transition = "appear", int duration = 0, int direction = 0)
    {
        call(l, "HideSlideLayer", { stringAtom(""), num(duration), stringAtom(transition), num(direction) });
    }
    // Returns a copy, bottom layer first, so a list taken before a later show or hide does not
    // change with it.
    std::vector<Atom> active(Atom s)
    {
        std::vector<Atom> out;
        Atom list = get(s, "m_arrActiveLayers");
        for (uint32_t i = 0; i < mvmplus::atomToUint32(get(list, "length")); ++i)
            out.push_back(mvmplus::atomObject(list)->getUintProperty(i));
        return out;
    }
    // The layer must be shown. Modal screens are children of the same sprite and take up indexes
    // too, so tests mostly compare two indexes instead of expecting an exact one.
    double childIndex(Atom s, Atom l) { return numberOf(call(get(s, "m_spSlideLayers"), "getChildIndex", { l })); }
};

TEST_F(SlideLayerTest, AModalLayerShownTwiceCountsOnceAndComesToTheTop)
{
    Atom s = slideWith({ "depth='1' modal='true'>", "depth='1'>" });
    Atom modal = layer(s, 0);
    Atom other = layer(s, 1);
    show(modal);
    show(other);
    EXPECT_EQ(numberOf(call(s, "GetModalCount")), 1);
    EXPECT_FALSE(mvmplus::atomToBoolean(call(s, "IsAccessible")));
    EXPECT_FALSE(mvmplus::atomToBoolean(call(s, "IsLayerAccessible", { mvmplus::nullObjectAtom })));
    EXPECT_GT(childIndex(s, other), childIndex(s, modal)) << "of equal depths the later shown is above";
    // The layer is already shown, so this show only moves it to the top. If it raised the count to
    // 2, a single hide would leave the slide modal with no modal layer on it.
    show(modal);
    EXPECT_EQ(numberOf(call(s, "GetModalCount")), 1);
    EXPECT_EQ(active(s), (std::vector<Atom> { other, modal }));
    EXPECT_EQ(get(s, "TopMostLayer"), modal);
    EXPECT_EQ(number(get(s, "m_spSlideLayers"), "numChildren"), 3) << "the two layers and one modal screen";
}

TEST_F(SlideLayerTest, AModalPausingLayerLowersTheCountsOnlyWhenItsExitCompletes)
{
    Atom s = slideWith({ "depth='1' modal='true' pauseparent='true'>" });
    Atom l = layer(s, 0);
    show(l);
    EXPECT_EQ(number(s, "m_nPauseCount"), 1);
    EXPECT_FALSE(flag(s, "TimelinePlaying"));
    // Taken before the hide, so the check below has the screen itself in hand whatever the layer
    // still refers to afterwards.
    Atom screen = get(l, "m_spModalLayer");
    // The exit starts at 0 and lasts 500. Until it ends the layer still covers the slide, so both
    // counts stay at 1 at 499 and fall at 500; the modal screen does not wait.
    hide(l, "fly", 500, 1);
    EXPECT_EQ(get(screen, "parent"), mvmplus::nullObjectAtom) << "the screen goes at once";
    EXPECT_EQ(numberOf(call(s, "GetModalCount")), 1);
    EXPECT_EQ(number(s, "m_nPauseCount"), 1);
    EXPECT_NE(get(l, "parent"), mvmplus::nullObjectAtom) << "the exit still plays";
    advance(499);
    EXPECT_EQ(number(s, "m_nPauseCount"), 1);
    advance(500);
    EXPECT_EQ(numberOf(call(s, "GetModalCount")), 0);
    EXPECT_EQ(number(s, "m_nPauseCount"), 0);
    EXPECT_EQ(get(l, "parent"), mvmplus::nullObjectAtom);
    EXPECT_TRUE(flag(s, "TimelinePlaying")) << "it was playing when the layer came";
}

TEST_F(SlideLayerTest, WithTwoPausingLayersTheTimelineResumesWhenTheSecondGoes)
{
    Atom s = slideWith({ "depth='1' pauseparent='true'>", "depth='2' pauseparent='true'>" });
    show(layer(s, 0));
    show(layer(s, 1));
    // This hide takes the pause count from 2 to 1, which is not enough to resume. The next one
    // brings it to 0, and the timeline goes on.
    hide(layer(s, 0));
    EXPECT_FALSE(flag(s, "TimelinePlaying"));
    hide(layer(s, 1));
    EXPECT_TRUE(flag(s, "TimelinePlaying"));
    EXPECT_EQ(number(s, "m_nPauseCount"), 0);
}

TEST_F(SlideLayerTest, HidingTheTopMostLayerHandsTheTopToTheNextOrTheSlide)
{
    Atom s = slideWith({ "depth='1'>", "depth='2'>" });
    Atom low = layer(s, 0);
    Atom high = layer(s, 1);
    show(low);
    show(high);
    // The end event of the upper layer and the start event of the lower one go to the same
    // listener, so their order is recorded. It is attached after both shows, which keeps the
    // events of the shows out of the record.
    Atom order = keep(high, "endtopmostlayer");
    call(low, "addEventListener", { stringAtom("ontopmostlayer"), get(order, "listener") });
    Atom slideStarts = record(s, "ontopmostlayer");
    hide(high);
    std::vector<std::pair<std::string, Atom>> seen;
    for (Atom event : kept(order))
        seen.emplace_back(text(get(event, "type")), get(event, "target"));
    EXPECT_EQ(
        seen, (std::vector<std::pair<std::string, Atom>> { { "endtopmostlayer", high }, { "ontopmostlayer", low } }));
    EXPECT_EQ(get(s, "TopMostLayer"), low);
    // With no layer left the slide itself becomes top-most: it gets the ontopmostlayer event, and
    // TopMostLayer gives the slide, not null.
    hide(low);
    EXPECT_EQ(count(slideStarts), 1u);
    EXPECT_EQ(get(s, "TopMostLayer"), s);
    EXPECT_TRUE(active(s).empty());
}

TEST_F(SlideLayerTest, DepthsFromTheFrontAreHandedOutOnceAndAHiddenLayerOnlyTakesItsDepth)
{
    Atom s = slideWith({ "depth='5'>", "depth='3'>" });
    Atom a = layer(s, 0);
    Atom b = layer(s, 1);
    call(s, "BringLayerToFront", { a });
    EXPECT_EQ(number(a, "Depth"), 1024);
    EXPECT_EQ(get(a, "parent"), mvmplus::nullObjectAtom);
    // The layer already has the front depth and still gets a new one, 1025 after 1024. A depth
    // handed out is not given again, so the layer brought forward last is above those brought
    // forward before it.
    call(s, "BringLayerToFront", { a });
    EXPECT_EQ(number(a, "Depth"), 1025);
    show(b);
    show(a);
    EXPECT_GT(childIndex(s, a), childIndex(s, b));
    // The layer goes from 1025 to -1, below the 3 of the other layer. Depth, child index and the
    // list of active layers must all follow, and the other layer becomes top-most.
    call(s, "SendLayerToBack", { a });
    EXPECT_EQ(number(a, "Depth"), -1);
    EXPECT_EQ(childIndex(s, a), 0);
    EXPECT_EQ(active(s), (std::vector<Atom> { a, b }));
    EXPECT_EQ(get(s, "TopMostLayer"), b);
}

TEST_F(SlideLayerTest, AFlyingEntranceStartsOffTheEdgeOfItsDirection)
{
    struct Case {
        int direction;
        double x, y;
    };
    // The layer is 400 x 300 on a slide of 800 x 600. From the left or the top it starts its own
    // size outside, at -400 or -300; from the right or the bottom it starts at the slide's edge,
    // 800 or 600. Left wins in 3 (1 + 2), top wins in 12 (4 + 8), and 0 moves neither axis.
    const Case cases[] = { { 3, -400, 0 }, { 2, 800, 0 }, { 12, 0, -300 }, { 8, 0, 600 }, { 0, 0, 0 } };
    for (const Case& c : cases) {
        Atom s = slideWith({ "depth='1'>" });
        Atom l = layer(s, 0);
        show(l, "fly", 1000, c.direction);
        Atom animation = get(l, "AnimationObject");
        EXPECT_EQ(number(animation, "StartXPos"), c.x) << c.direction;
        EXPECT_EQ(number(animation, "StartYPos"), c.y) << c.direction;
        EXPECT_EQ(number(animation, "Duration"), 1000);
    }
    Atom s = slideWith({ "depth='1'>" });
    show(layer(s, 0), "appear", 800);
    EXPECT_EQ(number(get(layer(s, 0), "AnimationObject"), "Duration"), 0) << "appear takes no time";
    EXPECT_TRUE(flag(layer(s, 0), "SlideIn"));
}

TEST_F(SlideLayerTest, AResumeEnabledLayerHiddenAfterUseKeepsFourChunksTheFirstItsTimelines)
{
    Atom s
        = slideWith({ "depth='1' resume='true'><timeline duration='5000'/><objects><vectorshape id='i' resume='true'/>"
                      "</objects>" });
    Atom l = layer(s, 0);
    EXPECT_EQ(text(get(l, "ObjectType")), "qxsprite/slidebase/slidelayer");
    show(l);
    advance(1200);
    Atom shape = call(l, "GetObjectByIndex", { num(0) });
    set(shape, "m_bEnabled", mvmplus::falseAtom);
    // The shape's own text is read before the hide and after its state was changed, to be compared
    // with what the layer stores for it.
    const std::string own = text(call(shape, "GetResumeData", { mvmplus::falseAtom }));
    hide(l);
    std::string resume = text(get(l, "m_strResumeData"));
    // BaseNto10 is called on the class itself, not on a chunk.
    Atom chunk = courseClass(N::qxChunk)->toAtom();
    std::vector<std::string> chunks;
    std::string rest = resume;
    // Each chunk object takes one piece off the front and leaves the rest as its Remainder, which
    // feeds the next pass. An empty rest after four passes shows that there are exactly four
    // pieces.
    for (int i = 0; i < 4; ++i) {
        Atom c = makeCourse(N::qxChunk, { stringAtom(rest.c_str()) });
        chunks.push_back(text(get(c, "Data")));
        rest = text(get(c, "Remainder"));
    }
    EXPECT_EQ(rest, "");
    // The first piece is the playhead in another number base; turned back it gives the 1200 the
    // clock had reached at the hide.
    EXPECT_EQ(numberOf(call(chunk, "BaseNto10", { stringAtom(chunks[0].c_str()) })), 1200);
    EXPECT_EQ(chunks[1], std::to_string(own.size()) + own) << "the pieces of the layer's objects";
    // A layer that never came in keeps no text.
    Atom unseen = slideWith({ "depth='1' resume='true'>" });
    hide(layer(unseen, 0));
    EXPECT_EQ(text(get(layer(unseen, 0), "m_strResumeData")), "");
}

// The shown layers are written bottom first, by their index among the slide's layers, and come
// back in that stacking order; an index naming no layer is passed over.
TEST_F(SlideLayerTest, ShownLayersAreWrittenBottomFirstAndComeBackInThatOrder)
{
    const std::vector<std::string> layers { "depth='1'>", "depth='1'>", "depth='1'>" };
    Atom s = slideWith(layers);
    // Layer 2 is shown first and layer 0 after it. Their depths are equal, so showing order alone
    // puts layer 0 on top, and bottom-first order differs from data order.
    show(layer(s, 2));
    show(layer(s, 0));
    ASSERT_LT(childIndex(s, layer(s, 2)), childIndex(s, layer(s, 0))) << "layer 0 lies above layer 2";
    // Each index is written behind its length: "12" is one digit, 2, and "10" is one digit, 0.
    EXPECT_EQ(text(call(s, "BuildActiveLayerResumeData")), "1210");

    // In "1910" the index 9 names none of the three layers. It is skipped and reading goes on, so
    // layer 0 still comes back.
    for (auto [written, restored] :
        { std::pair<const char*, std::vector<uint32_t>> { "1210", { 2, 0 } }, { "1910", { 0 } } }) {
        SCOPED_TRACE(written);
        Atom back = slideWith(layers);
        call(back, "RestoreActiveLayers", { stringAtom(written) });
        std::vector<Atom> expected;
        for (uint32_t index : restored)
            expected.push_back(layer(back, index));
        EXPECT_EQ(active(back), expected);
        for (size_t i = 1; i < expected.size(); ++i)
            EXPECT_LT(childIndex(back, expected[i - 1]), childIndex(back, expected[i]));
        EXPECT_EQ(get(back, "m_oTopMostLayer"), expected.back());
    }
}

TEST_F(SlideLayerTest, TheHideOthersModeHidesTheOtherLayersAtTheStartOrAtTheEndOfTheEntrance)
{
    struct Case {
        const char* mode;
        bool hiddenAtShow;
        bool hiddenAtEnd;
    };
    // "true" works like "onstart". An empty mode and the unknown word "later" both leave the other
    // layers shown, as "never" does.
    const Case cases[] = { { "onstart", true, true }, { "true", true, true }, { "oncomplete", false, true },
        { "never", false, false }, { "", false, false }, { "later", false, false } };
    // The clock runs on through the cases: an entrance begins where the last case stopped and ends
    // 500 later.
    double now = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Atom s = slideWith({ "depth='1'>", "depth='2'>" });
        Atom other = layer(s, 0);
        Atom l = layer(s, 1);
        show(other);
        show(l, "fly", 500, 1, c.mode);
        EXPECT_EQ(get(other, "parent") == mvmplus::nullObjectAtom, c.hiddenAtShow);
        advance(now += 500);
        EXPECT_TRUE(flag(l, "SlideIn"));
        EXPECT_EQ(get(other, "parent") == mvmplus::nullObjectAtom, c.hiddenAtEnd);
        EXPECT_EQ(active(s).size(), c.hiddenAtEnd ? 1u : 2u);
    }
    // Hidden before its entrance completes, an "oncomplete" layer hides the others at that moment.
    Atom s = slideWith({ "depth='1'>", "depth='2'>" });
    show(layer(s, 0));
    show(layer(s, 1), "fly", 500, 1, "oncomplete");
    // The entrance is 200 into its 500, so its end has not yet hidden the other layer. The hide
    // must do that before the layer goes, which leaves no active layer at all.
    advance(now + 200);
    hide(layer(s, 1));
    EXPECT_EQ(get(layer(s, 0), "parent"), mvmplus::nullObjectAtom);
    EXPECT_TRUE(active(s).empty());
}

TEST_F(SlideLayerTest, OnlyTheTopMostLayerKeepsTheBaseObjectsItListsOffTheStage)
{
    // The references are read from the layer, so "_parent.a" is the object a of the slide.
    Atom s = slideWith({ "depth='1'><hideobjectsondisplay><objref type='string' value='_parent.a'/>"
                         "<objref type='string' value='_parent.b'/></hideobjectsondisplay>",
                           "depth='2'>" },
        "<timeline duration='9000'/><objects><vectorshape id='a'/><vectorshape id='b'/></objects>");
    Atom a = call(s, "GetObjectByReference", { stringAtom("a"), mvmplus::trueAtom });
    Atom b = call(s, "GetObjectByReference", { stringAtom("b"), mvmplus::trueAtom });
    call(s, "AddToStage", { a });
    // One object is on the stage and the other off it before the layer comes. The layer may take
    // away, and later give back, just the first one.
    call(b, "RemoveFromStage");
    ASSERT_NE(get(a, "parent"), mvmplus::nullObjectAtom);
    Atom hider = layer(s, 0);
    show(hider);
    EXPECT_EQ(get(a, "parent"), mvmplus::nullObjectAtom);
    EXPECT_TRUE(flag(a, "HiddenByLayer"));
    EXPECT_FALSE(flag(b, "HiddenByLayer")) << "an object that was off the stage is not the layer's";
    EXPECT_TRUE(mvmplus::atomToBoolean(call(s, "ShouldActiveLayersHideObject", { a })));
    // The hider is still shown but no longer top-most, so its object returns at once. The object
    // that was off the stage before must stay off, and hiding this layer reverses the switch.
    show(layer(s, 1));
    EXPECT_NE(get(a, "parent"), mvmplus::nullObjectAtom) << "another layer is top-most";
    EXPECT_FALSE(flag(a, "HiddenByLayer"));
    EXPECT_EQ(get(b, "parent"), mvmplus::nullObjectAtom);
    EXPECT_FALSE(mvmplus::atomToBoolean(call(s, "ShouldActiveLayersHideObject", { a })));
    hide(layer(s, 1));
    EXPECT_EQ(get(a, "parent"), mvmplus::nullObjectAtom) << "top-most again";
    hide(hider);
    EXPECT_NE(get(a, "parent"), mvmplus::nullObjectAtom);
}

// A listed reference that names no stage object ends the walk there without an error: the entries
// before it are hidden, the later ones are not, and the show goes on to its end.
TEST_F(SlideLayerTest, ABaseObjectReferenceNamingNothingEndsTheWalkAndTheShowGoesOn)
{
    // The reference in the middle names nothing, so the two objects around it show where the walk
    // stops.
    Atom s = slideWith({ "depth='1'><hideobjectsondisplay><objref type='string' value='_parent.a'/>"
                         "<objref type='string' value='_parent.gone'/><objref type='string' value='_parent.b'/>"
                         "</hideobjectsondisplay>" },
        "<timeline duration='9000'/><objects><vectorshape id='a'/><vectorshape id='b'/></objects>");
    Atom a = call(s, "GetObjectByReference", { stringAtom("a"), mvmplus::trueAtom });
    Atom b = call(s, "GetObjectByReference", { stringAtom("b"), mvmplus::trueAtom });
    call(s, "AddToStage", { a });
    call(s, "AddToStage", { b });
    Atom l = layer(s, 0);
    // Recorded before the show: one event proves that the show ran on to its end after the walk
    // had stopped.
    Atom shown = record(l, "show_slidelayer");
    show(l);
    EXPECT_EQ(count(shown), 1u);
    EXPECT_TRUE(flag(a, "HiddenByLayer"));
    EXPECT_FALSE(flag(b, "HiddenByLayer"));
    EXPECT_NE(get(b, "parent"), mvmplus::nullObjectAtom);
    // Hiding and asking walk the list differently. The object after the gap stays on the stage,
    // yet the layer answers that it should be hidden.
    EXPECT_TRUE(mvmplus::atomToBoolean(call(l, "ShouldHideObject", { b }))) << "the question passes the gap";
    hide(l);
    EXPECT_FALSE(flag(a, "HiddenByLayer"));
    EXPECT_NE(get(a, "parent"), mvmplus::nullObjectAtom);
}

TEST_F(SlideLayerTest, LayersAtAndAboveTheTopModalLayerAreAccessible)
{
    Atom s = slideWith({ "depth='1'>", "depth='2' modal='true'>", "depth='3'>" });
    // A layer marked modal in the data blocks nothing until it is shown.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(mvmplus::atomToBoolean(call(layer(s, i), "IsAccessible"))) << "no modal layer is shown";
    for (uint32_t i = 0; i < 3; ++i)
        show(layer(s, i));
    // Clears the record, so the two lines expected below belong to the two layers that answer
    // true. The layer under the modal one answers false and writes no line.
    traces();
    EXPECT_FALSE(mvmplus::atomToBoolean(call(layer(s, 0), "IsAccessible")));
    EXPECT_TRUE(mvmplus::atomToBoolean(call(layer(s, 1), "IsAccessible")));
    EXPECT_TRUE(mvmplus::atomToBoolean(call(layer(s, 2), "IsAccessible")));
    EXPECT_EQ(traces(), (Strings { "FOUND ACC TAB", "FOUND ACC TAB" }));
}

TEST_F(SlideLayerTest, ALayerBelongsToTheSlideItIsMadeIn)
{
    Atom s = slideWith({ "depth='1'>" });
    Atom layerData = data(N::qdSlideLayer, "<slidelayer id='x' depth='4' width='10' height='10'/>");
    Atom inSlide = makeCourse(N::qxSlideLayer, { handler, layerData, s, s });
    EXPECT_EQ(get(inSlide, "m_oSlideOwner"), s);
    EXPECT_EQ(number(inSlide, "Depth"), 4);
    // Just the third argument differs from the layer above, and the slide is still passed as the
    // fourth. The owner is therefore taken from the container, and it stays null when that is no
    // slide.
    Atom elsewhere = makeCourse(N::qxSlideLayer, { handler, layerData, scene, s });
    EXPECT_EQ(get(elsewhere, "m_oSlideOwner"), mvmplus::nullObjectAtom) << "a container that is no slide";
}

TEST_F(SlideLayerTest, ImportedLayersAreNewLayersOfTheCoursesSharedLayersAndAMissingOneIsTraced)
{
    set(handler, "m_dataContent",
        data(N::qdContent,
            "<content qxversion='1.2'><sharedlayers><slidelayer id='shared1' depth='5' width='400' height='300'>"
            "<objects><sequencectrl id='o'/></objects></slidelayer></sharedlayers></content>"));
    // Emptied before the slide is made, as the line about the missing layer is written while its
    // imports are read.
    traces();
    Atom s = slide("<slide id='s' width='800' height='600'><timeline duration='9000'/>"
                   "<importlayers><layerref id='shared1'/><layerref id='gone'/></importlayers></slide>");
    call(s, "InitSlideObjectData");
    call(s, "ShowSlide", { mvmplus::nullObjectAtom, slideWindow(800, 600), mvmplus::falseAtom });
    // The missing import leaves no empty place in the list. The check has to stop the test when it
    // fails, because the layer at index 0 is read next.
    ASSERT_EQ(length(get(s, "m_arrSlideLayers")), 1u);
    Atom shared = layer(s, 0);
    EXPECT_EQ(numberOf(call(shared, "GetObjectCount")), 1) << "the layer's objects are made";
    std::vector<std::string> lines = traces();
    // The line is looked for among all the traces, so other lines written on the way do not
    // matter.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR: The shared layer does not exist: gone"), lines.end());
    // Compares objects, not contents: slides importing the same shared layer must not get one
    // layer between them, since its shown state and depth are its own.
    EXPECT_NE(call(handler, "CreateSharedLayer", { stringAtom("shared1"), s }), shared)
        << "every call makes a new layer";
}

} // namespace
} // namespace tapestry::test
