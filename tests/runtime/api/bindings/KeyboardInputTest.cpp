// KeyboardEvent as scripts make it (its native character code and modifiers, copies, printing) and
// the player's keyboard and text-input events at a target: a prevented keyDown answers so, text
// arrives as a TextEvent, an edit command as a plain cancelable event. FocusEvent and
// SoftKeyboardEvent as scripts make them, and the focus, orientation and full-screen events the
// player's broadcasts send.

#include "generated/api/ApiLibrary/Ids/FocusEvent.h"
#include "generated/api/ApiLibrary/Ids/KeyLocation.h"
#include "generated/api/ApiLibrary/Ids/Keyboard.h"
#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/SoftKeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/SoftKeyboardTrigger.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "runtime/api/natives/EventClassObjects.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/Traits.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
using mvmplus::BaseObject;
namespace ids = mvmplus::api::ClassNumber;

std::vector<EventObject*>* heardEvents = nullptr;
// Keeps the heard events alive: the vector is memory the collector does not scan.
test::HeldAtoms* heardEventsHeld = nullptr;

// A callable listener that keeps the events it hears and prevents the default of each. The events
// are not held for the collector: a test reads each before the next is made.
class PreventingListener final : public BaseObject {
public:
    using BaseObject::BaseObject;
    Atom call(int32_t, Atom* argv) override
    {
        EventObject* event = EventObject::fromAtom(heardEventsHeld->add(argv[1]));
        heardEvents->push_back(event);
        event->preventDefault();
        return mvmplus::undefinedAtom;
    }
};

class KeyboardInput : public test::PlayerCoreTest {
protected:
    KeyboardInput()
    {
        heardEvents = &events;
        heardEventsHeld = held.get();
    }
    ~KeyboardInput() override
    {
        if (listener)
            listener->decrementRef();
        heardEvents = nullptr;
        heardEventsHeld = nullptr;
    }
    EventDispatcherObject* listeningTarget(std::vector<const char*> types)
    {
        mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
        size_t size = std::max<size_t>(sizeof(PreventingListener), vtable->traits()->totalSize());
        listener = ::new (BaseObject::allocate(core->gc(), size)) PreventingListener(vtable, nullptr);
        listener->incrementRef();
        auto* target = static_cast<EventDispatcherObject*>(newHeldDispatcher());
        for (const char* type : types)
            target->addEventListener(string(type), listener, false, 0, false);
        return target;
    }

    BaseObject* listener = nullptr;
    std::vector<EventObject*> events;
};

TEST_F(KeyboardInput, AKeyboardEventReadsBackItsValuesThroughTheNativesAndItsCopy)
{
    Atom event = construct(ids::KeyboardEvent,
        { stringAtom("keyDown"), mvmplus::trueAtom, mvmplus::falseAtom, mvmplus::uintAtom(core.get(), 65),
            mvmplus::uintAtom(core.get(), 65), mvmplus::uintAtom(core.get(), 3), mvmplus::falseAtom, mvmplus::falseAtom,
            mvmplus::trueAtom });
    EXPECT_EQ(number(event, "charCode"), 65);
    EXPECT_EQ(get(event, "shiftKey"), mvmplus::trueAtom);
    EXPECT_EQ(get(event, "ctrlKey"), mvmplus::falseAtom);
    EXPECT_EQ(text(callMethod(event, "toString")),
        "[KeyboardEvent type=\"keyDown\" bubbles=true cancelable=false eventPhase=2 charCode=65 keyCode=65 "
        "keyLocation=3 ctrlKey=false altKey=false shiftKey=true controlKey=false commandKey=false]");
    toplevel->setPublicProperty(event, "commandKey", mvmplus::trueAtom);
    Atom copy = callMethod(event, "clone");
    for (const char* name : { "type", "charCode", "keyCode", "keyLocation", "shiftKey", "commandKey", "controlKey" })
        EXPECT_EQ(text(get(copy, name)), text(get(event, name))) << name;
}

TEST_F(KeyboardInput, ThePlayersKeyAndTextEventsReachTheTargetsListeners)
{
    EventDispatcherObject* target = listeningTarget({ "keyDown", "textInput", "paste" });
    auto& dispatch = core->eventDispatch();
    EXPECT_TRUE(dispatch.dispatchKeyboardEvent(target, string("keyDown"), true, 33, 49, 0, true));
    // Nobody listens for keyUp: nothing is made.
    EXPECT_FALSE(dispatch.dispatchKeyboardEvent(target, string("keyUp"), false, 33, 49, 0, true));
    // The input events answer as dispatchEvent does: false when a listener prevented the default.
    EXPECT_FALSE(dispatch.dispatchInputEvent(target, string("textInput"), string("!")));
    EXPECT_FALSE(dispatch.dispatchInputEvent(target, string("paste"), nullptr));
    EXPECT_TRUE(dispatch.dispatchInputEvent(target, string("copy"), nullptr));
    ASSERT_EQ(events.size(), 3u);
    Atom key = events[0]->toAtom();
    EXPECT_EQ(get(key, "bubbles"), mvmplus::trueAtom);
    EXPECT_EQ(get(key, "cancelable"), mvmplus::trueAtom);
    EXPECT_EQ(number(key, "keyCode"), 49);
    EXPECT_EQ(get(key, "shiftKey"), mvmplus::trueAtom);
    EXPECT_EQ(text(get(events[1]->toAtom(), "text")), "!");
    EXPECT_EQ(get(events[2]->toAtom(), "cancelable"), mvmplus::trueAtom);
}

TEST_F(KeyboardInput, KeyboardConstantsAndTheDevicesAnswers)
{
    Atom keyboard = toplevel->apiClass(ids::Keyboard)->toAtom();
    Atom names = get(keyboard, "CharCodeStrings");
    EXPECT_EQ(number(names, "length"), 72);
    EXPECT_EQ(text(get(names, "0")), "Up");
    EXPECT_EQ(text(get(names, "4")), "F1");
    EXPECT_EQ(text(get(names, "71")), "ModeSw");
    // The array is made once.
    EXPECT_EQ(get(keyboard, "CharCodeStrings"), names);
    EXPECT_EQ(text(get(keyboard, "KEYNAME_PAGEUP")), "PgUp");
    EXPECT_EQ(text(get(keyboard, "KEYNAME_EXECUTE")), "Exec");
    mvmplus::String* f1 = mvmplus::atomToString(core.get(), get(keyboard, "STRING_F1"));
    ASSERT_EQ(f1->length(), 1);
    EXPECT_EQ(f1->charCodeAtUnchecked(0), 0xF704);
    EXPECT_EQ(number(keyboard, "F15"), 126);
    EXPECT_EQ(number(keyboard, "NUMPAD"), 21);
    EXPECT_EQ(number(keyboard, "SEARCH"), 16777247);
    Atom f16 = mvmplus::undefinedAtom;
    mvmplus::Exception* thrown = thrownBy([&] { f16 = get(keyboard, "F16"); });
    EXPECT_TRUE(thrown || f16 == mvmplus::undefinedAtom);
    EXPECT_EQ(get(keyboard, "capsLock"), mvmplus::falseAtom);
    EXPECT_EQ(get(keyboard, "numLock"), mvmplus::falseAtom);
    EXPECT_EQ(get(keyboard, "hasVirtualKeyboard"), mvmplus::trueAtom);
    EXPECT_EQ(text(get(keyboard, "physicalKeyboardType")), "none");
    EXPECT_EQ(callStatic(ids::Keyboard, "isAccessible", {}), mvmplus::trueAtom);
    EXPECT_EQ(number(toplevel->apiClass(ids::KeyLocation)->toAtom(), "NUM_PAD"), 3);
    EXPECT_EQ(text(get(toplevel->apiClass(ids::SoftKeyboardTrigger)->toAtom(), "USER_TRIGGERED")), "userTriggered");
}

TEST_F(KeyboardInput, FocusAndSoftKeyboardEventsAsScriptsMakeThem)
{
    Atom focus = construct(ids::FocusEvent, { stringAtom("focusIn") });
    EXPECT_EQ(get(focus, "bubbles"), mvmplus::trueAtom);
    EXPECT_EQ(text(get(focus, "direction")), "none");
    EXPECT_EQ(text(callMethod(focus, "toString")),
        "[FocusEvent type=\"focusIn\" bubbles=true cancelable=false eventPhase=2 relatedObject=null shiftKey=false "
        "keyCode=0 direction=\"none\"]");
    toplevel->setPublicProperty(focus, "keyCode", mvmplus::uintAtom(core.get(), 9));
    toplevel->setPublicProperty(focus, "isRelatedObjectInaccessible", mvmplus::trueAtom);
    Atom copy = callMethod(focus, "clone");
    EXPECT_EQ(number(copy, "keyCode"), 9);
    EXPECT_EQ(get(copy, "isRelatedObjectInaccessible"), mvmplus::falseAtom);

    Atom soft = construct(ids::SoftKeyboardEvent,
        { stringAtom("softKeyboardActivate"), mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::nullObjectAtom,
            stringAtom("userTriggered") });
    EXPECT_EQ(text(callMethod(soft, "toString")),
        "[SoftKeyboardEvent type=\"softKeyboardActivate\" bubbles=false cancelable=false relatedObject=null "
        "triggerType=\"userTriggered\"]");
    EXPECT_EQ(text(get(callMethod(soft, "clone"), "triggerType")), "userTriggered");
    EXPECT_NE(dynamic_cast<SoftKeyboardEventObject*>(mvmplus::atomObject(soft)), nullptr);
    // The hand-written class object holds the declared event types.
    mvmplus::ClassClosure* softClass = toplevel->apiClass(ids::SoftKeyboardEvent);
    ASSERT_NE(dynamic_cast<SoftKeyboardEventClass*>(softClass), nullptr);
    EXPECT_EQ(text(get(softClass->toAtom(), "SOFT_KEYBOARD_ACTIVATING")), "softKeyboardActivating");
    // No defaults: fewer than five arguments are an argument count mismatch.
    mvmplus::Exception* thrown = thrownBy([&] { construct(ids::SoftKeyboardEvent, { stringAtom("x") }); });
    EXPECT_EQ(errorIdOf(thrown), 1063);
}

// Keys may be read by code that reaches the movie holding the keyboard focus at the last key event;
// before any key event, by everyone.
TEST_F(KeyboardInput, IsAccessibleAsksWhetherTheCallerReachesTheMovieOfTheLastKeyEvent)
{
    auto accessible = [&] { return callStatic(ids::Keyboard, "isAccessible", {}) == mvmplus::trueAtom; };
    SecurityOrigin otherOrigin;
    otherOrigin.kind = 2;
    otherOrigin.url.set("http://b.example/");
    SecurityContext other(
        &player.securityContexts(), nullptr, "http://b.example/b.mov", 10, 1, false, &otherOrigin, &otherOrigin);
    makeRemoteContext();
    EXPECT_TRUE(accessible());

    // The focus belongs to the other movie.
    player.securityContexts().setCurrent(&other);
    EventDispatcherObject* focus = listeningTarget({ "keyDown" });
    ASSERT_EQ(focus->securityContext(), &other);
    PlayerBroadcasts* broadcasts = player.broadcasts();
    ASSERT_NE(broadcasts, nullptr);
    broadcasts->dispatchKeyboardEvent(focus, "keyDown", true, 65, 65, 0, false);
    EXPECT_TRUE(accessible());
    player.securityContexts().setCurrent(remoteContext.get());
    EXPECT_FALSE(accessible());
    player.securityContexts().setCurrent(nullptr);
    EXPECT_FALSE(accessible());

    // A key-up at an object of the caller's own movie.
    player.securityContexts().setCurrent(remoteContext.get());
    EventDispatcherObject* own = listeningTarget({ "keyUp" });
    broadcasts->dispatchKeyboardEvent(own, "keyUp", false, 65, 65, 0, false);
    EXPECT_TRUE(accessible());
    player.securityContexts().setCurrent(nullptr);
}

TEST_F(KeyboardInput, TheBroadcastsSendFocusOrientationAndFullScreenEventsToScript)
{
    PlayerBroadcasts* broadcasts = player.broadcasts();
    ASSERT_NE(broadcasts, nullptr);
    Atom first = construct(ids::Sprite);
    Atom second = construct(ids::Sprite);
    auto* sprite = static_cast<EventDispatcherObject*>(mvmplus::atomObject(first));
    // A plain dispatcher stands for the stage.
    EventDispatcherObject* plain
        = listeningTarget({ "focusIn", "orientationChanging", "orientationChange", "fullScreen" });
    sprite->addEventListener(string("focusIn"), listener, false, 0, false);
    sprite->addEventListener(string("keyFocusChange"), listener, false, 0, false);
    // The focus change is cancelable; focusIn is not, and has the direction "none" when none is given.
    EXPECT_TRUE(
        broadcasts->dispatchFocusEvent(sprite, "keyFocusChange", true, mvmplus::atomObject(second), 9, nullptr));
    ASSERT_EQ(events.size(), 1u);
    Atom change = events[0]->toAtom();
    EXPECT_EQ(get(change, "cancelable"), mvmplus::trueAtom);
    EXPECT_EQ(get(change, "relatedObject"), second);
    EXPECT_EQ(number(change, "keyCode"), 9);
    EXPECT_EQ(text(get(change, "direction")), "none");
    EXPECT_FALSE(broadcasts->dispatchFocusEvent(sprite, "focusIn", false, mvmplus::atomObject(second), 0, "top"));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(get(events[1]->toAtom(), "cancelable"), mvmplus::falseAtom);
    EXPECT_EQ(text(get(events[1]->toAtom(), "direction")), "top");
    // Nobody listens for focusOut, and an object that is no display object hears no focus event.
    EXPECT_FALSE(broadcasts->dispatchFocusEvent(sprite, "focusOut", false, nullptr, 0, nullptr));
    EXPECT_FALSE(broadcasts->dispatchFocusEvent(plain, "focusIn", false, nullptr, 0, nullptr));
    EXPECT_EQ(events.size(), 2u);

    // The orientation events go to the stage's object without bubbling; only orientationChanging
    // can be prevented.
    EXPECT_TRUE(broadcasts->dispatchOrientationEvent(plain, "orientationChanging", true, "default", "rotatedLeft"));
    ASSERT_EQ(events.size(), 3u);
    Atom changing = events[2]->toAtom();
    EXPECT_EQ(get(changing, "bubbles"), mvmplus::falseAtom);
    EXPECT_EQ(text(get(changing, "beforeOrientation")), "default");
    EXPECT_EQ(text(get(changing, "afterOrientation")), "rotatedLeft");
    EXPECT_FALSE(broadcasts->dispatchOrientationEvent(plain, "orientationChange", false, "default", "rotatedLeft"));
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(get(events[3]->toAtom(), "cancelable"), mvmplus::falseAtom);
    broadcasts->broadcastFullScreen(plain, true, false);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(text(get(events[4]->toAtom(), "type")), "fullScreen");
    EXPECT_EQ(get(events[4]->toAtom(), "fullScreen"), mvmplus::trueAtom);
    EXPECT_EQ(get(events[4]->toAtom(), "interactive"), mvmplus::falseAtom);

    // The soft keyboard's events go to an interactive object; it asks for the keyboard when its
    // needsSoftKeyboard is set.
    EXPECT_FALSE(broadcasts->needsSoftKeyboard(sprite));
    toplevel->setPublicProperty(first, "needsSoftKeyboard", mvmplus::trueAtom);
    EXPECT_TRUE(broadcasts->needsSoftKeyboard(sprite));
    EXPECT_FALSE(broadcasts->needsSoftKeyboard(plain));
    sprite->addEventListener(string("softKeyboardActivating"), listener, false, 0, false);
    const int32_t none[4] = {};
    EXPECT_TRUE(broadcasts->dispatchSoftKeyboardEvent(
        nullptr, none, sprite, "softKeyboardActivating", true, mvmplus::atomObject(second), "contentTriggered"));
    ASSERT_EQ(events.size(), 6u);
    Atom soft = events[5]->toAtom();
    EXPECT_EQ(get(soft, "bubbles"), mvmplus::trueAtom);
    EXPECT_EQ(get(soft, "relatedObject"), second);
    EXPECT_EQ(text(get(soft, "triggerType")), "contentTriggered");
    for (Atom made : { first, second })
        SpriteObject::fromAtom(made)->node()->destroy();
}

} // namespace
} // namespace tapestry
