// The colour lists of the four drag-and-drop objects: the data's named fills first (a later name
// replacing an earlier), each class's defaults for the names the data leaves out.

#include "tests/courseplayer/controls/DragDropTestSupport.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;

class DragDropColoursTest : public DragDropTest { };

std::string namedFill(const char* name, const char* rgb)
{
    return std::string("<color name='") + name + "'><fill type='linear'><colors><color rgb='" + rgb
        + "' alpha='100' stop='0'/></colors></fill></color>";
}

TEST_F(DragDropColoursTest, TheDataNamesFillsAndEveryOtherNameGetsTheClassDefault)
{
    const std::string colors = "<colors>" + namedFill("bg", "0x111111") + namedFill("stroke", "0x222222")
        + namedFill("stroke", "0x333333") + "</colors>";
    struct Case {
        const char* kind;
        const char* style;
        std::vector<double> hover;
        std::vector<const char*> names;
        const char* lastDefault;
        std::vector<double> lastColours;
    } cases[] = {
        { "dragitem", "matching", { 0xBAFBFB, 0xA6E9E9 },
            { "correct_stroke", "correct_bg", "correct_inner", "incorrect_stroke", "incorrect_bg", "inner" },
            "incorrect_inner", { 0xF88888 } },
        { "droparea", "matching", { 0xC0C0C0 }, { "inner", "correct_stroke", "incorrect_stroke", "neutral_bg" },
            "neutral_inner", { 0x474747 } },
        { "dragitem", "wordbank", { 0xBAFBFB, 0xA6E9E9 }, { "inner" }, "correct_stroke", { 0x008520 } },
        { "droparea", "wordbank", { 0x6BF4FE }, { "inner", "correct_stroke" }, "incorrect_stroke", { 0xDB0000 } },
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.style) + " " + c.kind);
        ++made;
        Atom o = make(c.kind, c.style, "o" + std::to_string(made), box(100, 100 * made, 100, 30), "", colors);
        ASSERT_NE(o, mvmplus::nullObjectAtom);
        EXPECT_EQ(colours(o, "bg"), std::vector<double> { 0x111111 }) << "from the data";
        EXPECT_EQ(colours(o, "stroke"), std::vector<double> { 0x333333 }) << "the later of two";
        EXPECT_EQ(colours(o, "hover"), c.hover) << "the default";
        EXPECT_EQ(colours(o, c.lastDefault), c.lastColours);
        for (const char* name : c.names)
            EXPECT_FALSE(colours(o, name).empty()) << name;
        if (c.hover.size() == 2) {
            EXPECT_EQ(number(get(get(o, "m_listColors"), "hover"), "Rotation"), 90) << "top to bottom";
        }
    }
}

} // namespace
} // namespace tapestry::test
