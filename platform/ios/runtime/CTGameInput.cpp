/*
 * Turns host controller events into devices and controls that script can see, one update at a
 * time. pollControllers hands this object to the host, whose callbacks queue devices or record
 * pending values. CTGameInput::update then announces queued devices, reports removed ones, lets
 * enabled devices publish their pending values and polls again, so what that last poll brings is
 * published by a later update. Sample caching runs beside this: rows of pending values are
 * gathered per update or by a timer until getCachedSamples drains them.
 */
#include "platform/ios/runtime/CTGameInput.h"

#include "runtime/foundation/memory/HeapStatus.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/IntervalMgr.h"
#include "runtime/player/SecurityContext.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

namespace {

// One control of a controller. text is the prefix that a host element's description must start
// with, and text plus suffix is the control's id, as in "DirectionPad Up".
struct ControlRow {
    const char* text;
    CTGameInputControl::Kind kind;
    const char* suffix;
};

using Kind = CTGameInputControl::Kind;
// The order is part of the logic: a device takes the first rows up to its count, and
// elementChanged finds the first row of a group and reaches the others by adding 1 to 3. Rows of
// one group must stay adjacent and in this order.
constexpr ControlRow kControlRows[CTGameInputControl::kRowCount] = {
    { "Pause Button", Kind::Button, "" },
    { "DirectionPad", Kind::DirectionPad, " Up" },
    { "DirectionPad", Kind::DirectionPad, " Down" },
    { "DirectionPad", Kind::DirectionPad, " Left" },
    { "DirectionPad", Kind::DirectionPad, " Right" },
    { "Button A", Kind::Button, "" },
    { "Button X", Kind::Button, "" },
    { "Button B", Kind::Button, "" },
    { "Button Y", Kind::Button, "" },
    { "Left Shoulder", Kind::Button, "" },
    { "Right Shoulder", Kind::Button, "" },
    { "Left Thumbstick", Kind::Axis, " X Axis" },
    { "Left Thumbstick", Kind::Axis, " Y Axis" },
    { "Right Thumbstick", Kind::Axis, " X Axis" },
    { "Right Thumbstick", Kind::Axis, " Y Axis" },
    { "Left Trigger", Kind::Button, "" },
    { "Right Trigger", Kind::Button, "" },
    { "controlTypeUnknown", Kind::Button, "" },
};

// Each count is a prefix of the table: 7 rows end at "Button X", 11 at "Right Shoulder", and 18
// take every row listed.
constexpr int32_t kExtendedControls = 18;
constexpr int32_t kStandardControls = 11;
constexpr int32_t kPlainControls = 7;

// Shared by all devices in the process, so two controllers of the same name get different ids.
std::atomic<uint32_t> s_serial { 0 };

bool startsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

} // namespace

// ---- CTGameInputControl ----

CTGameInputControl::CTGameInputControl(CTGameInputDevice* device, int32_t typeIndex)
    : m_device(device)
    , m_minValue(kControlRows[typeIndex].kind == Kind::Axis ? -1.0 : 0.0)
    , m_id(std::string(kControlRows[typeIndex].text) + kControlRows[typeIndex].suffix)
    , m_typeIndex(typeIndex)
    , m_kind(kControlRows[typeIndex].kind)
{
}

CTGameInputControl::~CTGameInputControl() { cutScriptObject(); }

GameInputDevice* CTGameInputControl::device() const { return m_device; }

const char* CTGameInputControl::tableText(int32_t row) { return kControlRows[row].text; }

// Keeps the value pending until the device's update publishes it. An equal value is dropped, so a
// host that repeats a state causes no new report.
void CTGameInputControl::record(double value)
{
    if (value == m_pendingValue)
        return;
    m_pendingValue = value;
    m_changed = true;
}

// The cache is borrowed from the device. The control's value in sample r lies at r * stride +
// column, so the pointer must be reset before the device's buffer is freed or resized for good.
void CTGameInputControl::setCache(double* cache, int32_t stride, int32_t rows, int32_t column)
{
    m_cache = cache;
    m_cacheStride = stride;
    m_cacheRows = rows;
    m_cacheColumn = column;
}

// ---- CTGameInputDevice ----

std::string CTGameInputDevice::cleanName(const std::string& name)
{
    // The rules are per UTF-16 code unit: a character beyond ASCII is one "?", one beyond the
    // basic plane (a surrogate pair) two; a byte that starts no UTF-8 sequence is one.
    std::string cleaned;
    cleaned.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            // Control characters become blanks, DEL becomes '?' and '/' becomes '-', so "A/B"
            // gives "A-B".
            cleaned += c < ' ' ? ' ' : c > '~' ? '?' : c == '/' ? '-' : static_cast<char>(c);
            ++i;
            continue;
        }
        // The lead byte gives the sequence length; a stray continuation byte (80 to BF) counts as
        // 1.
        size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (i + length > name.size())
            length = 1;
        // A wrong continuation byte cuts the sequence back to its lead byte, so the bytes after it
        // are judged afresh and an ASCII letter among them survives.
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) {
                length = 1;
                break;
            }
        }
        cleaned += length == 4 ? "??" : "?";
        i += length;
    }
    return cleaned;
}

uint32_t CTGameInputDevice::nextSerial() { return s_serial.fetch_add(1); }

CTGameInputDevice::CTGameInputDevice(HostGameController* controller, GameInputTimers* timers)
    : m_controller(controller)
    , m_timers(timers)
{
    const std::string& vendor = controller->vendorName();
    m_name = cleanName(vendor.empty() ? std::string("MFi Device") : vendor);
    // A nameless first controller gets "MFi Device_0", since the serial starts at 0 and is read
    // before it is raised.
    m_id = m_name + "_" + std::to_string(nextSerial());
    m_isExtended = controller->hasExtendedProfile();
    m_controlCount = m_isExtended          ? kExtendedControls
        : controller->hasStandardProfile() ? kStandardControls
                                           : kPlainControls;
    for (int32_t row = 0; row < m_controlCount; ++row)
        m_controls.push_back(std::make_unique<CTGameInputControl>(this, row));
    // One extra control beyond m_controlCount, always last, for elements that match no row.
    m_controls.push_back(std::make_unique<CTGameInputControl>(this, CTGameInputControl::kUnknownRow));
}

CTGameInputDevice::~CTGameInputDevice()
{
    // Stops the timer first, because its callback holds a raw pointer to this device.
    stopCachingSamples();
    // setEnabled does nothing on an unusable device, so the flag is raised to let the controls be
    // switched off even after a disconnect.
    m_usable = true;
    setEnabled(false);
    m_controls.clear();
    cutScriptObject();
}

GameInputControl* CTGameInputDevice::getControlAt(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_controls.size())
        return nullptr;
    return m_controls[static_cast<size_t>(index)].get();
}

CTGameInputControl* CTGameInputDevice::controlByRow(int32_t row) const
{
    if (row >= 0 && static_cast<size_t>(row) < m_controls.size())
        return m_controls[static_cast<size_t>(row)].get();
    // Reached when the unknown row's number lies beyond a short device's list; the extra last
    // control then stands in for it.
    if (row == CTGameInputControl::kUnknownRow)
        return m_controls.back().get();
    return nullptr;
}

// Has no effect before the device is announced or after it is disconnected, yet still returns the
// number of controls without the extra last one.
int32_t CTGameInputDevice::setEnabled(bool enabled)
{
    if (m_usable) {
        for (auto& control : m_controls)
            control->m_enabled = enabled;
        m_enabled = enabled;
    }
    return m_controlCount;
}

void CTGameInputDevice::disconnect()
{
    if (m_usable)
        cutScriptObject();
    for (auto& control : m_controls)
        control->cutScriptObject();
    // Must come before m_usable is cleared, or setEnabled would ignore the call and leave the
    // controls enabled.
    setEnabled(false);
    m_usable = false;
    // deviceOf compares this pointer, so later events of the controller no longer find the device.
    m_controller = nullptr;
}

void CTGameInputDevice::elementChanged(const HostControllerElement& element)
{
    // Only the extended profile's changes are recorded: a standard or plain controller is found and
    // left as it is, so its controls other than the pause button keep their values.
    if (!m_isExtended)
        return;
    // Tells getCachedSamples that there is something new to hand out; set even when the element
    // turns out to be unknown.
    m_changed = true;
    int32_t row = CTGameInputControl::kUnknownRow;
    // Starts at 1 because the pause button is reported through paused(). The first match wins, so
    // a "Right Thumbstick" element stops at its X axis row.
    for (int32_t candidate = 1; candidate < m_controlCount; ++candidate) {
        if (startsWith(element.description, kControlRows[candidate].text)) {
            row = candidate;
            break;
        }
    }
    CTGameInputControl* control = controlByRow(row);
    if (row == CTGameInputControl::kUnknownRow) {
        // The unknown control takes the name of the element that moved and is marked changed
        // without a new value.
        control->m_id = cleanName(element.description);
        control->m_changed = true;
        return;
    }
    auto recordAt = [this](int32_t at, float value) {
        if (CTGameInputControl* target = controlByRow(at))
            target->record(static_cast<double>(value));
    };
    switch (control->kind()) {
    case Kind::DirectionPad:
        // Up and left are stored negated, down and right as given: an up of 0.5 is recorded as
        // -0.5 in row 1, a down of 0.5 as 0.5 in row 2.
        recordAt(row, -element.up);
        recordAt(row + 1, element.down);
        recordAt(row + 2, -element.left);
        recordAt(row + 3, element.right);
        break;
    case Kind::Axis:
        recordAt(row, element.xAxis);
        // The vertical axis is flipped: a host y of 1 is recorded as -1.
        recordAt(row + 1, -element.yAxis);
        break;
    case Kind::Button:
        recordAt(row, element.value);
        break;
    }
}

void CTGameInputDevice::paused()
{
    CTGameInputControl* pause = m_controls.front().get();
    // Written directly because record() would drop a second press while the value is still 1 from
    // the first.
    pause->m_pendingValue = 1.0;
    pause->m_changed = true;
    m_changed = true;
}

void CTGameInputDevice::update()
{
    for (size_t i = 0; i < m_controls.size(); ++i) {
        CTGameInputControl* control = m_controls[i].get();
        if (!control->m_enabled || !control->m_changed)
            continue;
        // Cleared before the script is told, so a change recorded during the callback stays marked
        // for the next update.
        control->m_changed = false;
        control->m_value = control->m_pendingValue;
        if (GameInputScriptLink* object = control->scriptObject())
            object->valueChanged();
    }
    // An interval of 0 means one sample per update; any other interval is served by the timer.
    if (m_hasCache && m_sampleInterval == 0)
        takeSample();
}

bool CTGameInputDevice::startCachingSamples(int32_t numSamples, const std::vector<const char*>& controlIds)
{
    // Comes before the stop, so a call on a disabled device leaves an existing cache as it was.
    if (!m_enabled)
        return false;
    stopCachingSamples();
    for (const char* wanted : controlIds) {
        auto found = std::find_if(
            m_controls.begin(), m_controls.end(), [wanted](const auto& control) { return control->m_id == wanted; });
        // One unknown id fails the whole request, and the controls collected so far are dropped;
        // the previous cache is already gone by then.
        if (found == m_controls.end()) {
            m_sampledControls.clear();
            return false;
        }
        m_sampledControls.push_back(found->get());
    }
    m_sampledCount = static_cast<int32_t>(controlIds.size());
    m_numSamples = numSamples;
    // Multiplied in 64 bits so that the limit is tested on the true product: 70000 samples of
    // 70000 controls are 4.9 billion, which 32 bits cannot hold.
    uint64_t doubles = static_cast<uint64_t>(numSamples) * static_cast<uint64_t>(m_sampledCount);
    if (doubles > kMaxCacheDoubles)
        tbgc::abortTooLarge();
    m_sampleCache.assign(static_cast<size_t>(doubles), 0.0);
    m_hasCache = true;
    // The controls get pointers into the buffer, so this must follow the assign that sizes it.
    for (int32_t column = 0; column < m_sampledCount; ++column)
        m_sampledControls[static_cast<size_t>(column)]->setCache(
            m_sampleCache.data(), m_sampledCount, m_numSamples, column);
    if (m_sampleInterval != 0 && !m_timerActive && m_timers) {
        double id = 0;
        if (m_timers->startRepeating(
                m_sampleInterval,
                [this] {
                    if (m_enabled && m_hasCache)
                        takeSample();
                },
                id)) {
            m_timerId = id;
            m_timerActive = true;
        }
    }
    return true;
}

void CTGameInputDevice::takeSample()
{
    if (m_numSamples <= 0 || m_sampledCount <= 0)
        return;
    uint32_t row = m_sampleCount;
    auto stride = static_cast<size_t>(m_sampledCount);
    // A full cache scrolls: the rows move up by one and the new sample takes the last. With 3
    // samples of 2 controls, the fourth sample moves values 2 to 5 to places 0 to 3 and writes 4
    // and 5.
    if (row >= static_cast<uint32_t>(m_numSamples)) {
        std::copy(m_sampleCache.begin() + static_cast<ptrdiff_t>(stride), m_sampleCache.end(), m_sampleCache.begin());
        row = static_cast<uint32_t>(m_numSamples - 1);
    }
    // Takes pending values, so a sample can hold a change that script has not been told of yet.
    for (size_t column = 0; column < stride; ++column)
        m_sampleCache[row * stride + column] = m_sampledControls[column]->m_pendingValue;
    ++m_sampleCount;
}

void CTGameInputDevice::stopCachingSamples()
{
    if (m_sampleInterval != 0 && m_timerActive) {
        if (m_timers)
            m_timers->cancel(m_timerId);
        m_timerId = 0;
        m_timerActive = false;
    }
    m_sampleCache.clear();
    m_sampleCache.shrink_to_fit();
    m_hasCache = false;
    // Detaches the controls from the buffer freed above; the list must be walked before it is
    // cleared.
    for (CTGameInputControl* control : m_sampledControls)
        control->setCache(nullptr, 0, 0, 0);
    m_sampledControls.clear();
    m_sampledCount = 0;
    m_sampleCount = 0;
}

int32_t CTGameInputDevice::getCachedSamples(GameInputSampleBytes* bytes, bool append)
{
    if (!bytes || !m_hasCache)
        return 0;
    uint32_t start = 0;
    if (append) {
        start = bytes->length();
    } else {
        bytes->setLength(0);
    }
    // Without a change since the last drain nothing is handed out and the gathered rows stay,
    // though without append the bytes are already emptied.
    if (!m_changed)
        return 0;
    // m_sampleCount keeps rising while the cache scrolls, so it is capped: 5 samples taken into 3
    // rows give 3.
    uint32_t rows = std::min(m_sampleCount, static_cast<uint32_t>(m_numSamples));
    m_sampleCount = 0;
    bytes->setPosition(start);
    size_t values = static_cast<size_t>(rows) * static_cast<size_t>(m_sampledCount);
    for (size_t i = 0; i < values; ++i)
        bytes->writeDouble(m_sampleCache[i]);
    // Leaves the position at the first value written, so the caller reads the new samples without
    // seeking, also after an append.
    bytes->setPosition(start);
    std::fill(m_sampleCache.begin(), m_sampleCache.end(), 0.0);
    m_changed = false;
    return static_cast<int32_t>(rows);
}

// ---- CTGameInput ----

CTGameInput::CTGameInput(HostGameControllers* controllers, GameInputTimers* timers, Versions versions)
    : m_controllers(controllers)
    , m_timers(timers)
    , m_versions(std::move(versions))
{
    // Last, because the host may connect controllers during the poll, and their devices take
    // m_timers.
    pollControllers();
}

CTGameInput::CTGameInput(HostGameControllers* controllers, std::unique_ptr<GameInputTimers> timers, Versions versions)
    : m_ownedTimers(std::move(timers))
    , m_controllers(controllers)
    , m_timers(m_ownedTimers.get())
    , m_versions(std::move(versions))
{
    pollControllers();
}

CTGameInput::~CTGameInput()
{
    // Devices go before the members do, since their destructors may still cancel timers through
    // m_timers. The disconnect queue holds only raw pointers into m_devices.
    m_pendingDisconnect.clear();
    m_pendingConnect.clear();
    m_devices.clear();
}

bool CTGameInput::isSupported() const
{
    // Without a version callback the content counts as version 0, which is unsupported.
    int32_t version = m_versions.contentVersion ? m_versions.contentVersion() : 0;
    return version >= 56 && m_versions.systemMajorVersion >= 9.0f;
}

GameInputDevice* CTGameInput::getDeviceAt(int32_t index) const
{
    if (index < 0 || index >= numDevices())
        return nullptr;
    return m_devices[static_cast<size_t>(index)].get();
}

void CTGameInput::pollControllers()
{
    if (m_controllers)
        m_controllers->poll(*this);
}

void CTGameInput::update()
{
    while (!m_pendingConnect.empty()) {
        // Each device leaves the queue and joins m_devices before it is reported, so the listener
        // already finds it in the list.
        std::unique_ptr<CTGameInputDevice> device = std::move(m_pendingConnect.front());
        m_pendingConnect.erase(m_pendingConnect.begin());
        device->setUsable(true);
        CTGameInputDevice* announced = device.get();
        m_devices.push_back(std::move(device));
        reportDeviceAdded(announced);
    }
    while (!m_pendingDisconnect.empty()) {
        CTGameInputDevice* gone = m_pendingDisconnect.front();
        m_pendingDisconnect.erase(m_pendingDisconnect.begin());
        auto found = std::find_if(
            m_devices.begin(), m_devices.end(), [gone](const auto& device) { return device.get() == gone; });
        if (found == m_devices.end())
            continue;
        // Keeps the device alive through the report although it is no longer listed; it is
        // destroyed at the end of this turn.
        std::unique_ptr<CTGameInputDevice> removed = std::move(*found);
        m_devices.erase(found);
        reportDeviceRemoved(removed.get());
    }
    for (size_t i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i]->enabled())
            m_devices[i]->update();
    }
    pollControllers();
}

CTGameInputDevice* CTGameInput::deviceOf(HostGameController* controller) const
{
    for (const auto& device : m_devices) {
        if (device->controller() == controller)
            return device.get();
    }
    // Devices waiting to be announced are searched too, so changes that arrive before the
    // announcement are still recorded.
    for (const auto& device : m_pendingConnect) {
        if (device->controller() == controller)
            return device.get();
    }
    return nullptr;
}

void CTGameInput::controllerConnected(HostGameController* controller)
{
    // Only queued here; script learns of the device in the next update.
    m_pendingConnect.push_back(std::make_unique<CTGameInputDevice>(controller, m_timers));
}

void CTGameInput::controllerDisconnected(HostGameController* controller)
{
    for (const auto& device : m_devices) {
        if (device->controller() != controller)
            continue;
        // Script links and the controller are cut at once, but the device stays in m_devices until
        // the next update, which keeps the queued raw pointer valid.
        device->disconnect();
        m_pendingDisconnect.push_back(device.get());
        return;
    }
    // Not announced yet: the device stays pending and is announced at the next update; the
    // controller behind it is gone.
    for (const auto& device : m_pendingConnect) {
        if (device->controller() == controller)
            device->disconnect();
    }
}

void CTGameInput::elementChanged(HostGameController* controller, const HostControllerElement& element)
{
    if (CTGameInputDevice* device = deviceOf(controller))
        device->elementChanged(element);
}

void CTGameInput::controllerPaused(HostGameController* controller)
{
    if (CTGameInputDevice* device = deviceOf(controller))
        device->paused();
}

// ---- the player's timers ----

namespace {

// Carries a plain callback through the player's timer manager; the true passed to the base makes
// it repeat.
class SampleTimer final : public ScriptTimer {
public:
    SampleTimer(
        double interval, CorePlayer* player, const void* movie, SecurityContext* context, std::function<void()> tick)
        : ScriptTimer(interval, true, player, movie, context)
        , m_tick(std::move(tick))
    {
    }
    void fire() override { m_tick(); }

private:
    std::function<void()> m_tick;
};

} // namespace

bool PlayerGameInputTimers::startRepeating(int32_t intervalMs, std::function<void()> tick, double& id)
{
    // Without a player or its timer manager no timer starts, and the device then leaves its timer
    // marked inactive.
    IntervalMgr* intervals = m_player ? m_player->intervals() : nullptr;
    if (!intervals)
        return false;
    // Bound to the movie and security context of the code that asked, as a script timer is: it goes
    // with that movie.
    SecurityContext* context = m_player->securityContexts().current();
    const void* movie = context ? context->getScriptPlayer() : nullptr;
    return intervals->addTimer(
        std::make_unique<SampleTimer>(intervalMs, m_player, movie, context, std::move(tick)), id);
}

void PlayerGameInputTimers::cancel(double id)
{
    if (IntervalMgr* intervals = m_player ? m_player->intervals() : nullptr)
        intervals->cancelTimer(id);
}

std::unique_ptr<GameInput> makePlayerGameInput(
    CorePlayer* player, HostGameControllers* controllers, float systemMajorVersion)
{
    // The content version is asked at each isSupported call, not fixed here. The callback and the
    // timers keep the raw player pointer, so the player must outlive the result.
    CTGameInput::Versions versions { [player] { return player->getContentVersion(); }, systemMajorVersion };
    return std::make_unique<CTGameInput>(controllers, std::make_unique<PlayerGameInputTimers>(player), versions);
}

} // namespace tapestry
