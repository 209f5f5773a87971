// The vector inspector: one checked box per drawing command, toggles redrawing the shape from the
// checked commands, Revert from all of them, and the window's smallest size.

#include "tests/courseplayer/debug/DebugPanelTestSupport.h"
#include "tests/courseplayer/vector/StreamWriting.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using namespace stream;

class VectorInspectorTest : public DebugPanelTest {
protected:
    VectorInspectorTest()
    {
        path = narrow(solidFill(0x3366CC)) + narrow(rect(0, 0, 70, 40)) + narrow(rect(80, 0, 20, 10));
        shape = vectorShape(path);
        inspector = makeCourse(N::qxVectorInspector);
        call(inspector, "SetVectorObject", { shape });
    }
    std::vector<Atom> boxes() { return items(get(inspector, "m_arrVectorCommands")); }
    // The drawn extent of the shape: 0 to 100 wide with both rectangles, 80 to 100 without the
    // first, nothing without the fill.
    std::pair<double, double> drawn()
    {
        Atom bounds = call(shape, "getBounds", { shape });
        return { n(bounds, "x"), n(bounds, "width") };
    }
    void toggle(Atom box) { mouse(get(box, "m_spCheckBorder"), "click"); }
    std::string path;
    Atom shape = mvmplus::nullObjectAtom;
    Atom inspector = mvmplus::nullObjectAtom;
};

TEST_F(VectorInspectorTest, ThreeCommandsGiveThreeCheckedBoxesTenToSeventyDown)
{
    std::vector<Atom> list = boxes();
    ASSERT_EQ(list.size(), 3u);
    const double ys[] = { 10, 40, 70 };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(n(list[i], "x"), 10);
        EXPECT_EQ(n(list[i], "y"), ys[i]);
        EXPECT_TRUE(flag(list[i], "Checked"));
        EXPECT_EQ(get(list[i], "parent"), get(inspector, "m_doScroll"));
    }
    EXPECT_EQ(text(get(list[0], "Data")), narrow(solidFill(0x3366CC)));
    EXPECT_EQ(text(get(list[0], "Text")),
        "CMD_START_SOLID_FILL : " + text(item(call(shape, "GetVectorInfo"), 1)) + " : " + narrow(solidFill(0x3366CC)));
    EXPECT_EQ(n(get(inspector, "m_spScrollContent"), "ContentHeight"), 100);
    EXPECT_EQ(text(get(get(inspector, "m_tfTitle"), "Text")), "Vector Inspector - v");
}

TEST_F(VectorInspectorTest, UncheckingEveryBoxRedrawsFromAnEmptyStringAndRevertRedrawsAll)
{
    std::vector<Atom> list = boxes();
    call(inspector, "Revert");
    EXPECT_EQ(drawn(), std::make_pair(0.0, 100.0));
    toggle(list[1]);
    EXPECT_EQ(drawn(), std::make_pair(80.0, 20.0)) << "the first rectangle is left out";
    toggle(list[0]);
    traces();
    toggle(list[2]);
    // Nothing checked: the shape is redrawn from an empty command string, which its factory
    // refuses (and keeps its last drawing).
    EXPECT_EQ(traces(), std::vector<std::string> { "ERROR: VectorData is null" });

    call(inspector, "Revert");
    EXPECT_EQ(drawn(), std::make_pair(0.0, 100.0));
    EXPECT_FALSE(flag(list[1], "Checked")) << "the boxes keep their states";
    toggle(list[2]);
    EXPECT_EQ(drawn(), std::make_pair(80.0, 20.0)) << "the next toggle draws from the checked boxes again";
}

TEST_F(VectorInspectorTest, TheSameShapeAgainChangesNothingAndAnotherReplacesTheBoxes)
{
    std::vector<Atom> list = boxes();
    toggle(list[0]);
    call(inspector, "SetVectorObject", { shape });
    EXPECT_EQ(boxes(), list);
    EXPECT_FALSE(flag(list[0], "Checked"));

    Atom other = vectorShape(narrow(rect(0, 0, 5, 5)));
    call(inspector, "SetVectorObject", { other });
    EXPECT_EQ(boxes().size(), 1u);
    EXPECT_EQ(get(list[0], "parent"), mvmplus::nullObjectAtom) << "the old boxes are destroyed";
    EXPECT_EQ(n(get(inspector, "m_spScrollContent"), "ContentHeight"), 40);
}

TEST_F(VectorInspectorTest, TheWindowIsFourHundredByThreeHundredAndResizesToNoLessThanAHundred)
{
    EXPECT_EQ(n(inspector, "width"), 400);
    EXPECT_EQ(n(inspector, "height"), 300);
    call(stage(), "addChild", { inspector });
    mouse(get(inspector, "m_spResize"), "mouseDown");
    mouse(stage(), "mouseMove"); // the pointer is at the window's top left
    EXPECT_EQ(n(inspector, "width"), 100);
    EXPECT_EQ(n(inspector, "height"), 100);
    EXPECT_EQ(n(get(inspector, "m_spScrollContent"), "height"), 100 - 22) << "laid out at once";
    mouse(stage(), "mouseUp");
    EXPECT_FALSE(listens(stage(), "mouseMove"));
}

} // namespace
} // namespace tapestry::test
