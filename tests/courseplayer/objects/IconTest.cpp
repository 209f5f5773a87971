// The icon sprite: what redraws it, its click area in button mode, the shadow that flips while
// pressed, and the pointer's road through "normal", "hover" and "down".

#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/courseplayer/objects/Ids/qxIcon.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/movie/DisplayList.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/support/TestRasterHost.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Fixture for an icon already drawn once with a known id, so a test starts with the icon clip in
// place and nothing waiting to be redrawn. rasterHost is declared before displayList because
// members are built in that order and the display list is given its address.
class IconTest : public SlideTest {
protected:
    IconTest()
    {
        stageNode = StageObject::create(toplevel, &displayList);
        icon = makeCourse(N::qxIcon);
        set(icon, "IconId", stringAtom("icon_scroll_up"));
        call(icon, "Redraw");
    }
    // An icon measured as 16 x 12 (the symbols of these tests have no drawing), in button mode.
    void buttonOfSixteenByTwelve()
    {
        // The size goes straight into the sprite's fields, and before the Redraw below, because
        // the click area is laid out from it.
        spriteFields(icon)->m_nWidth = 16;
        spriteFields(icon)->m_nHeight = 12;
        set(icon, "ButtonMode", mvmplus::trueAtom);
        call(icon, "Redraw");
        call(stageNode->toAtom(), "addChild", { icon });
    }
    // The second constructor argument makes the event bubble, so one sent to the click area also
    // reaches listeners on the stage above it.
    void send(Atom target, const char* type)
    {
        call(target, "dispatchEvent",
            { construct(mvmplus::api::ClassNumber::MouseEvent, { stringAtom(type), mvmplus::trueAtom }) });
    }
    std::string state() { return text(get(icon, "m_strState")); }
    double n(Atom object, const char* name) { return mvmplus::atomToNumber(get(object, name)); }
    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
    Atom icon = mvmplus::nullObjectAtom;
};

TEST_F(IconTest, ASameIconIdQueuesNoRedrawWhileEveryFillDoes)
{
    EXPECT_EQ(text(call(get(icon, "m_mcIcon"), "toString")), "[object icon_scroll_up]");
    // The constructor's Redraw has cleared the flag, so it can now show which setter raises it
    // again.
    EXPECT_FALSE(spriteFields(icon)->m_bDirty);
    set(icon, "IconId", stringAtom("icon_scroll_up"));
    EXPECT_FALSE(spriteFields(icon)->m_bDirty);
    Atom fill = get(icon, "IconFill");
    set(icon, "IconFill", fill);
    // The very fill that was read is assigned back, and the icon is still marked dirty: this
    // setter does not compare, unlike the one for the id.
    EXPECT_TRUE(spriteFields(icon)->m_bDirty);
}

TEST_F(IconTest, AnUnknownIconShowsNothingAndIsTraced)
{
    traces();
    set(icon, "IconId", stringAtom("icon_nonexistent"));
    // Colouring a part while there is no icon clip must neither fail nor add a second trace line,
    // which the exact comparison below would catch.
    call(icon, "SetSubColor", { stringAtom("mcBg"), makeCourse(N::qxFill, { num(0xFF0000) }) });
    call(icon, "Redraw");
    EXPECT_EQ(traces(), std::vector<std::string> { "ERROR: The icon 'icon_nonexistent' is not defined." });
    EXPECT_EQ(get(icon, "m_mcIcon"), mvmplus::nullObjectAtom);
}

TEST_F(IconTest, InButtonModeTheClickAreaSurroundsTheIconByTheMargin)
{
    buttonOfSixteenByTwelve();
    Atom area = get(icon, "m_spClickArea");
    // The bounds are taken in the area's own coordinates: a margin of 5 on both sides gives 16 +
    // 10 = 26 by 12 + 10 = 22, starting at -5.
    Atom b = call(area, "getBounds", { area });
    EXPECT_EQ(n(b, "x"), -5);
    EXPECT_EQ(n(b, "y"), -5);
    EXPECT_EQ(n(b, "width"), 26);
    EXPECT_EQ(n(b, "height"), 22);
    EXPECT_EQ(n(icon, "width"), 16) << "the reported size leaves the margin out";
    EXPECT_FALSE(flag(icon, "mouseEnabled"));
}

TEST_F(IconTest, PressingTurnsTheShadowAndAReleaseOffTheIconEndsNormal)
{
    buttonOfSixteenByTwelve();
    set(icon, "ShadowFill", makeCourse(N::qxFill, { num(0x000000), num(0.5) }));
    call(icon, "Redraw");
    Atom area = get(icon, "m_spClickArea");
    EXPECT_EQ(n(icon, "m_nShadowAngle"), 90);
    send(area, "mouseOver");
    EXPECT_EQ(state(), "hover");
    send(area, "mouseDown");
    EXPECT_EQ(state(), "down");
    EXPECT_EQ(n(item(get(icon, "filters"), 0), "angle"), -90);
    send(area, "mouseOut");
    EXPECT_EQ(state(), "down") << "leaving keeps the pressed look";
    // This release has the stage as its target, not the click area, which is what ends in "normal"
    // instead of "hover".
    send(stageNode->toAtom(), "mouseUp");
    EXPECT_EQ(state(), "normal");
    EXPECT_EQ(n(item(get(icon, "filters"), 0), "angle"), 90);

    // No new "mouseOver" comes first: the release over the area is enough to end in "hover".
    send(area, "mouseDown");
    send(area, "mouseUp"); // bubbles to the stage with the click area as its target
    EXPECT_EQ(state(), "hover");
}

TEST_F(IconTest, EnteringWithAButtonHeldWaitsForItsRelease)
{
    buttonOfSixteenByTwelve();
    setStatic("MouseDown", mvmplus::trueAtom);
    Atom area = get(icon, "m_spClickArea");
    send(area, "mouseOver");
    EXPECT_EQ(state(), "normal");
    EXPECT_TRUE(flag(icon, "m_bWaitingMouseUp"));
    // The flag is cleared by hand before the release, since events sent straight to an object do
    // not stand for real button input. The stage's "mouseUp" alone then brings the delayed
    // "hover", with no second "mouseOver".
    setStatic("MouseDown", mvmplus::falseAtom);
    send(stageNode->toAtom(), "mouseUp");
    EXPECT_EQ(state(), "hover");
    EXPECT_FALSE(flag(icon, "m_bWaitingMouseUp"));
}

} // namespace
} // namespace tapestry::test
