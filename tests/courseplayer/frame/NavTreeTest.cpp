// The course menu's tree: built from the navigation XML in one pass (ids, titles, item numbers,
// drawn slides and their rebuild), its queries, opening and closing with the restacking of later
// rows, the selection that follows the current slide, the icons the level options hide and show,
// and the bound on nesting.

#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideDraw.h"
#include "generated/courseplayer/engine/Ids/wgPlayerEvent.h"
#include "generated/courseplayer/frame/Ids/iosNavTreeNode.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "tests/courseplayer/frame/FrameTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tapestry::test {
namespace {

using C = FrameXml;

// Builds iosNavTreeNode trees from small navigation documents and checks them through the nodes'
// script members. Each test gets a new frame, which supplies the menu options and answers the
// tree's requests for slides and draws. Those options and answers must be in place before the tree
// is made, because the constructor builds the branches in one go. A tree starts without a width,
// so the tests that check drawn sizes set one first and then redraw. Events of inner nodes are
// journaled at the root.
class NavTreeTest : public FrameTest {
protected:
    NavTreeTest() { frame = newFrame(); }
    // Replaces the frame's options with a single menuoptions group. To have an effect on how a
    // tree starts out, it has to be called before tree().
    void menuOptions(const std::string& content)
    {
        FrameXml xml;
        xml.optionGroup("menuoptions", content);
        call(get(frame, "OptionManager"), "SetXMLData",
            { firstChild(hold(this->xml(xml.str().c_str())), "control_options") });
    }
    // The links element is written only when there are children, so a leaf has none at all. The
    // title goes into the attribute as it is, so special characters must already be escaped.
    static std::string link(
        const std::string& id, const std::string& title, const std::string& children = "", bool expand = false)
    {
        std::string out
            = "<slidelink slideid='" + id + "' displaytext='" + title + "'" + (expand ? " expand='true'" : "") + ">";
        if (!children.empty())
            out += "<links>" + children + "</links>";
        return out + "</slidelink>";
    }
    Atom tree(const std::string& links)
    {
        Atom data = hold(xml(("<nav_data><links>" + links + "</links></nav_data>").c_str()));
        Atom made = Atom();
        // A script exception is caught here, so that a failed build is reported with the script's
        // own message. The caller then gets the unset Atom().
        mvmplus::Exception* thrown = thrownBy([&] {
            made = makeCourse(N::iosNavTreeNode,
                { frame, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, stringAtom("root"), mvmplus::trueAtom, data,
                    num(0), num(0), mvmplus::trueAtom });
        });
        EXPECT_EQ(thrown, nullptr) << (thrown ? text(thrown->atom()) : std::string());
        return made;
    }
    Atom child(Atom node, int index) { return call(node, "GetChildNodeByIndex", { num(index) }); }
    // The title is derived from the id, d2 becoming "T d2", so a node's title tells which slide it
    // came from.
    Atom slide(const char* id, bool showInMenu)
    {
        Atom handler = makeCourse(N::qxActionHandler, {});
        Atom scene = makeCourse(
            N::qxObjectSprite, { handler, handler, mvmplus::nullObjectAtom, mvmplus::trueAtom, stringAtom("scene1") });
        Atom made = makeCourse(N::qxSlide,
            { handler, hold(read(N::qdSlide, ("<slide id='" + std::string(id) + "' title='T " + id + "'/>").c_str())),
                scene });
        set(made, "m_bShowInMenu", mvmplus::booleanAtom(showInMenu));
        return made;
    }

    Atom frame;
};

TEST_F(NavTreeTest, TheTreeIsBuiltFromTheNavigationXmlWithIdsTitlesAndNumbers)
{
    // The first branch has an unknown element between two links, and the third has a links element
    // with nothing in it.
    Atom root = tree(link("_player.s1", "One", link("s1a", "Line&#13;&#10;Break") + "<unknown/>" + link("s1b", "B"))
        + link("s2", "Two", "") + "<slidelink slideid='s3' displaytext='Three'><links/></slidelink>");
    EXPECT_EQ(mvmplus::atomToNumber(call(root, "GetChildCount")), 3);
    Atom one = child(root, 0);
    // The _player. prefix is dropped from the id.
    EXPECT_EQ(text(get(one, "SlideId")), "s1");
    EXPECT_EQ(text(get(one, "ItemNumber")), "1.");
    EXPECT_EQ(mvmplus::atomToNumber(call(one, "GetChildCount")), 2) << "the unknown element is skipped";
    Atom broken = child(one, 0);
    // The carriage return and the line feed each become a space, hence two.
    EXPECT_EQ(text(get(broken, "Title")), "Line  Break");
    EXPECT_EQ(text(get(broken, "ItemNumber")), "1.1.");
    // The skipped element uses up no number: B is 1.2., not 1.3.
    EXPECT_EQ(text(get(child(one, 1), "ItemNumber")), "1.2.");
    EXPECT_EQ(text(get(get(child(one, 1), "m_spText"), "Text")), "1.2. B");
    EXPECT_EQ(get(child(one, 1), "ParentNode"), one);
    EXPECT_EQ(call(child(one, 1), "GetPrevSibling"), broken);
    EXPECT_EQ(call(broken, "GetNextSibling"), child(one, 1));
    // An index outside 0 to count - 1 gives null on both sides.
    EXPECT_EQ(child(one, -1), mvmplus::nullObjectAtom);
    EXPECT_EQ(child(one, 2), mvmplus::nullObjectAtom);
    Atom three = child(root, 2);
    EXPECT_FALSE(boolean(call(three, "HasChildren"))) << "an empty links element";
    // Only a node with children gets an icon, and an empty links element does not count as having
    // any.
    EXPECT_EQ(get(three, "m_spIcon"), mvmplus::nullObjectAtom);
    EXPECT_TRUE(boolean(call(root, "HasChildren")));
    EXPECT_NE(get(one, "m_spIcon"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(root, "m_oRootNode"), root);
    EXPECT_EQ(get(broken, "m_oRootNode"), root);
}

TEST_F(NavTreeTest, ANodeWithoutWidthDrawsNothingUntilItsWidthComes)
{
    Atom root = tree(link("s1", "One"));
    Atom one = child(root, 0);
    call(one, "Redraw");
    // The node stays dirty, so the redraw after the width arrives does the work that was put off
    // here.
    EXPECT_TRUE(flag(one, "Dirty")) << "no width yet";
    EXPECT_EQ(number(get(one, "m_spTextClickArea"), "width"), 0);
    set(one, "width", num(200));
    call(one, "Redraw");
    EXPECT_FALSE(flag(one, "Dirty"));
    // The click area is 27 narrower than the node, 173 of 200.
    EXPECT_EQ(number(get(one, "m_spTextClickArea"), "width"), 200 - (15 + 12));
}

TEST_F(NavTreeTest, ClosingTheOnlyOpenNodeShrinksTheTreeAndTheRootTellsIt)
{
    Atom root = tree(link("s1", "One", link("s1a", "A") + link("s1b", "B"), true) + link("s2", "Two"));
    set(root, "width", num(200));
    call(root, "Redraw");
    Atom one = child(root, 0);
    Atom two = child(root, 1);
    double row = number(one, "TitleHeight");
    // With a row height of zero the comparisons below would hold for any layout.
    ASSERT_GT(row, 0);
    // The rows are One, A, B and Two. The root has no row of its own, so Two starts after three
    // rows.
    EXPECT_EQ(number(root, "height"), 4 * row) << "every row visible";
    EXPECT_EQ(number(two, "y"), 3 * row);
    Atom expanded = journalOn(root, "node_expanded");
    // No redraw is asked for afterwards: the toggle itself has to restack the rows and resize the
    // root.
    call(one, "ToggleExpanded", { mvmplus::nullObjectAtom });
    EXPECT_FALSE(flag(one, "Expanded"));
    // The node is still found through its branch, so closing takes it off the display but keeps it
    // in the tree.
    EXPECT_EQ(get(child(one, 0), "parent"), mvmplus::nullObjectAtom) << "the branch leaves the display list";
    // The toggle happened on the inner node, yet the journal hangs on the root.
    EXPECT_EQ(count(expanded), 1u);
    EXPECT_EQ(number(root, "height"), 2 * row);
    EXPECT_EQ(number(two, "y"), row) << "the later sibling moves up";
    EXPECT_EQ(text(get(get(one, "m_spIcon"), "IconId")), "icon_tree_closed");
}

TEST_F(NavTreeTest, ADrawShowsItsMenuSlidesAndAnUpdateListsThemAll)
{
    Atom handler = makeCourse(N::qxActionHandler, {});
    Atom draw = Atom();
    mvmplus::Exception* thrown = thrownBy([&] {
        draw = makeCourse(N::qxSlideDraw, { handler, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom });
    });
    ASSERT_EQ(thrown, nullptr) << (thrown ? text(thrown->atom()) : std::string());
    set(draw, "m_arrSlides", array({ slide("d1", false), slide("d2", true), slide("d3", true) }));
    // The tree asks the frame for the draw while it is being built, so the answer must be ready
    // first.
    answer(frame, "wg_frm_get_slidedraw", draw);
    set(draw, "m_strFullId", stringAtom("draw1"));
    Atom root = tree(link("s1", "One", "<slidedrawref drawid='_player.draw1'/>", true));
    Atom one = child(root, 0);
    // The build leaves out d1, whose m_bShowInMenu is false, so the first child is d2.
    EXPECT_EQ(mvmplus::atomToNumber(call(one, "GetChildCount")), 2);
    EXPECT_EQ(text(get(child(one, 0), "Title")), "T d2");
    Atom update = makeCourse(N::wgPlayerEvent, { stringAtom("qx_slidedraw_update") });
    set(update, "SlideDraw", draw);
    set(draw, "m_strFullId", stringAtom("draw1"));
    // Sent on the draw itself, which shows that the node listens to the draw it was built from.
    mvmplus::Exception* failed = thrownBy([&] { call(draw, "dispatchEvent", { update }); });
    ASSERT_EQ(failed, nullptr) << (failed ? text(failed->atom()) : std::string());
    EXPECT_EQ(mvmplus::atomToNumber(call(one, "GetChildCount")), 3) << "the rebuild lists every drawn slide";
}

TEST_F(NavTreeTest, SelectionFollowsTheCurrentSlideAndTheLevelOptionsShowIcons)
{
    // These two options together make the icons start hidden.
    menuOptions(C::option("levelrestriction", "inside") + C::option("flow", "restricted"));
    Atom root = tree(link("s1", "One", link("s1a", "A")) + link("s2", "Two", link("s2a", "A")));
    Atom one = child(root, 0);
    Atom two = child(root, 1);
    for (Atom branch : { one, two })
        EXPECT_FALSE(flag(get(branch, "m_spIcon"), "visible")) << "hidden at the start";
    Atom clicked = journalOn(root, "node_clicked");
    // An unknown id gives null, selects nothing and sends no event, as the count of one further
    // down confirms.
    EXPECT_EQ(call(root, "SetSelectedSlide", { stringAtom("nowhere") }), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(root, "m_oSelectedNode"), mvmplus::nullObjectAtom);
    Atom found = call(root, "SetSelectedSlide", { stringAtom("s2a") });
    EXPECT_EQ(found, child(two, 0));
    EXPECT_EQ(get(root, "SelectedNode"), found);
    EXPECT_TRUE(flag(found, "Selected"));
    EXPECT_TRUE(flag(get(two, "m_spIcon"), "visible")) << "the branch of the selected slide";
    EXPECT_FALSE(flag(get(one, "m_spIcon"), "visible"));
    EXPECT_TRUE(flag(two, "Expanded")) << "the branch opens to show it";
    ASSERT_EQ(count(clicked), 1u);
    // The journaled event is read as item 0 of a script array. A selection made by call carries
    // NotifyFrame false.
    EXPECT_FALSE(boolean(get(mvmplus::atomObject(clicked)->getUintProperty(0), "NotifyFrame")));
    call(root, "SetSelectedSlide", { stringAtom("s2a") });
    EXPECT_EQ(count(clicked), 1u) << "already selected";
}

TEST_F(NavTreeTest, AQuestionSlideShowsItsResultMarkRedrawnOnlyWhenItsStatusChanges)
{
    // A bare script Object with a Status field stands for the interaction. The first element of
    // the argument array is the receiver, which is why it is there although the argument count is
    // zero.
    Atom question
        = hold(toplevel->objectClass()->construct(0, std::vector<Atom> { toplevel->objectClass()->toAtom() }.data()));
    set(question, "Status", stringAtom("correct"));
    Atom s = slide("q1", true);
    set(s, "m_bShowMenuResultIcon", mvmplus::trueAtom);
    set(s, "m_arrInteractions", array({ question }));
    answer(frame, "wg_frm_get_slide", s);
    Atom root = tree(link("q1", "Question") + "<slidelink slideid='a1' type='action' displaytext='Link'/>");
    set(root, "width", num(200));
    call(root, "Redraw");
    // Bounds in the mark's own coordinates give the height of what is drawn in it, and zero when
    // nothing is.
    auto markHeight = [&](Atom node) {
        Atom mark = get(node, "m_spResultIcon");
        return number(call(mark, "getBounds", { mark }), "height");
    };
    Atom node = child(root, 0);
    EXPECT_EQ(text(get(node, "m_sInteractionStatus")), "correct");
    double tick = markHeight(node);
    EXPECT_TRUE(tick >= 6 && tick <= 8) << "the tick, 9 x 6 and its stroke: " << tick;
    EXPECT_EQ(markHeight(child(root, 1)), 0) << "an action link never shows a mark";

    // Something drawn into the mark stays while the status is the same: the mark is not redrawn.
    Atom g = get(get(node, "m_spResultIcon"), "graphics");
    call(g, "beginFill", { num(0) });
    // At 40 high it towers over both marks, so the height tells whether the graphics were cleared.
    call(g, "drawRect", { num(0), num(0), num(1), num(40) });
    call(node, "Redraw");
    EXPECT_GE(markHeight(node), 40);
    set(question, "Status", stringAtom("incomplete"));
    call(node, "Redraw");
    EXPECT_EQ(text(get(node, "m_sInteractionStatus")), "incomplete");
    double cross = markHeight(node);
    // A height near 9 also proves that the 40 high rectangle was wiped before the cross was drawn.
    EXPECT_TRUE(cross >= 9 && cross <= 11) << "incomplete shows the cross, 9 x 9 and its stroke: " << cross;
}

TEST_F(NavTreeTest, AMenuNestedTooDeepStopsWithATrace)
{
    // Built from the inside out: the leaf is wrapped 400 times, so s399 is the outermost link and
    // the menu has 401 levels.
    std::string links = link("leaf", "Leaf");
    for (int i = 0; i < 400; ++i)
        links = link("s" + std::to_string(i), "Level", links);
    Atom root = tree(links);
    ASSERT_NE(root, Atom());
    // A search from position 0 that answers 0 is a test for the start of the line, so what follows
    // the text is left open.
    EXPECT_TRUE(std::any_of(trace.lines.begin(), trace.lines.end(),
        [](const std::string& line) { return line.rfind("ERROR: the menu nests deeper than 48 levels", 0) == 0; }));
    Atom node = root;
    int depth = 0;
    while (node != mvmplus::nullObjectAtom && boolean(call(node, "HasChildren"))) {
        Atom next = child(node, 0);
        // A node can report children and still hand out none, which also ends the walk.
        if (next == mvmplus::nullObjectAtom)
            break;
        node = next;
        ++depth;
    }
    // The root counts as depth 0 and s399 as 1, so the last node built is s352.
    EXPECT_EQ(depth, 48);
}

} // namespace
} // namespace tapestry::test
