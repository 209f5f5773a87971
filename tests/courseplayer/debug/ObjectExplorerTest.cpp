// The object explorer: the empty pane, the identity lines, the variables and properties sections
// and their places, properties by name in case-sensitive order, and the vector inspector's button.

#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "tests/courseplayer/debug/DebugPanelTestSupport.h"
#include "tests/courseplayer/vector/StreamWriting.h"

#include <algorithm>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using namespace stream;

class ObjectExplorerTest : public DebugPanelTest {
protected:
    ObjectExplorerTest() { pane = makeCourse(N::qxObjectExplorer); }
    std::string line(const char* field) { return text(get(get(pane, field), "Text")); }
    std::vector<Atom> listTexts() { return items(get(pane, "m_arrVariableText")); }
    // The list text reading `words`, or null.
    Atom listText(const std::string& words)
    {
        for (Atom t : listTexts())
            if (text(get(t, "Text")) == words)
                return t;
        return mvmplus::nullObjectAtom;
    }
    Atom pane = mvmplus::nullObjectAtom;
};

TEST_F(ObjectExplorerTest, NoObjectShowsFiveDashesAndNoLists)
{
    call(pane, "ShowObjectProperties", { mvmplus::nullObjectAtom });
    EXPECT_EQ(line("m_spId"), "Id:\t\t\t-");
    EXPECT_EQ(line("m_spType"), "Type:\t\t-");
    EXPECT_EQ(line("m_spAbsoluteId"), "Absolute Id:\t-");
    EXPECT_EQ(line("m_spParentId"), "Parent Id:\t-");
    EXPECT_EQ(line("m_spOnStage"), "On Stage:\t-");
    EXPECT_TRUE(listTexts().empty());
    EXPECT_EQ(n(pane, "height"), 10);
    EXPECT_EQ(get(get(pane, "m_spVectorButton"), "parent"), mvmplus::nullObjectAtom);
}

TEST_F(ObjectExplorerTest, AnObjectsIdentityVariablesAndSortedProperties)
{
    Atom object = engineObject(scene, "box");
    call(pane, "ShowObjectProperties", { object });
    EXPECT_EQ(line("m_spId"), "Id:\t\t\tbox");
    EXPECT_EQ(line("m_spParentId"), "Parent Id:\tscene1");
    EXPECT_EQ(line("m_spOnStage"), "On Stage:\tfalse");
    EXPECT_EQ(line("m_spAbsoluteId"), "Absolute Id:\t" + text(get(object, "AbsoluteId")));

    // Without a variable list: no variables section, "Properties" at 150 and its rows from 180.
    EXPECT_EQ(listText("Variables"), mvmplus::nullObjectAtom);
    ASSERT_NE(listText("Properties"), mvmplus::nullObjectAtom);
    EXPECT_EQ(n(listText("Properties"), "y"), 150);
    size_t withoutVariables = listTexts().size();

    // An empty variable list keeps its heading: "Properties" at 180, its first row at 210.
    Atom manager = makeCourse(N::qxVariableManager, { mvmplus::nullObjectAtom, object });
    call(manager, "InitVariables");
    set(object, "m_oVariableManager", manager);
    call(pane, "ShowObjectProperties", { object });
    ASSERT_NE(listText("Variables"), mvmplus::nullObjectAtom);
    EXPECT_EQ(n(listText("Variables"), "y"), 130);
    EXPECT_EQ(n(listText("Properties"), "y"), 180);
    EXPECT_EQ(listTexts().size(), withoutVariables + 1);

    // The name column (x 10, below the heading), in order.
    std::vector<std::string> names;
    std::vector<Atom> values;
    for (Atom t : listTexts()) {
        if (n(t, "x") == 10 && n(t, "y") >= 210)
            names.push_back(text(get(t, "Text")));
        if (n(t, "x") == 240)
            values.push_back(t);
    }
    ASSERT_GT(names.size(), 5u) << "the engine classes' simple readable properties";
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << "case-sensitive name order";
    EXPECT_NE(std::find(names.begin(), names.end(), "Id"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "AbsoluteId"), names.end());
    // The engine's own overrides of platform accessors are listed, after every capitalised name.
    auto x = std::find(names.begin(), names.end(), "x");
    ASSERT_NE(x, names.end());
    EXPECT_LT(std::find(names.begin(), names.end(), "OnStage"), x);
    EXPECT_EQ(std::find(names.begin(), names.end(), "alpha"), names.end()) << "platform accessors are skipped";
    EXPECT_EQ(std::find(names.begin(), names.end(), "ObjectParent"), names.end()) << "not a simple type";
    EXPECT_EQ(n(get(values[0], "TextFill"), "Color"), 0x0000FF);
    Atom last = listTexts().back();
    EXPECT_EQ(n(pane, "height"), 210 + 20 * names.size() + 10);
    EXPECT_EQ(n(last, "y"), 210 + 20 * (names.size() - 1));

    // A variable's row: id, type and its value in blue, at 160; the properties move down by 20.
    call(manager, "AddVariable", { stringAtom("score"), stringAtom("number"), stringAtom("5") });
    call(pane, "ShowObjectProperties", { object });
    ASSERT_NE(listText("score"), mvmplus::nullObjectAtom);
    EXPECT_EQ(n(listText("score"), "y"), 160);
    Atom value = listText("5");
    ASSERT_NE(value, mvmplus::nullObjectAtom);
    EXPECT_EQ(n(value, "x"), 190);
    EXPECT_EQ(n(get(value, "TextFill"), "Color"), 0x0000FF);
    EXPECT_EQ(n(listText("Properties"), "y"), 200);

    // Showing the pane again rebuilds the lists: the old texts leave it.
    Atom old = listTexts()[0];
    call(pane, "ShowObjectProperties", { object });
    EXPECT_EQ(get(old, "parent"), mvmplus::nullObjectAtom);
}

TEST_F(ObjectExplorerTest, AVectorShapeShowsTheButtonAndAnotherObjectClosesTheInspector)
{
    Atom shape = vectorShape(narrow(rect(0, 0, 10, 10)));
    call(pane, "ShowObjectProperties", { shape });
    Atom button = get(pane, "m_spVectorButton");
    Atom inspector = get(pane, "m_spVectorInspector");
    EXPECT_EQ(get(button, "parent"), pane);
    EXPECT_EQ(get(inspector, "m_oTarget"), shape);

    // The panes' host: four containers above the pane.
    Atom host = plainSprite();
    Atom chain = host;
    for (int i = 0; i < 3; ++i) {
        Atom next = plainSprite();
        call(chain, "addChild", { next });
        chain = next;
    }
    call(chain, "addChild", { pane });
    mouse(button, "click");
    EXPECT_EQ(get(inspector, "parent"), host);

    call(pane, "ShowObjectProperties", { engineObject(scene, "plain") });
    EXPECT_EQ(get(button, "parent"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(inspector, "parent"), mvmplus::nullObjectAtom);
}

} // namespace
} // namespace tapestry::test
