// The drop-down list: its rows in data order shown shuffled, the drop height it opens with, the
// choice published by data index from the pointer or the keys, focus that keeps or closes it,
// review colours and resume.

#include "generated/api/ApiLibrary/Ids/FocusEvent.h"
#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/courseplayer/controls/Ids/qxSmoothDroplist.h"
#include "generated/courseplayer/model/Ids/qdObjDroplist.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/kit/RandomSource.h"
#include "tests/courseplayer/kit/TraceCapture.h"
#include "tests/support/TestRasterHost.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Builds drop-down lists with the rows A, B and C and drives them through row selection, key
// events and focus events. Two orders run through the tests: m_arrItems and the stored choice
// _SelectedItem follow the data, while m_arrAccChildren and m_nCurrentIndex follow the rows as
// shown. The random values queued before a list is made settle its shown order, so they have to be
// set first. The slide and a top layer are both on the stage, because an open list moves its drop
// area into that layer and the focus is read from the stage.
class SmoothDroplistTest : public SlideTest {
public:
    using EngineTest::num;
    using SlideTest::array;
    using SlideTest::setStatic;

protected:
    SmoothDroplistTest()
    {
        s = slide("<slide id='s1' width='720' height='540'/>");
        stageNode = StageObject::create(toplevel, &displayList);
        call(stage(), "addChild", { s });
        // An open list's drop area is added to this sprite, which the list reaches through the
        // handler's m_oPlayer. It is added after the slide and so lies in front of it.
        top = plainSprite();
        call(stage(), "addChild", { top });
        Atom playerStandIn = plainObject();
        set(playerStandIn, "TopLayer", top);
        set(playerStandIn, "height", num(768));
        set(handler, "m_oPlayer", playerStandIn);
        drawRandomFrom(*this, { 0.9, 0, 0 }); // shown as the third, first, second data item
    }
    // Replaces the queued random values with an empty list, so that none is left over for a later
    // test.
    ~SmoothDroplistTest() override { drawRandomFrom(*this, {}); }
    Atom stage() { return stageNode->toAtom(); }
    // Rows A, B, C (data order), each 16 high in text, so 20 high.
    Atom droplist(const std::string& attributes = "")
    {
        std::string rows;
        for (const char* name : { "A", "B", "C" })
            rows += std::string("<item itemdata='") + name
                + "'><textdata type='vartext' width='100' height='16'><vartext>" + name
                + "</vartext></textdata></item>";
        // The counter gives every list its own id, d1, d2 and so on, since several tests put more
        // than one on the same slide.
        Atom record = data(N::qdObjDroplist,
            "<droplist id='d" + std::to_string(++made)
                + "' xscale='100' yscale='100' alpha='100' xpos='10' ypos='10' width='200' height='18' " + attributes
                + "><data><textdata type='vartext' alttext='Pick one'/><itemlist>" + rows
                + "</itemlist></data></droplist>");
        Atom d = makeCourse(N::qxSmoothDroplist, { handler, s, record, s });
        call(s, "addChild", { d });
        // The first drawing happens here, so a test can read row positions and heights right after
        // the list is made.
        call(d, "Redraw");
        return d;
    }
    // Reads the rows from top to bottom as shown; row() below takes a data index instead. With the
    // fixture's random values, shown row 0 is C and row(d, 0) is A.
    std::vector<std::string> shownData(Atom d)
    {
        std::vector<std::string> out;
        Atom shown = get(d, "m_arrAccChildren");
        for (uint32_t i = 0; i < mvmplus::atomToUint32(get(shown, "length")); ++i)
            out.push_back(text(get(item(shown, i), "ItemData")));
        return out;
    }
    Atom row(Atom d, uint32_t dataIndex) { return item(get(d, "m_arrItems"), dataIndex); }
    // The choice is read from the list's own variable, where it is stored as a data index, with -1
    // for none.
    double selected(Atom d)
    {
        return mvmplus::atomToNumber(
            get(call(get(d, "m_oVariableManager"), "GetVariable", { stringAtom("_SelectedItem") }), "Value"));
    }
    void key(Atom d, int code)
    {
        Atom e = construct(mvmplus::api::ClassNumber::KeyboardEvent, { stringAtom("keyDown") });
        set(e, "keyCode", num(code));
        call(d, "dispatchEvent", { e });
    }
    bool open(Atom d) { return flag(d, "m_bExpanded"); }
    // How far down the drop area's outline reaches: the lowest line end drawn into its mask (in
    // pixels; the mask's curved corners make its bounds a poor measure for a short drop).
    double dropHeight(Atom d)
    {
        // The height is taken from the mask's recorded drawing commands. Their coordinates are in
        // twentieths of a pixel, hence the division by 20: a line ending at 2560 gives 128. A mask
        // without commands, or without a command list, gives 0.
        Atom graphics = get(get(d, "m_spDropMask"), "graphics");
        SObject* node = static_cast<GraphicsObject*>(mvmplus::atomObject(graphics))->node();
        DrawingCommandList* list = DrawingCommandList::of(node);
        double lowest = 0;
        for (const DrawingCommandList::Header* r = list ? list->first() : nullptr; r; r = list->next(r)) {
            // Curve records are passed over; the straight sides and bottom reach the lowest point
            // that matters.
            if (r->type == DrawingCommandList::kLine)
                lowest = std::max(lowest, DrawingCommandList::as<DrawingCommandList::PointRecord>(r).y / 20.0);
        }
        return lowest;
    }

    testing::TestRasterHost rasterHost;
    // Keeps a pointer to the raster host, so it is declared after it and destroyed before it.
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
    Atom s = mvmplus::nullObjectAtom;
    Atom top = mvmplus::nullObjectAtom;
    int made = 0;
};

TEST_F(SmoothDroplistTest, RowsAreBuiltInDataOrderAndStackedInTheShuffledOrder)
{
    Atom d = droplist();
    EXPECT_EQ(text(get(d, "ObjectType")), "qxsprite/stageobject/textfield/smoothdroplist");
    EXPECT_EQ(shownData(d), (std::vector<std::string> { "C", "A", "B" }));
    EXPECT_EQ(number(d, "m_nContentHeight"), 61) << "1 + three rows of 20";
    // ObjectIndex stays the data index wherever the shuffle puts the row.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(number(row(d, i), "ObjectIndex"), i);
    // Data row 2 is C, shown first at y 0; A and B follow at 20 and 40.
    EXPECT_EQ(number(row(d, 2), "y"), 0);
    EXPECT_EQ(number(row(d, 0), "y"), 20);
    EXPECT_EQ(number(row(d, 1), "y"), 40);
    EXPECT_EQ(spriteFields(d)->m_nHeight, 22) << "a control 18 high is drawn 22 high";
    EXPECT_EQ(selected(d), -1);
}

TEST_F(SmoothDroplistTest, TheDropHeightIsTheContentPlusEightWithinTheRoomBelowAndAtLeastTen)
{
    Atom d = droplist();
    Atom area = get(d, "m_spScrollArea");
    // With content 120 high, 120 + 8 = 128 fits into 500, and the scroll area gets 128 - 8 = 120,
    // enough for everything. With room for 60 the area gets 52 and must scroll. Room for 3 is
    // raised to a drop of 10.
    struct Case {
        int scrollHeight;
        double dropHeight;
        double areaHeight;
        bool scrolls;
    } cases[] = { { 500, 128, 120, false }, { 60, 60, 52, true }, { 3, 10, 40, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scrollHeight);
        set(d, "m_nContentHeight", num(120));
        set(d, "m_nScrollHeight", num(c.scrollHeight));
        // The two heights set above take effect on a redraw, which must not measure the rows
        // again, or the content would return to 61.
        call(d, "Redraw");
        EXPECT_EQ(dropHeight(d), c.dropHeight);
        // A 10-pixel drop gives the area 2, which it draws at its 40-pixel minimum (so it scrolls).
        EXPECT_EQ(number(area, "height"), c.areaHeight);
        EXPECT_EQ(number(area, "y"), 8);
        EXPECT_EQ(flag(area, "ScrollVisible"), c.scrolls);
    }
}

TEST_F(SmoothDroplistTest, TheChoiceIsTheDataIndexFromThePointerOrTheKeys)
{
    // Zeros leave the rows in data order, so data index and shown position agree; the list made
    // after it, in shuffled order, tells the two apart.
    drawRandomFrom(*this, { 0, 0, 0 });
    Atom inDataOrder = droplist();
    ASSERT_EQ(shownData(inDataOrder), (std::vector<std::string> { "A", "B", "C" }));
    call(row(inDataOrder, 2), "SetSelected", { mvmplus::trueAtom });
    EXPECT_EQ(selected(inDataOrder), 2) << "the third data item, shown last";

    drawRandomFrom(*this, { 0.9, 0, 0 });
    Atom d = droplist();
    ASSERT_EQ(shownData(d), (std::vector<std::string> { "C", "A", "B" }));
    call(d, "ToggleExpand");
    EXPECT_TRUE(open(d));
    EXPECT_EQ(get(get(d, "m_spDropArea"), "parent"), top) << "opened into the top-level container";
    // C is data item 2 but shown at position 0, so a choice stored by shown position would give 0
    // here.
    call(row(d, 2), "SetSelected", { mvmplus::trueAtom });
    EXPECT_EQ(selected(d), 2) << "the third data item, shown first";
    EXPECT_FALSE(open(d)) << "choosing closes the list";
    EXPECT_EQ(text(get(d, "SelectedItemData")), "C");
    EXPECT_EQ(number(d, "m_nCurrentIndex"), 0);

    // Key code 38 is Up. From position 0 it wraps to position 2, which shows B, data item 1. The
    // choice before had closed the list, so this key also has to open it again.
    key(d, 38);
    EXPECT_EQ(number(d, "m_nCurrentIndex"), 2) << "Up from the first row gives the last";
    EXPECT_EQ(selected(d), 1);
    EXPECT_TRUE(open(d)) << "a key that changes the row opens the list";
    // Key code 40 is Down; from position 2 it wraps to position 0, which is C, data item 2.
    key(d, 40);
    EXPECT_EQ(number(d, "m_nCurrentIndex"), 0) << "Down from the last row gives the first";
    EXPECT_EQ(selected(d), 2);
    // The letter A is not a navigation key, so the current row must stay where it is.
    key(d, 65);
    EXPECT_EQ(number(d, "m_nCurrentIndex"), 0) << "other keys are ignored";
}

TEST_F(SmoothDroplistTest, FocusMovingIntoTheOpenDropAreaKeepsItOpenAndElsewhereClosesIt)
{
    Atom d = droplist();
    Atom other = droplist();
    call(d, "ToggleExpand");
    // The event is built without a related object, so where the focus went can be learnt from the
    // stage alone. The stage's focus therefore has to be set before the event is sent.
    auto blur = [&](Atom focused) {
        set(stage(), "focus", focused);
        call(d, "dispatchEvent", { construct(mvmplus::api::ClassNumber::FocusEvent, { stringAtom("focusOut") }) });
    };
    blur(row(d, 1));
    EXPECT_TRUE(open(d)) << "a row of its own drop area";
    blur(other);
    EXPECT_FALSE(open(d));
    // Closing takes the drop area out of the top layer altogether, rather than hiding it there.
    EXPECT_EQ(get(get(d, "m_spDropArea"), "parent"), mvmplus::nullObjectAtom);
}

TEST_F(SmoothDroplistTest, ReviewMarksAWrongAnswerAndResumeRestoresTheChoice)
{
    // Choice 0 differs from review index 1 and is marked, while choice 1 agrees and is not. A
    // review index of -1 names no right row, so no choice counts as wrong.
    struct Case {
        const char* review;
        int choice;
        bool marked;
    } cases[] = { { "reviewindex='1'", 0, true }, { "reviewindex='1'", 1, false }, { "reviewindex='-1'", 0, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.review) + " " + std::to_string(c.choice));
        Atom d = droplist(std::string(c.review) + " reviewwidth='-1'");
        // The row is picked by data index, so the result does not depend on the order in which the
        // list shows its rows.
        call(row(d, c.choice), "SetSelected", { mvmplus::trueAtom });
        set(d, "m_bReviewMode", mvmplus::trueAtom);
        call(d, "Redraw");
        Atom field = get(d, "m_tfText");
        ASSERT_NE(field, mvmplus::nullObjectAtom);
        // Compares two truth values: the text must be pure red exactly when the case expects a
        // mark.
        EXPECT_EQ(number(field, "textColor") == 0xFF0000, c.marked);
    }

    Atom d = droplist();
    std::string saved = text(call(d, "GetResumeData", { mvmplus::trueAtom }));
    Atom restored = droplist();
    call(restored, "SetResumeData", { stringAtom(saved.c_str()) });
    EXPECT_EQ(get(restored, "m_spSelectedItem"), mvmplus::nullObjectAtom) << "-1: no choice";

    call(row(d, 0), "SetSelected", { mvmplus::trueAtom });
    saved = text(call(d, "GetResumeData", { mvmplus::trueAtom }));
    Atom again = droplist();
    call(again, "SetResumeData", { stringAtom(saved.c_str()) });
    // The row must belong to the restored list itself: the resume text carries an index, and the
    // list looks up its own row with it.
    EXPECT_EQ(get(again, "m_spSelectedItem"), row(again, 0));
    EXPECT_EQ(text(get(again, "m_strVarText")), "A") << "the first data item's text on the face";
    EXPECT_FALSE(open(again));
}

// A saved index can lie outside the list, which has rows 0 to 2. The value 7 is written straight
// into the variable, as no row could produce it, and travels through the normal resume text.
TEST_F(SmoothDroplistTest, ARestoredChoicePastTheRowsIsTracedAndRestoresNothing)
{
    Atom d = droplist();
    set(call(get(d, "m_oVariableManager"), "GetVariable", { stringAtom("_SelectedItem") }), "Value", num(7));
    std::string saved = text(call(d, "GetResumeData", { mvmplus::trueAtom }));
    // The capture has to exist before the restore, or the line traced during it would be missed.
    TraceCapture trace;
    Atom restored = droplist();
    call(restored, "SetResumeData", { stringAtom(saved.c_str()) });
    EXPECT_EQ(get(restored, "m_spSelectedItem"), mvmplus::nullObjectAtom);
    bool traced = false;
    // Other lines may be traced as well, so one that names the variable and the value 7 is enough.
    for (const std::string& line : trace.lines)
        traced |= line.find("_SelectedItem 7") != std::string::npos;
    EXPECT_TRUE(traced);
}

} // namespace
} // namespace tapestry::test
