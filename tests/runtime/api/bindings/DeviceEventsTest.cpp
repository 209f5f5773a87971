// The media, device, application, window and file event classes: their constructors' defaults,
// their descriptions and copies, and the argument count the VM asks of BrowserInvokeEvent.

#include "generated/api/ApiLibrary/Ids/AccelerometerEvent.h"
#include "generated/api/ApiLibrary/Ids/ActivityEvent.h"
#include "generated/api/ApiLibrary/Ids/BrowserInvokeEvent.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/FileListEvent.h"
#include "generated/api/ApiLibrary/Ids/GeolocationEvent.h"
#include "generated/api/ApiLibrary/Ids/InvokeEvent.h"
#include "generated/api/ApiLibrary/Ids/NativeProcessExitEvent.h"
#include "generated/api/ApiLibrary/Ids/NativeWindowBoundsEvent.h"
#include "generated/api/ApiLibrary/Ids/NativeWindowDisplayStateEvent.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/RemoteNotificationEvent.h"
#include "generated/api/ApiLibrary/Ids/StageVideoEvent.h"
#include "generated/api/ApiLibrary/Ids/VideoTextureEvent.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Toplevel.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace cls = mvmplus::api::ClassNumber;

// Events are built through their class closures with atoms as arguments, as script's `new` builds
// them, and are read back by late-bound property reads and method calls. The expectations
// therefore describe what script sees rather than what the native fields hold. The tests cover
// three things: what `toString` prints, what `clone` carries over, and how many arguments a
// constructor demands.
class DeviceEvents : public test::PlayerCoreTest {
protected:
    DeviceEvents()
        : PlayerCoreTest(true)
    {
    }
    Atom construct(uint32_t number, const std::vector<Atom>& arguments)
    {
        // Slot 0 of the argument block belongs to the receiver, which for a construction is the
        // class itself. It starts as undefined and is filled in once the class has been looked up.
        // The arguments themselves follow from slot 1.
        test::StackArguments stacked(mvmplus::undefinedAtom, arguments);
        mvmplus::ClassClosure* closure = toplevel->apiClass(number);
        stacked.setReceiver(closure->toAtom());
        return closure->construct(stacked.argc(), stacked.argv());
    }
    // Interned for good: a table's atoms live outside the scanned stack.
    Atom lit(const char* text) { return mvmplus::stringAtom(core->internConstantString(text)); }
    Atom num(double value) { return mvmplus::numberAtom(core.get(), value); }
    // A method without arguments, found by name as script finds it.
    Atom call(Atom object, const char* method)
    {
        // The receiver sits in slot 0 and is not counted, so a call without arguments passes a
        // count of 0 with a block of one atom.
        Atom argv[1] = { object };
        return toplevel->callObjectAtom(get(object, method), 0, argv);
    }
};

// Each row is constructed, printed, cloned and printed again. Matching text shows that `clone`
// carried over the values the description lists. For the two invoke events the text holds only
// base properties, so it says nothing about their own values; `FieldsReadBackAndCopyAsStored`
// checks those of BrowserInvokeEvent one by one.
TEST_F(DeviceEvents, DescriptionsAndCopiesFollowEachClassesList)
{
    struct Case {
        uint32_t number;
        // Made when the row is used: a collection between rows may free values nothing holds.
        std::function<std::vector<Atom>()> arguments;
        // Expected of the original and of its clone, and also the label that tells which row
        // failed.
        std::string printed;
    };
    const Case cases[] = {
        // The timestamp, the first own argument, is printed first; no eventPhase.
        { cls::AccelerometerEvent,
            [&] {
                return std::vector<Atom> { lit("update"), mvmplus::falseAtom, mvmplus::falseAtom, num(5), num(1),
                    num(2), num(3) };
            },
            "[AccelerometerEvent type=\"update\" bubbles=false cancelable=false timestamp=5 accelerationX=1 "
            "accelerationY=2 accelerationZ=3]" },
        { cls::AccelerometerEvent, [&] { return std::vector<Atom> { lit("update") }; },
            "[AccelerometerEvent type=\"update\" bubbles=false cancelable=false timestamp=0 accelerationX=0 "
            "accelerationY=0 accelerationZ=0]" },
        { cls::NativeProcessExitEvent, [&] { return std::vector<Atom> { lit("exit") }; },
            "[NativeProcessExitEvent type=\"exit\" bubbles=false cancelable=false exitCode=NaN]" },
        { cls::NativeProcessExitEvent,
            [&] {
                // True lands in `bubbles` and 3 in `exitCode`. The row above leaves the code out
                // and gets NaN, so an absent code stays distinct from an exit code of 0.
                return std::vector<Atom> { lit("exit"), mvmplus::trueAtom, mvmplus::falseAtom, num(3) };
            },
            "[NativeProcessExitEvent type=\"exit\" bubbles=true cancelable=false exitCode=3]" },
        // No description of their own: the four base properties under the name Event.
        { cls::InvokeEvent, [&] { return std::vector<Atom> { lit("invoke") }; },
            "[Event type=\"invoke\" bubbles=false cancelable=false eventPhase=2]" },
        { cls::BrowserInvokeEvent,
            [&] {
                // The complete list of eight is needed here, since a shorter one throws. None of
                // the last five values shows in the printed text.
                return std::vector<Atom> { lit("browserInvoke"), mvmplus::falseAtom, mvmplus::falseAtom,
                    mvmplus::nullObjectAtom, lit("remote"), lit("site"), mvmplus::trueAtom, mvmplus::falseAtom };
            },
            "[Event type=\"browserInvoke\" bubbles=false cancelable=false eventPhase=2]" },
        { cls::GeolocationEvent, [&] { return std::vector<Atom> { lit("update") }; },
            "[GeolocationEvent type=\"update\" bubbles=false cancelable=false latitude=0 longitude=0 altitude=0 "
            "horizontalAccuracy=0 verticalAccuracy=0 speed=0 heading=0 timestamp=0]" },
        { cls::ActivityEvent,
            [&] {
                // The fourth argument becomes `activating`. Unlike the accelerometer and
                // geolocation rows, this description keeps `eventPhase` in front of its own value.
                return std::vector<Atom> { lit("activity"), mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::trueAtom };
            },
            "[ActivityEvent type=\"activity\" bubbles=false cancelable=false eventPhase=2 activating=true]" },
        // Bubbles by default; the empty display states print as two quotes.
        { cls::NativeWindowDisplayStateEvent, [&] { return std::vector<Atom> { lit("displayStateChange") }; },
            "[NativeWindowDisplayStateEvent type=\"displayStateChange\" bubbles=true cancelable=false "
            "beforeDisplayState=\"\" afterDisplayState=\"\"]" },
    };
    for (const Case& test : cases) {
        // The row's function runs here, so its atoms are created right before the construction
        // that uses them.
        Atom made = construct(test.number, test.arguments());
        EXPECT_EQ(text(call(made, "toString")), test.printed);
        Atom copy = call(made, "clone");
        // An inherited `clone` that returned a plain Event would fail this check, even for the
        // classes whose text begins with "Event".
        EXPECT_TRUE(toplevel->apiClass(test.number)->isInstance(copy)) << test.printed;
        EXPECT_EQ(text(call(copy, "toString")), test.printed);
    }
}

TEST_F(DeviceEvents, FieldsReadBackAndCopyAsStored)
{
    Atom accel = construct(cls::AccelerometerEvent,
        { stringAtom("update"), mvmplus::falseAtom, mvmplus::falseAtom, num(5), num(1), num(2), num(3) });
    EXPECT_EQ(number(accel, "timestamp"), 5);
    EXPECT_EQ(number(accel, "accelerationZ"), 3);
    // The event was built with accelerationY 2. Writing 9 before cloning shows that the copy takes
    // the current value, not the constructor's argument.
    toplevel->setPublicProperty(accel, "accelerationY", num(9));
    EXPECT_EQ(number(call(accel, "clone"), "accelerationY"), 9);

    // Only a type: no directory, no arguments, the standard reason.
    Atom invoke = construct(cls::InvokeEvent, { stringAtom("invoke") });
    EXPECT_EQ(get(invoke, "currentDirectory"), mvmplus::nullObjectAtom);
    EXPECT_TRUE(mvmplus::atomIsNull(get(invoke, "arguments")));
    EXPECT_EQ(text(get(invoke, "reason")), "standard");

    Atom browser = construct(cls::BrowserInvokeEvent,
        { stringAtom("browserInvoke"), mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::nullObjectAtom,
            stringAtom("remote"), stringAtom("site"), mvmplus::trueAtom, mvmplus::falseAtom });
    // The description leaves these four values out, so the copy is compared field by field.
    Atom browserCopy = call(browser, "clone");
    EXPECT_EQ(text(get(browserCopy, "sandboxType")), "remote");
    EXPECT_EQ(text(get(browserCopy, "securityDomain")), "site");
    EXPECT_EQ(get(browserCopy, "isHTTPS"), mvmplus::trueAtom);
    EXPECT_EQ(get(browserCopy, "isUserEvent"), mvmplus::falseAtom);

    Atom exit = construct(cls::NativeProcessExitEvent, { stringAtom("exit") });
    // NaN compares unequal to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(number(exit, "exitCode")));
    toplevel->setPublicProperty(exit, "exitCode", num(-1));
    EXPECT_EQ(number(call(exit, "clone"), "exitCode"), -1);
}

// Classes without a copy of their own give a plain Event, without their values; the fields no code
// sets read null; a window-bounds copy shares its rectangles.
TEST_F(DeviceEvents, InheritedCopiesAndSharedValues)
{
    mvmplus::ClassClosure* eventClass = toplevel->apiClass(cls::Event);
    Atom video = construct(cls::StageVideoEvent,
        { stringAtom("renderState"), mvmplus::falseAtom, mvmplus::falseAtom, stringAtom("software"),
            stringAtom("sRGB") });
    EXPECT_EQ(text(get(video, "status")), "software");
    EXPECT_TRUE(mvmplus::atomIsNull(get(video, "codecInfo")));
    // With only a type given, `codecInfo` reads null here as it does on the stage video event
    // built with every argument listed above.
    Atom texture = construct(cls::VideoTextureEvent, { stringAtom("renderState") });
    EXPECT_TRUE(mvmplus::atomIsNull(get(texture, "codecInfo")));
    Atom files = construct(cls::FileListEvent, { stringAtom("selectMultiple") });
    Atom notification = construct(cls::RemoteNotificationEvent, { stringAtom("token") });
    EXPECT_EQ(get(notification, "cancelable"), mvmplus::falseAtom);
    for (Atom source : { video, files, notification }) {
        Atom copy = call(source, "clone");
        EXPECT_TRUE(eventClass->isInstance(copy));
        // A subclass instance would also pass the `isInstance` check above. Comparing the VTables
        // is what shows that the copy is not of the source's class.
        EXPECT_FALSE(toplevel->toVTable(copy) == toplevel->toVTable(source));
        // The texts agree although the copy lost the source's own values, because these three
        // classes do not print them.
        EXPECT_EQ(text(call(copy, "toString")), text(call(source, "toString")));
    }

    Atom before = construct(cls::Rectangle, { num(0), num(0), num(10), num(10) });
    Atom after = construct(cls::Rectangle, { num(5), num(5), num(20), num(20) });
    Atom bounds = construct(
        cls::NativeWindowBoundsEvent, { stringAtom("move"), mvmplus::falseAtom, mvmplus::falseAtom, before, after });
    Atom copy = call(bounds, "clone");
    // Atoms are compared, so this asks for the very same Rectangle and not for one with equal
    // numbers.
    EXPECT_EQ(get(copy, "beforeBounds"), before);
    // The width changes from 20 to 99 after the clone was made. The copy reads 99 and prints w=99,
    // while the untouched height still prints 20.
    toplevel->setPublicProperty(after, "width", num(99));
    EXPECT_EQ(number(get(copy, "afterBounds"), "width"), 99);
    EXPECT_EQ(text(call(copy, "toString")),
        "[NativeWindowBoundsEvent type=\"move\" bubbles=false cancelable=false beforeBounds=(x=0, y=0, w=10, h=10) "
        "afterBounds=(x=5, y=5, w=99, h=20)]");
}

// BrowserInvokeEvent has no defaults: each shorter argument list is refused.
TEST_F(DeviceEvents, BrowserInvokeEventRefusesFewerThanEightArguments)
{
    // One argument is the type alone, three are the base event's list, and seven fall short by
    // just one.
    for (size_t count : { size_t(1), size_t(3), size_t(7) }) {
        std::vector<Atom> all { stringAtom("browserInvoke"), mvmplus::falseAtom, mvmplus::falseAtom,
            mvmplus::nullObjectAtom, stringAtom("remote"), stringAtom("site"), mvmplus::trueAtom, mvmplus::falseAtom };
        // The prefix of the full list: a count of 7 keeps everything but the final `isUserEvent`
        // value.
        std::vector<Atom> some(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
        mvmplus::Exception* thrown = thrownBy([&] { construct(cls::BrowserInvokeEvent, some); });
        // This stops the test on failure, since the error id on the next line can be read only
        // from an exception that was really thrown.
        ASSERT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError)) << count;
        EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorArgumentCountMismatch) << count;
    }
}

} // namespace
} // namespace tapestry
