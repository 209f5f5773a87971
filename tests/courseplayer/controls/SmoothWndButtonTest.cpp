// The slide's push button: its size and one-time position correction, its label, and the face it
// shows through rollover, press and release.

#include "generated/courseplayer/controls/Ids/qxSmoothWndButton.h"
#include "generated/courseplayer/frame/Ids/iosUtils.h"
#include "generated/courseplayer/model/Ids/qdObjButton.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"

#include <string>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Builds push buttons from data records and feeds them the pointer triggers by name, without a
// real pointer. The visible state is read from the child at index 0, where the button keeps the
// one background shape it currently shows.
class SmoothWndButtonTest : public SlideTest {
protected:
    SmoothWndButtonTest() { base = slideBase("<slide id='s1' width='720' height='540'/>"); }
    // Makes a fresh record with its own id on each call. That matters because building a button
    // changes its record.
    Atom record(const std::string& label = "Next")
    {
        return data(N::qdObjButton,
            "<button id='b" + std::to_string(++made)
                + "' xscale='100' yscale='100' alpha='100' xpos='20' ypos='200' width='120' height='30'>"
                  "<data><textdata type='vartext' alttext='"
                + label + "'/></data></button>");
    }
    // The button is neither drawn nor added to the slide here; a test that depends on the first
    // drawing calls Redraw itself.
    Atom button(Atom data) { return makeCourse(N::qxSmoothWndButton, { handler, base, data, base }); }
    Atom face(Atom b) { return call(b, "getChildAt", { num(0) }); }
    void trigger(Atom b, const char* type) { call(b, "dispatchEvent", { event(type) }); }

    Atom base = mvmplus::nullObjectAtom;
    int made = 0;
};

TEST_F(SmoothWndButtonTest, ItsDataIsMovedDownOnceAndItIsBuiltNarrowerAndTaller)
{
    Atom d = record();
    Atom b = button(d);
    // The record's ypos of 200 gains 10, and "modified" is set so that the shift is not repeated.
    EXPECT_EQ(number(d, "ypos"), 210);
    EXPECT_TRUE(flag(d, "modified"));
    // The record asks for 120 by 30; the button takes 15 off the width and adds 4 to the height.
    EXPECT_EQ(spriteFields(b)->m_nWidth, 105);
    EXPECT_EQ(spriteFields(b)->m_nHeight, 34);
    EXPECT_EQ(text(get(b, "ObjectType")), "qxsprite/stageobject/textfield/smoothwndbutton");
    EXPECT_EQ(number(b, "m_nAccRole"), 43);
    EXPECT_EQ(text(get(b, "m_strAccType")), "button");
    EXPECT_EQ(text(get(b, "m_strDefaultAction")), "onrelease");

    Atom again = button(d);
    EXPECT_EQ(number(d, "ypos"), 210) << "a button built again from the same data is not moved again";
    (void)again;

    set(b, "y", num(50));
    // The setters apply the same correction as construction: a y of 50 is stored 4 higher as 46,
    // and a height of 30 grows to 34.
    EXPECT_EQ(number(b, "y"), 46);
    set(b, "height", num(30));
    EXPECT_EQ(spriteFields(b)->m_nHeight, 34);
}

TEST_F(SmoothWndButtonTest, TheLabelIsWhiteCentredTextInTheFramesFont)
{
    // Read from the class at run time, so the expected markup follows whatever font the frame
    // uses.
    std::string font = text(get(courseClass(N::iosUtils)->toAtom(), "FontName"));
    struct Case {
        const char* alt;
        const char* label;
    } cases[] = { { "Next", "Next" }, { "", "unlabled" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alt);
        Atom b = button(record(c.alt));
        EXPECT_EQ(text(get(b, "m_strAltText")), c.label);
        EXPECT_EQ(text(get(b, "m_strVarText")),
            "<p align='center'><font face='" + font + "' size='14' color='#ffffff'>" + c.label + "</font></p>");
        EXPECT_TRUE(flag(b, "m_bVarText"));
        EXPECT_TRUE(flag(b, "m_bDevice"));
        EXPECT_EQ(text(get(b, "m_strVTextAlign")), "center");
        // The label is laid out with the record's 120 by 30, not with the corrected 105 by 34.
        EXPECT_EQ(number(b, "m_nTextWidth"), 120) << "the box is the button's size when the label is made";
        EXPECT_EQ(number(b, "m_nTextHeight"), 30);
    }
}

TEST_F(SmoothWndButtonTest, TheFaceFollowsRolloverPressAndRelease)
{
    Atom b = button(record());
    Atom normal = get(b, "m_shBg");
    Atom pressed = get(b, "m_shDownBg");
    EXPECT_EQ(face(b), normal);
    // The first Redraw makes the hover face the same shape as the pressed one, which is why the
    // rollover below is compared with `pressed`.
    call(b, "Redraw");
    EXPECT_EQ(get(b, "m_shHoverBg"), pressed) << "from the first drawing on, hover shows the pressed face";

    trigger(b, "onrollover");
    EXPECT_EQ(face(b), pressed);
    EXPECT_TRUE(flag(b, "m_bHover"));
    trigger(b, "onpress");
    trigger(b, "onrelease");
    EXPECT_EQ(face(b), pressed) << "released while the pointer is still over it";

    // Press, roll out, release: the normal face, and only one face at a time.
    trigger(b, "onpress");
    trigger(b, "onrollout");
    // Leaving the button brings back the normal face at once, before the release. The release must
    // then not mistake the button for hovered.
    EXPECT_EQ(face(b), normal);
    trigger(b, "onrelease");
    EXPECT_EQ(face(b), normal);
    EXPECT_FALSE(flag(b, "m_bHover"));
    // The unused face is taken out of the button, not just covered by the other.
    EXPECT_FALSE(mvmplus::atomToBoolean(call(b, "contains", { pressed })));

    // A disabled button ignores rollover.
    set(b, "m_bEnabled", mvmplus::falseAtom);
    trigger(b, "onrollover");
    EXPECT_EQ(face(b), normal);
    // The hover flag must stay false too, or a later release would pick the wrong face.
    EXPECT_FALSE(flag(b, "m_bHover"));
}

TEST_F(SmoothWndButtonTest, TheSlideMakesAButtonOfEveryButtonElement)
{
    set(base, "m_arrObjects", array({}));
    // The slide chooses the class from the data record alone; no class is named in the call.
    Atom made = call(base, "CreateObject", { record(), base });
    EXPECT_TRUE(courseClass(N::qxSmoothWndButton)->isInstance(made));
}

} // namespace
} // namespace tapestry::test
