/*
 * Drives accelerometers, geolocations and remote notifiers through their script classes and checks
 * the native objects behind them. Each test starts the runtime globals with both sensors marked as
 * supported, builds a player on them and enters an application sandbox. Listeners are native
 * objects that write what they hear to a vector, reached through a file-wide pointer which the
 * fixture sets and clears. Sensor samples are injected and delivered by direct calls, so no test
 * has to wait for a timer.
 */
#include "generated/api/ApiLibrary/Ids/Accelerometer.h"
#include "generated/api/ApiLibrary/Ids/Geolocation.h"
#include "generated/api/ApiLibrary/Ids/RemoteNotifier.h"
#include "generated/api/ApiLibrary/Ids/RemoteNotifierSubscribeOptions.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/RemoteNotifierObjects.h"
#include "runtime/api/natives/SensorObjects.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/RuntimeGlobals.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/VirtualGlobals.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/player/GlobalsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;

// What the sensor listeners hear: "update <timestamp> <first value>" or "status <code>".
std::vector<std::string>* heardSensorEvents = nullptr;
// The code context current while the last event was heard.
mvmplus::CodeContext* contextWhenHeard = nullptr;

// A callable object without fields of its own: it reports through the two pointers above.
// heardSensorEvents has to point at a live vector before an event can reach it, since call uses it
// unchecked.
class SensorEventListener final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    Atom call(int32_t, Atom* argv) override
    {
        mvmplus::Toplevel* top = toplevel();
        // Taken during the dispatch, because the context that runs the listener need not be
        // current any more once the event has been delivered.
        contextWhenHeard = core()->currentCodeContext();
        Atom event = argv[1];
        std::string type = mvmplus::utf8Text(mvmplus::atomString(top->getPublicProperty(event, "type")));
        // Only status events are read for a code. Any other type is treated as an accelerometer
        // update, so an event heard here must have a timestamp and an accelerationX.
        if (type == "status") {
            heardSensorEvents->push_back(
                "status " + mvmplus::utf8Text(mvmplus::atomString(top->getPublicProperty(event, "code"))));
        } else {
            double timestamp = mvmplus::atomToNumber(top->getPublicProperty(event, "timestamp"));
            double x = mvmplus::atomToNumber(top->getPublicProperty(event, "accelerationX"));
            // The casts drop the fraction and keep to_string from printing decimals: a timestamp
            // of 1000 and an x of 3 give "update 1000 3", not "update 1000.000000 3.000000".
            heardSensorEvents->push_back(type + " " + std::to_string(static_cast<int64_t>(timestamp)) + " "
                + std::to_string(static_cast<int64_t>(x)));
        }
        return mvmplus::undefinedAtom;
    }
};

// A device with both sensors; its sources deliver only what the test injects.
class SensorHook final : public VirtualGlobals {
public:
    explicit SensorHook(CTGlobals* globals)
        : VirtualGlobals(globals)
    {
        // Set in the constructor, so the globals already get an object that reports both sensors.
        m_accelerometerSupported = true;
        m_geolocationSupported = true;
    }
};

// Ties the life of the runtime globals to an object, so that a fixture can inherit it ahead of a
// base that needs them.
struct SensorGlobals {
    // The process id keeps test processes that run side by side out of each other's directory.
    // Tests within one process reuse the name, which works because the destructor removes the
    // directory.
    SensorGlobals()
        : root(std::filesystem::temp_directory_path() / ("tapestry-sensor-globals-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(root);
        // Set before startup, so the globals begin with the temporary directory already in force.
        setDataRoot(root.string());
        GlobalsServices services;
        services.virtualGlobals = [](CTGlobals* globals) -> VirtualGlobals* { return new SensorHook(globals); };
        // Fills whatever buffer it is given with one repeated byte and reports success, so the
        // globals receive the same bytes on every run.
        startRuntimeGlobals(
            [](void* buffer, size_t length) {
                std::memset(buffer, 0x5a, length);
                return true;
            },
            services);
        CTGlobals::instance()->ownsHeap = false;
    }
    // The globals go first, while their directory still exists; the data root is reset next, and
    // the files are deleted last.
    ~SensorGlobals()
    {
        shutDownRuntimeGlobals();
        setDataRoot("");
        std::filesystem::remove_all(root);
    }
    std::filesystem::path root;
};

// The order of the bases matters. C++ constructs SensorGlobals first and destroys it last, so
// CTGlobals::instance() exists when the PlayerCoreTest constructor takes it, and the player is
// gone before the globals shut down.
class SensorNatives : public SensorGlobals, public test::PlayerCoreTest {
protected:
    SensorNatives()
        : PlayerCoreTest(*CTGlobals::instance())
    {
        heardSensorEvents = &heard;
        useSandbox(kSandboxApplication);
    }
    // Runs while the player base and the members are still alive. The file-wide pointer is cleared
    // before heard is destroyed, and the current context is unset before the object it refers to
    // is freed.
    ~SensorNatives() override
    {
        heardSensorEvents = nullptr;
        player.securityContexts().setCurrent(nullptr);
        context.reset();
    }
    // May be called again in mid-test to change sandbox. Assigning context destroys the previous
    // one, so the player must stop using it first. The URL stays the same for each kind; only kind
    // and isApplication differ.
    void useSandbox(int32_t kind)
    {
        player.securityContexts().setCurrent(nullptr);
        origin.kind = kind;
        origin.isApplication = kind == kSandboxApplication;
        origin.url.set("app:/main.mov");
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
    }
    // Adds a new listener to the target and appends it to listeners, whose index unlisten takes
    // later.
    void listen(Atom target, const char* type)
    {
        mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
        // The listener borrows the vtable of the script Object class, whose traits may call for
        // more room than the C++ type has, or less. Allocating the larger of the two sizes covers
        // both layouts.
        size_t size = std::max<size_t>(sizeof(SensorEventListener), vtable->traits()->totalSize());
        auto* listener = ::new (mvmplus::BaseObject::allocate(core->gc(), size)) SensorEventListener(vtable, nullptr);
        hold(listener->toAtom());
        listeners.push_back(listener);
        dispatcherOf(target)->addEventListener(
            core->internString(core->newStringLatin1(type)), listener, false, 0, false);
    }
    // The index counts all listen calls of the test from 0, whatever their target or type, and
    // stays valid because entries are not erased. Interning the type gives the same string object
    // that listen registered.
    void unlisten(Atom target, const char* type, size_t index)
    {
        dispatcherOf(target)->removeEventListener(
            core->internString(core->newStringLatin1(type)), listeners[index], false);
    }
    // The cast gives null for an object that is not a dispatcher, and listen and unlisten don't
    // check for it, so they must be given a dispatcher.
    EventDispatcherObject* dispatcherOf(Atom target)
    {
        return dynamic_cast<EventDispatcherObject*>(mvmplus::atomObject(target));
    }
    Atom num(double value) { return mvmplus::numberAtom(core.get(), value); }
    Atom str(const char* text) { return mvmplus::stringAtom(core->newStringLatin1(text)); }
    // The vector is made at its full length and then filled in place. An empty list yields a
    // vector of length 0, which the notifier tests distinguish from null.
    Atom strings(std::vector<const char*> texts)
    {
        mvmplus::TypedVectorObject* vector = mvmplus::newVectorOfLength(
            toplevel, toplevel->builtinClass(mvmplus::kClassString), static_cast<uint32_t>(texts.size()));
        for (size_t i = 0; i < texts.size(); ++i)
            vector->setAt(static_cast<uint32_t>(i), str(texts[i]));
        hold(vector->toAtom());
        return vector->toAtom();
    }
    // An object that isn't a typed vector comes back as an empty list, so an empty result alone
    // doesn't prove that there was a vector.
    std::vector<std::string> textsOf(Atom vector)
    {
        auto* typed = dynamic_cast<mvmplus::TypedVectorObject*>(mvmplus::atomObject(vector));
        std::vector<std::string> out;
        for (uint32_t i = 0; typed && i < typed->getLength(); ++i)
            out.push_back(mvmplus::utf8Text(mvmplus::atomString(typed->getAt(i))));
        return out;
    }
    // Constructs and holds in one step, for objects that a test goes on using while later calls
    // allocate.
    Atom make(uint32_t number)
    {
        Atom made = construct(number);
        hold(made);
        return made;
    }
    SensorObject* sensor(Atom atom) { return dynamic_cast<SensorObject*>(mvmplus::atomObject(atom)); }
    RemoteNotifierObject* notifier(Atom atom) { return dynamic_cast<RemoteNotifierObject*>(mvmplus::atomObject(atom)); }

    // Declared before context, which is given its address twice. Members are destroyed in reverse
    // order, so the origin outlives the context.
    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
    std::vector<mvmplus::BaseObject*> listeners;
    std::vector<std::string> heard;
};

TEST_F(SensorNatives, RequestedIntervalsHaveAFloorAndWholeMilliseconds)
{
    Atom accelerometer = make(ids::Accelerometer);
    // Pairs of the interval asked for and the one kept. 5 and 0 are raised to 15, 15 itself stays,
    // and 250.9 loses its fraction to become 250, where rounding would give 251.
    const std::pair<double, double> cases[] = { { 5, 15 }, { 250.9, 250 }, { 15, 15 }, { 0, 15 } };
    for (const auto& [asked, kept] : cases) {
        callMethod(accelerometer, "setRequestedUpdateInterval", { num(asked) });
        EXPECT_EQ(sensor(accelerometer)->requestedIntervalMs(), kept) << asked;
    }
    // A negative interval is an error and isn't raised to the floor, unlike 0 above.
    mvmplus::Exception* thrown
        = thrownBy([&] { callMethod(accelerometer, "setRequestedUpdateInterval", { num(-1) }); });
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorInvalidArgumentValue);
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassArgumentError));
    EXPECT_TRUE(mvmplus::atomToBoolean(get(toplevel->apiClass(ids::Accelerometer)->toAtom(), "isSupported")));
    EXPECT_FALSE(mvmplus::atomToBoolean(get(accelerometer, "muted")));
}

TEST_F(SensorNatives, StatusListenersRegisterAndOnlyTheFirstUpdateListenerStartsTheTimer)
{
    Atom accelerometer = make(ids::Accelerometer);
    SensorObject* native = sensor(accelerometer);
    listen(accelerometer, "status");
    // A status listener is enough to attach the sensor to its source, but not to start the timer.
    ASSERT_NE(native->source(), nullptr);
    EXPECT_EQ(native->source()->listenerCount(), 1u);
    EXPECT_FALSE(native->timerRunning());

    // Any other type counts as an update listener but starts no timer, nor does an "update"
    // listener added after it.
    listen(accelerometer, "activate");
    EXPECT_EQ(native->updateListeners(), 1);
    EXPECT_FALSE(native->timerRunning());
    listen(accelerometer, "update");
    EXPECT_FALSE(native->timerRunning());
    // The source counts sensors and not their listeners: this one has three by now and still
    // counts once.
    EXPECT_EQ(native->source()->listenerCount(), 1u);

    Atom other = make(ids::Accelerometer);
    listen(other, "update");
    EXPECT_TRUE(sensor(other)->timerRunning());
    // Accelerometers share a single source, so the second one raises the count on the source that
    // the first already uses.
    EXPECT_EQ(sensor(other)->source(), native->source());
    EXPECT_EQ(native->source()->listenerCount(), 2u);
    // Index 3, because the first accelerometer's three listeners took 0 to 2.
    unlisten(other, "update", 3);
    EXPECT_FALSE(sensor(other)->timerRunning());
    // With its last listener gone the sensor lets go of the source, while the source itself lives
    // on for the first accelerometer and its count falls from 2 to 1.
    EXPECT_EQ(sensor(other)->source(), nullptr);
    EXPECT_EQ(native->source()->listenerCount(), 1u);
}

TEST_F(SensorNatives, AMutedReadOutlivesTheAccelerometerSourceAnotherObjectReleased)
{
    // The accelerometer source goes with its last listener; an object that only read `muted`
    // must not keep it.
    Atom reader = make(ids::Accelerometer);
    EXPECT_FALSE(mvmplus::atomToBoolean(get(reader, "muted")));
    EXPECT_EQ(sensor(reader)->source(), nullptr);
    Atom other = make(ids::Accelerometer);
    listen(other, "update");
    unlisten(other, "update", 0);
    EXPECT_EQ(sensor(other)->source(), nullptr);
    // The source that existed during the first read has been released by now, so this read has to
    // work without a pointer kept from then.
    EXPECT_FALSE(mvmplus::atomToBoolean(get(reader, "muted")));
    listen(reader, "status");
    ASSERT_NE(sensor(reader)->source(), nullptr);
    // Listening again must attach the reader to the source the platform layer hands out now, with
    // the reader as its sole listener.
    EXPECT_EQ(sensor(reader)->source(), CTGlobals::instance()->virtualGlobals()->getAccelerometerSource());
    EXPECT_EQ(sensor(reader)->source()->listenerCount(), 1u);
    unlisten(reader, "status", 1);
    EXPECT_EQ(sensor(reader)->source(), nullptr);
}

TEST_F(SensorNatives, ASampleIsDeliveredOnceWithTimestampsOnTheScriptClock)
{
    // Made by code of its own context, which is the running one while its samples are dispatched.
    mvmplus::CodeContext* maker = core->newCodeContext(toplevel->apiDomainEnv(), 13);
    Atom accelerometer;
    {
        // While this frame is in scope maker is the running context, and the sensor records it at
        // construction. The frame ends with the block, so later calls don't run under it.
        mvmplus::MethodFrame running(core.get(), maker);
        accelerometer = make(ids::Accelerometer);
    }
    SensorObject* native = sensor(accelerometer);
    EXPECT_EQ(native->codeContext(), maker);
    listen(accelerometer, "update");
    ASSERT_TRUE(native->timerRunning());
    AccelerometerReading reading;
    reading.timestamp = 1000;
    reading.x = 3;
    reading.y = 0;
    reading.z = 1;
    native->source()->injectReading(reading);
    // Called directly in place of the timer, which makes the number of deliveries exact.
    native->deliverSample();
    ASSERT_EQ(heard.size(), 1u);
    std::string first = heard[0];
    // The script clock's offset from the sensor's is not known here, so the first timestamp is
    // taken from the text and serves as the base. For "update 1234 3" the part after the first
    // space is "1234 3", and stoll stops at the next space with 1234.
    int64_t base = std::stoll(first.substr(first.find(' ') + 1));
    EXPECT_EQ(first, "update " + std::to_string(base) + " 3");
    // The frame for maker is long gone, so the sensor itself must have made its recorded context
    // current for the dispatch.
    EXPECT_EQ(contextWhenHeard, maker);
    // Not newer than the last delivered: nothing, however often the timer fires.
    native->deliverSample();
    // A fresh injection with an equal timestamp is not newer either, so the comparison is strict.
    reading.timestamp = 1000;
    native->source()->injectReading(reading);
    native->deliverSample();
    EXPECT_EQ(heard.size(), 1u);
    reading.timestamp = 1500;
    reading.x = 4;
    native->source()->injectReading(reading);
    native->deliverSample();
    ASSERT_EQ(heard.size(), 2u);
    // The reading is 500 ms later on the sensor's clock (1500 against 1000) and must be exactly
    // 500 later on the script's.
    EXPECT_EQ(heard[1], "update " + std::to_string(base + 500) + " 4");
}

TEST_F(SensorNatives, MutedStatesReachStatusListenersWithTheKindsCodes)
{
    Atom geolocation = make(ids::Geolocation);
    listen(geolocation, "status");
    SensorObject* native = sensor(geolocation);
    // Reported by hand, without a device. The first report is heard even though it says unmuted,
    // so it isn't dropped as no change from the start.
    native->reportMuted(false);
    native->reportMuted(true);
    EXPECT_EQ(heard, (std::vector<std::string> { "status Geolocation.Unmuted", "status Geolocation.Muted" }));
}

TEST_F(SensorNatives, OnlyApplicationContentMakesSensors)
{
    // Replaces the application sandbox that the fixture's constructor entered.
    useSandbox(kSandboxRemote);
    for (uint32_t number : { ids::Accelerometer, ids::Geolocation }) {
        mvmplus::Exception* thrown = thrownBy([&] { construct(number); });
        ASSERT_NE(thrown, nullptr);
        EXPECT_EQ(errorIdOf(thrown), kErrorApplicationSandboxOnly);
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassSecurityError));
    }
}

TEST_F(SensorNatives, SubscribeOptionsKeepOnlyTheKnownStyles)
{
    Atom options = make(ids::RemoteNotifierSubscribeOptions);
    EXPECT_EQ(get(options, "notificationStyles"), mvmplus::nullObjectAtom);
    // "popup" is not a known style and is dropped on assignment; the other two keep their order.
    toplevel->setPublicProperty(options, "notificationStyles", strings({ "alert", "popup", "badge" }));
    EXPECT_EQ(textsOf(get(options, "notificationStyles")), (std::vector<std::string> { "alert", "badge" }));
    toplevel->setPublicProperty(options, "notificationStyles", mvmplus::nullObjectAtom);
    EXPECT_TRUE(textsOf(get(options, "notificationStyles")).empty());
    // Needed beside the check above, because textsOf alone can't tell an empty vector from other
    // objects. Assigning null stores an empty vector, whereas options that were never assigned
    // read as null.
    EXPECT_NE(get(options, "notificationStyles"), mvmplus::nullObjectAtom);

    Atom cls = toplevel->apiClass(ids::RemoteNotifier)->toAtom();
    Atom supported = get(cls, "supportedNotificationStyles");
    EXPECT_EQ(textsOf(supported), (std::vector<std::string> { "alert", "sound", "badge" }));
    // Comparing the atoms shows that repeated reads return the same vector and don't build a new
    // one each time.
    EXPECT_EQ(get(cls, "supportedNotificationStyles"), supported);
}

// The player registers the device with the options' styles: null options or styles ask for all of
// them; the styles as stored, in order.
TEST_F(SensorNatives, SubscriptionsHandTheStylesToThePlayer)
{
    Atom notifier = make(ids::RemoteNotifier);
    Atom options = make(ids::RemoteNotifierSubscribeOptions);
    // The styles are still null at this point, which asks for all of them and is recorded as "*".
    callMethod(notifier, "subscribe", { options });
    // The empty list is recorded as "", since no styles differs from null styles. The second list
    // loses "popup" and arrives as "alert sound".
    for (std::vector<const char*> styles :
        std::vector<std::vector<const char*>> { {}, { "alert", "popup", "sound" } }) {
        toplevel->setPublicProperty(options, "notificationStyles", strings(styles));
        callMethod(notifier, "subscribe", { options });
    }
    callMethod(notifier, "subscribe", { mvmplus::nullObjectAtom });
    callMethod(notifier, "unsubscribe");
    // One entry for each call, in order: unset styles, the empty list, the filtered list, null
    // options, and "-" for the unsubscribe.
    EXPECT_EQ(player.pushSubscriptions, (std::vector<std::string> { "*", "", "alert sound", "*", "-" }));
}

// Each player keeps its own registry, which holds a notifier while it has listeners of the counted
// types; a registry that goes with its player leaves its notifiers without one.
TEST_F(SensorNatives, NotifiersStayInTheirPlayersRegistryWhileTheyHaveListeners)
{
    Atom made = make(ids::RemoteNotifier);
    RemoteNotifierObject* native = notifier(made);
    RemoteNotifierRegistry* registry = player.remoteNotifierRegistry();
    // A second request returns the same registry and doesn't make another.
    EXPECT_EQ(registry, player.remoteNotifierRegistry());
    EXPECT_EQ(registry->capacity(), RemoteNotifierRegistry::kInitialCapacity);
    listen(made, "token");
    listen(made, "token");
    EXPECT_EQ(native->registry(), registry);
    EXPECT_TRUE(registry->contains(native));
    unlisten(made, "token", 0);
    // Two token listeners were added, so removing one leaves the notifier registered; it goes with
    // the second.
    EXPECT_TRUE(registry->contains(native));
    unlisten(made, "token", 1);
    EXPECT_FALSE(registry->contains(native));
    // Leaving the registry also clears the notifier's own pointer to it.
    EXPECT_EQ(native->registry(), nullptr);

    // Other types are not counted, but the first listener registers the notifier.
    listen(made, "activate");
    EXPECT_TRUE(registry->contains(native));
    // Index 2: the two token listeners took 0 and 1.
    unlisten(made, "activate", 2);
    EXPECT_FALSE(registry->contains(native));

    // Two uncounted listeners enter it once: when the first goes it leaves the registry for good, so
    // nothing is left there to outlive it.
    size_t before = registry->size();
    listen(made, "activate");
    listen(made, "deactivate");
    // Compared with the size taken beforehand, so the check shows that two listeners add a single
    // entry.
    EXPECT_EQ(registry->size(), before + 1);
    unlisten(made, "activate", 3);
    // The "deactivate" listener is still attached here, yet it doesn't keep the notifier
    // registered, because its type isn't counted.
    EXPECT_FALSE(registry->contains(native));
    EXPECT_EQ(registry->size(), before);

    // A minimal registry member that only notes the farewell call. It is declared outside the
    // block below so that it outlives the registry which calls it.
    struct Member final : RemoteNotifierRegistry::Member {
        void registryGone() override { gone = true; }
        bool gone = false;
    } member;
    {
        RemoteNotifierRegistry going;
        // The member is still registered when the block ends, so the registry's destructor has to
        // tell it.
        going.add(&member);
    }
    EXPECT_TRUE(member.gone);
}

} // namespace
} // namespace tapestry
