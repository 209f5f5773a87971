// The object tree: rows measured from their text, children stacked below, the icon only with
// children, expanding and collapsing, the slide on display in bold blue, selection by slide id,
// and the hover that waits for the button's release.

#include "tests/courseplayer/debug/DebugPanelTestSupport.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Each test builds a node over an engine object, drives it with dispatched events or direct calls,
// and reads its members and display children back. Child nodes are made lazily: an expanded node
// has none until its height is read or it reaches the stage, which is why several tests read a
// height and drop the result. A scene's node starts collapsed, so tests that need the rows under
// it first click its icon area. Nodes are compared by identity, which shows whether a row was
// kept, replaced or discarded.
class ObjectTreeTest : public DebugPanelTest {
protected:
    // Tests that look at one node apart from any tree pass false for root.
    Atom tree(Atom object, bool root = true)
    {
        return makeCourse(
            N::qxObjectTree, { object, num(0), num(300), mvmplus::booleanAtom(root), mvmplus::falseAtom });
    }
    Atom label(Atom node) { return get(node, "m_spText"); }
    std::vector<Atom> nodes(Atom node)
    {
        // The list can be null as well as empty. Both come back as an empty vector, so callers can
        // test size() without a null check.
        Atom list = get(node, "m_arrChildren");
        return list == mvmplus::nullObjectAtom ? std::vector<Atom> {} : items(list);
    }
};

TEST_F(ObjectTreeTest, ARowIsItsTextHeightAndFourAndChildrenStackBelowIt)
{
    Atom a = engineObject(scene, "a");
    engineObject(scene, "b");
    engineObject(a, "a1");
    Atom root = tree(handler);
    // The handler's node starts expanded: reading its height makes and measures its rows.
    double height = n(root, "height");
    // This field holds the node's own row, while the height property adds the child nodes below
    // it. It is read after height because that read does the measuring.
    double row = spriteFields(root)->m_nHeight;
    EXPECT_EQ(row, n(label(root), "TextHeight") + 4);
    EXPECT_GT(row, 8);
    std::vector<Atom> top = nodes(root);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(n(top[0], "y"), row);
    EXPECT_EQ(height, row + n(top[0], "height"));
    // Only the part after the last slash is shown. For a type without a slash, rfind gives npos,
    // and npos + 1 wraps to 0, so the whole string would be compared.
    std::string type = text(get(scene, "ObjectType"));
    EXPECT_EQ(text(get(label(top[0]), "Text")), "scene1    [" + type.substr(type.rfind('/') + 1) + "]");
    EXPECT_EQ(n(top[0], "m_nIndent"), 13);
    // 13 of indent plus 12 of margin gives 25.
    EXPECT_EQ(n(label(top[0]), "x"), 25) << "indent and the 12-pixel margin";

    // The scene's node starts collapsed; opening it lists its two objects, one under the other.
    Atom sceneNode = top[0];
    EXPECT_FALSE(flag(sceneNode, "m_bExpanded"));
    ASSERT_NE(get(sceneNode, "m_spIcon"), mvmplus::nullObjectAtom);
    EXPECT_EQ(text(get(get(sceneNode, "m_spIcon"), "IconId")), "icon_tree_closed");
    // The click goes to the separate click area, not to the icon sprite. The same area opens the
    // node here and closes it further down.
    mouse(get(sceneNode, "m_spIconClickArea"), "click");
    EXPECT_EQ(text(get(get(sceneNode, "m_spIcon"), "IconId")), "icon_tree_open");
    std::vector<Atom> pair = nodes(sceneNode);
    ASSERT_EQ(pair.size(), 2u);
    double sceneRow = spriteFields(sceneNode)->m_nHeight;
    EXPECT_EQ(n(pair[0], "y"), sceneRow);
    EXPECT_EQ(n(pair[1], "y"), sceneRow + n(pair[0], "height"));
    EXPECT_EQ(n(pair[1], "ChildIndex"), 1);
    // The root only adds up its direct children, so this total is right only if the scene node's
    // new height was passed upwards when it opened.
    EXPECT_EQ(n(root, "height"), row + sceneRow + n(pair[0], "height") + n(pair[1], "height"))
        << "the expansion travelled up to the root";

    // A leaf has no icon; its height is its row, expanded or not.
    Atom leaf = pair[1];
    // The second row belongs to object b, which was given no children; object a has a1.
    EXPECT_EQ(get(leaf, "m_spIcon"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(leaf, "m_spIconClickArea"), mvmplus::nullObjectAtom);
    double leafRow = n(leaf, "height");
    set(leaf, "m_bExpanded", mvmplus::trueAtom);
    EXPECT_EQ(n(leaf, "height"), leafRow);

    mouse(get(sceneNode, "m_spIconClickArea"), "click");
    EXPECT_TRUE(nodes(sceneNode).empty()) << "collapsing discards the child nodes";
    // The test still holds the old node, so its parent can be read after the list has been
    // dropped. A null parent shows that the row also left the display tree.
    EXPECT_EQ(get(pair[0], "parent"), mvmplus::nullObjectAtom);
    EXPECT_EQ(n(root, "height"), row + sceneRow);
}

TEST_F(ObjectTreeTest, AnExpandedNodeMakesItsRowsWhenItReachesTheStage)
{
    Atom root = tree(handler);
    // Construction alone makes no child nodes, and nothing here has read the height yet.
    EXPECT_TRUE(nodes(root).empty());
    EXPECT_TRUE(spriteFields(root)->m_bDirty);
    // No height is read and no redraw is called in this test, so the rows and the cleared dirty
    // flag below come from reaching the stage.
    call(stage(), "addChild", { root });
    EXPECT_EQ(nodes(root).size(), 1u);
    EXPECT_FALSE(spriteFields(root)->m_bDirty) << "its row is drawn too";
}

// Off the stage too: a rebuilt branch must not keep its old rows under the new ones.
TEST_F(ObjectTreeTest, RebuildingABranchReplacesItsRows)
{
    engineObject(scene, "a");
    Atom root = tree(handler);
    // Read only for its effect: it makes the root's child nodes, which the next line indexes.
    n(root, "height");
    Atom sceneNode = nodes(root)[0];
    mouse(get(sceneNode, "m_spIconClickArea"), "click");
    Atom old = nodes(sceneNode)[0];
    double children = n(sceneNode, "numChildren");
    // The object is added after the scene's rows were made, so the node has to be updated before
    // it can list it.
    engineObject(scene, "b");
    call(sceneNode, "UpdateNode");
    EXPECT_EQ(get(old, "parent"), mvmplus::nullObjectAtom);
    ASSERT_EQ(nodes(sceneNode).size(), 2u);
    // One old row goes and two new ones come, a net gain of one. Had the old row stayed as a
    // display child, the count would be two higher.
    EXPECT_EQ(n(sceneNode, "numChildren"), children + 1);
    EXPECT_TRUE(flag(sceneNode, "m_bExpanded"));
}

TEST_F(ObjectTreeTest, ASlidesRowIsBoldBlueWhileItsSlideIsOnDisplay)
{
    Atom s = slide("<slide id='s' width='800' height='600'/>");
    Atom node = tree(s, false);
    call(node, "Redraw");
    Atom name = label(node);
    EXPECT_EQ(n(get(name, "TextFill"), "Color"), 0x353535);
    EXPECT_FALSE(flag(name, "Bold"));

    set(s, "m_bDisplayReady", mvmplus::trueAtom);
    // The flag is set before the event is sent, so a listener that reads it during the dispatch
    // sees the new state.
    dispatch(s, "displayready");
    EXPECT_EQ(n(get(name, "TextFill"), "Color"), 0x0000FF);
    EXPECT_TRUE(flag(name, "Bold"));
    EXPECT_FALSE(flag(node, "m_bExpanded")) << "rebuilt and left collapsed";

    set(s, "m_bDisplayReady", mvmplus::falseAtom);
    dispatch(s, "killdisplay");
    EXPECT_EQ(n(get(name, "TextFill"), "Color"), 0x353535);
    EXPECT_FALSE(flag(name, "Bold"));
}

TEST_F(ObjectTreeTest, SelectionShowsOnlyThroughItsHighlight)
{
    Atom node = tree(engineObject(scene, "a"), false);
    call(node, "Redraw");
    Atom selected = get(node, "m_shSelected");
    set(node, "Selected", mvmplus::trueAtom);
    // The highlight shape exists whether or not the node is selected; being a child of the node is
    // what makes it visible.
    EXPECT_EQ(get(selected, "parent"), node);
    EXPECT_EQ(mvmplus::atomToNumber(call(node, "getChildIndex", { selected })), 0) << "under the text";
    EXPECT_EQ(n(get(label(node), "TextFill"), "Color"), 0x353535);
    set(node, "Selected", mvmplus::falseAtom);
    EXPECT_EQ(get(selected, "parent"), mvmplus::nullObjectAtom);
}

TEST_F(ObjectTreeTest, ASlideIsSelectedByIdOnlyInsideCreatedBranches)
{
    Atom s = slide("<slide id='s' width='800' height='600'/>");
    Atom root = tree(handler);
    n(root, "height");
    Atom clicks = keep(root, "node_clicked");
    // The result tells whether a node for the slide was found. Only the scene's node exists under
    // the root at this point, so there is none to match.
    EXPECT_FALSE(mvmplus::atomToBoolean(call(root, "SetSelectedSlide", { get(s, "AbsoluteId") })))
        << "the scene's branch is collapsed";
    EXPECT_TRUE(kept(clicks).empty());

    Atom sceneNode = nodes(root)[0];
    mouse(get(sceneNode, "m_spIconClickArea"), "click");
    EXPECT_TRUE(mvmplus::atomToBoolean(call(root, "SetSelectedSlide", { get(s, "AbsoluteId") })));
    ASSERT_EQ(kept(clicks).size(), 1u);
    Atom event = kept(clicks)[0];
    Atom slideNode = nodes(sceneNode)[0];
    EXPECT_EQ(get(event, "TreeNode"), slideNode);
    // Selecting by id reports false here, whereas a mouse press on the text, tested below, reports
    // true.
    EXPECT_FALSE(flag(event, "NotifyFrame"));
    EXPECT_TRUE(flag(slideNode, "Selected"));
    // The call still returns true for a node that is already selected: the result means found, not
    // changed.
    EXPECT_TRUE(mvmplus::atomToBoolean(call(root, "SetSelectedSlide", { get(s, "AbsoluteId") })));
    EXPECT_EQ(kept(clicks).size(), 1u) << "an already selected node is not reported again";
}

TEST_F(ObjectTreeTest, HoverWaitsForTheButtonsReleaseOnTheStage)
{
    Atom node = tree(engineObject(scene, "a"), false);
    call(stage(), "addChild", { node });
    Atom area = get(node, "m_spTextClickArea");
    Atom hover = get(node, "m_shHover");

    // The button counts as already held when the pointer arrives, as in a drag that began
    // elsewhere.
    setStatic("MouseDown", mvmplus::trueAtom);
    mouse(area, "mouseOver");
    EXPECT_EQ(get(hover, "parent"), mvmplus::nullObjectAtom);
    EXPECT_TRUE(flag(node, "m_bWaitingMouseUp"));
    setStatic("MouseDown", mvmplus::falseAtom);
    // The release is sent to the stage and not to the row, so the waiting node must be listening
    // there.
    mouse(stage(), "mouseUp");
    EXPECT_EQ(get(hover, "parent"), node);
    mouse(area, "mouseOut");
    EXPECT_EQ(get(hover, "parent"), mvmplus::nullObjectAtom);

    // A press and release on the text asks for the node to be selected.
    Atom clicks = keep(node, "node_clicked");
    mouse(area, "mouseDown");
    mouse(area, "mouseUp");
    ASSERT_EQ(kept(clicks).size(), 1u);
    EXPECT_TRUE(flag(kept(clicks)[0], "NotifyFrame"));
    // A bubbling event also reaches listeners on the display ancestors of the node that sends it.
    EXPECT_TRUE(flag(kept(clicks)[0], "bubbles"));
}

} // namespace
} // namespace tapestry::test
