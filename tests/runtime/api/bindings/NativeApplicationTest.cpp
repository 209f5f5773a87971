// The application object in script on a virtual clock that the player's interval manager runs on:
// the invoke events replayed to each new listener after addEventListener has returned, the idle
// threshold's range, the network-change debounce, presence polling and the singleton's sandbox rule.

#include "generated/api/ApiLibrary/Ids/NativeApplication.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/InvokeEvent.h"
#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "runtime/api/natives/ApplicationObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/TimerObject.h"
#include "runtime/foundation/platform/Clock.h"
#include "runtime/player/IntervalMgr.h"
#include "runtime/player/NetworkChangeMonitor.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/services/NativeApplicationObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/Traits.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
using mvmplus::BaseObject;
namespace Ids = mvmplus::api::ClassNumber;

// What a listener heard: the event's type, the reason of an invoke event, and the player's clock.
struct HeardEvent {
    std::string type;
    // Stays empty for events that are not invoke events, and for a reason that is not a string.
    std::string reason;
    // Player time in milliseconds, taken while the listener runs.
    int32_t at = 0;
    bool operator==(const HeardEvent&) const = default;
};

// The journal of each recorder (a script object of the Function class has no room for fields of
// its own: the VM lays the class's slots out after the C++ object), and the player whose clock
// they read.
std::map<const BaseObject*, std::vector<HeardEvent>*> heardJournals;
// Set by the fixture's constructor and null outside a test, so a recorder may be called only while
// its fixture lives.
CorePlayer* clockPlayer = nullptr;

// A listener that writes what it hears to journal `index`.
class EventRecorder final : public mvmplus::FunctionObject {
public:
    explicit EventRecorder(mvmplus::VTable* functionVTable)
        : FunctionObject(functionVTable, nullptr)
    {
    }
    // Called by the VM when the event reaches the listener. argv[0] is the receiver and argv[1]
    // the event.
    Atom call(int32_t, Atom* argv) override
    {
        EventObject* event = EventObject::fromAtom(argv[1]);
        HeardEvent heard;
        mvmplus::Utf8StringBuffer type(event->type());
        heard.type.assign(type.data(), static_cast<size_t>(type.length()));
        bool invoke = heard.type == "invoke" || heard.type == "browserInvoke";
        // The property is read only from the two invoke types. For other types the null atom
        // stands in, fails the string test below and leaves the reason empty.
        Atom reason = invoke ? toplevel()->getPublicProperty(event->toAtom(), "reason") : mvmplus::nullObjectAtom;
        if (mvmplus::atomIsString(reason)) {
            mvmplus::Utf8StringBuffer text(mvmplus::atomString(reason));
            heard.reason.assign(text.data(), static_cast<size_t>(text.length()));
        }
        heard.at = clockPlayer->getTimerMillis();
        // at() throws for a recorder without an entry, so a recorder that was not made by the
        // fixture's recorder() fails loudly instead of writing nowhere.
        heardJournals.at(this)->push_back(heard);
        return mvmplus::undefinedAtom;
    }
};

// The platform's network notice, fired by hand.
class HandNetworkMonitor final : public NetworkChangeMonitor {
public:
    using NetworkChangeMonitor::NetworkChangeMonitor;
    // Watches nothing: the tests call onNetworkChanged() themselves, which leaves just the delay
    // in the base class to be measured.
    void start() override { }
    void stop() override { }
};

// The virtual clock stands before the player, so that the player's clock starts on it.
struct ClockBeforePlayer {
    VirtualClock clock;
};

// A timer of delay 0 fires on the next 60 Hz tick.
constexpr int32_t kOneFrame = 17;

// The order of the bases matters. C++ builds them as listed and destroys them in reverse, so the
// clock exists before the player reads it and outlives the player. As a member of this class it
// would be built too late.
class NativeApplicationInScript : public ClockBeforePlayer, public test::PlayerCoreTest {
protected:
    // The derived fixtures change only these two values: the sandbox of the content, and whether
    // the player is a worker's.
    explicit NativeApplicationInScript(int32_t kind = kSandboxApplication, bool worker = false)
        : PlayerCoreTest(false, worker)
    {
        // The origin is filled in before the context is built, because the context is given its
        // address.
        origin.kind = kind;
        origin.url.set("app:/main.mov");
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
        clockPlayer = &player;
    }
    ~NativeApplicationInScript() override
    {
        // The entries point at journals that were locals of the test and are gone by now, and
        // their keys are addresses that a later test's objects may reuse.
        heardJournals.clear();
        clockPlayer = nullptr;
        // The player is in the base class and outlives the context member, so it must not keep it
        // as the current one.
        player.securityContexts().setCurrent(nullptr);
    }

    Atom applicationClass() { return toplevel->apiClass(Ids::NativeApplication)->toAtom(); }
    // Goes through the class's script property as content would, so the sandbox rule applies to
    // this call too.
    Atom application() { return hold(get(applicationClass(), "nativeApplication")); }
    // A new listener with a journal of its own.
    EventRecorder* recorder(std::vector<HeardEvent>& journal)
    {
        mvmplus::VTable* vtable = toplevel->builtinClass(mvmplus::kClassFunction)->ivtable();
        // As the class's slots follow the C++ object, the allocation takes the larger of the C++
        // size and the size the traits ask for.
        size_t size = std::max<size_t>(sizeof(EventRecorder), vtable->traits()->totalSize());
        auto* made = ::new (BaseObject::allocate(core->gc(), size)) EventRecorder(vtable);
        // The key is a bare address and keeps nothing alive, so the recorder is also passed to
        // hold. The journal must outlive the last event the recorder can hear.
        heardJournals[made] = &journal;
        hold(made->toAtom());
        return made;
    }
    void listen(Atom target, const char* type, EventRecorder* listener)
    {
        callMethod(target, "addEventListener", { stringAtom(type), listener->toAtom() });
    }
    Atom invokeEvent(const char* type, const char* reason)
    {
        // In order: type, bubbles, cancelable, the invoked directory, the arguments array and the
        // reason. The tests tell events apart by the reason, so the rest stays false or null.
        return construct(Ids::InvokeEvent,
            { stringAtom(type), mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::nullObjectAtom,
                mvmplus::nullObjectAtom, stringAtom(reason) });
    }
    // Three invoke listeners added in a frame of their own, so that no word of the test's frame
    // holds their replay timers.
    __attribute__((noinline)) void listenThrice(
        Atom target, EventRecorder* one, EventRecorder* two, EventRecorder* three)
    {
        // Three listeners give three replays waiting at the same time.
        for (EventRecorder* listener : { one, two, three })
            listen(target, "invoke", listener);
    }
    void dispatch(Atom target, Atom event) { callMethod(target, "dispatchEvent", { event }); }
    // The clock moves on a millisecond at a time, the player's timers running after each step.
    void run(int32_t ms)
    {
        // With steps of one millisecond a timer is seen in the very millisecond it falls due, so
        // the tests can compare event times exactly. One big step would make them late.
        for (int32_t i = 0; i < ms; ++i) {
            clock.advanceMs(1);
            player.intervals()->runFramePass();
        }
    }
    static std::vector<std::string> reasons(const std::vector<HeardEvent>& journal)
    {
        // One "type:reason" string per event, so that order, type and reason are checked in a
        // single comparison.
        std::vector<std::string> out;
        for (const HeardEvent& heard : journal)
            out.push_back(heard.type + ":" + heard.reason);
        return out;
    }

    // Declared before the context, which holds its address, and so destroyed after it.
    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
};

TEST_F(NativeApplicationInScript, InvokeEventsQueuedBeforeAListenerReachItInOrderAfterAddEventListenerReturns)
{
    Atom app = application();
    // Nobody listens yet, so these three events can reach a listener only by being kept and
    // replayed.
    dispatch(app, invokeEvent("invoke", "login"));
    dispatch(app, invokeEvent("browserInvoke", "standard"));
    dispatch(app, invokeEvent("invoke", "openUrl"));

    std::vector<HeardEvent> first;
    listen(app, "invoke", recorder(first));
    EXPECT_TRUE(first.empty()) << "nothing is replayed before addEventListener returns";
    // A 60 Hz tick is about 16.7 ms, so 17 ms are enough for a timer of delay 0 to fire.
    run(kOneFrame);
    // The browserInvoke event sent between the two is left out: a replay brings only the type the
    // listener was added for, in the order of sending.
    EXPECT_EQ(reasons(first), (std::vector<std::string> { "invoke:login", "invoke:openUrl" }));

    // An event sent after the listener was added reaches it once, by normal dispatch.
    dispatch(app, invokeEvent("invoke", "notification"));
    run(kOneFrame);
    EXPECT_EQ(reasons(first).back(), "invoke:notification");
    // Two replayed events and one dispatched normally. A fourth would mean that the new event was
    // both dispatched and replayed.
    EXPECT_EQ(first.size(), 3u);

    // A later listener gets the whole queue again, every invoke event sent since included; the one
    // before it hears none of that replay, and the replayed events are not queued a second time.
    std::vector<HeardEvent> second;
    std::vector<HeardEvent> browser;
    listen(app, "invoke", recorder(second));
    listen(app, "browserInvoke", recorder(browser));
    run(kOneFrame);
    EXPECT_EQ(reasons(second), (std::vector<std::string> { "invoke:login", "invoke:openUrl", "invoke:notification" }));
    EXPECT_EQ(reasons(browser), (std::vector<std::string> { "browserInvoke:standard" }));
    EXPECT_EQ(first.size(), 3u);
    std::vector<HeardEvent> third;
    // Two replays have run on this queue before. Had replayed events been queued again, this
    // listener would hear more than three.
    listen(app, "invoke", recorder(third));
    run(kOneFrame);
    EXPECT_EQ(third.size(), 3u);
}

TEST_F(NativeApplicationInScript, PendingReplaysSurviveACollection)
{
    Atom app = application();
    dispatch(app, invokeEvent("invoke", "login"));
    std::vector<HeardEvent> first;
    std::vector<HeardEvent> second;
    std::vector<HeardEvent> third;
    listenThrice(app, recorder(first), recorder(second), recorder(third));
    // The clock has not moved since the listeners were added, so their replays are still waiting.
    // They must be held by something the collector can reach, or nothing would fire below.
    core->gc()->collect();
    core->gc()->collect();
    run(kOneFrame);
    // Each listener hears the event once: no replay is lost in the collection and none reaches a
    // neighbour.
    EXPECT_EQ(reasons(first), (std::vector<std::string> { "invoke:login" }));
    EXPECT_EQ(reasons(second), (std::vector<std::string> { "invoke:login" }));
    EXPECT_EQ(reasons(third), (std::vector<std::string> { "invoke:login" }));
}

TEST_F(NativeApplicationInScript, IdleThresholdsOutside5To86400Raise2004)
{
    Atom app = application();
    // The default, in seconds, which the refused values below must leave untouched.
    EXPECT_EQ(number(app, "idleThreshold"), 300);
    // 4 and 86401 are the nearest values outside the range. The others cover zero, negatives and
    // the ends of int.
    for (int32_t bad : { 4, 86401, 0, -1, INT_MIN, INT_MAX }) {
        mvmplus::Exception* thrown
            = thrownBy([&] { toplevel->setPublicProperty(app, "idleThreshold", mvmplus::integerAtom(bad)); });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError)) << bad;
        EXPECT_EQ(errorIdOf(thrown), 2004) << bad;
        EXPECT_EQ(number(app, "idleThreshold"), 300) << bad;
    }
    // Both ends of the range are themselves allowed.
    for (int32_t good : { 5, 86400 }) {
        EXPECT_EQ(
            thrownBy([&] { toplevel->setPublicProperty(app, "idleThreshold", mvmplus::integerAtom(good)); }), nullptr);
        EXPECT_EQ(number(app, "idleThreshold"), good);
    }
}

TEST_F(NativeApplicationInScript, ABurstOfNetworkChangesGivesOneEvent2000MsAfterTheLast)
{
    Atom app = application();
    std::vector<HeardEvent> heard;
    listen(app, "networkChange", recorder(heard));
    HandNetworkMonitor monitor(&player);
    int32_t start = player.getTimerMillis();
    // Notices come at 0, 400 and 900 ms from the start, and each one restarts the wait of 2000 ms.
    monitor.onNetworkChanged();
    run(400);
    monitor.onNetworkChanged();
    run(500);
    monitor.onNetworkChanged();
    int32_t last = player.getTimerMillis();
    EXPECT_EQ(last - start, 900);
    // Counted from the earlier notices the waits would have ended 1100 and 1500 ms after the last
    // one. Silence up to 1999 shows that they were given up.
    run(1999);
    EXPECT_TRUE(heard.empty());
    // Goes past the due time, to 2009 ms after the last notice, while the recorded time must still
    // be exactly 2000.
    run(10);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].type, "networkChange");
    EXPECT_EQ(heard[0].at, last + 2000);

    // The next notice starts a new wait.
    monitor.onNetworkChanged();
    // This notice came at last + 2009, so its event is due at last + 4009, well inside these 2500
    // ms.
    run(2500);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].at, last + 2009 + 2000);
}

TEST_F(NativeApplicationInScript, UserIdleListenersRunOnePresenceTimerWhileCounted)
{
    Atom app = application();
    auto* object = ApplicationObject::fromAtom(app);
    ASSERT_NE(object, nullptr);
    std::vector<HeardEvent> heard;
    EventRecorder* idle = recorder(heard);
    // Removing a listener that was never added keeps the count at 0 and makes no timer.
    callMethod(app, "removeEventListener", { stringAtom("userIdle"), idle->toAtom() });
    EXPECT_EQ(object->m_slots.nPresenceListeners, 0);
    EXPECT_EQ(object->m_slots.presenceChangeTimer, nullptr);

    // Set before the listeners are added, because the first interval of the timer is taken from
    // it: 5 s gives 5000 ms.
    toplevel->setPublicProperty(app, "idleThreshold", mvmplus::integerAtom(5));
    listen(app, "userIdle", idle);
    // The same listener is added a second time on purpose. After the three adds the count is 2,
    // and one timer serves them.
    listen(app, "userIdle", idle);
    listen(app, "userPresent", recorder(heard));
    EXPECT_EQ(object->m_slots.nPresenceListeners, 2);
    TimerObject* timer = object->m_slots.presenceChangeTimer;
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(timer->isRunning());
    EXPECT_EQ(timer->scriptTimer()->interval(), 5000);
    // No record of user input here (-1 s): the user stays present, and the timer sleeps until the
    // threshold could be reached.
    run(5001);
    EXPECT_TRUE(heard.empty());
    ASSERT_TRUE(timer->isRunning());
    // The next sleep is the threshold less the time since the last input: 5 - (-1) = 6 s, or 6000
    // ms.
    EXPECT_EQ(timer->scriptTimer()->interval(), 6000);

    callMethod(app, "removeEventListener", { stringAtom("userIdle"), idle->toAtom() });
    EXPECT_TRUE(timer->isRunning());
    // The second userIdle removal ends the timer and empties its slot, although the userPresent
    // listener is still there.
    callMethod(app, "removeEventListener", { stringAtom("userIdle"), idle->toAtom() });
    EXPECT_FALSE(timer->isRunning());
    EXPECT_EQ(object->m_slots.presenceChangeTimer, nullptr);
}

TEST_F(NativeApplicationInScript, TheSingletonAndThePlatformsFixedAnswers)
{
    Atom app = application();
    // Equal atoms mean the same object, so reading the property again makes no second one.
    EXPECT_EQ(get(applicationClass(), "nativeApplication"), app);
    // The core knows it as the object that hears keyboard events around the display list.
    ASSERT_NE(core->getRuntime(), nullptr);
    EXPECT_EQ(core->getRuntime()->toAtom(), app);
    // These are read from the class and not from the instance, so content can ask before it
    // touches the singleton.
    for (const char* name :
        { "supportsMenu", "supportsDockIcon", "supportsSystemTrayIcon", "supportsDefaultApplication" })
        EXPECT_FALSE(mvmplus::atomToBoolean(get(applicationClass(), name))) << name;
    // -1 means that no user input has been recorded.
    EXPECT_EQ(number(app, "timeSinceLastUserInput"), -1);
    EXPECT_TRUE(mvmplus::atomIsNull(callMethod(app, "getDefaultApplication", { stringAtom("txt") })));
    // The platform is not asked, so even a null extension is not looked at.
    EXPECT_TRUE(mvmplus::atomIsNull(callMethod(app, "getDefaultApplication", { mvmplus::nullObjectAtom })));
    EXPECT_FALSE(mvmplus::atomToBoolean(callMethod(app, "isSetAsDefaultApplication", { stringAtom("txt") })));
    // Here the lack of an error is the whole result: the call is accepted.
    EXPECT_EQ(thrownBy([&] { callMethod(app, "setAsDefaultApplication", { stringAtom("txt") }); }), nullptr);
    EXPECT_EQ(thrownBy([&] { callMethod(app, "activate"); }), nullptr);
    // A key press reaches the key-equivalent listeners, which find no menu.
    Atom keyDown = construct(Ids::KeyboardEvent, { stringAtom("keyDown") });
    EXPECT_EQ(thrownBy([&] { dispatch(app, keyDown); }), nullptr);
    EXPECT_TRUE(player.traceLines.empty());
}

// The URL stays app:/main.mov and only the sandbox kind changes, so the refusal below comes from
// the kind and not from the address.
class NativeApplicationInRemoteContent : public NativeApplicationInScript {
protected:
    NativeApplicationInRemoteContent()
        : NativeApplicationInScript(kSandboxRemote)
    {
    }
};

TEST_F(NativeApplicationInRemoteContent, OnlyApplicationContentReachesTheSingleton)
{
    mvmplus::Exception* thrown = thrownBy([&] { get(applicationClass(), "nativeApplication"); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassError));
    // The error is a plain Error with a text of its own and no number, hence the id 0.
    EXPECT_EQ(errorIdOf(thrown), 0);
    EXPECT_EQ(messageOf(thrown), "Only Application content can access the NativeApplication object.");
}

class NativeApplicationInAWorker : public NativeApplicationInScript {
protected:
    NativeApplicationInAWorker()
        : NativeApplicationInScript(kSandboxApplication, true)
    {
    }
};

// Outside the root player the idle threshold is not checked and not stored.
TEST_F(NativeApplicationInAWorker, TheIdleThresholdIsIgnored)
{
    Atom app = application();
    // In the root player 4 would raise error 2004 and 60 would be stored. Here neither happens and
    // the default of 300 remains.
    for (int32_t value : { 4, 60 }) {
        EXPECT_EQ(
            thrownBy([&] { toplevel->setPublicProperty(app, "idleThreshold", mvmplus::integerAtom(value)); }), nullptr);
        EXPECT_EQ(number(app, "idleThreshold"), 300);
    }
}

TEST_F(NativeApplicationInScript, IdentityDescriptorAndIdleModeComeFromTheApplicationsNativeSide)
{
    // Declared before the native object, whose hook writes to it by reference.
    std::vector<bool> idleTimer;
    NativeApplicationObject::Hooks hooks;
    hooks.idleTimer = [&](bool disabled) { idleTimer.push_back(disabled); };
    NativeApplicationObject native("A", "P", hooks);
    native.setDescriptorText("<application><id>A</id><versionNumber>1.2</versionNumber></application>");
    // The native side is put in place before the script object is first asked for.
    player.platformServices().application = &native;
    Atom app = application();
    EXPECT_EQ(text(get(app, "applicationID")), "A");
    EXPECT_EQ(text(get(app, "publisherID")), "P");
    EXPECT_EQ(text(get(app, "runtimeVersion")), "23.0.0.257");
    // The patch level is the last part of the version string above.
    EXPECT_EQ(number(app, "runtimePatchLevel"), 257);
    EXPECT_EQ(
        text(callMethod(get(app, "applicationDescriptor"), "toXMLString")).find("<versionNumber>1.2</versionNumber>")
            != std::string::npos,
        true);
    EXPECT_EQ(get(app, "autoExit"), mvmplus::trueAtom);
    EXPECT_TRUE(mvmplus::atomIsNull(get(app, "icon")));

    EXPECT_EQ(text(get(app, "systemIdleMode")), "normal");
    toplevel->setPublicProperty(app, "systemIdleMode", stringAtom("keepAwake"));
    EXPECT_EQ(text(get(app, "systemIdleMode")), "keepAwake");
    // The flag says whether the idle timer is disabled, so keepAwake ends in true, after a false.
    EXPECT_EQ(idleTimer, (std::vector<bool> { false, true }));
    mvmplus::Exception* refused
        = thrownBy([&] { toplevel->setPublicProperty(app, "systemIdleMode", stringAtom("sleepy")); });
    EXPECT_TRUE(isBuiltinError(refused, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(refused), 2008);
    toplevel->setPublicProperty(app, "executeInBackground", mvmplus::trueAtom);
    EXPECT_EQ(get(app, "executeInBackground"), mvmplus::trueAtom);
    // The native object is a local and the player outlives it, so the player's pointer to it is
    // cleared.
    player.platformServices().application = nullptr;
}

TEST_F(NativeApplicationInScript, TheDescriptorsFileTypesAnswerByTheirLowerCaseExtension)
{
    NativeApplicationObject native("A", "P");
    // Three types: one with just an upper-case extension, one complete but for two icon sizes, and
    // one with a reserved extension. The elements stand in a default namespace and must be found
    // all the same.
    native.setDescriptorText("<application xmlns=\"http://ns.example/app/3.5\"><id>A</id><fileTypes>"
                             "<fileType><extension>TXT</extension></fileType>"
                             "<fileType><name>Picture</name><extension>png</extension>"
                             "<contentType>image/png</contentType>"
                             "<icon><image16x16>a16.png</image16x16><image128x128>b128.png</image128x128></icon>"
                             "</fileType><fileType><extension>orb</extension></fileType>"
                             "</fileTypes></application>");
    player.platformServices().application = &native;
    Atom app = application();
    Atom descriptor = get(app, "applicationDescriptor");
    EXPECT_EQ(get(app, "applicationDescriptor"), descriptor) << "one XML object, kept";

    struct Case {
        const char* extension; // null: a null argument
        int32_t error; // 0: found
    } verified[] = { { "txt", 0 }, { "png", 0 }, { "TXT", 2004 }, { "gif", 2004 }, { "orb", 2004 }, { "ORB", 2004 },
        { nullptr, 1009 } };
    for (const Case& c : verified) {
        Atom argument = c.extension ? stringAtom(c.extension) : mvmplus::nullStringAtom;
        mvmplus::Exception* thrown = thrownBy([&] { callMethod(app, "verifyKnownExtension", { argument }); });
        // 0 stands for no error on both sides, so one comparison covers success and failure.
        EXPECT_EQ(thrown ? errorIdOf(thrown) : 0, c.error) << (c.extension ? c.extension : "null");
    }

    EXPECT_EQ(text(callMethod(app, "getKnownExtensionName", { stringAtom("png") })), "Picture");
    EXPECT_EQ(text(callMethod(app, "getKnownExtensionContentType", { stringAtom("png") })), "image/png");
    // The result has four places in order of size. The descriptor gives the first and the last,
    // and the two between hold empty strings so that the positions stay fixed.
    Atom icons = callMethod(app, "getKnownExtensionIcons", { stringAtom("png") });
    std::vector<std::string> paths;
    for (uint32_t i = 0; i < 4; ++i)
        paths.push_back(text(mvmplus::atomObject(icons)->getUintProperty(i)));
    EXPECT_EQ(paths, (std::vector<std::string> { "a16.png", "", "", "b128.png" }));
    EXPECT_EQ(text(callMethod(app, "getKnownExtensionName", { stringAtom("txt") })), "") << "no name element";
    // Only the verification refuses the reserved extension.
    EXPECT_EQ(text(callMethod(app, "getKnownExtensionContentType", { stringAtom("orb") })), "");
    // The lookups refuse an undeclared extension with the same error as the verification does.
    mvmplus::Exception* unknown = thrownBy([&] { callMethod(app, "getKnownExtensionIcons", { stringAtom("gif") }); });
    EXPECT_TRUE(isBuiltinError(unknown, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(unknown), 2004);
}

TEST_F(NativeApplicationInScript, WithoutADescriptorFileThereIsNoDescriptor)
{
    // No descriptor text is set here, and script gets null instead of an empty XML object.
    NativeApplicationObject native("A", "P");
    player.platformServices().application = &native;
    EXPECT_TRUE(mvmplus::atomIsNull(get(application(), "applicationDescriptor")));
}

TEST_F(NativeApplicationInScript, TheFirstNetworkChangeListenerStartsTheMonitorOnce)
{
    int32_t started = 0;
    NativeApplicationObject::Hooks hooks;
    // Counts how often the native side is asked to start watching the network.
    hooks.startNetworkMonitor = [&] { ++started; };
    NativeApplicationObject native("A", "", hooks);
    player.platformServices().application = &native;
    Atom app = application();
    std::vector<HeardEvent> heard;
    EventRecorder* first = recorder(heard);
    listen(app, "invoke", first);
    EXPECT_EQ(started, 0) << "other listeners show no interest";
    listen(app, "networkChange", first);
    EXPECT_EQ(started, 1);
    callMethod(app, "removeEventListener", { stringAtom("networkChange"), first->toAtom() });
    // The listener just removed was the only one for networkChange, so interest drops to none and
    // returns. The start must not be repeated for that.
    listen(app, "networkChange", recorder(heard));
    EXPECT_EQ(started, 1) << "the monitor starts once";
    player.platformServices().application = nullptr;
}

} // namespace
} // namespace tapestry
