// The matching pair driven by the pointer: the area an item is dropped on, a full area sending its
// item to a free home, the homes themselves, the pairing in the variables and properties, resume,
// review mode, and the question that reads the pairing.

#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/courseplayer/controls/Ids/qxSmoothMatchDragItem.h"
#include "generated/courseplayer/controls/Ids/qxSmoothMatchDropArea.h"
#include "tests/courseplayer/controls/DragDropTestSupport.h"

#include <algorithm>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Presses, moves and releases the pointer on drag items and drop areas of one slide, then reads
// the pairing back from both partners. An item keeps its area in DropArea and an area keeps its
// item in m_spCurrentDragItem, while the selected value of either holds the partner's ObjectIndex,
// or -1 without one. With areas 120 wide and a tab 10 deep, a placed item lands at the area's x
// plus 110. The events are compared as ordered lists, and reading them with seen() also empties
// the record, so a bare seen() marks where the next list starts.
class MatchingTest : public DragDropTest {
protected:
    // The connect data is derived from the id, so item i1 carries "c-i1", which its area later
    // gives as DragConnectData. An item and an area made with the default review number 1 belong
    // together in review mode.
    Atom item(const std::string& id, int x, int y, int review = 1)
    {
        return make("dragitem", "matching", id, box(x, y, 100, 30),
            "reviewdata='" + std::to_string(review) + "' connectdata='c-" + id + "'");
    }
    // An area gets no connect data of its own: its DragConnectData comes from the item it holds.
    // The width of 120 fixes the slot at x 110, on which the expected positions of placed items
    // depend.
    Atom area(const std::string& id, int x, int y, int review = 1)
    {
        return make("droparea", "matching", id, box(x, y, 120, 30), "reviewdata='" + std::to_string(review) + "'");
    }
    double index(Atom o) { return number(o, "ObjectIndex"); }
    Atom subColour(Atom icon, const char* part) { return get(get(icon, "m_listSubColors"), part); }
    // Reads the control's own colour list, so that the icon checks hold whatever the default
    // palette is.
    Atom fillOf(Atom o, const char* name) { return get(get(o, "m_listColors"), name); }
};

TEST_F(MatchingTest, TheSlideMakesMatchingObjectsByStyle)
{
    // The item is made before the area on purpose: the length of m_arrDropAreas checked below then
    // shows that an item learns of areas created after it.
    Atom i = item("i1", 400, 100);
    Atom a = area("a1", 100, 100);
    EXPECT_TRUE(courseClass(N::qxSmoothMatchDragItem)->isInstance(i));
    EXPECT_TRUE(courseClass(N::qxSmoothMatchDropArea)->isInstance(a));
    EXPECT_EQ(text(get(i, "ObjectType")), "qxsprite/stageobject/textfield/smoothmatchdragitem");
    EXPECT_EQ(text(get(a, "ObjectType")), "qxsprite/stageobject/textfield/smoothmatchdroparea");
    // A style other than "matching" makes no object at all, and the result is null rather than a
    // plain drag item.
    EXPECT_EQ(make("dragitem", "other", "x1", box(0, 0, 10, 10)), mvmplus::nullObjectAtom);
    EXPECT_EQ(number(get(i, "m_arrDropAreas"), "length"), 1) << "an area made later joins the item's list";
    EXPECT_EQ(selected(i), -1);
    EXPECT_EQ(selected(a), -1);
    EXPECT_EQ(property(i, "ConnectData"), "c-i1");
    EXPECT_EQ(property(i, "DropTargetId"), "");
    EXPECT_EQ(property(a, "SelectedId"), "");
    EXPECT_EQ(number(i, "m_nMarginLeft"), 20);
    EXPECT_EQ(number(a, "m_nMarginRight"), 20);
    EXPECT_TRUE(flag(i, "m_bDragEnabled"));
    for (Atom o : { i, a }) {
        EXPECT_TRUE(flag(o, "UsePosition")) << "the text at its own place";
        EXPECT_TRUE(flag(o, "TabEnabled"));
        EXPECT_EQ(number(o, "m_nAccRole"), 40);
    }
    EXPECT_FALSE(flag(a, "m_bDragEnabled"));
}

// Two areas one above the other (100-130 and 140-170); the item is released spanning 120-150, its
// box touching both, with the pointer where the case puts it.
TEST_F(MatchingTest, TheFirstTouchedAreaTakesTheItemUnlessALaterOneIsUnderThePointer)
{
    // The grab point sets how far the pointer is from the item's corner, so the same box can be
    // released with the pointer elsewhere. Grabbing at (490, 110) holds the item 90 in and 10
    // down, and releasing at (300, 130) puts its corner at (210, 120). The other two cases put it
    // at (190, 120), with the pointer at y 145 in the second area or y 125 in the first.
    struct Case {
        const char* what;
        XY grab; // the press on the item at (400, 100)
        XY release;
        int expected; // 1 or 2
    } cases[] = {
        { "the pointer over neither", { 490, 110 }, { 300, 130 }, 1 },
        { "the pointer over the second", { 410, 125 }, { 200, 145 }, 2 },
        { "the pointer over the first only", { 410, 105 }, { 200, 125 }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases reuse the ids a1, a2 and i1 at the same places, so they need a new slide;
        // otherwise the areas and the placed item of the case before would take part in the drop.
        freshSlide();
        Atom a1 = area("a1", 100, 100);
        Atom a2 = area("a2", 100, 140);
        Atom i = item("i1", 400, 100);
        drag(i, c.grab, c.release);
        Atom expected = c.expected == 1 ? a1 : a2;
        EXPECT_EQ(get(i, "DropArea"), expected);
        // Both areas start at x 100, so x is 100 + 110 = 210 in either case and y alone tells
        // which area took the item.
        EXPECT_EQ(xy(i), (XY { c.expected == 1 ? 210 : 210, c.expected == 1 ? 100 : 140 })) << "its tab in the slot";
        EXPECT_EQ(selected(i), index(expected));
        EXPECT_EQ(selected(expected), index(i));
        // The area that was touched but not chosen must stay unpaired.
        EXPECT_EQ(selected(c.expected == 1 ? a2 : a1), -1);
        EXPECT_EQ(property(i, "DropTargetId"), c.expected == 1 ? "a1" : "a2");
        EXPECT_EQ(property(expected, "SelectedId"), "i1");
        EXPECT_EQ(property(expected, "DragConnectData"), "c-i1");
    }
}

TEST_F(MatchingTest, AFullAreaSendsItsItemHomeAndReportsTheChangeInOrder)
{
    Atom a = area("a1", 100, 100);
    Atom first = item("i1", 400, 100);
    Atom second = item("i2", 400, 200);
    drag(first, { 410, 110 }, { 200, 110 });
    // Drops the events of the first placement, so the list below starts with the second drag.
    seen();
    drag(second, { 410, 210 }, { 200, 110 });
    // The pairing changes after the drag has ended. The old pair is undone first, item before
    // area, and then the new pair is reported, area before item. Code that listens for the area's
    // connect event can therefore count on the old disconnects having come already.
    Seen expected { { second, "ondragstart" }, { second, "ondragover" }, { second, "ondragend" },
        { first, "ondragdisconnect" }, { a, "ondragdisconnect" }, { a, "ondragconnect" }, { second, "ondragconnect" } };
    EXPECT_EQ(seen(), expected);
    EXPECT_EQ(xy(first), (XY { 400, 100 })) << "back at its home";
    // The item sent away must lose its own link and selected value too, or it would still claim an
    // area that now holds another item.
    EXPECT_EQ(get(first, "DropArea"), mvmplus::nullObjectAtom);
    EXPECT_EQ(selected(first), -1);
    EXPECT_EQ(get(a, "m_spCurrentDragItem"), second);
    EXPECT_EQ(selected(a), index(second));
    EXPECT_EQ(selected(second), index(a));
    EXPECT_FALSE(contains(first, get(first, "m_shDragConnected")));
}

TEST_F(MatchingTest, AnItemTakenOutOfItsAreaAndReleasedOverNothingGoesBackIntoIt)
{
    Atom a = area("a1", 100, 100);
    Atom i = item("i1", 400, 100);
    drag(i, { 410, 110 }, { 200, 110 });
    seen();
    // The placed item's corner is at (210, 100), so this press is on the item, and the release is
    // far from the area.
    drag(i, { 220, 110 }, { 600, 400 });
    // The pair is undone when the item is picked up, before ondragstart. The item still touches
    // the area at first, hence ondragover and then ondragout. The return after ondragend is a
    // complete new connection, reported by both partners.
    Seen expected { { a, "ondragdisconnect" }, { i, "ondragdisconnect" }, { i, "ondragstart" }, { i, "ondragover" },
        { i, "ondragout" }, { i, "ondragend" }, { a, "ondragconnect" }, { i, "ondragconnect" } };
    EXPECT_EQ(seen(), expected);
    EXPECT_EQ(get(i, "DropArea"), a);
    EXPECT_EQ(xy(i), (XY { 210, 100 }));
    EXPECT_EQ(selected(a), index(i));
}

TEST_F(MatchingTest, AReleasedItemTakesTheFirstFreeHome)
{
    // An area whose slot puts an item exactly on i1's home.
    Atom a = area("a1", 290, 100);
    // The homes are 100 apart in y and the items 30 high, so a placed item can cover one home at
    // most. The area at x 290 places its item at 290 + 110 = 400, which is the home of i1.
    Atom i1 = item("i1", 400, 100);
    Atom i2 = item("i2", 400, 200);
    Atom i3 = item("i3", 400, 300);
    // The item's corner is let go at (390, 100), over the area's right end (x 290 to 410), and
    // snaps from there to (400, 100).
    drag(i2, { 410, 210 }, { 400, 110 });
    ASSERT_EQ(get(i2, "DropArea"), a);
    EXPECT_EQ(xy(i2), (XY { 400, 100 }));
    EXPECT_EQ(xy(i1), (XY { 400, 200 })) << "covered, it moves to the home its placed sibling left";
    EXPECT_EQ(xy(i3), (XY { 400, 300 })) << "not covered, it stays";

    // While i1 is being dragged, the home at y 200 is empty. The one at y 100 is still covered by
    // the placed i2, so i1 returns to y 200.
    drag(i1, { 410, 210 }, { 650, 450 });
    EXPECT_EQ(xy(i1), (XY { 400, 200 })) << "its own home is taken, the first free one is not";
    // Now i2 covers the home at y 100 and i1 the one at y 200, which leaves y 300.
    drag(i3, { 410, 310 }, { 650, 450 });
    EXPECT_EQ(xy(i3), (XY { 400, 300 })) << "its own home is free";
    EXPECT_EQ(get(i1, "DropArea"), mvmplus::nullObjectAtom);
}

TEST_F(MatchingTest, WhenEveryHomeIsTakenTheItemGoesToItsOwn)
{
    // Homes 20 apart: an item placed between them covers both.
    Atom a = area("a1", 290, 110);
    // The homes span y 100 to 130 and 120 to 150. The area at y 110 holds its item from 110 to
    // 140, which overlaps both, so no home is free for i1.
    Atom i1 = item("i1", 400, 100);
    Atom i2 = item("i2", 400, 120);
    drag(i2, { 410, 130 }, { 400, 120 });
    ASSERT_EQ(get(i2, "DropArea"), a);
    // At y 105 the press is above the placed i2, which starts at 110, on a part of i1 that is not
    // covered.
    drag(i1, { 410, 105 }, { 650, 450 });
    // With no free home the search falls back on the item's own, even though the placed item
    // overlaps it there.
    EXPECT_EQ(xy(i1), (XY { 400, 100 }));
}

TEST_F(MatchingTest, WithoutAreasEveryReleaseGoesHome)
{
    Atom i = item("i1", 400, 100);
    // Both listeners must be in place before the drag, because the events are sent while it runs.
    Atom moves = keep(i, "qx_drag_mousemove");
    Atom ends = keep(i, "qx_drag_end");
    drag(i, { 410, 110 }, { 200, 300 });
    std::vector<Atom> moved = kept(moves);
    ASSERT_EQ(moved.size(), 2u) << "one a frame while dragging";
    EXPECT_EQ(number(get(moved[1], "PtMouse"), "x"), 200) << "in stage coordinates";
    EXPECT_TRUE(flag(moved[1], "bubbles"));
    ASSERT_EQ(kept(ends).size(), 1u);
    // The end event carries no pointer position, unlike the move events, so a listener that needs
    // the last point has to keep it from a move.
    EXPECT_EQ(get(kept(ends)[0], "PtMouse"), mvmplus::nullObjectAtom);
    EXPECT_EQ(xy(i), (XY { 400, 100 }));
    EXPECT_EQ(property(i, "DropTargetId"), "");
    // Without areas there is nothing to be over, so neither ondragover nor a connect event comes
    // between start and end.
    EXPECT_EQ(seen(), (Seen { { i, "ondragstart" }, { i, "ondragend" } }));
}

TEST_F(MatchingTest, AnItemHiddenDuringADragIsDroppedWhereThePointerIs)
{
    Atom a = area("a1", 100, 100);
    Atom i = item("i1", 400, 100);
    // The button is not released in this test: the drag is still running with the pointer at (200,
    // 110), inside the area, when the item is hidden.
    press(i, { 410, 110 });
    moveTo({ 410, 110 });
    moveTo({ 200, 110 });
    call(i, "HideObject",
        { stringAtom("appear"), num(0), num(0), stringAtom(""), mvmplus::falseAtom, mvmplus::nullObjectAtom });
    EXPECT_FALSE(flag(i, "IsDragging"));
    EXPECT_EQ(get(i, "DropArea"), a);
    // Hiding has to finish the drag completely, so no frame listener may stay behind on the stage.
    EXPECT_FALSE(listens(stage(), "enterFrame"));
}

TEST_F(MatchingTest, AHoveredItemShowsItsInAreaOutlineOnceDropped)
{
    area("a1", 100, 100);
    Atom i = item("i1", 400, 100);
    // The three shapes are kept by the item and put in or taken out of its display list, so being
    // a child is what tells which look is shown.
    Atom bg = get(i, "m_shDragBg"), hover = get(i, "m_shDragHover"), connected = get(i, "m_shDragConnected");
    // Rolling over a free item swaps the background for the hover shape; the drop has to undo that
    // swap, although no roll-out is sent here.
    call(i, "dispatchEvent", { event("onrollover") });
    EXPECT_TRUE(contains(i, hover));
    EXPECT_FALSE(contains(i, bg));
    drag(i, { 410, 110 }, { 200, 110 });
    EXPECT_TRUE(contains(i, bg));
    EXPECT_TRUE(contains(i, connected));
    EXPECT_FALSE(contains(i, hover));
    // A higher child index is drawn in front, so the background would cover the outline if the
    // order were reversed.
    EXPECT_LT(numberOf(call(i, "getChildIndex", { bg })), numberOf(call(i, "getChildIndex", { connected })))
        << "the outline above the background";
    call(i, "dispatchEvent", { event("onrollover") });
    EXPECT_FALSE(contains(i, hover)) << "no hover look while placed";
}

TEST_F(MatchingTest, AResumedSlideShowsEachItemInItsArea)
{
    const char* ids[] = { "a1", "a2", "i1", "i2" };
    auto build = [&]() {
        // The order is part of the test: resume text k is given back to object k, so both builds
        // must make the same objects in the same order.
        std::vector<Atom> made { area("a1", 100, 100), area("a2", 100, 200), item("i1", 400, 100),
            item("i2", 400, 200) };
        return made;
    };
    std::vector<Atom> before = build();
    // The items are placed crosswise, i1 in a2 and i2 in a1, so a restore that paired them simply
    // by their order would fail.
    drag(before[2], { 410, 110 }, { 200, 210 });
    drag(before[3], { 410, 210 }, { 200, 110 });
    std::vector<std::string> resume;
    for (Atom o : before)
        resume.push_back(text(call(o, "GetResumeData", { mvmplus::trueAtom })));

    freshSlide();
    std::vector<Atom> after = build();
    seen();
    // The areas get their text before the items have theirs, so an area is restored while its item
    // is still at home. The pairing must be complete on both sides once the loop ends.
    for (size_t k = 0; k < after.size(); ++k) {
        SCOPED_TRACE(ids[k]);
        call(after[k], "SetResumeData", { stringAtom(resume[k].c_str()) });
    }
    Atom a1 = after[0], a2 = after[1], i1 = after[2], i2 = after[3];
    EXPECT_EQ(get(i1, "DropArea"), a2);
    EXPECT_EQ(get(i2, "DropArea"), a1);
    EXPECT_EQ(get(a1, "m_spCurrentDragItem"), i2);
    EXPECT_EQ(get(a2, "m_spCurrentDragItem"), i1);
    EXPECT_EQ(xy(i1), (XY { 210, 200 }));
    EXPECT_EQ(property(i2, "DropTargetId"), "a1");
    EXPECT_TRUE(contains(i1, get(i1, "m_shDragConnected")));
    // Restoring reports the connection from the areas alone, in the order they were restored; the
    // items send no ondragconnect, unlike after a drop.
    EXPECT_EQ(seen(), (Seen { { a1, "ondragconnect" }, { a2, "ondragconnect" } }));
}

TEST_F(MatchingTest, ReviewIconsShowThePairingAndAPlacedItemMovesBesideItsArea)
{
    // Review numbers decide what is correct: the item and a1 share number 1, so placing the item
    // in a2, numbered 2, is a wrong pairing.
    Atom a1 = area("a1", 100, 100, 1);
    Atom a2 = area("a2", 100, 200, 2);
    Atom i = item("i1", 400, 100, 1);
    drag(i, { 410, 110 }, { 200, 210 });
    for (Atom o : { a1, a2, i }) {
        set(o, "ReviewMode", mvmplus::trueAtom);
        call(o, "Redraw");
    }
    // In review the item stands 10 to the right of the area's edge, at 230, instead of at 210 with
    // its tab in the slot.
    EXPECT_EQ(xy(i).first, 100 + 120 + 10);
    Atom icon = get(i, "m_spReviewIcon");
    ASSERT_NE(icon, mvmplus::nullObjectAtom);
    EXPECT_EQ(text(get(icon, "IconId")), "icon_match_review");
    // The icon shows the item's own review number, not that of the area holding it, so a wrong
    // pair shows two different numbers.
    EXPECT_EQ(text(get(icon, "m_strText")), "1");
    EXPECT_EQ(subColour(icon, "stroke"), fillOf(i, "incorrect_stroke"));
    EXPECT_EQ(subColour(icon, "bg"), fillOf(i, "incorrect_bg"));
    Atom areaIcon = get(a2, "m_spReviewIcon");
    EXPECT_EQ(text(get(areaIcon, "m_strText")), "2");
    EXPECT_EQ(subColour(areaIcon, "stroke"), fillOf(a2, "incorrect_stroke"));
    EXPECT_EQ(subColour(areaIcon, "inner"), fillOf(a2, "neutral_inner"));
    EXPECT_EQ(subColour(get(a1, "m_spReviewIcon"), "stroke"), fillOf(a1, "incorrect_stroke")) << "empty";

    // The item is paired with its own area while the slide stays in review.
    pointer(240, 210);
    // The item now starts at x 230, so the pointer at (240, 210) is on it. Moving to (200, 110)
    // carries its corner to (190, 100), over a1.
    call(i, "StartObjectDrag");
    pointer(200, 110);
    call(i, "StopObjectDrag");
    ASSERT_EQ(get(i, "DropArea"), a1);
    for (Atom o : { a1, a2, i })
        call(o, "Redraw");
    // The icon was fetched before the second drag, so this shows the same icon being recoloured
    // rather than replaced.
    EXPECT_EQ(subColour(icon, "stroke"), fillOf(i, "correct_stroke")) << "the item's icon follows";
    EXPECT_EQ(subColour(get(a1, "m_spReviewIcon"), "stroke"), fillOf(a1, "incorrect_stroke"))
        << "the area's keeps the colour of its first review drawing";

    set(i, "ReviewMode", mvmplus::falseAtom);
    // The icon goes on the redraw after review mode is switched off, and both the reference and
    // the child must be gone.
    call(i, "Redraw");
    EXPECT_EQ(get(i, "m_spReviewIcon"), mvmplus::nullObjectAtom);
    EXPECT_FALSE(contains(i, icon));
}

TEST_F(MatchingTest, ATabOfAThirtyHighItemFitsTheSlotOfAnAreaAsHigh)
{
    Atom i = item("i1", 400, 100);
    Atom a = area("a1", 100, 100);
    // The tab is 10 deep and 18 high, centred on the side: (30 - 18) / 2 = 6, so it runs from y 6
    // to 24.
    std::vector<XY> outline = points(get(i, "m_shDragConnected"));
    // The left side: from the tab's bottom (y 24) to its top (y 6) at x 0.
    auto at = std::find(outline.begin(), outline.end(), XY { 0, 24 });
    // The points after this one are read next, so a missing corner has to stop the test here.
    ASSERT_NE(at, outline.end());
    EXPECT_EQ(*(at + 1), (XY { 0, 6 }));
    EXPECT_EQ(*(at + 2), (XY { 10, 6 }));
    std::vector<XY> slot = points(get(a, "m_shDropHover"));
    auto top = std::find(slot.begin(), slot.end(), XY { 110, 6 });
    ASSERT_NE(top, slot.end());
    EXPECT_EQ(*(top + 1), (XY { 110, 24 })) << "the slot from y 6 to y 24, 10 deep";
    // SnapX is 120 - 10 = 110, which lays the item's tab over the slot. SnapY is 0 because both
    // are 30 high.
    EXPECT_EQ(number(a, "SnapX"), 110);
    EXPECT_EQ(number(a, "SnapY"), 0);

    // The dotted outline: dots every two pixels along the top from the tab on.
    Atom sprite = plainSprite();
    // A body 20 by 30 with a tab 10 deep and 18 high. The top runs from x 10 to 20, giving dots at
    // 10, 12, 14, 16 and 18; the right side is then drawn one pixel inside, at x 19, with 30 / 2 =
    // 15 dots.
    call(i, "DrawShapeDottedBorder",
        { get(sprite, "graphics"), num(0), num(0), num(20), num(30), num(10), num(18), mvmplus::nullObjectAtom });
    std::vector<XY> dots = points(sprite, true);
    EXPECT_EQ(dots.size(), 50u) << "5 + 15 + 5 + 3 + 5 + 9 + 5 + 3 along the eight sides";
    ASSERT_GE(dots.size(), 7u);
    EXPECT_EQ(std::vector<XY>(dots.begin(), dots.begin() + 7),
        (std::vector<XY> { { 10, 0 }, { 12, 0 }, { 14, 0 }, { 16, 0 }, { 18, 0 }, { 19, 0 }, { 19, 2 } }));
}

// Drawn into a bitmap, the item's fill takes in its tab and the area's leaves its slot open.
TEST_F(MatchingTest, TheTabIsFilledAndTheSlotLeftOpenOnScreen)
{
    auto solid = [](const char* rgb) {
        return std::string("<colors><color name='bg'><fill><colors><color rgb='") + rgb
            + "' alpha='100' stop='0'/></colors></fill></color></colors>";
    };
    make("dragitem", "matching", "i1", box(400, 100, 100, 30), "", solid("0xFF0000"));
    make("droparea", "matching", "a1", box(100, 100, 120, 30), "", solid("0x0000FF"));
    // The bitmap is opaque and starts white, so a pixel that nothing was drawn on reads 0xFFFFFF.
    Atom bitmap = hold(
        construct(mvmplus::api::ClassNumber::BitmapData, { num(720), num(540), mvmplus::falseAtom, num(0xFFFFFFFF) }));
    call(bitmap, "draw", { s });
    auto pixel = [&](int x, int y) {
        // getPixel32 gives alpha in the top byte; the mask removes it so the value can be compared
        // with a plain RGB colour.
        return mvmplus::atomToUint32(call(bitmap, "getPixel32", { num(x), num(y) })) & 0xFFFFFF;
    };
    // The tab covers x 400 to 410 and y 106 to 124, so (405, 103) is beside the body but above the
    // tab and stays white. The slot covers x 210 to 220 over the same heights, so (214, 115) is
    // open while (205, 115) is still area.
    struct Case {
        const char* what;
        int x, y;
        uint32_t colour;
    } cases[] = {
        { "the item's tab", 405, 115, 0xFF0000 },
        { "above the tab", 405, 103, 0xFFFFFF },
        { "the item's body", 490, 115, 0xFF0000 },
        { "the area's body", 150, 115, 0x0000FF },
        { "the slot", 214, 115, 0xFFFFFF },
        { "left of the slot and its rim", 205, 115, 0x0000FF },
    };
    for (const Case& c : cases)
        EXPECT_EQ(pixel(c.x, c.y), c.colour) << c.what;
}

// Resume text comes back from the learning record store: a position block whose container index
// names the item itself leaves the item in its own container.
TEST_F(MatchingTest, ADamagedContainerIndexInTheResumeKeepsTheItemInItsContainer)
{
    Atom a = area("a1", 100, 100);
    Atom i = item("i1", 400, 100);
    // The second text is applied to the same two objects without a new slide, so it meets whatever
    // state the first one left.
    for (const char* resume : { "m4001071i_$", "m4001071i383_$" }) {
        SCOPED_TRACE(resume);
        call(i, "SetResumeData", { stringAtom(resume) });
        EXPECT_EQ(get(i, "m_oObjectParent"), s);
        call(a, "SetResumeData", { stringAtom(resume) });
        EXPECT_EQ(get(a, "m_oObjectParent"), s);
    }
}

// The slide's question reads the pairing through the areas' properties, as its response actions do.
TEST_F(MatchingTest, TheQuestionOfTheSlideReadsThePairing)
{
    // Each statement is tied to one area: the actions pair s1 with the connect data found in a1
    // and s2 with that in a2. The one answer expects c1 with s1 and c2 with s2.
    freshSlide("<slide id='s1' width='720' height='540'><interactions><interaction id='q' type='matching'>"
               "<choices><choice id='c1' lmstext='One'/><choice id='c2' lmstext='Two'/></choices>"
               "<statements><statement id='s1' lmstext='First'/><statement id='s2' lmstext='Second'/></statements>"
               "<answers><answer id='right' status='correct'><evaluate>"
               "<pair choiceid='choices.c1' statementid='statements.s1'/>"
               "<pair choiceid='choices.c2' statementid='statements.s2'/></evaluate></answer></answers>"
               "<response_definition><actions>"
               "<addpairresponse interactionid='q' valuea='statements.s1' typea='string' valueb='a1.DragConnectData' "
               "typeb='property'/>"
               "<addpairresponse interactionid='q' valuea='statements.s2' typea='string' valueb='a2.DragConnectData' "
               "typeb='property'/>"
               "</actions></response_definition></interaction></interactions></slide>");
    call(s, "InitSlideObjectData");
    set(s, "m_bActive", mvmplus::trueAtom);
    area("a1", 100, 100);
    area("a2", 100, 200);
    // The connect data must name a choice of the question, so these items are made directly
    // instead of through item(), which would give "c-i1".
    Atom one = make("dragitem", "matching", "i1", box(400, 100, 100, 30), "connectdata='choices.c1'");
    Atom two = make("dragitem", "matching", "i2", box(400, 200, 100, 30), "connectdata='choices.c2'");
    Atom q = mvmplus::atomObject(get(s, "m_arrInteractions"))->getUintProperty(0);
    drag(one, { 410, 110 }, { 200, 210 });
    drag(two, { 410, 210 }, { 200, 110 });
    call(q, "UpdateUserResponse");
    // The response lists a statement and then its choice, by their texts. Area a1 holds the second
    // item, so "First" is followed by "Two".
    EXPECT_EQ(text(get(q, "UserResponse")), "First|#|Two|#|Second|#|One");
    EXPECT_EQ(numberOf(call(q, "FindUserAnswer")), -1) << "swapped";
    // Item one is taken from its slot in a2 at (210, 200) and put on a1, which is full and sends
    // two home. Area a2 is then empty for the next drag.
    drag(one, { 220, 210 }, { 200, 110 });
    ASSERT_EQ(xy(two), (XY { 400, 200 })) << "sent home by the area it was in";
    drag(two, { 410, 210 }, { 200, 210 });
    // The response is brought up to date by this call, so it is repeated after the drags and
    // before the text is read.
    call(q, "UpdateUserResponse");
    EXPECT_EQ(text(get(q, "UserResponse")), "First|#|One|#|Second|#|Two");
    // 0 is the position of the matching answer in the question's list, so it means found, while -1
    // means no answer fits.
    EXPECT_EQ(numberOf(call(q, "FindUserAnswer")), 0);
}

} // namespace
} // namespace tapestry::test
