// Game controllers as content meets them: SDL virtual pads attached to the process, read by the
// player's game input over SDL's game controllers, and reached through the GameInput classes' natives
// on a player core, with the player's frames publishing their values.

#include "generated/api/ApiLibrary/Ids/GameInput.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "platform/ios/runtime/CTGameInput.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/ClassManifest.h"
#include "tests/platform/ios/runtime/VirtualPads.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
using testing::PadShape;
using testing::VirtualPad;
namespace ids = mvmplus::api::ClassNumber;

// What the script listeners hear: the event type and the device's name.
std::vector<std::string>* heardPadEvents = nullptr;

// A script function object with a native body, which lets the player's own event dispatch call
// back into the test. It writes through the file-level pointer, so that pointer has to name a live
// vector for as long as a listener can fire.
class PadEventListener final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    Atom call(int32_t, Atom* argv) override
    {
        mvmplus::Toplevel* top = toplevel();
        // argv[0] is the receiver, so the event is the first real argument.
        Atom event = argv[1];
        Atom device = top->getPublicProperty(event, "device");
        // With no device there is nothing to ask for a name, so the property read is skipped. A
        // missing or non-string name is recorded as "null", which gives entries such as
        // "deviceRemoved null".
        Atom name
            = mvmplus::atomIsNullOrUndefined(device) ? mvmplus::nullObjectAtom : top->getPublicProperty(device, "name");
        heardPadEvents->push_back(mvmplus::utf8Text(mvmplus::atomString(top->getPublicProperty(event, "type"))) + " "
            + (mvmplus::atomIsString(name) ? mvmplus::utf8Text(mvmplus::atomString(name)) : "null"));
        return mvmplus::undefinedAtom;
    }
};

// Puts a player core on top of real SDL game controllers. The helpers below reach the natives by
// their script names, so the tests go through the same properties and methods as content does.
class GameInputScript : public test::PlayerCoreTest {
protected:
    GameInputScript()
    {
        // The hint has to be in place before start(), since SDL picks its joystick drivers when
        // the subsystem comes up.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        started = controllers.start().ok();
        heardPadEvents = &heard;
        player.setContentVersionOverride(56);
        // The factory passes this fixture's controllers by pointer, so the player reads the same
        // virtual pads that a test moves.
        player.platformServices().gameInput
            = [this](CorePlayer* owner) { return makePlayerGameInput(owner, &controllers, 9.3f); };
    }
    // The listeners write through the global pointer into a member of this fixture, so it is
    // cleared before that member goes away.
    ~GameInputScript() override { heardPadEvents = nullptr; }

    // One frame of the player: the controllers publish their values before the frame's scripts.
    void frame()
    {
        player.setFramesToAdvance(1);
        player.advanceFrame();
    }
    void listen(Atom target, const char* type)
    {
        mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
        // The object carries the script Object class's vtable but has the C++ layout of
        // PadEventListener. The allocation takes the larger of the two sizes so that neither view
        // runs past its end.
        size_t size = std::max<size_t>(sizeof(PadEventListener), vtable->traits()->totalSize());
        auto* listener = ::new (mvmplus::BaseObject::allocate(core->gc(), size)) PadEventListener(vtable, nullptr);
        hold(listener->toAtom());
        auto* dispatcher = dynamic_cast<EventDispatcherObject*>(mvmplus::atomObject(target));
        dispatcher->addEventListener(core->internString(core->newStringLatin1(type)), listener, false, 0, false);
    }
    Atom integer(int32_t value) { return mvmplus::intAtom(core.get(), value); }
    std::string textOf(Atom value) { return mvmplus::utf8Text(mvmplus::atomString(value)); }
    Atom classAtom() { return toplevel->apiClass(ids::GameInput)->toAtom(); }
    int32_t numDevices() { return mvmplus::atomToInt32(get(classAtom(), "numDevices")); }
    Atom deviceAt(int32_t index) { return hold(callStatic(ids::GameInput, "getDeviceAt", { integer(index) })); }
    Atom controlAt(Atom device, int32_t index) { return hold(callMethod(device, "getControlAt", { integer(index) })); }
    // Builds a script Vector of String, the form in which startCachingSamples is given its control
    // ids.
    Atom names(std::vector<const char*> texts)
    {
        mvmplus::TypedVectorObject* vector = mvmplus::newVectorOfLength(
            toplevel, toplevel->builtinClass(mvmplus::kClassString), static_cast<uint32_t>(texts.size()));
        for (size_t i = 0; i < texts.size(); ++i)
            vector->setAt(static_cast<uint32_t>(i), stringAtom(texts[i]));
        return hold(vector->toAtom());
    }
    Atom newByteArray()
    {
        mvmplus::ClassClosure* cls = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
        // The class itself goes in slot 0 as the receiver and is not counted, hence an argument
        // count of 0 with a one-element array.
        Atom argv[1] = { cls->toAtom() };
        return hold(cls->construct(0, argv));
    }

    HostGameControllers controllers;
    bool started = false;
    std::vector<std::string> heard;
};

// Follows two pads through announcement, live values, cached samples and removal. The steps depend
// on each other, because each frame() both publishes earlier readings and takes new ones.
TEST_F(GameInputScript, ContentListsThePadsAndReadsTheirControlsAndSamples)
{
    ASSERT_TRUE(started);
    VirtualPad first(PadShape::Extended, "Course Pad");
    VirtualPad second(PadShape::Standard, "Small Pad");
    ASSERT_TRUE(first.attached() && second.attached());

    EXPECT_TRUE(mvmplus::atomToBoolean(get(classAtom(), "isSupported")));
    // Both pads are already attached to SDL here, yet content sees none until a GameInput exists
    // and a frame has passed.
    EXPECT_EQ(numDevices(), 0);
    Atom input = hold(construct(ids::GameInput));
    listen(input, "deviceAdded");
    listen(input, "deviceRemoved");
    EXPECT_EQ(numDevices(), 0); // announced at the next frame
    frame();
    // The devices are announced in the order in which the pads were attached, and deviceAt() uses
    // that same order below.
    EXPECT_EQ(heard, (std::vector<std::string> { "deviceAdded Course Pad", "deviceAdded Small Pad" }));
    ASSERT_EQ(numDevices(), 2);

    Atom pad = deviceAt(0);
    EXPECT_EQ(textOf(get(pad, "name")), "Course Pad");
    EXPECT_EQ(mvmplus::atomToInt32(get(pad, "numControls")), 18);
    EXPECT_EQ(mvmplus::atomToInt32(get(deviceAt(1), "numControls")), 11);
    toplevel->setPublicProperty(pad, "enabled", mvmplus::trueAtom);
    // The indexes follow the fixed control order of an extended pad; the id checks below show that
    // 12 and 3 are the intended controls.
    Atom stickY = controlAt(pad, 12);
    Atom left = controlAt(pad, 3);
    EXPECT_EQ(textOf(get(stickY, "id")), "Left Thumbstick Y Axis");
    EXPECT_EQ(textOf(get(left, "id")), "DirectionPad Left");

    // Values read at the end of one frame are published at the next.
    callMethod(pad, "startCachingSamples", { integer(3), names({ "Left Thumbstick X Axis", "Button A" }) });
    first.moveAxis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    first.press(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    // The first frame reads the moved stick and the pressed button at its end, and the second
    // makes those readings visible to script.
    frame();
    frame();
    EXPECT_EQ(number(stickY, "value"), -1.0);
    EXPECT_EQ(number(left, "value"), -1.0);
    // The value of -1 lies below the control's own minimum of 0, so the range must not be used to
    // clamp it.
    EXPECT_EQ(number(left, "minValue"), 0.0);

    // Frame samples: the three newest rows, oldest first.
    for (int16_t x : { 8192, 16384, 32767 }) {
        first.moveAxis(SDL_CONTROLLER_AXIS_LEFTX, x);
        frame();
    }
    // Pressed after the third stick move has been read, so this frame publishes x = 32767 with the
    // button still up. That is why the last row below is 1, 0 and not 1, 1.
    first.press(SDL_CONTROLLER_BUTTON_A);
    frame();
    Atom bytes = newByteArray();
    ASSERT_EQ(mvmplus::atomToInt32(callMethod(pad, "getCachedSamples", { bytes, mvmplus::falseAtom })), 3);
    // Three rows of two controls, each value an 8-byte double: 48 bytes.
    EXPECT_EQ(mvmplus::atomToInt32(get(bytes, "length")), 3 * 2 * 8);
    std::vector<double> rows;
    for (int i = 0; i < 6; ++i)
        rows.push_back(mvmplus::atomToNumber(callMethod(bytes, "readDouble")));
    // The divisions are done in float and then widened, because the comparison is exact; 8192 /
    // 32767.0 in double would differ in the low bits.
    EXPECT_EQ(rows, (std::vector<double> { 8192 / 32767.0f, 0, 16384 / 32767.0f, 0, 1, 0 }));
    // Nothing changed since the read.
    EXPECT_EQ(mvmplus::atomToInt32(callMethod(pad, "getCachedSamples", { bytes, mvmplus::falseAtom })), 0);

    // A pad that goes is disabled at once and reported removed at the next frame.
    heard.clear();
    // Fetched while the pad is still listed, so that its state can be read after it has gone.
    Atom small = deviceAt(1);
    toplevel->setPublicProperty(small, "enabled", mvmplus::trueAtom);
    second.detach();
    frame();
    EXPECT_FALSE(mvmplus::atomToBoolean(get(small, "enabled")));
    EXPECT_TRUE(heard.empty());
    frame();
    // By the time the event arrives the listener finds no name for the device, so only the event
    // type identifies it.
    EXPECT_EQ(heard, (std::vector<std::string> { "deviceRemoved null" }));
    EXPECT_EQ(numDevices(), 1);
}

} // namespace
} // namespace tapestry
