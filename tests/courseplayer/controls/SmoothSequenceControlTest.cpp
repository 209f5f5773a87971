// The sequence control: the shuffled display order published as "_pos" variables and the order
// string, restoring it, the insertion rule of a drop, the layout and the review numbers.

#include "generated/courseplayer/controls/Ids/qxSmoothSequenceControl.h"
#include "generated/courseplayer/model/Ids/qdObjSequenceControl.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/CorePlayer.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/kit/RandomSource.h"
#include "tests/courseplayer/kit/TraceCapture.h"
#include "tests/support/TestRasterHost.h"

#include <string>
#include <vector>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Builds sequence controls whose shuffle draws from a given list of random numbers, so the shown
// order is known in advance. Each item carries a letter for its authored place, which lets an
// order be read as a string such as "cab". The same order is then compared in the item array, in
// the published variables and in the saved order string. Drops are played by starting the drag,
// moving the pointer and ending the drag, and layout and labels are read after a Redraw.
class SmoothSequenceControlTest : public SlideTest {
public:
    using EngineTest::num;
    using SlideTest::array;
    using SlideTest::setStatic;

protected:
    SmoothSequenceControlTest()
    {
        s = slide("<slide id='s1' width='720' height='540'/>");
        stageNode = StageObject::create(toplevel, &displayList);
        call(stageNode->toAtom(), "addChild", { s });
    }
    // Replaces the numbers of the last sequence with an empty list, so they do not stay behind
    // when the test is over.
    ~SmoothSequenceControlTest() override { drawRandomFrom(*this, {}); }
    // Items a, b, c (authored order) of the given text heights, shown in the order the random
    // numbers draw.
    Atom sequence(const std::vector<double>& random, const std::vector<int>& heights = { 30, 30, 30 },
        const std::string& attributes = "")
    {
        // The numbers must be in place before the control is made, since it comes out already
        // shuffled. The results match picking each place from the items still left: with 0.9, 0, 0
        // the first pick is index 2 of three, c, then a, then b.
        drawRandomFrom(*this, random);
        std::string rows;
        // The data letter is lower case and the visible text upper case. An empty list of heights
        // leaves the item list without entries.
        for (size_t i = 0; i < heights.size(); ++i)
            rows += "<item itemdata='" + std::string(1, char('a' + i))
                + "'><textdata type='vartext' width='100' height='" + std::to_string(heights[i]) + "'><vartext>"
                + std::string(1, char('A' + i)) + "</vartext></textdata></item>";
        Atom record = data(N::qdObjSequenceControl,
            "<sequencectrl id='q" + std::to_string(++made)
                + "' xscale='100' yscale='100' alpha='100' xpos='0' ypos='0' width='300' height='400' resume='true' "
                + attributes + "><data><itemlist>" + rows + "</itemlist></data></sequencectrl>");
        Atom q = makeCourse(N::qxSmoothSequenceControl, { handler, s, record, s });
        call(s, "addChild", { q });
        call(q, "Redraw");
        return q;
    }
    std::string shown(Atom q)
    {
        std::string out;
        Atom items = get(q, "m_arrItems");
        for (uint32_t i = 0; i < mvmplus::atomToUint32(get(items, "length")); ++i)
            out += text(get(item(items, i), "ItemData"));
        return out;
    }
    // Reads the three variables _pos0 to _pos2, so it fits sequences of three items.
    std::string positions(Atom q)
    {
        std::string out;
        for (int j = 0; j < 3; ++j)
            out += text(get(
                call(get(q, "m_oVariableManager"), "GetVariable", { stringAtom(("_pos" + std::to_string(j)).c_str()) }),
                "Value"));
        return out;
    }
    Atom shownItem(Atom q, uint32_t i) { return item(get(q, "m_arrItems"), i); }
    Atom label(Atom q, uint32_t i) { return item(get(q, "m_arrOrderText"), i); }
    std::string order(Atom q)
    {
        // Called for its effect on the _ItemOrder variable, which is read next. The returned
        // string is not needed here.
        call(q, "GetResumeData", { mvmplus::trueAtom });
        return text(get(call(get(q, "m_oVariableManager"), "GetVariable", { stringAtom("_ItemOrder") }), "Value"));
    }
    // The first shown item dragged and released with the pointer at content y.
    void dropFirstAt(Atom q, double y)
    {
        // The drag begins before the pointer is placed, and the end of the drag uses the pointer's
        // place at that moment. The control lies at (0, 0), so content y and stage y are the same,
        // given in twips.
        call(q, "StartSequenceDrag", { shownItem(q, 0) });
        player.pointerSettings().stageX = 100 * 20;
        player.pointerSettings().stageY = static_cast<int32_t>(y * 20);
        call(q, "EndSequenceDrag");
    }

    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
    Atom s = mvmplus::nullObjectAtom;
    int made = 0;
};

TEST_F(SmoothSequenceControlTest, TheShownOrderIsPublishedAndRestoredWhateverTheNewShuffle)
{
    Atom q = sequence({ 0.9, 0, 0 });
    EXPECT_EQ(text(get(q, "ObjectType")), "qxsprite/stageobject/smoothsequencecontrol");
    EXPECT_EQ(shown(q), "cab");
    EXPECT_EQ(positions(q), "cab");
    std::string saved = text(call(q, "GetResumeData", { mvmplus::trueAtom }));
    // Each digit is the authored index of the item shown at that place: c is 2, a is 0 and b is 1.
    EXPECT_EQ(order(q), "201");

    // Neither shuffle gives "cab", so the order found after restoring can come only from the saved
    // data. 0.5, 0.9, 0 picks b from three, c from the two left, then a.
    struct Case {
        std::vector<double> random;
        const char* shuffled;
    } cases[] = { { { 0, 0, 0 }, "abc" }, { { 0.5, 0.9, 0 }, "bca" } };
    for (const Case& c : cases) {
        Atom again = sequence(c.random);
        SCOPED_TRACE(c.shuffled);
        EXPECT_EQ(shown(again), c.shuffled);
        call(again, "SetResumeData", { stringAtom(saved.c_str()) });
        EXPECT_EQ(shown(again), "cab");
        EXPECT_EQ(positions(again), "cab");
        EXPECT_EQ(order(again), "201");
        // Restoring also renumbers the items and lays them out again: c now has index 0 and stands
        // at the top offset of 11.
        EXPECT_EQ(number(shownItem(again, 0), "ObjectIndex"), 0);
        EXPECT_EQ(number(shownItem(again, 0), "y"), 11);
    }
}

TEST_F(SmoothSequenceControlTest, AnOrderThatIsNotAPermutationKeepsTheShownOrderAndIsTraced)
{
    // Orders written through the authored indexes the items carry: a repeated index, one past the
    // items, one that takes two digits; and a saved order with a character outside the alphabet.
    struct Case {
        // The control saves what its items claim, so changing their InitIndex makes it write the
        // bad order itself.
        std::vector<int> indexes;
        std::string replaced;
    } cases[] = { { { 2, 2, 1 }, "" }, { { 2, 0, 5 }, "" }, { { 2, 0, 64 }, "" }, { { 2, 0, 1 }, "2#1" } };
    for (const Case& c : cases) {
        Atom q = sequence({ 0.9, 0, 0 });
        for (uint32_t i = 0; i < 3; ++i)
            set(shownItem(q, i), "InitIndex", num(c.indexes[i]));
        std::string saved = text(call(q, "GetResumeData", { mvmplus::trueAtom }));
        // The order is the last three characters of the saved string. They are swapped for one of
        // the same length, so the rest of the data stays as it was saved.
        if (!c.replaced.empty())
            saved = saved.substr(0, saved.size() - 3) + c.replaced;
        SCOPED_TRACE(saved);
        TraceCapture trace;
        // A shuffle to "abc" differs from the saved "cab", so an order applied in part would be
        // seen.
        Atom restored = sequence({ 0, 0, 0 });
        call(restored, "SetResumeData", { stringAtom(saved.c_str()) });
        EXPECT_EQ(shown(restored), "abc") << "the shown order stays";
        EXPECT_EQ(number(get(restored, "m_arrItems"), "length"), 3) << "no item drops out";
        bool traced = false;
        // Looks for a part of the message, so the rest of the line may differ from case to case.
        for (const std::string& line : trace.lines)
            traced |= line.find("is not restored") != std::string::npos;
        EXPECT_TRUE(traced);
    }
}

TEST_F(SmoothSequenceControlTest, ADropMovesTheItemBeforeTheItemWhoseBottomIsBelowThePointer)
{
    // Items of height 30 stand at y 11, 57 and 103, with bottoms at 41, 87 and 133. At 113 the
    // first bottom below the pointer is the third item's, so a goes before c and gives "bac". At
    // 133 no bottom is below the pointer any more, so a goes to the end.
    struct Case {
        double y;
        const char* order;
    } cases[] = {
        { 57 + 5, "abc" }, // over the upper half of the second item
        { 57 + 25, "abc" }, // over its lower half
        { 103 + 10, "bac" }, // over the third: to position 1
        { 103 + 30, "bca" }, // exactly on the last bottom edge: after it
        { 300, "bca" }, // below the last: to the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        // Made anew for each case, because a drop changes the order the next case would start
        // from.
        Atom q = sequence({ 0, 0, 0 });
        ASSERT_EQ(shown(q), "abc");
        dropFirstAt(q, c.y);
        EXPECT_EQ(shown(q), c.order);
        // The variables must follow the drop as well, not just the items on screen.
        EXPECT_EQ(positions(q), c.order);
        EXPECT_EQ(get(get(q, "m_shCursor"), "parent"), mvmplus::nullObjectAtom) << "the cursor goes at the end";
    }
}

TEST_F(SmoothSequenceControlTest, ItemsStackSixteenApartAndLabelsFollowTheDirection)
{
    Atom q = sequence({ 0, 0 }, { 30, 40 });
    EXPECT_EQ(number(shownItem(q, 0), "y"), 11);
    // 11 + 30 + 16. The content height below is 57 + 40 + 16 = 113, so the last item has the same
    // space under it.
    EXPECT_EQ(number(shownItem(q, 1), "y"), 57);
    EXPECT_EQ(number(q, "m_nContentHeight"), 113);
    EXPECT_EQ(text(get(label(q, 0), "text")), "1.");

    Atom rtl = sequence({ 0, 0 }, { 30, 40 }, "rtl='true'");
    EXPECT_EQ(text(get(label(rtl, 0), "text")), ".1");
    EXPECT_EQ(text(get(label(rtl, 1), "text")), ".2");
    EXPECT_EQ(number(shownItem(rtl, 0), "x"), 5);
    // The label's width plus 25 pixels is taken off the control's width of 300, so a wider label
    // begins further to the left.
    EXPECT_EQ(number(label(rtl, 0), "x"), 300 - (number(label(rtl, 0), "width") + 5 + 20)) << "at the right edge";

    Atom none = sequence({}, {});
    EXPECT_EQ(number(none, "m_nContentHeight"), 500) << "data without an item list";
    EXPECT_EQ(mvmplus::atomToNumber(call(none, "GetItemCount")), 0);
}

TEST_F(SmoothSequenceControlTest, ReviewNumbersShowTheAuthoredPlaceInTheCorrectOrIncorrectColour)
{
    Atom q = sequence({ 0.9, 0, 0 }); // c, a, b
    set(q, "m_bReviewMode", mvmplus::trueAtom);
    TraceCapture trace;
    call(q, "Redraw");
    EXPECT_TRUE(trace.has("REVIEW MODE: true"));
    // c stands first but was authored third, so it shows 3 and not its present place. As the two
    // differ, it gets the incorrect colour.
    EXPECT_EQ(text(get(label(q, 0), "text")), "3.");
    EXPECT_EQ(number(label(q, 0), "textColor"), 0xDB0000);

    Atom inPlace = sequence({ 0, 0, 0 });
    set(inPlace, "m_bReviewMode", mvmplus::trueAtom);
    call(inPlace, "Redraw");
    EXPECT_EQ(text(get(label(inPlace, 1), "text")), "2.");
    // b is authored second and shown second, so its number has the correct colour.
    EXPECT_EQ(number(label(inPlace, 1), "textColor"), 0x008520);
}

} // namespace
} // namespace tapestry::test
