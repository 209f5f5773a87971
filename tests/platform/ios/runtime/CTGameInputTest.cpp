/*
 * Drives the game input with virtual SDL pads and checks how devices are announced, how control
 * values are published and how samples are cached. The fixture joins a CTGameInput to a controller
 * host, timers fired by hand and a listener that records events. A connected pad waits until
 * update() announces it, and its device publishes values only once enabled. A change needs two
 * updates to show: the first reads the controller at its end, the second publishes what was read.
 * Samples are taken per frame, or by a repeating timer when an interval is set. One test replaces
 * the fake timers with a player's own.
 */
#include "platform/ios/runtime/CTGameInput.h"

#include "VirtualPads.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/player/IntervalMgr.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace tapestry {
namespace {

using testing::PadShape;
using testing::VirtualPad;

// The events keep the order of the calls. Each holds a copy of the id text, so it can still be
// compared after a removed device is gone.
struct RecordingListener final : GameInputListener {
    void deviceAdded(GameInputDevice* device) override { events.push_back(std::string("added ") + device->id()); }
    void deviceRemoved(GameInputDevice* device) override { events.push_back(std::string("removed ") + device->id()); }
    std::vector<std::string> events;
};

struct FakeTimers final : GameInputTimers {
    bool startRepeating(int32_t intervalMs, std::function<void()> tick, double& id) override
    {
        // Ids start at 1 and are not used again after a cancel, so a stale id cannot hit a newer
        // timer.
        id = next++;
        timers[id] = { intervalMs, std::move(tick) };
        return true;
    }
    void cancel(double id) override { timers.erase(id); }
    // Runs every timer once, whatever its interval. A tick must not cancel its own timer, since
    // that would erase the map entry the loop stands on.
    void fireAll()
    {
        for (auto& [id, timer] : timers)
            timer.second();
    }
    std::map<double, std::pair<int32_t, std::function<void()>>> timers;
    double next = 1;
};

struct VectorBytes final : GameInputSampleBytes {
    uint32_t length() const override { return static_cast<uint32_t>(bytes.size()); }
    void setLength(uint32_t length) override { bytes.resize(length); }
    void setPosition(uint32_t at) override { position = at; }
    // Writes over what is there and grows the bytes only when the value would pass the end, then
    // moves the position on by 8. A caller that wants to read from the start must set the position
    // back.
    void writeDouble(double value) override
    {
        if (bytes.size() < position + sizeof value)
            bytes.resize(position + sizeof value);
        std::memcpy(bytes.data() + position, &value, sizeof value);
        position += sizeof value;
    }
    // The index counts doubles, not bytes: index 1 reads bytes 8 to 15. The copy avoids reading a
    // double through a byte pointer.
    double at(size_t index) const
    {
        double value;
        std::memcpy(&value, bytes.data() + index * sizeof value, sizeof value);
        return value;
    }
    std::vector<uint8_t> bytes;
    uint32_t position = 0;
};

uint32_t serialOf(const char* id)
{
    // The last underscore is the one that matters, as the name in front may contain others:
    // "Pad-Two_7" gives 7. An id without an underscore is not handled.
    const char* underscore = std::strrchr(id, '_');
    return static_cast<uint32_t>(std::stoul(underscore + 1));
}

class CTGameInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hint makes SDL leave its HIDAPI joystick drivers out. It has to be set before
        // start(), because SDL picks its drivers when the joystick part is initialised.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_TRUE(m_controllers.start().ok());
    }

    std::unique_ptr<CTGameInput> makeInput()
    {
        // The content version is a function, so it can be asked for again later; 56 is the first
        // version for which game input counts as supported.
        auto input = std::make_unique<CTGameInput>(
            &m_controllers, &m_timers, CTGameInput::Versions { [] { return 56; }, 9.0f });
        // The listener is added before the caller's first update, or it would miss the pads
        // announced there.
        input->addListener(&m_listener);
        return input;
    }

    // The first announced device, enabled.
    CTGameInputDevice* enabledDevice(CTGameInput& input)
    {
        // No device exists before an update has announced it. Without a pad the result is null,
        // which the tests check before going on.
        input.update();
        auto* device = static_cast<CTGameInputDevice*>(input.getDeviceAt(0));
        if (device)
            device->setEnabled(true);
        return device;
    }

    std::vector<std::string> controlIds(GameInputDevice* device)
    {
        std::vector<std::string> ids;
        // Stops before numControls(), so the spare control that sits at that very index is not in
        // the list.
        for (int32_t i = 0; i < device->numControls(); ++i)
            ids.push_back(device->getControlAt(i)->id());
        return ids;
    }

    HostGameControllers m_controllers;
    FakeTimers m_timers;
    RecordingListener m_listener;
};

TEST_F(CTGameInputTest, PadsConnectedBeforeTheFirstFrameAreAnnouncedInOrderInOneUpdate)
{
    VirtualPad first(PadShape::Extended, "Pad One");
    VirtualPad second(PadShape::Standard, "Pad/Two");
    ASSERT_TRUE(first.attached() && second.attached());
    // The pads were attached before the input was made. It finds both while being built but only
    // queues them, so the device count stays 0 until the update.
    auto input = makeInput();
    EXPECT_EQ(input->numDevices(), 0);
    EXPECT_EQ(input->pendingConnectCount(), 2u);

    input->update();
    ASSERT_EQ(input->numDevices(), 2);
    ASSERT_EQ(m_listener.events.size(), 2u);
    const char* firstId = input->getDeviceAt(0)->id();
    const char* secondId = input->getDeviceAt(1)->id();
    EXPECT_EQ(m_listener.events[0], std::string("added ") + firstId);
    EXPECT_EQ(m_listener.events[1], std::string("added ") + secondId);
    // Only the step from one serial to the next is checked, so the test does not depend on where
    // the numbering stands.
    EXPECT_EQ(serialOf(secondId), serialOf(firstId) + 1);
    EXPECT_EQ(std::string(input->getDeviceAt(0)->name()), "Pad One");
    // Names are cleaned for ids: "/" becomes "-".
    EXPECT_EQ(std::string(input->getDeviceAt(1)->name()), "Pad-Two");
    EXPECT_EQ(std::string(secondId), "Pad-Two_" + std::to_string(serialOf(secondId)));
    EXPECT_EQ(input->getDeviceAt(2), nullptr);
    EXPECT_EQ(input->getDeviceAt(-1), nullptr);
}

TEST_F(CTGameInputTest, EachProfileReportsItsControlsByIdWithTheSpareLast)
{
    struct Case {
        PadShape shape;
        std::vector<std::string> ids;
        bool extended;
    };
    // The order is the order of the control indexes that other tests use: 0 is the pause button, 3
    // the direction pad's left, 5 Button A. Each larger profile appends to the smaller one, so
    // these indexes hold for all three.
    std::vector<std::string> plain = { "Pause Button", "DirectionPad Up", "DirectionPad Down", "DirectionPad Left",
        "DirectionPad Right", "Button A", "Button X" };
    std::vector<std::string> standard = plain;
    for (const char* id : { "Button B", "Button Y", "Left Shoulder", "Right Shoulder" })
        standard.push_back(id);
    std::vector<std::string> extended = standard;
    // The unknown control is a counted entry of the extended list, at index 17. The spare follows
    // it at 18, so an extended pad shows that id twice.
    for (const char* id : { "Left Thumbstick X Axis", "Left Thumbstick Y Axis", "Right Thumbstick X Axis",
             "Right Thumbstick Y Axis", "Left Trigger", "Right Trigger", "controlTypeUnknown" })
        extended.push_back(id);
    const Case cases[] = {
        { PadShape::Neither, plain, false },
        { PadShape::Standard, standard, false },
        { PadShape::Extended, extended, true },
    };
    for (const Case& test : cases) {
        // The pad and the input last for one round of the loop, so each input finds exactly one
        // device.
        VirtualPad pad(test.shape, "Shaped");
        auto input = makeInput();
        input->update();
        ASSERT_EQ(input->numDevices(), 1);
        auto* device = static_cast<CTGameInputDevice*>(input->getDeviceAt(0));
        EXPECT_EQ(device->isExtended(), test.extended);
        EXPECT_EQ(controlIds(device), test.ids);
        // The spare of the unknown row follows the regular controls.
        GameInputControl* spare = device->getControlAt(device->numControls());
        ASSERT_NE(spare, nullptr);
        EXPECT_STREQ(spare->id(), "controlTypeUnknown");
        EXPECT_EQ(device->getControlAt(device->numControls() + 1), nullptr);
    }
}

TEST_F(CTGameInputTest, SticksAndDirectionPadPublishTheirSignedValuesOnTheNextUpdate)
{
    VirtualPad pad(PadShape::Extended, "Sticks");
    auto input = makeInput();
    CTGameInputDevice* device = enabledDevice(*input);
    ASSERT_NE(device, nullptr);

    // Dividing -32768 by 32767 would give slightly less than -1, so the exact -1.0 expected below
    // also shows that the value is held to its range.
    pad.moveAxis(SDL_CONTROLLER_AXIS_LEFTY, -32768); // fully up
    pad.press(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    pad.moveAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    input->update(); // the controller is read at the end of the frame
    EXPECT_EQ(device->getControlAt(12)->value(), 0.0);
    input->update();
    EXPECT_STREQ(device->getControlAt(12)->id(), "Left Thumbstick Y Axis");
    EXPECT_EQ(device->getControlAt(12)->value(), -1.0);
    EXPECT_EQ(device->getControlAt(12)->minValue(), -1.0);
    // The direction pad's left reports -1.0 although its minValue is 0.0, so minValue is not a
    // lower bound for this control. Left and right are separate controls, and the right one stays
    // at 0.
    EXPECT_EQ(device->getControlAt(3)->value(), -1.0);
    EXPECT_EQ(device->getControlAt(3)->minValue(), 0.0);
    EXPECT_EQ(device->getControlAt(4)->value(), 0.0);
    EXPECT_EQ(device->getControlAt(16)->value(), 1.0);

    // An element with no row of its own names the unknown row's control.
    pad.press(SDL_CONTROLLER_BUTTON_BACK);
    // The new id is there after one update, where a value needs two: it is set when the controller
    // is read. Only the counted control at 17 is renamed; the spare at 18 keeps its id.
    input->update();
    EXPECT_STREQ(device->getControlAt(17)->id(), "back");
    EXPECT_STREQ(device->getControlAt(18)->id(), "controlTypeUnknown");

    // The pause press sets the pause control; releasing it does not clear it.
    pad.press(SDL_CONTROLLER_BUTTON_START);
    input->update();
    pad.release(SDL_CONTROLLER_BUTTON_START);
    input->update();
    input->update();
    // Two updates after the release would have been enough to publish a 0, so the 1.0 is kept and
    // not merely late.
    EXPECT_EQ(device->getControlAt(0)->value(), 1.0);
}

TEST_F(CTGameInputTest, DisabledDevicesPublishNothing)
{
    VirtualPad pad(PadShape::Extended, "Quiet");
    auto input = makeInput();
    input->update();
    GameInputDevice* device = input->getDeviceAt(0);
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->enabled());
    pad.press(SDL_CONTROLLER_BUTTON_A);
    input->update();
    // Two updates would publish the press if the device were enabled, so the 0 below comes from
    // its being disabled.
    input->update();
    EXPECT_EQ(device->getControlAt(5)->value(), 0.0);
    // 18 is the number of controls of an extended pad. The press was already read while the device
    // was disabled, so one update after this call is enough to publish it.
    EXPECT_EQ(device->setEnabled(true), 18);
    input->update();
    EXPECT_EQ(device->getControlAt(5)->value(), 1.0);
}

// Only the extended profile's value changes are recorded: a standard or plain pad is found but its
// buttons, direction pad and samples stay at 0; its pause press alone is published.
TEST_F(CTGameInputTest, PadsWithoutTheExtendedProfileReportOnlyTheirPausePresses)
{
    for (PadShape shape : { PadShape::Standard, PadShape::Neither }) {
        VirtualPad pad(shape, "Plain");
        auto input = makeInput();
        CTGameInputDevice* device = enabledDevice(*input);
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(device->startCachingSamples(2, { "Button A" }));
        pad.press(SDL_CONTROLLER_BUTTON_A);
        if (shape == PadShape::Standard)
            pad.press(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
        input->update();
        input->update();
        // Starts at 1 to leave out the pause button and includes numControls() so that the spare
        // is checked too.
        for (int32_t i = 1; i <= device->numControls(); ++i)
            EXPECT_EQ(device->getControlAt(i)->value(), 0.0) << device->getControlAt(i)->id();
        VectorBytes bytes;
        // Two frames have passed, but without a recorded change there is nothing to hand out and
        // the answer is 0.
        EXPECT_EQ(device->getCachedSamples(&bytes, false), 0);

        pad.press(SDL_CONTROLLER_BUTTON_START);
        input->update();
        input->update();
        EXPECT_EQ(device->getControlAt(0)->value(), 1.0);
        // The change need not be in a sampled control: the pause press makes both rows readable,
        // although they hold only the zeros of Button A.
        EXPECT_EQ(device->getCachedSamples(&bytes, false), 2);
        EXPECT_EQ(bytes.at(0), 0.0);
    }
}

TEST_F(CTGameInputTest, FrameSamplesKeepTheNewestRowsAndAReadResetsTheCount)
{
    VirtualPad pad(PadShape::Extended, "Sampler");
    auto input = makeInput();
    CTGameInputDevice* device = enabledDevice(*input);
    ASSERT_NE(device, nullptr);
    // Room for 4 rows of two values. No interval was set, so the frames take the samples and no
    // timer runs.
    ASSERT_TRUE(device->startCachingSamples(4, { "Left Thumbstick X Axis", "Button A" }));
    EXPECT_FALSE(device->timerActive());

    // Three frames more than there are rows, so the samples of the first three are overwritten.
    const int frames = 4 + 3;
    for (int frame = 1; frame <= frames; ++frame) {
        pad.moveAxis(SDL_CONTROLLER_AXIS_LEFTX, static_cast<int16_t>(frame * 1000));
        input->update();
    }
    EXPECT_EQ(device->sampleCount(), static_cast<uint32_t>(frames));
    VectorBytes bytes;
    ASSERT_EQ(device->getCachedSamples(&bytes, false), 4);
    // 4 rows of 2 doubles make 64 bytes, stored row by row with the controls in the order they
    // were asked for. The position is back at 0, ready for reading.
    ASSERT_EQ(bytes.bytes.size(), 4 * 2 * sizeof(double));
    EXPECT_EQ(bytes.position, 0u);
    // Each frame samples the values read at the end of the frame before.
    for (int row = 0; row < 4; ++row) {
        // The rows hold frames 3 to 6, oldest first: 3000 / 32767 up to 6000 / 32767. The 7000 of
        // the last frame was read only after that frame's sample.
        int frame = frames - 4 + row;
        // The division is done in float, as a quotient in double precision would differ in the
        // last digits from the published value.
        EXPECT_DOUBLE_EQ(bytes.at(static_cast<size_t>(row) * 2), static_cast<float>(frame * 1000) / 32767.0f)
            << "row " << row;
        EXPECT_EQ(bytes.at(static_cast<size_t>(row) * 2 + 1), 0.0);
    }
    EXPECT_EQ(device->sampleCount(), 0u);

    // Nothing changed since the read: 0, and the count stays.
    input->update();
    EXPECT_EQ(device->sampleCount(), 1u);
    EXPECT_EQ(device->getCachedSamples(&bytes, true), 0);
    EXPECT_EQ(device->sampleCount(), 1u);
}

TEST_F(CTGameInputTest, IntervalSamplingRunsOnATimerAndUnknownIdsFail)
{
    VirtualPad pad(PadShape::Extended, "Timed");
    auto input = makeInput();
    CTGameInputDevice* device = enabledDevice(*input);
    ASSERT_NE(device, nullptr);
    // One unknown id fails the whole request, even next to a good one, and no timer is left
    // behind.
    EXPECT_FALSE(device->startCachingSamples(2, { "Button A", "No Such Control" }));
    EXPECT_TRUE(m_timers.timers.empty());

    // A negative interval becomes 0, which means sampling by frame.
    device->setSampleInterval(-5);
    EXPECT_EQ(device->sampleInterval(), 0);
    device->setSampleInterval(40);
    ASSERT_TRUE(device->startCachingSamples(2, { "Button A" }));
    ASSERT_EQ(m_timers.timers.size(), 1u);
    EXPECT_EQ(m_timers.timers.begin()->second.first, 40);
    input->update();
    EXPECT_EQ(device->sampleCount(), 0u); // frames take no sample on an interval
    m_timers.fireAll();
    m_timers.fireAll();
    EXPECT_EQ(device->sampleCount(), 2u);
    device->stopCachingSamples();
    EXPECT_TRUE(m_timers.timers.empty());
    EXPECT_FALSE(device->timerActive());

    // A disabled device refuses to sample, even with a known control and an interval that worked
    // before.
    device->setEnabled(false);
    EXPECT_FALSE(device->startCachingSamples(2, { "Button A" }));
}

TEST_F(CTGameInputTest, ADetachedPadIsDisabledAtOnceAndRemovedAtTheNextFrame)
{
    auto pad = std::make_unique<VirtualPad>(PadShape::Extended, "Leaving");
    auto input = makeInput();
    CTGameInputDevice* device = enabledDevice(*input);
    ASSERT_NE(device, nullptr);
    // Copied because the device is gone by the time the removal event is compared.
    std::string id = device->id();
    EXPECT_TRUE(device->enabled());
    m_listener.events.clear();

    pad->detach();
    input->pollControllers(); // what the disconnect notification delivers
    // The device is switched off at once, but it stays listed and no listener is told until the
    // next update.
    EXPECT_FALSE(device->enabled());
    EXPECT_FALSE(device->usable());
    // The answer is still the control count, so it does not tell whether enabling worked;
    // enabled() has to be asked.
    EXPECT_EQ(device->setEnabled(true), 18);
    EXPECT_FALSE(device->enabled());
    EXPECT_TRUE(m_listener.events.empty());

    input->update();
    EXPECT_EQ(m_listener.events, std::vector<std::string> { "removed " + id });
    EXPECT_EQ(input->numDevices(), 0);
}

TEST_F(CTGameInputTest, ListenersThatAreGoneHearNothing)
{
    struct DeadListener final : GameInputListener {
        bool isLive() const override { return false; }
        void deviceAdded(GameInputDevice*) override { ++calls; }
        void deviceRemoved(GameInputDevice*) override { ++calls; }
        int calls = 0;
    } dead;
    VirtualPad pad(PadShape::Neither, "Alone");
    // With content version 55 the input reports itself as unsupported, yet the update below still
    // announces the pad.
    auto input
        = std::make_unique<CTGameInput>(&m_controllers, &m_timers, CTGameInput::Versions { [] { return 55; }, 9.0f });
    EXPECT_FALSE(input->isSupported());
    input->addListener(&dead);
    input->addListener(&m_listener);
    input->update();
    EXPECT_EQ(dead.calls, 0);
    EXPECT_EQ(m_listener.events.size(), 1u);
    // A dead listener is skipped by the update and taken out of the list here, which leaves the
    // live one.
    input->compactListeners();
    EXPECT_EQ(input->listeners().size(), 1u);
}

// The player's game input: made by the platform services' maker on first use, supported from
// content version 56, sampling on the player's interval timers.
TEST_F(CTGameInputTest, APlayersGameInputSamplesOnThePlayersTimers)
{
    tbgc::test::ScopedHeap heap;
    ASyncManager registry;
    test::TestPlayer player(&registry);
    // The maker is installed before the first gameInput() call, which uses it and keeps the
    // result: the second call returns the same object.
    player.platformServices().gameInput
        = [this](CorePlayer* owner) { return makePlayerGameInput(owner, &m_controllers, 9.3f); };
    VirtualPad pad(PadShape::Standard, "Timed Pad");
    GameInput* input = player.gameInput();
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(player.gameInput(), input);
    // The content version is looked up at each question, so the same object changes its answer
    // when the override changes.
    player.setContentVersionOverride(55);
    EXPECT_FALSE(input->isSupported());
    player.setContentVersionOverride(56);
    EXPECT_TRUE(input->isSupported());

    input->update();
    ASSERT_EQ(input->numDevices(), 1);
    GameInputDevice* device = input->getDeviceAt(0);
    device->setEnabled(true);
    device->setSampleInterval(40);
    // The player may already have intervals of its own, so only the growth by one is checked.
    size_t before = player.intervals()->size();
    // The timer belongs to the code that asked, as a script timer does.
    SecurityOrigin origin;
    origin.url.set("app:/pads.mov");
    SecurityContext context(&player.securityContexts(), nullptr, "app:/pads.mov", 13, 1, false, &origin, &origin);
    // The context is current only while sampling is started. The timer takes it over at that
    // moment and still has it after the current one is reset to null.
    player.securityContexts().setCurrent(&context);
    ASSERT_TRUE(device->startCachingSamples(3, { "Button A" }));
    player.securityContexts().setCurrent(nullptr);
    EXPECT_EQ(player.intervals()->size(), before + 1);
    auto* timed = static_cast<CTGameInputDevice*>(device);
    ASSERT_TRUE(timed->timerActive());
    ScriptTimer* timer = player.intervals()->find(timed->timerId());
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->securityContext(), &context);
    // Ends the timer while the context it points to still exists; the context is a local and is
    // destroyed before the player.
    device->stopCachingSamples();
}

TEST(CTGameInputNames, CleaningReplacesControlsHighCharactersAndSlashes)
{
    // A tab becomes a space, the slash a dash and the delete character a question mark, while "~",
    // the last printable ASCII character, stays.
    EXPECT_EQ(CTGameInputDevice::cleanName("a\tb/c\x7f~"), "a b-c?~");
    // The replacement goes by UTF-16 units: the accented letter is one unit and gives one question
    // mark, the emoji is a pair and gives two.
    EXPECT_EQ(CTGameInputDevice::cleanName("Pad \xc3\xa9 \xf0\x9f\x8e\xae"), "Pad ? ??");
}

} // namespace
} // namespace tapestry
