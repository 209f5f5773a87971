// The expanding label: the arrow's side from the anchor, the title bubble and the scrolling
// area's geometry, its colours, and its showing and hiding over the virtual clock with each of the
// three animation kinds and the custom events they raise.

#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdObjExpandingLabel.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/objects/Ids/qxExpandingLabel.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/movie/DisplayList.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/vector/StreamWriting.h"
#include "tests/support/TestRasterHost.h"

#include <cmath>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using Strings = std::vector<std::string>;

// Builds expanding labels on a slide and checks their geometry, their state and the custom events
// they raise while they open and close. `label` makes and shows one with a known title height,
// `events` starts recording, and `at` sets the virtual clock and runs a frame. The clock stands at
// 1000 when a test begins, and times are absolute, so 1250 means 250 ms later. A full label opens
// its title in 250 ms and then its content in 500 ms, and closes in the reverse order.
class ExpandingLabelTest : public SlideTest {
protected:
    ExpandingLabelTest()
    {
        base = slideBase("<slide id='s1' width='720' height='540'/>");
        // The display list is a member and already built when this body runs, so its address can
        // be handed to the stage.
        stageNode = StageObject::create(toplevel, &displayList);
        call(stageNode->toAtom(), "addChild", { base });
        advance(1000);
    }

    // A label of 200 x 150 with a text title, the anchor and kind given and more attributes.
    Atom label(
        int ax, int ay, const char* kind = "full", const std::string& more = "", const std::string& attributes = "")
    {
        // `attributes` directly follows a closing quote, so a caller's string must begin with a
        // space. `more` becomes child elements after the empty `data`.
        Atom record = data(N::qdObjExpandingLabel,
            "<expandinglabel id='e" + std::to_string(++made)
                + "' xscale='100' yscale='100' alpha='100' width='200' height='150' arrowxpos='" + std::to_string(ax)
                + "' arrowypos='" + std::to_string(ay) + "' animationtype='" + kind + "'" + attributes + "><data/>"
                + more + "</expandinglabel>");
        Atom o = makeCourse(N::qxExpandingLabel, { handler, base, record, base });
        // This puts the label on the slide but opens neither title nor content; tests do that
        // themselves.
        call(o, "ShowObject",
            { stringAtom("appear"), num(0), num(0), stringAtom(""), mvmplus::falseAtom, mvmplus::nullObjectAtom });
        // A 30-pixel title, as the geometry below assumes; the height the title was measured at is kept.
        measured = number(o, "m_nTextHeight");
        set(o, "m_nTextHeight", num(30));
        // The scrolling area was laid out before the title height was replaced, so it still
        // reflects `measured`, while bubbles drawn from now on use 30.
        return o;
    }
    // The custom events raised on the label, by name, in order.
    Atom events(Atom o) { return keep(o, "onobjectevent"); }
    Strings names(Atom keeper)
    {
        // The list is read anew at each call, so one keeper can be asked again and again as events
        // come in. It does not hold what was raised before it was made.
        Strings out;
        for (Atom e : kept(keeper))
            out.push_back(text(get(e, "CustomEventName")));
        return out;
    }
    // The virtual clock at `time` and one frame of the label.
    void at(double time, Atom o) { advance(time, { o }); }
    // The bubble counts as shown when it is a direct child of the label; its alpha plays no part.
    bool bubbleShown(Atom o) { return get(get(o, "m_spBubble"), "parent") == o; }
    bool expandedVariable(Atom o)
    {
        // This is the label's stored variable, not its `Expanded` property, and the two can
        // differ: during an opening collapse the variable is already false while the content is
        // still shrinking.
        Atom variable = call(get(o, "m_oVariableManager"), "GetVariable", { stringAtom("_expanded") });
        return flag(variable, "Value");
    }
    // The height of the hot area stands in for the bubble's: 40 with the title alone, 150 with the
    // content open.
    double bubbleHeight(Atom o) { return number(o, "m_nHotspotHeight"); }

    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
    Atom base = mvmplus::nullObjectAtom;
    int made = 0;
    // Overwritten by each call of `label`, so it belongs to the label made last.
    double measured = 0;
};

TEST_F(ExpandingLabelTest, TheAnchorDecidesTheArrowsSideAndPlace)
{
    struct Case {
        int ax, ay;
        const char* align;
        int x, y;
    };
    // The label is 200 x 150. An anchor above or below decides first, even when it is also off to
    // one side, and x is then held within the width: -10 becomes 0 and 250 becomes 200. The arrow
    // sits 18 from the edge: 150 + 18 = 168 below, 200 + 18 = 218 on the right. An anchor right of
    // the label gives "left" and one left of it gives "right". An anchor inside keeps its place
    // and counts as "top".
    for (Case c : { Case { -10, -5, "top", 0, 18 }, Case { 250, 180, "bottom", 200, 168 },
             Case { 230, 40, "left", 218, 40 }, Case { -30, 40, "right", 18, 40 }, Case { 50, 60, "top", 50, 60 } }) {
        Atom o = label(c.ax, c.ay);
        EXPECT_EQ(text(get(o, "m_strAlign")), c.align) << c.ax << "," << c.ay;
        EXPECT_EQ(number(o, "m_nArrowXPos"), c.x) << c.align;
        EXPECT_EQ(number(o, "m_nArrowYPos"), c.y) << c.align;
    }
}

TEST_F(ExpandingLabelTest, TheTitleBubbleAndTheScrollingAreaFollowTheTitleHeight)
{
    Atom o = label(-10, -5);
    call(o, "DrawTitleBubble");
    // 30 for the title plus 10 for the margins above and below.
    EXPECT_EQ(bubbleHeight(o), 40) << "a 30-pixel title and the margins";
    // The scrolling area below the title as it was measured: at (5, 40), 190 x 105 for 30 pixels.
    Atom area = get(o, "m_oScrollArea");
    // The visible rectangle has its origin at 0 because it is in the area's own coordinates, while
    // the area's x and y are in the bubble's. Its size matches the area: 200 - 10 = 190 wide.
    Atom rect = get(o, "m_rectDisplay");
    EXPECT_EQ(number(area, "x"), 5);
    EXPECT_EQ(number(area, "y"), measured + 10);
    EXPECT_EQ(number(area, "width"), 190);
    EXPECT_EQ(number(area, "height"), 150 - (measured + 15));
    EXPECT_EQ(number(rect, "x"), 0);
    EXPECT_EQ(number(rect, "width"), 190);
    EXPECT_EQ(number(rect, "height"), 150 - (measured + 15));
    EXPECT_EQ(number(get(o, "m_oText"), "TextWidth"), 175);

    Atom colours = get(o, "m_listColors");
    // The record names no colours, so these are the label's defaults.
    EXPECT_EQ(mvmplus::atomToNumber(item(get(get(colours, "border"), "Colors"), 0)), 0xEEECE1);
    EXPECT_EQ(mvmplus::atomToNumber(item(get(get(colours, "bg"), "Colors"), 0)), 0xFAFAFA);
}

TEST_F(ExpandingLabelTest, AFullExpansionShowsTheTitleFirstAndTheContentAfterIt)
{
    // An empty animation type behaves as "full", so both run through the same timetable.
    for (const char* kind : { "full", "" }) {
        Atom o = label(-10, -5, kind);
        Atom raised = events(o);
        // Called at 1000 with no title showing. The title takes until 1250, where "contentin" is
        // raised a second time, and the content takes 500 ms more, until 1750.
        call(o, "ShowContent");
        EXPECT_EQ(names(raised), Strings { "contentin" }) << "at once";
        EXPECT_TRUE(bubbleShown(o));
        at(1100, o);
        at(1250, o);
        EXPECT_EQ(names(raised), (Strings { "contentin", "contentin" })) << "again when the title is in";
        at(1700, o);
        EXPECT_FALSE(flag(o, "Expanded"));
        at(1750, o);
        EXPECT_TRUE(flag(o, "Expanded")) << "'" << kind << "'";
        EXPECT_EQ(names(raised), (Strings { "contentin", "contentin", "contentincomplete" }));
        EXPECT_TRUE(expandedVariable(o));
        EXPECT_EQ(bubbleHeight(o), 150);
        // Sets the clock back to the start for the next kind, as the times in the loop are
        // absolute.
        advance(1000);
    }
}

TEST_F(ExpandingLabelTest, ACollapseDuringAnExpansionTurnsRoundWhereItIs)
{
    Atom o = label(-10, -5);
    // The title is brought in first and recording starts afterwards, so the opening at 1250 raises
    // "contentin" once and not twice.
    call(o, "ShowTitle");
    at(1250, o);
    ASSERT_TRUE(flag(o, "m_bTitleShowing"));
    Atom raised = events(o);
    call(o, "ShowContent");
    // 200 of the content's 500 ms have passed.
    at(1450, o);
    call(o, "HideContent");
    EXPECT_EQ(names(raised), (Strings { "contentin", "contentout" }));
    EXPECT_FALSE(expandedVariable(o));
    // The same time again: this runs a frame without moving the clock, so the collapse is seen at
    // its very start.
    at(1450, o);
    // The content grows by the cube of its progress: 0.4 cubed is 0.064, and 40 + 110 * 0.064 =
    // 47.04, cut to 47. Starting the collapse from the full 150 would show up as a jump.
    EXPECT_NEAR(bubbleHeight(o), std::trunc(40 + 110 * 0.064), 1) << "from progress (200 / 500)^3";
    // The way back takes as long as the way in did, 200 ms, so 1649 is the last millisecond before
    // the end.
    at(1649, o);
    EXPECT_EQ(names(raised).size(), 2u);
    at(1650, o);
    EXPECT_EQ(names(raised).back(), "contentoutcomplete") << "in 200 ms";
    EXPECT_EQ(bubbleHeight(o), 40);
    EXPECT_TRUE(bubbleShown(o)) << "back to the title";
}

TEST_F(ExpandingLabelTest, ClosingAFullLabelCollapsesTheContentThenTheTitle)
{
    Atom o = label(-10, -5);
    // Opens the label at once, without the clock. Recording starts after it, so the list below
    // holds events of the closing alone.
    call(o, "ShowContentAppear");
    Atom raised = events(o);
    call(o, "HideComplete");
    EXPECT_EQ(names(raised), Strings { "contentout" }) << "at once";
    EXPECT_FALSE(expandedVariable(o));
    // The content needs 500 ms from 1000 and the title 250 more. The checks stand one millisecond
    // before and exactly on both ends, 1500 and 1750.
    at(1499, o);
    EXPECT_EQ(names(raised).size(), 1u);
    at(1500, o);
    EXPECT_EQ(names(raised), (Strings { "contentout", "contentoutcomplete" }));
    at(1749, o);
    EXPECT_TRUE(bubbleShown(o));
    at(1750, o);
    EXPECT_FALSE(bubbleShown(o)) << "the title goes 250 ms after the content";

    // A toggle while the content goes out grows it back from where it is.
    call(o, "ShowContent");
    // From 1750 the title is in at 2000 and the content follows with its 500 ms; 2750 is well past
    // the end and becomes the start of the next collapse.
    at(2000, o);
    at(2750, o);
    ASSERT_TRUE(flag(o, "Expanded"));
    call(o, "HideContent");
    at(2850, o);
    // Taken 100 ms into the collapse and compared, at the same clock time, with the first frame
    // after the turn.
    double shrunk = bubbleHeight(o);
    call(o, "ToggleContent");
    EXPECT_EQ(names(raised).back(), "contentin");
    at(2850, o);
    EXPECT_NEAR(bubbleHeight(o), shrunk, 1) << "the same size";
    // The collapse had run 100 ms, from 2750 to 2850, so growing back takes 100 ms and not the
    // full 500.
    at(2950, o);
    EXPECT_TRUE(flag(o, "Expanded")) << "in the 100 ms it had gone";
}

// The close button sits in the bubble's top right corner when the data asks for it, and its click
// closes the label as "hidecomplete" does; without it the bubble holds no button.
TEST_F(ExpandingLabelTest, TheCloseButtonClosesTheLabelAndIsThereOnlyWhenAskedFor)
{
    Atom plain = label(-10, -5);
    // The button object exists even when it is not wanted; what tells the difference is that it
    // has no parent after a redraw.
    call(plain, "Redraw");
    EXPECT_EQ(get(get(plain, "m_spClose"), "parent"), mvmplus::nullObjectAtom);

    Atom o = label(-10, -5, "full", "", " showclosebutton='true'");
    call(o, "Redraw");
    Atom close = get(o, "m_spClose");
    EXPECT_EQ(get(close, "parent"), get(o, "m_spBubble"));
    // The button's right edge stays one margin inside the bubble, which is 200 wide.
    EXPECT_EQ(number(close, "x"), 200 - (number(o, "m_nMarginLeft") + number(close, "width")));
    EXPECT_EQ(number(close, "y"), number(o, "m_nMarginTop"));
    call(o, "ShowContentAppear");
    Atom raised = events(o);
    // A real click event is sent, so the listener is tested as well as the closing that it leads
    // to.
    call(close, "dispatchEvent", { construct(mvmplus::api::ClassNumber::MouseEvent, { stringAtom("click") }) });
    EXPECT_EQ(names(raised), Strings { "contentout" }) << "closed as by hidecomplete";
    EXPECT_FALSE(expandedVariable(o));

    // Asked for no more: the next redraw takes the button and its listener away.
    set(o, "m_bShowCloseButton", mvmplus::falseAtom);
    call(o, "Redraw");
    EXPECT_EQ(get(close, "parent"), mvmplus::nullObjectAtom);
    // Parent and listener are checked separately, as taking a sprite off the display list does not
    // remove its listeners.
    EXPECT_FALSE(listens(close, "click"));
}

TEST_F(ExpandingLabelTest, TheOtherKindsShowAtOnceOrFade)
{
    Atom now = label(-10, -5, "appear");
    // The "appear" kind does everything within the call, so no frame is run for it: start and
    // completion events both arrive at once, in that order.
    Atom raised = events(now);
    call(now, "ShowContent");
    EXPECT_TRUE(flag(now, "Expanded"));
    EXPECT_EQ(names(raised), (Strings { "contentin", "contentincomplete" }));
    EXPECT_TRUE(expandedVariable(now));
    call(now, "DoObjectAction", { stringAtom("hidecomplete"), mvmplus::nullObjectAtom });
    EXPECT_EQ(names(raised), (Strings { "contentin", "contentincomplete", "contentout", "contentoutcomplete" }));
    EXPECT_FALSE(bubbleShown(now));

    Atom faded = label(-10, -5, "fade");
    Atom fadeEvents = events(faded);
    call(faded, "ShowContent");
    at(1250, faded);
    // 250 of 500 ms is a progress of 0.5, and its cube is 0.125. The tolerance is one step of an
    // alpha stored in 256ths.
    EXPECT_NEAR(number(get(faded, "m_spBubble"), "alpha"), std::pow(250.0 / 500, 3), 1.0 / 256);
    at(1500, faded);
    ASSERT_TRUE(flag(faded, "Expanded"));
    EXPECT_EQ(names(fadeEvents), (Strings { "contentin", "contentincomplete" })) << "contentin once";
    // Closing a faded label takes the bubble away without the usual events or a change to the
    // variable, so listeners and stored state do not learn of it.
    call(faded, "HideComplete");
    EXPECT_FALSE(bubbleShown(faded)) << "at once";
    EXPECT_EQ(names(fadeEvents).size(), 2u) << "no contentout";
    EXPECT_TRUE(expandedVariable(faded)) << "kept as it was";
}

TEST_F(ExpandingLabelTest, AnExpandedResumeShowsEverythingAtOnce)
{
    Atom o = label(-10, -5);
    call(get(o, "m_oVariableManager"), "GetVariable", { stringAtom("_expanded") });
    set(call(get(o, "m_oVariableManager"), "GetVariable", { stringAtom("_expanded") }), "Value", mvmplus::trueAtom);
    // The variable is already true when the content is shown, as it would be after a resume, and
    // recording starts in between.
    Atom raised = events(o);
    call(o, "ShowContentAppear");
    EXPECT_TRUE(flag(o, "Expanded"));
    EXPECT_TRUE(bubbleShown(o));
    EXPECT_EQ(bubbleHeight(o), 150);
    EXPECT_EQ(names(raised), Strings { "contentincomplete" }) << "no contentin";
}

TEST_F(ExpandingLabelTest, AVectorTitleAndChildrenThatShowOnlyWithTheContent)
{
    using namespace stream;
    std::string path = narrow(u"01" + solidFill(0x203040) + rect(0, 0, 120, 24) + u"E");
    // Written out here because `label` supplies an empty `data` and overrides the title height;
    // this title's height must come from its own drawing.
    Atom record = data(N::qdObjExpandingLabel,
        "<expandinglabel id='v1' xscale='100' yscale='100' alpha='100' width='200' height='150' arrowxpos='-10' "
        "arrowypos='-5' animationtype='appear'><data><vectordata alttext='Read me'><path>"
            + path + "</path></vectordata></data></expandinglabel>");
    Atom o = makeCourse(N::qxExpandingLabel, { handler, base, record, base });
    EXPECT_EQ(get(o, "m_oText"), mvmplus::nullObjectAtom);
    Atom title = get(o, "m_spText");
    // A vector title takes the place of the text object, so one of the two fields is null and the
    // other set.
    ASSERT_NE(title, mvmplus::nullObjectAtom);
    EXPECT_EQ(get(title, "parent"), get(o, "m_spBubble"));
    EXPECT_EQ(number(title, "x"), 5);
    EXPECT_EQ(number(o, "m_nTextHeight"), 24) << "the bottom of the drawing";
    EXPECT_EQ(text(get(get(title, "accessibilityProperties"), "name")), "Read me");
    // The area begins 10 below the title, as with a text title: 24 + 10 = 34.
    EXPECT_EQ(number(get(o, "m_oScrollArea"), "y"), 24 + 10);

    Atom child = makeCourse(N::qxStageObject,
        { handler, o, data(N::qdObjText, "<textfield id='c' xscale='100' yscale='100' alpha='100'/>"), base });
    // The child is shown before its label is, so it is placed in a scrolling area that is not on
    // the stage yet.
    call(child, "ShowObject",
        { stringAtom("appear"), num(0), num(0), stringAtom(""), mvmplus::falseAtom, mvmplus::nullObjectAtom });
    EXPECT_EQ(get(child, "parent"), call(o, "GetContainer", { mvmplus::trueAtom })) << "in the scrolling area";
    call(o, "ShowObject",
        { stringAtom("appear"), num(0), num(0), stringAtom(""), mvmplus::falseAtom, mvmplus::nullObjectAtom });
    EXPECT_FALSE(flag(get(o, "m_oScrollArea"), "stage")) << "not shown with the title alone";
    call(o, "ShowTitle");
    // Opening the title must leave the scrolling area detached; it joins the bubble with the
    // content and leaves it again when the content is toggled off.
    EXPECT_EQ(get(get(o, "m_oScrollArea"), "parent"), mvmplus::nullObjectAtom);
    call(o, "DoObjectAction", { stringAtom("showcomplete"), mvmplus::nullObjectAtom });
    EXPECT_EQ(get(get(o, "m_oScrollArea"), "parent"), get(o, "m_spBubble")) << "shown with the content";
    call(o, "DoObjectAction", { stringAtom("togglecontent"), mvmplus::nullObjectAtom });
    EXPECT_EQ(get(get(o, "m_oScrollArea"), "parent"), mvmplus::nullObjectAtom);
    EXPECT_FALSE(flag(o, "Expanded"));
}

// A vector title with linked text: the links' hot areas go over the title, invisible, 4 pixels to
// its right; a title without links has none.
TEST_F(ExpandingLabelTest, AVectorTitlesLinksGetHotAreasOverTheTitle)
{
    using namespace stream;
    auto titled = [&](const std::string& texts) {
        std::string path = narrow(u"01" + std::u16string(u"4T1") + F(0) + F(0) + F(0) + u"0" + solidFill(0x203040)
            + rect(0, 0, 120, 24) + u"E");
        Atom record = data(N::qdObjExpandingLabel,
            "<expandinglabel id='v" + std::to_string(++made)
                + "' xscale='100' yscale='100' alpha='100' width='200' height='150' arrowxpos='-10' arrowypos='-5' "
                  "animationtype='appear'><data><vectordata><path>"
                + path + "</path></vectordata></data><textlib>" + texts + "</textlib></expandinglabel>");
        // These labels are not shown, so the hot areas have to be in place once the constructor is
        // done.
        return makeCourse(N::qxExpandingLabel, { handler, base, record, base });
    };
    Atom linked = titled("<textdata id='T1' type='vectortext'><linkdata><link id='L1'/></linkdata></textdata>");
    Atom factory = get(linked, "m_oVectorFactory");
    // Stops the test when no link was found, since there would then be no sprite to place.
    ASSERT_TRUE(flag(factory, "HasLinkText"));
    Atom hot = get(linked, "m_spTextHot");
    EXPECT_EQ(hot, get(factory, "HotSprite"));
    ASSERT_NE(hot, mvmplus::nullObjectAtom);
    EXPECT_EQ(number(hot, "x"), number(linked, "m_nMarginLeft") + 4);
    EXPECT_EQ(number(hot, "y"), number(linked, "m_nMarginTop"));
    // A sprite with alpha 0 still receives the mouse, unlike one that is not visible, so the links
    // work without covering the title's drawing.
    EXPECT_EQ(number(hot, "alpha"), 0);
    Atom bubble = get(linked, "m_spBubble");
    EXPECT_EQ(get(hot, "parent"), bubble);
    // A higher child index lies in front, so the hot areas get the mouse before the title does.
    EXPECT_GT(mvmplus::atomToNumber(call(bubble, "getChildIndex", { hot })),
        mvmplus::atomToNumber(call(bubble, "getChildIndex", { get(linked, "m_spText") })))
        << "above the title";

    Atom plain = titled("<textdata id='T1' type='vectortext'/>");
    EXPECT_EQ(get(plain, "m_spTextHot"), mvmplus::nullObjectAtom);
}

// The slide drawn on white, one pixel read back as 0xRRGGBB.
class DrawnLabelTest : public ExpandingLabelTest {
protected:
    uint32_t pixel(int x, int y)
    {
        Atom bitmap = hold(construct(
            mvmplus::api::ClassNumber::BitmapData, { num(400), num(300), mvmplus::falseAtom, num(0xFFFFFFFF) }));
        // The slide is drawn afresh into a new white bitmap for each pixel asked for, so a reading
        // shows the state at that moment.
        call(bitmap, "draw", { base });
        // `getPixel32` gives the alpha in the top byte; the mask drops it, so 0xFFFAFAFA compares
        // as 0xFAFAFA.
        return mvmplus::atomToUint32(call(bitmap, "getPixel32", { num(x), num(y) })) & 0xFFFFFF;
    }
};

// A label at (20, 60) whose arrow points up from 40 pixels along its top edge: hidden, the title
// bubble 40 high with the arrow above it, then the content bubble of the label's full height.
TEST_F(DrawnLabelTest, TheBubbleIsDrawnAtTheTitlesHeightAndThenAtTheLabels)
{
    Atom o = label(40, -5, "appear", "");
    set(o, "x", num(20));
    set(o, "y", num(60));
    set(o, "m_nBorderWidth", num(2));
    // The fill and border are the default colours, near enough to white that the comparisons have
    // to be exact.
    constexpr uint32_t kWhite = 0xFFFFFF, kBg = 0xFAFAFA, kBorder = 0xEEECE1;
    EXPECT_EQ(pixel(120, 80), kWhite) << "hidden";

    call(o, "ShowTitle");
    // Slide coordinates: the label spans x 20 to 220 and the title bubble y 60 to 100, so (210,
    // 80) is inside near the right edge.
    EXPECT_EQ(pixel(210, 80), kBg) << "inside the title bubble";
    EXPECT_EQ(pixel(20 + 40, 60 - 6), kBg) << "inside the arrow";
    // 16 pixels to the side of the arrow's middle and 6 above the edge, past both the arrow and
    // the border.
    EXPECT_EQ(pixel(20 + 40 + 16, 60 - 6), kWhite) << "beside the arrow";
    EXPECT_EQ(pixel(120, 60 - 1), kBorder) << "the border above the top edge";
    EXPECT_EQ(pixel(120, 60 + 40 + 1), kBorder) << "the border below the title";
    EXPECT_EQ(pixel(120, 60 + 140), kWhite) << "below the title bubble";

    // The bubble now spans y 60 to 210: 200 is inside, 211 is on the border just below it, and 216
    // is beyond.
    call(o, "ShowContent");
    EXPECT_EQ(pixel(120, 60 + 140), kBg) << "the content bubble reaches the label's bottom";
    EXPECT_EQ(pixel(120, 60 + 151), kBorder);
    EXPECT_EQ(pixel(120, 60 + 156), kWhite);
}

} // namespace
} // namespace tapestry::test
