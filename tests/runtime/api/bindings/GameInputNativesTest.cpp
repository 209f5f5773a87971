/*
 * Exercises the script view of game input against a fake whose devices the tests add and remove by
 * hand. The fixture installs a factory in the platform services; when the player runs it, the
 * player gets ownership of the fake and the fixture keeps a raw pointer, so a script call has to
 * come before a test can announce a device. Announcements and removals are reported through the
 * GameInput base class and arrive as script events, which a listener writes to a list reached
 * through a file-level pointer. Tests compare what scripts read with the fake's own state, and
 * check failures by error id and error class. A smaller fixture repeats the basic queries for a
 * player that is not the primary one.
 */
#include "generated/api/ApiLibrary/Ids/GameInput.h"
#include "generated/api/ApiLibrary/Ids/GameInputControl.h"
#include "generated/api/ApiLibrary/Ids/GameInputDevice.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/GameInputObjects.h"
#include "runtime/player/GameInput.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/ClassManifest.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;

// What the GameInput listeners hear: the event type and the device's id.
std::vector<std::string>* heardDeviceEvents = nullptr;

// A script object that can be called like a function, which lets native code act as an event
// listener. Each call appends one line of event type and device id, such as "deviceAdded Pad_0",
// to the list behind heardDeviceEvents, which has to be set before an event arrives.
class DeviceEventListener final : public mvmplus::BaseObject {
public:
    using BaseObject::BaseObject;
    Atom call(int32_t, Atom* argv) override
    {
        mvmplus::Toplevel* top = toplevel();
        Atom event = argv[1];
        Atom device = top->getPublicProperty(event, "device");
        // An event without a device is still recorded, with "null" in place of the id, so that it
        // shows up in the comparison.
        std::string id = mvmplus::atomIsNullOrUndefined(device)
            ? "null"
            : mvmplus::utf8Text(mvmplus::atomString(top->getPublicProperty(device, "id")));
        heardDeviceEvents->push_back(
            mvmplus::utf8Text(mvmplus::atomString(top->getPublicProperty(event, "type"))) + " " + id);
        return mvmplus::undefinedAtom;
    }
};

// A game input the test drives: devices it announces and removes, with plain controls.
class FakeDevice;

class FakeControl final : public GameInputControl {
public:
    FakeControl(FakeDevice* device, std::string id)
        : m_device(device)
        , m_id(std::move(id))
    {
    }
    // The script object belongs to the garbage collector and can outlive this control, so the link
    // between them is cut before the control's memory goes away.
    ~FakeControl() override { cutScriptObject(); }
    double value() const override { return m_value; }
    double minValue() const override { return -1; }
    double maxValue() const override { return 1; }
    // Only declared here, because FakeDevice is still an incomplete type and its pointer cannot
    // yet be converted to GameInputDevice. The body follows once that class is defined.
    GameInputDevice* device() const override;
    const char* id() const override { return m_id.c_str(); }
    void publish(double value)
    {
        // The value is stored before the notification, so whatever reads value() during
        // valueChanged() gets the new number. A control that has no script object has nobody to
        // tell.
        m_value = value;
        if (scriptObject())
            scriptObject()->valueChanged();
    }

private:
    // Not owned. The device owns its controls, so this pointer is valid for the control's whole
    // life.
    FakeDevice* m_device;
    std::string m_id;
    double m_value = 0;
};

class FakeDevice final : public GameInputDevice {
public:
    FakeDevice()
    {
        // The order fixes the indexes the tests use: 0 is "Button A" and 1 is "Button B".
        for (const char* id : { "Button A", "Button B" })
            m_controls.push_back(std::make_unique<FakeControl>(this, id));
    }
    ~FakeDevice() override
    {
        // The controls go first, while the device they point back to is still whole and linked to
        // its script object.
        m_controls.clear();
        cutScriptObject();
    }
    GameInputControl* getControlAt(int32_t index) const override
    {
        // An index outside the range gives null and throws nothing, so the RangeError that scripts
        // see for index 2 has to be raised by the calling layer.
        return index >= 0 && index < numControls() ? m_controls[static_cast<size_t>(index)].get() : nullptr;
    }
    int32_t numControls() const override { return static_cast<int32_t>(m_controls.size()); }
    bool startCachingSamples(int32_t numSamples, const std::vector<const char*>& ids) override
    {
        // The request is recorded even when it is then refused, so tests can see what reached the
        // device. Refusal depends on the first id alone, and front() needs at least one id, so an
        // empty list has to be turned away before this call.
        cachedSamples = numSamples;
        cachedIds.assign(ids.begin(), ids.end());
        return cachedIds.front() != "No Such Control";
    }
    int32_t sampleInterval() const override { return m_interval; }
    void setSampleInterval(int32_t ms) override { m_interval = ms; }
    void stopCachingSamples() override { cachedSamples = 0; }
    int32_t getCachedSamples(GameInputSampleBytes* bytes, bool) override
    {
        bytes->setLength(0);
        bytes->writeDouble(0.5);
        return 1;
    }
    bool enabled() const override { return m_enabled; }
    int32_t setEnabled(bool enabled) override
    {
        m_enabled = enabled;
        return numControls();
    }
    // The same for every fake device, so lines in the heard list do not tell two devices apart.
    const char* id() const override { return "Pad_0"; }
    const char* name() const override { return "Pad"; }
    void update() override { }

    int32_t cachedSamples = 0;
    std::vector<std::string> cachedIds;

private:
    std::vector<std::unique_ptr<FakeControl>> m_controls;
    int32_t m_interval = 0;
    bool m_enabled = false;
};

GameInputDevice* FakeControl::device() const { return m_device; }

class FakeInput final : public GameInput {
public:
    ~FakeInput() override { devices.clear(); }
    int32_t numDevices() const override { return static_cast<int32_t>(devices.size()); }
    bool isSupported() const override { return true; }
    GameInputDevice* getDeviceAt(int32_t index) const override
    {
        return index >= 0 && index < numDevices() ? devices[static_cast<size_t>(index)].get() : nullptr;
    }
    void update() override { }
    FakeDevice* announce()
    {
        // The device joins the list before the report, so anyone reacting to it already finds the
        // device by count and index. The list keeps ownership; the returned pointer stays good
        // while the list grows, because only the unique_ptr moves.
        devices.push_back(std::make_unique<FakeDevice>());
        reportDeviceAdded(devices.back().get());
        return devices.back().get();
    }
    void removeLast()
    {
        // Needs at least one device. The device leaves the list before the report, so it no longer
        // counts, but the local pointer keeps it alive until the report returns. Its destructor
        // then cuts the script objects, which is why a script can still hold them afterwards.
        std::unique_ptr<FakeDevice> gone = std::move(devices.back());
        devices.pop_back();
        reportDeviceRemoved(gone.get());
    }
    std::vector<std::unique_ptr<FakeDevice>> devices;
};

class GameInputNatives : public test::PlayerCoreTest {
protected:
    GameInputNatives()
    {
        // Pointed at this fixture's own list, so each test starts with nothing heard.
        heardDeviceEvents = &heard;
        // Ownership goes to the caller, so input is valid only as long as the caller keeps the
        // object. It stays null until the factory has run.
        player.platformServices().gameInput = [this](CorePlayer*) -> std::unique_ptr<GameInput> {
            auto made = std::make_unique<FakeInput>();
            input = made.get();
            return made;
        };
    }
    int32_t numDevices() { return mvmplus::atomToInt32(get(classAtom(), "numDevices")); }
    Atom classAtom() { return toplevel->apiClass(ids::GameInput)->toAtom(); }
    Atom deviceAt(int32_t index)
    {
        return callStatic(ids::GameInput, "getDeviceAt", { mvmplus::intAtom(core.get(), index) });
    }
    Atom names(std::vector<const char*> texts)
    {
        // An empty list of texts gives a vector of length zero rather than null, which lets the
        // caching test check the two cases separately.
        mvmplus::TypedVectorObject* vector = mvmplus::newVectorOfLength(
            toplevel, toplevel->builtinClass(mvmplus::kClassString), static_cast<uint32_t>(texts.size()));
        for (size_t i = 0; i < texts.size(); ++i)
            vector->setAt(static_cast<uint32_t>(i), mvmplus::stringAtom(core->newStringLatin1(texts[i])));
        hold(vector->toAtom());
        return vector->toAtom();
    }
    // The device object of a new device announced to a registered GameInput, enabled.
    Atom announcedDevice(bool enable = true)
    {
        // Has to come before announce(): constructing a GameInput makes the fake that input points
        // to, and a device announced with no GameInput object around gets no script object, so
        // deviceAt(0) would return null.
        hold(construct(ids::GameInput));
        device = input->announce();
        device->setEnabled(enable);
        Atom made = deviceAt(0);
        hold(made);
        return made;
    }
    void expectError(const std::function<void()>& call, int32_t id, uint32_t errorClass)
    {
        mvmplus::Exception* thrown = thrownBy(call);
        // Leaves only this helper, before the null pointer could be used below; the test itself
        // goes on.
        ASSERT_NE(thrown, nullptr);
        EXPECT_EQ(errorIdOf(thrown), id);
        EXPECT_TRUE(isBuiltinError(thrown, errorClass)) << id;
    }

    void listen(Atom target, const char* type)
    {
        mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
        // The block must hold both the C++ object and the size the class traits ask for, so the
        // larger of the two is taken. The listener is then constructed in place in collector
        // memory, and nothing here deletes it.
        size_t size = std::max<size_t>(sizeof(DeviceEventListener), vtable->traits()->totalSize());
        auto* listener = ::new (mvmplus::BaseObject::allocate(core->gc(), size)) DeviceEventListener(vtable, nullptr);
        hold(listener->toAtom());
        // The cast is not checked, so the target must be an event dispatcher.
        auto* dispatcher = dynamic_cast<EventDispatcherObject*>(mvmplus::atomObject(target));
        dispatcher->addEventListener(core->internString(core->newStringLatin1(type)), listener, false, 0, false);
    }

    FakeInput* input = nullptr;
    FakeDevice* device = nullptr;
    std::vector<std::string> heard;
};

TEST_F(GameInputNatives, DevicesCountOnlyOnceAGameInputIsMade)
{
    // Reading this static property is enough to run the factory, without a GameInput object, as
    // the next check confirms.
    EXPECT_TRUE(mvmplus::atomToBoolean(get(classAtom(), "isSupported")));
    ASSERT_NE(input, nullptr);
    input->announce();
    EXPECT_EQ(numDevices(), 0);
    // Announced while nobody listened: no script object yet.
    EXPECT_EQ(deviceAt(0), mvmplus::nullObjectAtom);
    Atom first = construct(ids::GameInput);
    Atom second = construct(ids::GameInput);
    hold(first);
    hold(second);
    listen(first, "deviceAdded");
    listen(second, "deviceAdded");
    listen(second, "deviceRemoved");
    // The device announced earlier counts as soon as a GameInput exists, though it raised no event
    // that was heard.
    EXPECT_EQ(numDevices(), 1);
    input->announce();
    // One announcement, heard once by each of the two GameInput objects.
    EXPECT_EQ(heard, (std::vector<std::string> { "deviceAdded Pad_0", "deviceAdded Pad_0" }));
    heard.clear();
    Atom added = deviceAt(1);
    EXPECT_NE(added, mvmplus::nullObjectAtom);
    EXPECT_EQ(mvmplus::atomToInt32(get(added, "numControls")), 2);
    // Two devices are present, so 0 and 1 are valid; 2 and -1 lie just outside on either side.
    expectError([&] { deviceAt(2); }, mvmplus::kErrorInvalidRange, mvmplus::kClassRangeError);
    expectError([&] { deviceAt(-1); }, mvmplus::kErrorInvalidRange, mvmplus::kClassRangeError);

    input->removeLast();
    // Only the second object listens for removals, hence a single line.
    EXPECT_EQ(heard, (std::vector<std::string> { "deviceRemoved Pad_0" }));
    // A removed device's object stays, cut from its device.
    EXPECT_EQ(get(added, "id"), mvmplus::nullStringAtom);
    EXPECT_EQ(mvmplus::atomToInt32(get(added, "numControls")), 0);
    EXPECT_FALSE(mvmplus::atomToBoolean(get(added, "enabled")));
}

TEST_F(GameInputNatives, EachControlHasOneScriptObject)
{
    Atom made = announcedDevice();
    EXPECT_EQ(mvmplus::utf8Text(mvmplus::atomString(get(made, "name"))), "Pad");
    Atom first = callMethod(made, "getControlAt", { mvmplus::intAtom(core.get(), 1) });
    // Compares the atoms themselves, so the second call must return the very same object and not
    // an equal copy. The device property below must lead back to the same device object in the
    // same way.
    EXPECT_EQ(callMethod(made, "getControlAt", { mvmplus::intAtom(core.get(), 1) }), first);
    EXPECT_EQ(mvmplus::utf8Text(mvmplus::atomString(get(first, "id"))), "Button B");
    EXPECT_EQ(get(first, "device"), made);
    EXPECT_EQ(number(first, "minValue"), -1);
    expectError([&] { callMethod(made, "getControlAt", { mvmplus::intAtom(core.get(), 2) }); },
        mvmplus::kErrorInvalidRange, mvmplus::kClassRangeError);
}

TEST_F(GameInputNatives, CachingChecksTheDeviceTheControlsAndTheSize)
{
    Atom made = announcedDevice();
    auto start = [&](int32_t samples, Atom controls) {
        callMethod(made, "startCachingSamples", { mvmplus::intAtom(core.get(), samples), controls });
    };
    // The limit covers samples times controls: 4001 for one control is too many and 4000 is
    // accepted, while 2001 for two controls comes to 4002 and fails.
    expectError(
        [&] { start(4001, names({ "Button A" })); }, mvmplus::kErrorIndexOutOfBounds, mvmplus::kClassMemoryError);
    start(4000, names({ "Button A" }));
    EXPECT_EQ(device->cachedSamples, 4000);
    expectError(
        [&] {
            start(2001, names({ "Button A", "Button B" }));
        },
        mvmplus::kErrorIndexOutOfBounds, mvmplus::kClassMemoryError);
    expectError([&] { start(0, names({ "Button A" })); }, mvmplus::kErrorIndexOutOfRange, mvmplus::kClassRangeError);
    expectError([&] { start(10, names({})); }, mvmplus::kErrorInvalidArgumentValue, mvmplus::kClassArgumentError);
    expectError(
        [&] { start(10, mvmplus::nullObjectAtom); }, mvmplus::kErrorInvalidArgumentValue, mvmplus::kClassArgumentError);
    // Here the arguments are well formed and the refusal comes from the device, whose false result
    // becomes an ArgumentError.
    expectError([&] { start(10, names({ "No Such Control" })); }, mvmplus::kErrorInvalidArgumentValue,
        mvmplus::kClassArgumentError);
    expectError([&] { callMethod(made, "getCachedSamples", { mvmplus::nullObjectAtom }); },
        mvmplus::kErrorInvalidArgumentValue, mvmplus::kClassArgumentError);

    // The arguments used next are valid, so the error can only come from the device being
    // disabled.
    device->setEnabled(false);
    expectError([&] { start(10, names({ "Button A" })); }, kErrorCallOutOfSequence, mvmplus::kClassIOError);
    expectError([&] { callMethod(made, "stopCachingSamples"); }, kErrorCallOutOfSequence, mvmplus::kClassIOError);
}

TEST_F(GameInputNatives, IntervalAndValueNeedAnEnabledDevice)
{
    Atom made = announcedDevice();
    Atom control = callMethod(made, "getControlAt", { mvmplus::intAtom(core.get(), 0) });
    hold(control);
    auto setInterval
        = [&](int32_t ms) { toplevel->setPublicProperty(made, "sampleInterval", mvmplus::intAtom(core.get(), ms)); };
    expectError([&] { setInterval(-1); }, mvmplus::kErrorIndexOutOfRange, mvmplus::kClassRangeError);
    setInterval(40);
    EXPECT_EQ(mvmplus::atomToInt32(get(made, "sampleInterval")), 40);
    EXPECT_EQ(number(control, "value"), 0);

    toplevel->setPublicProperty(made, "enabled", mvmplus::falseAtom);
    EXPECT_FALSE(device->enabled());
    // The same -1 raised a RangeError while the device was enabled. The IOError now shows that the
    // enabled check comes before the range check.
    expectError([&] { setInterval(-1); }, kErrorCallOutOfSequence, mvmplus::kClassIOError);
    expectError([&] { get(control, "value"); }, kErrorCallOutOfSequence, mvmplus::kClassIOError);
    // The limits of a control stay readable on a disabled device; only its value is refused.
    EXPECT_EQ(number(control, "maxValue"), 1);
}

// Installs a working factory whose fake reports itself as supported, so the empty answers must
// come from the kind of player and not from a lack of game input.
class WorkerGameInput : public test::PlayerCoreTest {
protected:
    WorkerGameInput()
        : PlayerCoreTest(false, true)
    {
        player.platformServices().gameInput
            = [](CorePlayer*) -> std::unique_ptr<GameInput> { return std::make_unique<FakeInput>(); };
    }
};

TEST_F(WorkerGameInput, AnswersEmptyOutsideThePrimaryPlayer)
{
    Atom cls = toplevel->apiClass(ids::GameInput)->toAtom();
    EXPECT_FALSE(mvmplus::atomToBoolean(get(cls, "isSupported")));
    hold(construct(ids::GameInput));
    EXPECT_EQ(mvmplus::atomToInt32(get(cls, "numDevices")), 0);
    // Index 0 is out of range for a count of 0, yet the result here is null and not the RangeError
    // that the primary player raises.
    EXPECT_EQ(callStatic(ids::GameInput, "getDeviceAt", { mvmplus::intAtom(core.get(), 0) }), mvmplus::nullObjectAtom);
}

} // namespace
} // namespace tapestry
