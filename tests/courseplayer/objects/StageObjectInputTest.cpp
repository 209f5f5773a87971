// A stage object's input: the click area and hot area built from the hotlink id of its state, the
// listeners its triggers ask for, enabling and review mode; pointer triggers with deferred hover,
// the compound roll-out, release and click outside and the right button; key triggers with the
// held key, the default action, tab settings; and the screen reader's answers.

#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/courseplayer/engine/Ids/qxAcc.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/library/Ids/qxLoadManager.h"
#include "generated/courseplayer/model/Ids/qdObjImage.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/objects/Ids/qxImage.h"
#include "generated/courseplayer/triggers/Ids/qxListEvents.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/natives/StageObject.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/CorePlayer.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/kit/RandomSource.h"
#include "tests/support/TestRasterHost.h"

#include <cmath>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Builds stage objects from small records on a slide base under a stage node and plays the
// player's part: a test stores a pointer position or a focused object, dispatches raw mouse or key
// events, and compares the triggers that the object fires in return. The raw mouse events are
// built without a position, so pointer() has to come before the event it belongs to. The click
// area comes with showing and redrawing an object, unless a test builds it itself.
class StageObjectInputTest : public SlideTest {
protected:
    StageObjectInputTest()
    {
        // Graphics keep their drawing, so that the hot areas have a size and are hit.
        base = slideBase("<slide id='s1' width='720' height='540'/>");
        stageNode = StageObject::create(toplevel, &displayList);
        call(stageNode->toAtom(), "addChild", { base });
    }
    ~StageObjectInputTest() override
    {
        setStatic("MouseDown", mvmplus::falseAtom);
        // The context made by runAsApplication() is a member, destroyed after this body has run;
        // the manager was given a plain pointer to it and has to be moved to another context
        // first.
        player.securityContexts().setCurrent(remoteContext.get());
    }

    // A stage object of the record on the slide base, shown and drawn.
    Atom object(const std::string& attributes, const std::string& children = "", bool shown = true)
    {
        std::string look;
        // Full scale and opacity are filled in where the caller gave none. A name is skipped when
        // it is already there, since an element cannot hold the same attribute twice: alpha='60'
        // stays as written and gets no alpha='100' beside it.
        for (const char* name : { "xscale", "yscale", "alpha" }) {
            if (attributes.find(std::string(name) + "=") == std::string::npos)
                look += std::string(name) + "='100' ";
        }
        Atom record = data(N::qdObjText,
            "<textfield id='o" + std::to_string(++made) + "' " + look + attributes + ">" + children + "</textfield>");
        Atom o = makeCourse(N::qxStageObject, { handler, base, record, base });
        if (shown) {
            call(o, "ShowObject",
                { stringAtom("appear"), num(0), num(0), stringAtom(""), mvmplus::falseAtom, mvmplus::nullObjectAtom });
            call(o, "Redraw");
        }
        return o;
    }
    // Pictures of the application's own files load, as the course library's do, while the content runs
    // as the application; the stage and the slide keep the context they were made in.
    void runAsApplication()
    {
        applicationOrigin.kind = 5;
        applicationOrigin.isApplication = true;
        applicationOrigin.url.set("app:/");
        applicationContext = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 10, 1, false, &applicationOrigin, &applicationOrigin);
        player.securityContexts().setCurrent(applicationContext.get());
    }
    Atom clickArea(Atom o) { return get(o, "ClickArea"); }
    Atom hotArea(Atom o) { return get(o, "m_spHotArea"); }
    Atom stage() { return stageNode->toAtom(); }
    // The pointer at a stage position, in pixels.
    void pointer(double x, double y)
    {
        player.pointerSettings().stageX = static_cast<int32_t>(x * 20);
        player.pointerSettings().stageY = static_cast<int32_t>(y * 20);
    }
    Atom mouse(const char* type, bool bubbles = false)
    {
        return construct(mvmplus::api::ClassNumber::MouseEvent, { stringAtom(type), mvmplus::booleanAtom(bubbles) });
    }
    void send(Atom target, const char* type, bool bubbles = false)
    {
        call(target, "dispatchEvent", { mouse(type, bubbles) });
    }
    Atom key(const char* type, int code, bool shift = false)
    {
        // The arguments after the type are bubbles, cancelable, character code, key code, key
        // location, control, alt and shift. The character code stays 0, so a KeyValue such as A
        // has to come from the key code.
        return construct(mvmplus::api::ClassNumber::KeyboardEvent,
            { stringAtom(type), mvmplus::trueAtom, mvmplus::falseAtom, num(0), num(code), num(0), mvmplus::falseAtom,
                mvmplus::falseAtom, mvmplus::booleanAtom(shift) });
    }
    // Every trigger of these names dispatched on the object, in order.
    Atom triggers(Atom o, std::initializer_list<const char*> types)
    {
        // Each call makes a new keeper, and the listeners of earlier ones stay on the object. A
        // test can so start a fresh count halfway, while the older keeper goes on collecting the
        // same events.
        Atom keeper = eventKeeper();
        for (const char* type : types)
            call(o, "addEventListener", { stringAtom(type), get(keeper, "listener") });
        return keeper;
    }
    std::vector<std::string> names(Atom keeper)
    {
        std::vector<std::string> out;
        for (Atom e : kept(keeper))
            out.push_back(text(get(e, "type")));
        return out;
    }
    std::string absoluteId(Atom o) { return text(get(o, "AbsoluteId")); }

    // Wider than what a test expects, so that a trigger fired by mistake shows up in the list as
    // well.
    static constexpr std::initializer_list<const char*> kPointerTriggers = { "onpress", "onrelease", "onrollover",
        "onrollout", "onreleaseoutside", "onclickoutside", "ondoubleclick", "onrightpress", "onrightrelease" };

    // Declared above applicationContext, so that it is destroyed after the context that was given
    // its address.
    SecurityOrigin applicationOrigin;
    std::unique_ptr<SecurityContext> applicationContext;
    testing::TestRasterHost rasterHost;
    DisplayList displayList { &player, &rasterHost };
    StageObject* stageNode = nullptr;
    Atom base = mvmplus::nullObjectAtom;
    int made = 0;
};

TEST_F(StageObjectInputTest, TheDefaultHotAreaIsATransparentRectangleOfTheObjectsSize)
{
    Atom o = object("width='40' height='20'");
    Atom click = clickArea(o);
    EXPECT_EQ(call(o, "getChildAt", { num(0) }), click);
    EXPECT_EQ(number(click, "alpha"), 0);
    // With mouseChildren off, the hot area inside gives the region that can be hit while the click
    // area itself is the target of the mouse events, which is why the tests look for the listeners
    // on the click area.
    EXPECT_FALSE(flag(click, "mouseChildren"));
    Atom hot = hotArea(o);
    EXPECT_EQ(call(click, "getChildAt", { num(0) }), hot);
    EXPECT_NEAR(number(hot, "width"), 40, 0.01);
    EXPECT_NEAR(number(hot, "height"), 20, 0.01);
    // A second redraw of the same state keeps the hot area.
    call(o, "Redraw");
    EXPECT_EQ(hotArea(o), hot);

    Atom withBackground = object("width='10' height='10'", "<background type='fill'/>");
    EXPECT_EQ(call(withBackground, "getChildAt", { num(1) }), clickArea(withBackground)) << "above the background";
}

TEST_F(StageObjectInputTest, HotlinkIdsThatNameNoArtworkFallBackToTheRectangle)
{
    struct Case {
        const char* id;
        std::string line;
    };
    // An id with @ names a symbol and, after the colon, children of it; an id without @ names a
    // whole symbol, and the two forms fail with different messages. The symbol icon_preloader_ios
    // is refused with the index 0 here and accepted whole at the end of the test.
    const Case cases[] = {
        { "@Star:5", "ERROR: Unable to create hotlink area using id and indexes: '@Star:5'. " },
        { "@Star", "ERROR: Unable to create hotlink area using id and indexes: '@Star'. " },
        { "@icon_preloader_ios:0",
            "ERROR: Unable to create hotlink area using id and indexes: '@icon_preloader_ios:0'. " },
        { "Glyph", "ERROR: The object with hotlink id 'Glyph' is not defined. " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        traces();
        Atom o = object("width='30' height='12'", std::string("<data hotlinkid='") + c.id + "'/>");
        EXPECT_EQ(traces(), std::vector<std::string> { c.line + absoluteId(o) });
        EXPECT_NEAR(number(hotArea(o), "width"), 30, 0.01) << "the default rectangle";
        EXPECT_EQ(call(clickArea(o), "getChildAt", { num(0) }), hotArea(o));
    }
    // A symbol of the application becomes the hot area whole.
    Atom symbol = object("width='30' height='12'", "<data hotlinkid='icon_preloader_ios'/>");
    EXPECT_EQ(traces(), std::vector<std::string> {});
    EXPECT_EQ(text(call(hotArea(symbol), "toString")), "[object icon_preloader_ios]");
}

// A library symbol with children: the radio slider of the course library is built with three (its
// slider sprite, click area and mask shape, in that order).
TEST_F(StageObjectInputTest, ChosenChildrenOfASymbolBecomeTheHotAreaInTheListsOrder)
{
    const std::string symbol = "@com.brightlane.ios.v2_0.explorer.v2_0.iosRadioSlider";
    runAsApplication();
    traces();
    Atom o = object("width='30' height='12'", "<data hotlinkid='" + symbol + ":0,2'/>");
    EXPECT_EQ(traces(), std::vector<std::string> {});
    Atom hot = hotArea(o);
    // The list 0,2 skips child 1, the click area of the slider. The two chosen children are moved
    // into the hot area and are numbered afresh there, so the symbol's child 2 is found at index
    // 1.
    ASSERT_EQ(number(hot, "numChildren"), 2);
    EXPECT_EQ(text(call(call(hot, "getChildAt", { num(0) }), "toString")), "[object Sprite]") << "child 0";
    EXPECT_EQ(text(call(call(hot, "getChildAt", { num(1) }), "toString")), "[object Shape]") << "child 2";
    EXPECT_EQ(call(clickArea(o), "getChildAt", { num(0) }), hot);

    // Descending: child 0 is taken first, so the entry 2 names a child that is no longer there. The
    // moved child stays and the rectangle is drawn beside it.
    Atom down = object("width='30' height='12'", "<data hotlinkid='" + symbol + ":2,0'/>");
    EXPECT_EQ(traces(),
        std::vector<std::string> {
            "ERROR: Unable to create hotlink area using id and indexes: '" + symbol + ":2,0'. " + absoluteId(down) });
    // This is the child moved before the lookup failed. The rectangle adds no child, since it is
    // drawn into the hot area itself, yet it gives the width of 30.
    EXPECT_EQ(number(hotArea(down), "numChildren"), 1);
    EXPECT_NEAR(number(hotArea(down), "width"), 30, 0.01);
}

TEST_F(StageObjectInputTest, TriggersChooseTheClickAreasListeners)
{
    struct Case {
        const char* events;
        std::vector<const char*> listens;
        bool doubleClick, right;
    };
    // A roll-over trigger needs both listeners, since the end of the hover must be noticed too.
    // The right button needs none on the click area: it sets RightMouseEnabled, yet still counts
    // as a mouse trigger.
    const Case cases[] = {
        { "<onrollover/>", { "rollOver", "rollOut" }, false, false },
        { "<onrelease/>", { "click" }, false, false },
        { "<onpress/>", { "mouseDown" }, false, false },
        { "<ondoubleclick/>", { "doubleClick" }, true, false },
        { "<onrightpress/>", {}, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.events);
        Atom o = object("width='10' height='10'", std::string("<events>") + c.events + "</events>");
        for (const char* type : { "click", "mouseDown", "rollOver", "rollOut", "doubleClick" }) {
            // The names are compared as strings because == on two const char pointers would
            // compare addresses.
            bool expected = std::find_if(c.listens.begin(), c.listens.end(), [&](const char* t) {
                return std::string(t) == type;
            }) != c.listens.end();
            EXPECT_EQ(listens(clickArea(o), type), expected) << type;
        }
        EXPECT_TRUE(flag(o, "m_bHasMouseTrigger"));
        EXPECT_EQ(flag(o, "EnableDoubleClick"), c.doubleClick);
        EXPECT_EQ(flag(clickArea(o), "doubleClickEnabled"), c.doubleClick);
        EXPECT_EQ(flag(o, "RightMouseEnabled"), c.right);
    }
    Atom plain = object("width='10' height='10'");
    EXPECT_FALSE(flag(plain, "m_bHasMouseTrigger"));
    EXPECT_FALSE(listens(clickArea(plain), "click"));
    // A group that handles releases for its members.
    Atom member = object("width='10' height='10'", "", false);
    Atom parentEvents = makeCourse(N::qxListEvents);
    call(parentEvents, "AddEvent", { stringAtom("onrelease") });
    set(member, "m_listParentEvents", parentEvents);
    // The member has no events of its own and was not shown, so the click listener it gets here
    // comes from the parent's list; that list has to be in place before the click area is set up.
    callProtected(member, "InitClickArea");
    EXPECT_TRUE(listens(clickArea(member), "click"));
}

TEST_F(StageObjectInputTest, ReviewModeDisablesAndLeavingItDoesNotEnable)
{
    Atom o = object("width='10' height='10'", "<events><onrelease/></events>");
    EXPECT_TRUE(flag(clickArea(o), "mouseEnabled"));
    set(o, "ReviewMode", mvmplus::trueAtom);
    // Switching review mode on clears ClickEnabled, and switching it off leaves it cleared: the
    // earlier value is not brought back, and the object reacts again once ClickEnabled is set.
    EXPECT_FALSE(flag(o, "ClickEnabled"));
    EXPECT_FALSE(flag(clickArea(o), "mouseEnabled"));
    set(o, "ReviewMode", mvmplus::falseAtom);
    EXPECT_FALSE(flag(o, "ClickEnabled"));
    EXPECT_FALSE(flag(clickArea(o), "mouseEnabled"));
    set(o, "ClickEnabled", mvmplus::trueAtom);
    EXPECT_TRUE(flag(clickArea(o), "mouseEnabled"));

    // A disabled object ignores every mouse event, its own included.
    Atom fired = triggers(o, kPointerTriggers);
    set(o, "ClickEnabled", mvmplus::falseAtom);
    // dispatchEvent reaches the listeners whatever mouseEnabled says, so this checks the object's
    // own refusal of the event, first through the click area and then by calling the handler
    // directly.
    send(clickArea(o), "click");
    call(o, "HandleMouseEvent", { mouse("ReleaseOutside") });
    EXPECT_TRUE(names(fired).empty());
}

TEST_F(StageObjectInputTest, PressAndReleaseOnTheObjectOrElsewhere)
{
    Atom o = object("width='40' height='20'", "<events><onpress/><onrelease/></events>");
    Atom fired = triggers(o, kPointerTriggers);
    pointer(10, 10);
    setStatic("Dragging", mvmplus::trueAtom);
    send(clickArea(o), "mouseDown");
    EXPECT_FALSE(flag(courseClass(N::qxUtils)->toAtom(), "Dragging"));
    EXPECT_TRUE(listens(stage(), "mouseUp"));
    // The player sends mouseUp before click, and the test keeps that order. The mouseUp ends the
    // wait on the stage and, with the pointer on the object, fires nothing; onrelease comes from
    // the click.
    send(stage(), "mouseUp");
    send(clickArea(o), "click");
    EXPECT_EQ(names(fired), (std::vector<std::string> { "onpress", "onrelease" }));
    EXPECT_FALSE(listens(stage(), "mouseUp")) << "the release listener removes itself";

    // Released elsewhere: the trigger is fired even without such a trigger.
    Atom other = triggers(o, kPointerTriggers);
    send(clickArea(o), "mouseDown");
    // The pointer leaves the area of 40 by 20 before the button goes up, and no click follows, so
    // the mouseUp on the stage is a release outside.
    pointer(300, 300);
    send(stage(), "mouseUp");
    EXPECT_EQ(names(other), (std::vector<std::string> { "onpress", "onreleaseoutside" }));
}

TEST_F(StageObjectInputTest, HoverWhileAButtonIsHeldCountsAtTheRelease)
{
    Atom o = object("width='40' height='20'", "<events><onrollover/><onrollout/></events>");
    Atom fired = triggers(o, kPointerTriggers);
    pointer(10, 10);
    // MouseDown says that a button is held, here pressed before the pointer came in. The roll-over
    // is then kept back, and the next mouseUp decides whether it counts.
    setStatic("MouseDown", mvmplus::trueAtom);
    send(clickArea(o), "rollOver");
    EXPECT_TRUE(names(fired).empty()) << "deferred";
    setStatic("MouseDown", mvmplus::falseAtom);
    // Released on the object: the event reaches the stage from the click area.
    send(clickArea(o), "mouseUp", true);
    EXPECT_EQ(names(fired), std::vector<std::string> { "onrollover" });

    // Pressed while hovered, moved off and released: the roll-out comes at the release.
    setStatic("MouseDown", mvmplus::trueAtom);
    pointer(300, 300);
    send(clickArea(o), "rollOut");
    EXPECT_EQ(names(fired).size(), 1u);
    setStatic("MouseDown", mvmplus::falseAtom);
    send(stage(), "mouseUp");
    EXPECT_EQ(names(fired), (std::vector<std::string> { "onrollover", "onrollout" }));

    // Dragged across with the button held and released elsewhere: nothing.
    setStatic("MouseDown", mvmplus::trueAtom);
    // The pointer is still stored at (300, 300), off the object, so the kept roll-over is dropped
    // at the release and the list stays at two. The waiting flag has to be cleared as well, or the
    // object would go on waiting for a release that has already come.
    send(clickArea(o), "rollOver");
    setStatic("MouseDown", mvmplus::falseAtom);
    send(stage(), "mouseUp");
    EXPECT_EQ(names(fired).size(), 2u);
    EXPECT_FALSE(flag(o, "m_bWaitingMouseUp"));
}

TEST_F(StageObjectInputTest, ArtworkAboveAtRollOverDoesNotEndTheHover)
{
    Atom button = object("width='40' height='20' depth='1'", "<events><onrollover/><onrollout/></events>");
    Atom label = object("width='20' height='20' depth='2'");
    Atom fired = triggers(button, kPointerTriggers);
    pointer(10, 10);
    send(clickArea(button), "rollOver");
    send(clickArea(button), "rollOver");
    EXPECT_EQ(names(fired), std::vector<std::string> { "onrollover" }) << "once while hovered";
    // The runtime reports a roll-out as the pointer is over the label's artwork.
    send(clickArea(button), "rollOut");
    EXPECT_EQ(names(fired).size(), 1u);
    // Rather than ending the hover at once, the object follows the pointer through mouseMove on
    // the stage and decides by what lies under it.
    EXPECT_TRUE(listens(stage(), "mouseMove"));
    pointer(30, 10);
    send(stage(), "mouseMove");
    EXPECT_EQ(names(fired).size(), 1u) << "still on the button";

    // Another object, not there at roll-over, now covers the pointer.
    Atom cover = object("xpos='25' width='10' height='20' depth='3'");
    (void)label;
    (void)cover;
    // The cover spans 25 to 35 and so takes the pointer at 30. It came after the roll-over, so
    // unlike the label it does not count as part of the hover, and the listener on the stage goes
    // with the end of it.
    send(stage(), "mouseMove");
    EXPECT_EQ(names(fired), (std::vector<std::string> { "onrollover", "onrollout" }));
    EXPECT_FALSE(listens(stage(), "mouseMove"));

    // Leaving the button's own artwork ends the hover too.
    pointer(10, 10);
    send(clickArea(button), "rollOver");
    send(clickArea(button), "rollOut");
    pointer(200, 200);
    send(stage(), "mouseMove");
    EXPECT_EQ(names(fired).size(), 4u);
}

TEST_F(StageObjectInputTest, ClickOutsideAndTheRightButton)
{
    Atom o = object("width='40' height='20'", "<events><onclickoutside/><onrightpress/></events>");
    Atom other = object("xpos='100' width='40' height='20'");
    Atom fired = triggers(o, kPointerTriggers);
    pointer(110, 10);
    send(stage(), "click");
    EXPECT_EQ(names(fired), std::vector<std::string> { "onclickoutside" });
    pointer(10, 10);
    send(stage(), "click");
    // x 800 lies beyond the slide's width of 720; a click there is not taken as one outside the
    // object.
    pointer(800, 10);
    send(stage(), "click");
    EXPECT_EQ(names(fired).size(), 1u) << "on the object, or outside the slide: nothing";
    (void)other;

    pointer(10, 10);
    // The result says whether the object took the press. It goes by the pointer and not by the
    // event, whose type is just x; that is also why the second call, at x 110, answers false and
    // fires nothing.
    EXPECT_TRUE(mvmplus::atomToBoolean(call(o, "HandleRightPress", { mouse("x") })));
    pointer(110, 10);
    EXPECT_FALSE(mvmplus::atomToBoolean(call(o, "HandleRightPress", { mouse("x") })));
    EXPECT_EQ(names(fired), (std::vector<std::string> { "onclickoutside", "onrightpress" }));
    pointer(10, 10);
    EXPECT_TRUE(mvmplus::atomToBoolean(call(o, "CheckHitArea")));
}

// A zoom image belongs to the object that shows it: a click on it is no click outside the object.
TEST_F(StageObjectInputTest, AClickOnAZoomImageOfTheObjectIsNotOutsideIt)
{
    // Pictures load through the course's load manager; this one names a server the test never serves.
    runAsApplication();
    setStatic("LoadManager",
        makeCourse(N::qxLoadManager,
            { plainSprite(), stringAtom("P-1"), stringAtom("http://127.0.0.1:9/c/"), mvmplus::falseAtom,
                mvmplus::nullObjectAtom }));
    Atom o = object("width='40' height='20'", "<events><onclickoutside/></events>");
    Atom record = data(N::qdObjImage,
        "<image id='o1zoom' xpos='100' xscale='100' yscale='100' alpha='100' width='40' height='20'>"
        "<data><imagedata url='missing/zoom.png' width='40' height='20'/></data></image>");
    Atom zoom = makeCourse(N::qxImage, { handler, base, record, base });
    call(zoom, "ShowObject",
        { stringAtom("appear"), num(0), num(0), stringAtom(""), mvmplus::falseAtom, mvmplus::nullObjectAtom });
    // Its picture never arrives, so its click area is built here rather than by a redraw.
    callProtected(zoom, "CreateClickArea");
    set(zoom, "m_oObjectParent", o);
    Atom fired = triggers(o, { "onclickoutside" });
    pointer(110, 10);
    // Stops the test unless the zoom image is what lies under the pointer; without that, the empty
    // list below would say nothing about zoom images.
    ASSERT_EQ(call(base, "GetObjectUnderMouse"), zoom);
    send(stage(), "click");
    EXPECT_TRUE(names(fired).empty());

    // The same picture without "zoom" in its id is another object.
    set(zoom, "m_strId", stringAtom("o1picture"));
    // Its parent is still o, so the parent alone does not make it part of the object: the id has
    // to contain zoom too. Here o1zoom became o1picture.
    send(stage(), "click");
    EXPECT_EQ(names(fired), std::vector<std::string> { "onclickoutside" });
    setStatic("LoadManager", mvmplus::nullObjectAtom);
}

TEST_F(StageObjectInputTest, KeysFireOncePerHeldKeyAndTheDefaultActionOnEnter)
{
    Atom o = object("width='10' height='10'");
    set(stage(), "focus", o);
    Atom fired = triggers(o, { "onanykeypress", "onkeypress", "onrelease" });
    // The event is sent to the stage, and what happens to it depends on the stage's focus, which
    // was set to the object above. One key press fires two triggers, the general onanykeypress
    // first.
    call(stage(), "dispatchEvent", { key("keyDown", 65) });
    // LastKeyCode is 65 from the first event, so the second one with the same code counts as a
    // repeat; the keyUp below puts it back to -1.
    call(stage(), "dispatchEvent", { key("keyDown", 65) });
    std::vector<Atom> events = kept(fired);
    ASSERT_EQ(events.size(), 2u) << "the repeat of a held key fires nothing";
    EXPECT_EQ(text(get(events[0], "type")), "onanykeypress");
    EXPECT_EQ(text(get(events[1], "type")), "onkeypress");
    EXPECT_EQ(number(events[1], "KeyCode"), 65);
    EXPECT_EQ(text(get(events[1], "KeyValue")), "A");
    EXPECT_EQ(number(o, "LastKeyCode"), 65);
    call(stage(), "dispatchEvent", { key("keyUp", 65) });
    EXPECT_EQ(number(o, "LastKeyCode"), -1);
    EXPECT_EQ(text(get(o, "LastKeyValue")), "");

    // Shift alone: no key code, and never taken for a repeat.
    Atom shift = triggers(o, { "onkeypress" });
    // Code 16 is Shift itself. It is reported as KeyCode -1 with an empty value, and both events
    // fire.
    call(stage(), "dispatchEvent", { key("keyDown", 16, true) });
    call(stage(), "dispatchEvent", { key("keyDown", 16, true) });
    std::vector<Atom> shifts = kept(shift);
    ASSERT_EQ(shifts.size(), 2u);
    EXPECT_EQ(number(shifts[0], "KeyCode"), -1);
    EXPECT_EQ(text(get(shifts[0], "KeyValue")), "");
    EXPECT_TRUE(flag(o, "LastKeyShift"));
    call(stage(), "dispatchEvent", { key("keyDown", 65, true) });
    EXPECT_EQ(kept(shift).size(), 3u);
    EXPECT_EQ(number(kept(shift)[2], "KeyCode"), 65);

    // No focused object: nothing, and the held key stays.
    set(stage(), "focus", mvmplus::nullObjectAtom);
    call(stage(), "dispatchEvent", { key("keyDown", 66) });
    EXPECT_EQ(number(o, "LastKeyCode"), 65);

    // Enter and Space fire the default action; other keys do nothing.
    Atom button = object("width='10' height='10'", "", false);
    set(button, "m_strDefaultAction", stringAtom("onrelease"));
    Atom action = triggers(button, { "onrelease" });
    // 13 is Enter, 9 is Tab and 32 is Space, so two of the three fire. Calling the handler
    // directly needs neither focus nor a shown object, and the codes differ, so none is dropped as
    // a repeat.
    for (int code : { 13, 9, 32 })
        call(button, "HandleKeyDown", { key("keyDown", code) });
    EXPECT_EQ(kept(action).size(), 2u);
}

TEST_F(StageObjectInputTest, TabSettingsFollowTheRecordsTabSwitch)
{
    Atom off = object("width='10' height='10' tabenabled='false'");
    set(off, "TabEnabled", mvmplus::trueAtom);
    EXPECT_FALSE(flag(clickArea(off), "tabEnabled"));
    EXPECT_FALSE(flag(clickArea(off), "tabChildren"));
    EXPECT_FALSE(flag(off, "IsTabSupported"));
    Atom on = object("width='10' height='10' tabenabled='true' tabindex='4'");
    set(on, "TabEnabled", mvmplus::trueAtom);
    EXPECT_TRUE(flag(clickArea(on), "tabEnabled"));
    EXPECT_TRUE(flag(clickArea(on), "tabChildren"));
    EXPECT_EQ(number(on, "TabIndex"), 4);
    EXPECT_TRUE(mvmplus::atomToBoolean(call(on, "SetFocus")));
    Atom focus = triggers(on, { "onreceivefocus", "onlosefocus" });
    call(on, "DoReceivedFocus");
    call(on, "DoLoseFocus");
    EXPECT_EQ(names(focus), (std::vector<std::string> { "onreceivefocus", "onlosefocus" }));
}

TEST_F(StageObjectInputTest, TheScreenReaderAsksTheObjectOrItsChildren)
{
    Atom o = object("width='10' height='10' tabenabled='true'", "", false);
    set(o, "AccName", stringAtom("A"));
    // A name of one letter is stored with a period after it; the longer Go below is stored as
    // given.
    EXPECT_EQ(text(get(o, "AccName")), "A.");
    set(o, "AccName", stringAtom("A"));
    EXPECT_EQ(text(get(o, "AccName")), "A.") << "A differs from A.: stored again";
    // With an accessibility bridge every change is announced to the platform, which refuses the
    // screen-reader event while no screen reader runs: each announcement shows as that error.
    set(o, "AccImpl", makeCourse(N::qxAcc, { o }));
    auto announces = [&](const char* name) {
        // The setter throws when it announces, so a caught error of this kind stands for one
        // announcement. The name is stored before that: the reads below find A. and Go although
        // the calls that set them threw.
        mvmplus::Exception* thrown = thrownBy([&] { set(o, "AccName", stringAtom(name)); });
        return thrown && errorIdOf(thrown) == kErrorFeatureUnavailable;
    };
    EXPECT_TRUE(announces("A")) << "A differs from A.: announced again";
    // The new value is compared as given, before the period is added: A does not equal the stored
    // A. and is announced again, while A. does equal it and is not.
    EXPECT_TRUE(announces("A"));
    EXPECT_EQ(text(get(o, "AccName")), "A.");
    EXPECT_FALSE(announces("A.")) << "the stored name: nothing";
    EXPECT_TRUE(announces("Go"));
    EXPECT_EQ(text(get(o, "AccName")), "Go");
    set(o, "AccImpl", mvmplus::nullObjectAtom);
    set(o, "AccValue", stringAtom("7"));
    EXPECT_EQ(text(call(o, "GetAccValue", { num(3) })), "7");

    Atom x = object("width='10' height='10' tabenabled='true'", "", false);
    Atom y = object("width='10' height='10' tabenabled='true'", "", false);
    set(y, "AccName", stringAtom("Yes"));
    set(y, "m_nAccRole", num(43));
    set(o, "m_arrAccChildren", array({ x, mvmplus::nullObjectAtom, y }));
    // Child ids are positions counted from 1, and 0 stands for the object itself. The null entry
    // is left out of the list but keeps its number, so the ids are 1 and 3, and asking for 2 gives
    // an empty name.
    Atom ids = call(o, "GetAccChildArray");
    EXPECT_EQ(texts(ids), (std::vector<std::string> { "1", "3" }));
    EXPECT_EQ(text(call(o, "GetAccName", { num(2) })), "");
    EXPECT_EQ(text(call(o, "GetAccName", { num(3) })), "Yes");
    EXPECT_EQ(mvmplus::atomToNumber(call(o, "GetAccRole", { num(3) })), 43);
    EXPECT_EQ(mvmplus::atomToNumber(call(o, "GetAccState", { num(0) })), 1048576);
    EXPECT_EQ(number(call(o, "GetAccSelection"), "length"), 0);
    EXPECT_EQ(call(o, "GetAccLocation", { num(2) }), mvmplus::nullObjectAtom);

    // The accessible default action fires the object's default trigger, when it has one.
    Atom fired = triggers(y, { "onrelease" });
    call(o, "DoAccAction", { num(3) });
    EXPECT_EQ(kept(fired).size(), 0u);
    set(y, "m_strDefaultAction", stringAtom("onrelease"));
    call(o, "DoAccAction", { num(3) });
    EXPECT_EQ(kept(fired).size(), 1u);
    traces();
    call(o, "DoAccSelect", { num(0), num(1) });
    EXPECT_EQ(traces(), std::vector<std::string> { "DoAccSelect" });

    // Without tab support the kind is not taken.
    Atom off = object("width='10' height='10' tabenabled='false'", "", false);
    call(off, "SetAccProperties", { stringAtom("Name"), num(43) });
    EXPECT_EQ(text(get(off, "AccName")), "");
    call(o, "SetAccProperties", { stringAtom("Name"), num(43), stringAtom("Press") });
    EXPECT_EQ(text(call(o, "GetAccDefaultAction", { num(0) })), "Press");
    EXPECT_EQ(mvmplus::atomToNumber(call(o, "GetAccRole", { num(0) })), 43);
}

TEST_F(StageObjectInputTest, DragReadingsStackingAndThePointTest)
{
    Atom item = object("width='10' height='10'",
        "<dragdrop dragenabled='true' snapx='10' snapy='-3'><dragdropids><id>a</id></dragdropids>"
        "<dragoverids><id>b</id></dragoverids></dragdrop>");
    set(item, "scaleX", num(1.55));
    EXPECT_EQ(number(item, "SnapX"), 15) << "10 at scale 1.55, truncated";
    EXPECT_EQ(number(item, "SnapY"), -3);
    set(item, "DropIndex", num(4));
    // The 4 is kept but hidden: DropIndex answers -1 until m_oDragConnected names a target, and
    // then gives 4, as checked below.
    EXPECT_EQ(number(item, "DropIndex"), -1) << "not dropped on a target";
    EXPECT_EQ(text(get(item, "DropTargetId")), "");
    EXPECT_EQ(text(get(item, "DragOverId")), "");
    EXPECT_FALSE(flag(item, "DragConnected"));

    Atom target = object("width='50' height='50'",
        "<dragdrop dropenabled='true' dragoverenabled='true'><dragoverids><id>b</id></dragoverids></dragdrop>");
    set(item, "m_oDragConnected", target);
    EXPECT_EQ(number(item, "DropIndex"), 4);
    EXPECT_EQ(text(get(item, "DropTargetId")), text(get(target, "Id")));
    // The connection has two sides. The field set above is the item's; this call makes the target
    // count the item as connected and report it as its last one.
    call(target, "DragDropConnectResume", { item });
    EXPECT_TRUE(flag(target, "DragConnected"));
    EXPECT_EQ(number(target, "DragConnectedCount"), 1);
    EXPECT_EQ(call(target, "GetLastDragItem"), item);
    set(item, "m_oDragOver", target);
    // Asks more than whether m_oDragOver is set: both sides share the drag-over id b, and turning
    // m_bDragOverEnabled off on the target is enough to make the answer false.
    EXPECT_TRUE(mvmplus::atomToBoolean(call(item, "CheckDragOver")));
    set(target, "m_bDragOverEnabled", mvmplus::falseAtom);
    EXPECT_FALSE(mvmplus::atomToBoolean(call(item, "CheckDragOver")));

    // One container: the depths decide, not the display order.
    Atom low = object("width='10' height='10' depth='5'");
    Atom high = object("width='10' height='10' depth='9'");
    // Puts the object of depth 9 at the bottom of the display order, so that the two orders
    // disagree and the answer shows which one is used.
    call(get(high, "parent"), "setChildIndex", { high, num(0) });
    EXPECT_TRUE(mvmplus::atomToBoolean(call(low, "IsObjectAbove", { high })));
    EXPECT_FALSE(mvmplus::atomToBoolean(call(high, "IsObjectAbove", { low })));

    // Not shown: answered at its start position, and left off the stage with its alpha.
    Atom hidden = object("xpos='100' ypos='100' width='20' height='20' alpha='60'", "", false);
    EXPECT_EQ(get(hidden, "parent"), mvmplus::nullObjectAtom);
    // (110, 110) is the middle of the 20 by 20 square at (100, 100). The question must not change
    // the object, which afterwards still has no parent and the 0.6 that alpha='60' stands for.
    EXPECT_TRUE(mvmplus::atomToBoolean(call(hidden, "HitTestSlidePoint", { num(110), num(110) })));
    EXPECT_FALSE(mvmplus::atomToBoolean(call(hidden, "HitTestSlidePoint", { num(10), num(10) })));
    EXPECT_EQ(get(hidden, "parent"), mvmplus::nullObjectAtom);
    EXPECT_NEAR(number(hidden, "alpha"), 0.6, 0.01);
}

// Checks how a target places its items for several drop types by calling the target's methods
// directly, without a press or a drag. The using lines make three protected helpers public, so
// that code outside the class that is handed the fixture, as drawRandomFrom is, can call them.
class DropTargetTest : public StageObjectInputTest {
public:
    using EngineTest::num;
    using SlideTest::array;
    using SlideTest::setStatic;

protected:
    ~DropTargetTest() override { drawRandomFrom(*this, {}); }
    Atom target(const std::string& dropType, bool multi, int offsetX = 0, int offsetY = 0)
    {
        // The snap point lies 10 pixels inside the corner, at (110, 110), and is where the first
        // item of a pile or a row goes. The offsets are the step from item to item for stackoffset
        // and the gap for tile, while stackrandom takes them as the largest shift.
        return object("xpos='100' ypos='100' width='60' height='60'",
            "<dragdrop dropenabled='true' multidrop='" + std::string(multi ? "true" : "false") + "' droptype='"
                + dropType + "' snapx='10' snapy='10' dropoffsetx='" + std::to_string(offsetX) + "' dropoffsety='"
                + std::to_string(offsetY) + "'><dragdropids><id>a</id></dragdropids></dragdrop>");
    }
    Atom item(int x, int y)
    {
        return object("xpos='" + std::to_string(x) + "' ypos='" + std::to_string(y) + "' width='10' height='10'",
            "<dragdrop dragenabled='true' snapx='0' snapy='0'><dragdropids><id>a</id></dragdropids></dragdrop>");
    }
    std::pair<double, double> raw(Atom o) { return { number(o, "RawXPos"), number(o, "RawYPos") }; }
};

TEST_F(DropTargetTest, ASingleDropTargetSendsItsItemBackBeforeTheNewOneSnaps)
{
    Atom t = target("snap", false);
    Atom first = item(400, 400);
    Atom second = item(300, 300);
    Atom keeper = eventKeeper();
    for (Atom o : { t, first, second })
        for (const char* type : { "ondragconnect", "ondragdisconnect" })
            call(o, "addEventListener", { stringAtom(type), get(keeper, "listener") });
    call(t, "DropDragConnect", { first });
    EXPECT_EQ(raw(first), (std::pair<double, double> { 110, 110 })) << "on the target's snap point";
    set(first, "x", num(0));
    call(t, "DropDragConnect", { second });
    EXPECT_EQ(raw(first), (std::pair<double, double> { 400, 400 })) << "back at its start";
    EXPECT_EQ(raw(second), (std::pair<double, double> { 110, 110 }));
    std::vector<std::pair<Atom, std::string>> seen;
    for (Atom e : kept(keeper))
        seen.push_back({ get(e, "target"), text(get(e, "type")) });
    std::vector<std::pair<Atom, std::string>> expected { { t, "ondragconnect" }, { first, "ondragdisconnect" },
        { t, "ondragconnect" } };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(number(t, "DragConnectedCount"), 1);
    EXPECT_EQ(call(t, "GetLastDragItem"), second);
}

TEST_F(DropTargetTest, AStackOffsetsItsItemsAndLeavesAGapForAHoveringOne)
{
    Atom t = target("stackoffset", true, 10, 5);
    std::vector<Atom> items { item(500, 500), item(520, 500), item(540, 500) };
    for (Atom i : items)
        call(t, "DropDragConnect", { i });
    EXPECT_EQ(raw(items[0]), (std::pair<double, double> { 110, 110 }));
    EXPECT_EQ(raw(items[1]), (std::pair<double, double> { 120, 115 }));
    EXPECT_EQ(raw(items[2]), (std::pair<double, double> { 130, 120 }));
    EXPECT_GT(number(items[2], "Depth"), number(items[0], "Depth")) << "later items above";

    // An item hovering at the front of the pile: the others move one slot on, the list unchanged.
    Atom hovering = item(105, 112);
    // The hovering item gets the first slot without being added, so items[0] moves to the second
    // slot at (120, 115) and the count stays at 3; DropDragOut lays the pile out again without the
    // gap.
    call(t, "DropDragAdjustConnected", { hovering });
    EXPECT_EQ(raw(items[0]), (std::pair<double, double> { 120, 115 }));
    EXPECT_EQ(number(t, "DragConnectedCount"), 3);
    call(t, "DropDragOut");
    EXPECT_EQ(raw(items[0]), (std::pair<double, double> { 110, 110 })) << "the gap closes";
}

TEST_F(DropTargetTest, ARandomPileMovesItsTopAsideAndBack)
{
    Atom t = target("stackrandom", true, 20, 10);
    // Offsets 12 and 6 (20 % plus half of the rest), then quadrant 0.
    drawRandomFrom(*this, { 0.5, 0.5, 0.0 });
    Atom first = item(400, 400);
    Atom second = item(300, 300);
    call(t, "DropDragConnect", { first });
    EXPECT_EQ(raw(first), (std::pair<double, double> { 110, 110 }));
    call(t, "DropDragConnect", { second });
    EXPECT_EQ(raw(second), (std::pair<double, double> { 110, 110 }));
    // The newest item takes the snap point and the one before it is pushed aside. For the offsets
    // 20 and 10 a draw of 0.5 gives 4 + 8 = 12 and 2 + 4 = 6, and quadrant 0 adds both: (122,
    // 116).
    EXPECT_EQ(raw(first), (std::pair<double, double> { 122, 116 }));
    EXPECT_EQ(number(first, "StackRandomQuadrant"), 0);
    // Quadrant 0 has been used up, so 1 is next in the list. Reading it with shift also takes it
    // out of the target's list.
    EXPECT_EQ(mvmplus::atomToNumber(call(get(t, "m_arrDropQuadrant"), "shift")), 1);
    // With second gone, first is the top again and its shift is undone, yet StackRandomQuadrant
    // keeps the 0 it was given.
    call(t, "DropDragDisconnect", { second });
    EXPECT_EQ(number(first, "x"), 110) << "the new top back on the snap point";
    EXPECT_EQ(number(first, "StackRandomQuadrant"), 0);
}

TEST_F(DropTargetTest, TilesFlowAndWrapAtTheTargetsRightEdge)
{
    Atom t = target("tile", true, 5, 5);
    std::vector<Atom> items { item(500, 500), item(520, 500), item(540, 500), item(560, 500) };
    // Each tile in a row starts 10 + 5 = 15 after the one before: 110, 125, 140. A fourth at 155
    // would end at 165, past 160, so it goes to a new row at y 110 + 10 + 5 = 125.
    for (Atom i : items)
        call(t, "DropDragConnect", { i });
    // Tiles of 10 with gaps of 5 from x 110; the right edge is at 160.
    EXPECT_EQ(raw(items[0]), (std::pair<double, double> { 110, 110 }));
    EXPECT_EQ(raw(items[1]), (std::pair<double, double> { 125, 110 }));
    EXPECT_EQ(raw(items[2]), (std::pair<double, double> { 140, 110 }));
    EXPECT_EQ(raw(items[3]), (std::pair<double, double> { 110, 125 })) << "the next row";
    set(items[3], "m_oDragConnected", t);
    // Needs the item's own link to the target, set just above, because DropIndex reads -1 without
    // one.
    EXPECT_EQ(number(items[3], "DropIndex"), 3);
    Atom rows = call(t, "GetDragRows");
    EXPECT_EQ(number(rows, "length"), 2);
}

} // namespace
} // namespace tapestry::test
