// A slide's own input: the key held on the stage and its readable name, clicks outside named
// objects, the object under the pointer, the right button and the focus chain.

#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/CorePlayer.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/support/TestRasterHost.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
using Strings = std::vector<std::string>;
namespace N = mvmplus::courseplayer::ClassNumber;

// Drives a slide's keyboard, mouse and focus handling through events dispatched on a real stage
// object, and reads back the triggers the slide fires. A test puts a slide on the stage with
// `onStage`, attaches a keeper with `watch`, then sends input with `pointer`, `mouse` and `key`.
// `seen` returns what the keeper gathered since the last call and empties it, so successive checks
// don't overlap. The pointer's position lives in the player's settings and not in the mouse
// events, so `pointer` has to come before the `mouse` call that depends on it.
class SlideInputTest : public SlideTest {
protected:
    SlideInputTest() { stageNode = StageObject::create(toplevel, &displayList); }
    // The pressed state is a static of the course's classes, not part of a slide, so it is put
    // back here in case a test ends with the button down.
    ~SlideInputTest() override { setStatic("MouseDown", mvmplus::falseAtom); }

    // A slide base of 720 x 540 with the events, put on the stage (which installs its listeners).
    Atom onStage(const std::string& events)
    {
        Atom base = slideBase("<slide id='s1' width='720' height='540'><events>" + events + "</events></slide>");
        call(stage(), "addChild", { base });
        return base;
    }
    Atom object(Atom base, const std::string& id, const std::string& attributes)
    {
        // The position and size come from the caller's attributes; the scale and alpha are fixed
        // at 100, so those numbers are the object's real bounds on the slide.
        Atom record = data(N::qdObjText,
            "<textfield id='" + id + "' xscale='100' yscale='100' alpha='100' " + attributes + "></textfield>");
        Atom o = makeCourse(N::qxStageObject, { handler, base, record, base });
        call(o, "ShowObject",
            { stringAtom("appear"), num(0), num(0), stringAtom(""), mvmplus::falseAtom, mvmplus::nullObjectAtom });
        // Redrawn by hand, since the tests run no frame between placing the object and the first
        // press.
        call(o, "Redraw");
        return o;
    }
    Atom stage() { return stageNode->toAtom(); }
    void pointer(double x, double y)
    {
        // The settings hold twips, 20 to a pixel: x = 400 is stored as 8000.
        player.pointerSettings().stageX = static_cast<int32_t>(x * 20);
        player.pointerSettings().stageY = static_cast<int32_t>(y * 20);
    }
    void mouse(const char* type)
    {
        call(stage(), "dispatchEvent",
            { construct(mvmplus::api::ClassNumber::MouseEvent, { stringAtom(type), mvmplus::falseAtom }) });
    }
    void key(const char* type, int code, bool ctrl = false, bool shift = false, bool alt = false)
    {
        // The event takes its modifiers in the order ctrl, alt, shift, while this helper takes
        // ctrl, shift, alt. The character code is always 0, so a key's value in these tests can
        // come only from its key code.
        call(stage(), "dispatchEvent",
            { construct(mvmplus::api::ClassNumber::KeyboardEvent,
                { stringAtom(type), mvmplus::trueAtom, mvmplus::falseAtom, num(0), num(code), num(0),
                    mvmplus::booleanAtom(ctrl), mvmplus::booleanAtom(alt), mvmplus::booleanAtom(shift) }) });
    }
    // The events of these types dispatched on the target, as "type" or "type:code:value" for keys.
    Atom watch(Atom target, std::initializer_list<const char*> types)
    {
        Atom keeper = eventKeeper();
        for (const char* type : types)
            call(target, "addEventListener", { stringAtom(type), get(keeper, "listener") });
        return keeper;
    }
    Strings seen(Atom keeper)
    {
        Strings out;
        for (Atom e : kept(keeper)) {
            std::string line = text(get(e, "type"));
            // Both key triggers have "key" in their type and gain the code and value, as in
            // "onkeypress:65:A"; the other types stay bare.
            if (line.find("key") != std::string::npos)
                line += ":" + std::to_string(static_cast<int>(number(e, "KeyCode"))) + ":" + text(get(e, "KeyValue"));
            out.push_back(line);
        }
        set(keeper, "events", array({}));
        return out;
    }

    testing::TestRasterHost rasterHost;
    // Declared after the raster host, whose address it takes, so that it is built later and
    // destroyed earlier.
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
};

TEST_F(SlideInputTest, AHeldKeyFiresOnceUntilItIsReleasedAndALoneModifierHasNoCode)
{
    Atom s = onStage("<onkeypress/>");
    Atom keys = watch(s, { "onanykeypress", "onkeypress" });
    key("keyDown", 65);
    // Code 65 is already stored as the held key, so these two presses match it and fire nothing.
    key("keyDown", 65);
    key("keyDown", 65);
    EXPECT_EQ(seen(keys), (Strings { "onanykeypress:65:A", "onkeypress:65:A" })) << "repeats are ignored";
    EXPECT_EQ(number(s, "LastKeyCode"), 65);
    key("keyUp", 65);
    // The release puts the code back to -1, which is what lets the next press of 65 count as new.
    EXPECT_EQ(number(s, "LastKeyCode"), -1);
    EXPECT_EQ(text(get(s, "LastKeyValue")), "");
    key("keyDown", 65);
    EXPECT_EQ(seen(keys).size(), 2u) << "pressed again after the release";
    key("keyUp", 65);

    key("keyDown", 16, false, true);
    EXPECT_EQ(seen(keys), (Strings { "onanykeypress:-1:", "onkeypress:-1:" }));
    EXPECT_EQ(number(s, "LastKeyCode"), -1);
    EXPECT_TRUE(flag(s, "LastKeyShift"));
    key("keyDown", 16, false, true);
    EXPECT_EQ(seen(keys).size(), 2u) << "a lone modifier held has no code to compare, so it fires again";
    // The lone shift left the stored code at -1, so 65 counts as a new press even though shift was
    // never released.
    key("keyDown", 65, false, true);
    EXPECT_EQ(seen(keys), (Strings { "onanykeypress:65:A", "onkeypress:65:A" }));
}

TEST_F(SlideInputTest, ASlideWithoutKeyTriggersOrAnotherFocusHearsNoKeys)
{
    // The slide has a trigger, but not one for keys, so even the general "onanykeypress" stays
    // silent.
    Atom none = onStage("<onpress/>");
    Atom keys = watch(none, { "onanykeypress", "onkeypress" });
    key("keyDown", 65);
    EXPECT_EQ(seen(keys), Strings {});
    Atom s = onStage("<onanykeypress/>");
    Atom heard = watch(s, { "onanykeypress" });
    Atom field = plainSprite();
    call(stage(), "addChild", { field });
    set(stage(), "focus", field);
    key("keyDown", 66);
    EXPECT_EQ(seen(heard), Strings {}) << "the key belongs to another part of the screen";
    set(stage(), "focus", mvmplus::nullObjectAtom);
    // No release was sent for the first 66, yet this press fires: a key ignored because of the
    // focus is not remembered as held.
    key("keyDown", 66);
    EXPECT_EQ(seen(heard), Strings { "onanykeypress:66:B" });
}

TEST_F(SlideInputTest, TheLastKeyIsNamedWithItsModifiersAndBracketedWhenLong)
{
    struct Case {
        int code;
        bool ctrl;
        bool shift;
        bool alt;
        const char* name;
    };
    // Modifiers come first, each in brackets and joined by " + ". A name of one character stands
    // bare and a longer one is bracketed; a code without a name is given by its number, as 300
    // gives "[#300]". Two codes may share a name, as 13 and 108 do.
    const Case cases[] = { { 65, true, true, false, "[CTRL] + [SHIFT] + A" }, { 13, false, false, false, "[ENTER]" },
        { 108, false, false, false, "[ENTER]" }, { 101, false, false, false, "5" }, { 106, false, false, false, "*" },
        { 123, false, false, false, "[F12]" }, { 300, false, false, false, "[#300]" },
        { 220, false, false, true, "[ALT] + [#220]" }, { 192, false, false, false, "'" },
        { 222, false, false, false, "\\" }, { 223, false, false, false, "`" } };
    Atom s = onStage("<onkeypress/>");
    traces();
    EXPECT_EQ(text(get(s, "LastKeyCodeString")), "") << "no key held";
    // Reading the name also traces it. The call to `traces` above cleared earlier lines, so this
    // one is alone, with nothing after the colon.
    EXPECT_EQ(traces(), Strings { "Value: " });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        key("keyDown", c.code, c.ctrl, c.shift, c.alt);
        EXPECT_EQ(text(get(s, "LastKeyCodeString")), c.name);
        key("keyUp", c.code);
    }
}

// A click outside A: pressed on the slide's empty space and released there.
TEST_F(SlideInputTest, AClickOutsideFiresAtTheReleaseOnlyWhenPressAndReleaseAreBothOutside)
{
    Atom s = onStage("<onclickoutsideobjects><objects><ref value='A'/></objects><actions><show/></actions>"
                     "</onclickoutsideobjects>");
    // A covers x from 100 to 200 and y from 100 to 150, so the point (150, 120) in the cases is on
    // it and (400, 400) is on empty space.
    object(s, "A", "xpos='100' ypos='100' width='100' height='50'");
    Atom fired = watch(s, { "qx_executeactions" });
    struct Case {
        const char* name;
        double pressX, pressY, releaseX, releaseY;
        size_t fires;
    };
    // Both ends of the click must be on the slide's empty space. (800, 600) lies beyond the 720 x
    // 540 slide, so a press there arms nothing, even though the release at (400, 400) would do.
    const Case cases[] = {
        { "empty space", 400, 400, 410, 400, 1 },
        { "on A", 150, 120, 400, 400, 0 },
        { "outside the slide", 800, 600, 400, 400, 0 },
        { "released over A", 400, 400, 150, 120, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pointer(c.pressX, c.pressY);
        mouse("mouseDown");
        EXPECT_EQ(seen(fired).size(), 0u) << "nothing at the press";
        pointer(c.releaseX, c.releaseY);
        mouse("mouseUp");
        EXPECT_EQ(seen(fired).size(), c.fires);
        // The release clears the list armed by the press whether or not the trigger fired, so no
        // case affects the next one.
        EXPECT_EQ(get(s, "m_arrOutside"), mvmplus::nullObjectAtom);
    }
    set(s, "m_nModalCount", num(1));
    // This is the kind of click that fires in the first case, so the modal count alone holds it
    // back.
    pointer(400, 400);
    mouse("mouseDown");
    mouse("mouseUp");
    EXPECT_EQ(seen(fired).size(), 0u) << "never with a modal layer open";
}

// Taken off the stage, the slide drops the stage's listeners and a click outside armed before it
// left; back on the stage it hears the stage again.
TEST_F(SlideInputTest, ASlideOffTheStageLetsGoOfTheStagesKeysAndPresses)
{
    Atom s = onStage("<onkeypress/><onclickoutsideobjects><objects><ref value='A'/></objects><actions><show/>"
                     "</actions></onclickoutsideobjects>");
    object(s, "A", "xpos='100' ypos='100' width='100' height='50'");
    Atom heard = watch(s, { "onkeypress", "qx_executeactions" });
    pointer(400, 400);
    mouse("mouseDown");
    // Without an armed click the next check would pass for the wrong reason, so the test stops
    // here if the press did nothing.
    ASSERT_NE(get(s, "m_arrOutside"), mvmplus::nullObjectAtom) << "armed by the press";
    call(stage(), "removeChild", { s });
    EXPECT_EQ(get(s, "m_arrOutside"), mvmplus::nullObjectAtom);
    // This release would have completed the armed click; the full click and the key after it test
    // the listeners themselves.
    mouse("mouseUp");
    mouse("mouseDown");
    mouse("mouseUp");
    key("keyDown", 65);
    key("keyUp", 65);
    EXPECT_EQ(seen(heard), Strings {}) << "nothing fires off the stage";

    call(stage(), "addChild", { s });
    key("keyDown", 65);
    key("keyUp", 65);
    mouse("mouseDown");
    mouse("mouseUp");
    // One of each: the return to the stage hooks the listeners up again, and nothing from the time
    // away is replayed.
    EXPECT_EQ(seen(heard), (Strings { "onkeypress:65:A", "qx_executeactions" }));
}

TEST_F(SlideInputTest, TheRightButtonGoesToTheTopmostTakerOrTheSlideButNotOnItsEdge)
{
    Atom s = onStage("<onrightpress/>");
    Atom bg = watch(s, { "onrightpress", "onrightrelease" });
    pointer(0, 100);
    // x = 0 is the slide's left edge, so the press is refused. The list checked below has no entry
    // for it, which shows that it fired nothing either.
    EXPECT_FALSE(mvmplus::atomToBoolean(call(s, "TriggerRightMouseDown")));
    pointer(300, 100);
    EXPECT_TRUE(mvmplus::atomToBoolean(call(s, "TriggerRightMouseDown")));
    EXPECT_TRUE(mvmplus::atomToBoolean(call(s, "TriggerRightMouseUp")));
    EXPECT_EQ(seen(bg), (Strings { "onrightpress", "onrightrelease" })) << "no object takes it: the slide's own";
}

TEST_F(SlideInputTest, TheBackgroundsPointerEventsBecomeTheSlidesTriggers)
{
    Atom s = onStage("");
    Atom triggers = watch(s, { "onrelease", "onpress", "ondoubleclick", "onrightpress" });
    for (const char* type : { "click", "mouseDown", "doubleClick", "mouseMove", "onrightpress" })
        call(s, "HandleBgMouse", { event(type) });
    // "click" becomes "onrelease", while "onrightpress" passes under its own name. "mouseMove"
    // adds none of the watched triggers, so five events give four entries.
    EXPECT_EQ(seen(triggers), (Strings { "onrelease", "onpress", "ondoubleclick", "onrightpress" }));
}

TEST_F(SlideInputTest, TheSlideTakesFocusItselfAndHasNoChildrenToWalk)
{
    Atom s = onStage("");
    EXPECT_TRUE(mvmplus::atomToBoolean(call(s, "SetFocus", { mvmplus::trueAtom })));
    EXPECT_TRUE(mvmplus::atomToBoolean(call(s, "HasFocus")));
    set(s, "m_nFocusIndex", num(3));
    // The slide has no child to move to, so the call answers false and puts the index back from 3
    // to 0.
    EXPECT_FALSE(mvmplus::atomToBoolean(call(s, "SetNextChildFocus", { mvmplus::trueAtom })));
    EXPECT_EQ(number(s, "m_nFocusIndex"), 0);
    set(s, "m_bFocusSelf", mvmplus::falseAtom);
    // With the slide itself ruled out as a target, nothing is left to take the focus.
    EXPECT_FALSE(mvmplus::atomToBoolean(call(s, "SetLastFocus", { mvmplus::trueAtom })));
    EXPECT_FALSE(mvmplus::atomToBoolean(call(s, "HasFocus")));
    call(s, "SetTabOrder", { num(4) });
    EXPECT_EQ(number(s, "TabIndex"), 4);
}

} // namespace
} // namespace tapestry::test
