// The word bank driven by the pointer: a word placed on its blank and hidden while the blank shows
// its text, a second word bringing the first back, the hover events on both, the way home, resume,
// and the pill drawing with its margins and review colours.

#include "generated/courseplayer/controls/Ids/qxSmoothWordDragItem.h"
#include "generated/courseplayer/controls/Ids/qxSmoothWordDropArea.h"
#include "tests/courseplayer/controls/DragDropTestSupport.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Plays words and blanks against each other through simulated drags, then checks three things: the
// order of the events, the partner each side records, and what is on display. A placed word is
// taken off the display while its blank shows the word's text.
class WordBankTest : public DragDropTest {
protected:
    // A word is 80 by 30. A `review` of 1 marks it as the right answer, and the connect data is
    // "w-" plus the id, so a test can tell whose data a blank holds.
    Atom word(const std::string& id, int x, int y, int review = 0)
    {
        return make("dragitem", "wordbank", id, box(x, y, 80, 30),
            "reviewdata='" + std::to_string(review) + "' connectdata='w-" + id + "'");
    }
    // 120 wide, so wider than a word; the height varies only for the margin test.
    Atom blank(const std::string& id, int x, int y, int h = 30)
    {
        return make("droparea", "wordbank", id, box(x, y, 120, h));
    }
    std::string shown(Atom o) { return text(get(o, "m_strVarText")); }
    // The number a blank records as its selection when this object is placed on it.
    double index(Atom o) { return number(o, "ObjectIndex"); }
};

TEST_F(WordBankTest, AWordTouchingTheBlankIsPlacedAndHiddenWhileTheBlankShowsItsText)
{
    Atom b = blank("b1", 100, 100);
    Atom w = word("w1", 400, 100);
    EXPECT_TRUE(courseClass(N::qxSmoothWordDragItem)->isInstance(w));
    EXPECT_TRUE(courseClass(N::qxSmoothWordDropArea)->isInstance(b));
    EXPECT_EQ(text(get(w, "ObjectType")), "qxsprite/stageobject/textfield/smoothworddragitem");
    EXPECT_EQ(text(get(b, "ObjectType")), "qxsprite/stageobject/textfield/smoothworddroparea");
    EXPECT_EQ(get(w, "DropArea"), b);
    EXPECT_EQ(shown(b), "b1");
    // Grabbed at its right end: released with its left end over the blank's, the pointer outside.
    drag(w, { 475, 110 }, { 270, 110 });
    // Grabbed 75 pixels into the word and released at x 270, its left edge is at 195. The blank
    // runs from 100 to 220, so they overlap although the pointer is outside. The blank reports
    // before the word, and the drag ends before the two connect.
    EXPECT_EQ(seen(),
        (Seen { { w, "ondragstart" }, { b, "ondragover" }, { w, "ondragover" }, { w, "ondragend" },
            { b, "ondragconnect" }, { w, "ondragconnect" } }));
    EXPECT_EQ(get(w, "parent"), mvmplus::nullObjectAtom) << "no longer displayed";
    EXPECT_EQ(shown(b), "w1");
    EXPECT_EQ(selected(w), 1);
    EXPECT_EQ(selected(b), index(w));
    EXPECT_EQ(property(w, "DropTargetId"), "b1");
    EXPECT_EQ(property(b, "SelectedId"), "w1");
    EXPECT_EQ(property(b, "DragConnectData"), "w-w1");
    // The highlight shown while a word hovers must be gone once it is placed.
    EXPECT_FALSE(contains(b, get(b, "m_shDockHover")));
    call(b, "Redraw");
    EXPECT_EQ(shown(b), "w1") << "a redraw keeps the placed word's text";
}

TEST_F(WordBankTest, ASecondWordBringsTheFirstBackHome)
{
    Atom b = blank("b1", 100, 100);
    Atom first = word("w1", 400, 100);
    Atom second = word("w2", 400, 200);
    drag(first, { 410, 110 }, { 150, 110 });
    // Drops the events of the first drag, so the next list holds only the second one.
    seen();
    drag(second, { 410, 210 }, { 150, 110 });
    // The old pair is taken apart, word first and then blank, before the new pair connects. A
    // listener therefore never sees two words on the blank.
    EXPECT_EQ(seen(),
        (Seen { { second, "ondragstart" }, { b, "ondragover" }, { second, "ondragover" }, { second, "ondragend" },
            { first, "ondragdisconnect" }, { b, "ondragdisconnect" }, { b, "ondragconnect" },
            { second, "ondragconnect" } }));
    EXPECT_NE(get(first, "parent"), mvmplus::nullObjectAtom) << "displayed again";
    EXPECT_EQ(xy(first), (XY { 400, 100 }));
    EXPECT_TRUE(flag(first, "m_bVisible"));
    // -1 stands for no partner; the target id is emptied along with it.
    EXPECT_EQ(selected(first), -1);
    EXPECT_EQ(property(first, "DropTargetId"), "");
    EXPECT_EQ(shown(b), "w2");
    EXPECT_EQ(selected(b), index(second));
}

TEST_F(WordBankTest, AWordDraggedAcrossTheBlankReportsOneOverAndOneOutOnBoth)
{
    Atom b = blank("b1", 100, 100);
    Atom w = word("w1", 400, 100);
    press(w, { 410, 110 });
    // A move to the point of the press leaves the word where it is, so no over event comes from
    // it.
    moveTo({ 410, 110 });
    moveTo({ 150, 110 });
    EXPECT_TRUE(contains(b, get(b, "m_shDockHover")));
    // Still over the blank, so this second move must not report another over.
    moveTo({ 160, 112 });
    moveTo({ 150, 300 });
    // A second move outside must likewise not repeat the out event.
    moveTo({ 150, 320 });
    EXPECT_FALSE(contains(b, get(b, "m_shDockHover")));
    release();
    EXPECT_EQ(seen(),
        (Seen { { w, "ondragstart" }, { b, "ondragover" }, { w, "ondragover" }, { b, "ondragout" }, { w, "ondragout" },
            { w, "ondragend" } }));
    // Released over nothing, the word goes back to its start and no connect event is sent.
    EXPECT_EQ(xy(w), (XY { 400, 100 }));
}

TEST_F(WordBankTest, AWordReleasedAwayGoesHomeEvenWhenAnotherCoversIt)
{
    Atom first = word("w1", 400, 100);
    Atom second = word("w2", 410, 105);
    // Grabbed at x 405, in the strip left of the second word's edge at 410, so the press reaches
    // the first word.
    drag(first, { 405, 105 }, { 200, 300 });
    EXPECT_EQ(xy(first), (XY { 400, 100 }));
    EXPECT_EQ(property(first, "DropTargetId"), "") << "no blank on the slide";
    // The word underneath the returning one must not be pushed aside or moved.
    EXPECT_EQ(xy(second), (XY { 410, 105 }));
}

TEST_F(WordBankTest, ABlankTakesTheWordsMadeBeforeItAndWordsMadeLaterTheFirstBlank)
{
    Atom early = word("w1", 400, 100);
    // No blank exists yet, so the word has nothing to refer to until one is made.
    EXPECT_EQ(get(early, "DropArea"), mvmplus::nullObjectAtom);
    Atom b1 = blank("b1", 100, 100);
    Atom b2 = blank("b2", 100, 200);
    Atom late = word("w2", 400, 200);
    EXPECT_EQ(get(early, "DropArea"), b2) << "the last blank made claims the earlier words";
    EXPECT_EQ(get(late, "DropArea"), b1);
}

TEST_F(WordBankTest, AResumedBlankShowsItsPlacedWordAndTheWordStaysHidden)
{
    auto build = [&]() {
        return std::vector<Atom> { blank("b1", 100, 100), word("w1", 400, 100), word("w2", 400, 200) };
    };
    // Both slides are filled by the same function, so index k means the same object in the saved
    // data and in the rebuilt one.
    std::vector<Atom> before = build();
    drag(before[2], { 410, 210 }, { 150, 110 });
    std::vector<std::string> resume;
    for (Atom o : before)
        resume.push_back(text(call(o, "GetResumeData", { mvmplus::trueAtom })));
    freshSlide();
    std::vector<Atom> after = build();
    // Clears what building may have recorded, so only events of the restore are compared below.
    seen();
    // The blank comes first in the list, so it is restored before the word placed on it.
    for (size_t k = 0; k < after.size(); ++k)
        call(after[k], "SetResumeData", { stringAtom(resume[k].c_str()) });
    Atom b = after[0], w1 = after[1], w2 = after[2];
    EXPECT_EQ(get(b, "m_spCurrentDragItem"), w2);
    EXPECT_EQ(shown(b), "w2");
    EXPECT_EQ(get(w2, "parent"), mvmplus::nullObjectAtom);
    EXPECT_FALSE(flag(w2, "m_bVisible"));
    EXPECT_NE(get(w1, "parent"), mvmplus::nullObjectAtom);
    // The restore announces the connection on the blank only; the word sends nothing, and neither
    // side reports a drag.
    EXPECT_EQ(seen(), (Seen { { b, "ondragconnect" } }));
}

TEST_F(WordBankTest, PillTextMarginsClearTheRoundedEnds)
{
    struct Case {
        int height;
        // The expected values fit half the height less 6, with 10 as the floor: 40 gives 14 and 34
        // gives 11, while 20 would give 4 and is raised to 10.
        int margin;
    } cases[] = { { 40, 14 }, { 20, 10 }, { 32, 10 }, { 34, 11 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        Atom b = blank("b" + std::to_string(c.height), 100, 100, c.height);
        EXPECT_EQ(number(b, "m_nMarginLeft"), c.margin);
        EXPECT_EQ(number(b, "m_nMarginRight"), c.margin);
        EXPECT_EQ(number(b, "m_nMarginTop"), 2);
    }
}

TEST_F(WordBankTest, InReviewTheOutlinesShowWhetherTheRightWordIsPlaced)
{
    Atom b = blank("b1", 100, 100);
    Atom right = word("w1", 400, 100, 1);
    Atom wrong = word("w2", 400, 200, 0);
    // Each outline is one ring fill: its colour is the fill's first colour, begun with its box.
    auto outlines = [&](Atom o) {
        std::vector<uint32_t> out;
        SObject* node
            = static_cast<GraphicsObject*>(mvmplus::atomObject(get(get(o, "m_shWordBg"), "graphics")))->node();
        DrawingCommandList* list = DrawingCommandList::of(node);
        for (const DrawingCommandList::Header* r = list->first(); r; r = list->next(r))
            if (r->type == DrawingCommandList::kSolidFill)
                out.push_back(DrawingCommandList::as<DrawingCommandList::SolidFillRecord>(r).colour & 0xFFFFFF);
        return out;
    };
    // The mode is set before Redraw because the outlines are drawn there.
    for (Atom o : { b, right, wrong }) {
        set(o, "ReviewMode", mvmplus::trueAtom);
        call(o, "Redraw");
    }
    // Two fills are recorded for each object, one per outline, so both colours are compared.
    EXPECT_EQ(outlines(right), (std::vector<uint32_t> { 0x008520, 0x008520 }));
    EXPECT_EQ(outlines(wrong), (std::vector<uint32_t> { 0xC7C7C7, 0xFFFFFF })) << "a word that is not right";
    EXPECT_EQ(outlines(b), (std::vector<uint32_t> { 0xDB0000, 0xDB0000 })) << "nothing placed";
    // The drag is started by calling the word directly, so the pointer has to be in place before
    // both the start and the stop.
    pointer(410, 110);
    call(right, "StartObjectDrag");
    pointer(150, 110);
    call(right, "StopObjectDrag");
    call(b, "Redraw");
    // The blank is judged by the word it holds: with the right one placed, its outlines change to
    // that word's colour.
    EXPECT_EQ(outlines(b), (std::vector<uint32_t> { 0x008520, 0x008520 }));
}

} // namespace
} // namespace tapestry::test
