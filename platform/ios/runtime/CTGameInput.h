#pragma once

#include "platform/host/window/HostGameControllers.h"
#include "runtime/player/GameInput.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {

class CTGameInputDevice;

// One control of a device: a row of the control table below, its published and pending values.
class CTGameInputControl final : public GameInputControl {
public:
    enum class Kind { Button = 0, Axis = 1, DirectionPad = 2 };
    static constexpr int32_t kUnknownRow = 17;
    static constexpr int32_t kRowCount = 18;

    CTGameInputControl(CTGameInputDevice* device, int32_t typeIndex);
    ~CTGameInputControl() override;

    double value() const override { return m_value; }
    double minValue() const override { return m_minValue; }
    double maxValue() const override { return m_maxValue; }
    GameInputDevice* device() const override;
    const char* id() const override { return m_id.c_str(); }

    int32_t typeIndex() const { return m_typeIndex; }
    Kind kind() const { return m_kind; }
    bool changed() const { return m_changed; }
    bool enabled() const { return m_enabled; }
    double pendingValue() const { return m_pendingValue; }
    // The table text of the row (the start of its id).
    static const char* tableText(int32_t row);

private:
    friend class CTGameInputDevice;
    // A new value from the controller: kept for the next update when it differs.
    void record(double value);
    void setCache(double* cache, int32_t stride, int32_t rows, int32_t column);

    CTGameInputDevice* m_device;
    double m_value = 0;
    double m_pendingValue = 0;
    double m_minValue;
    double m_maxValue = 1.0;
    bool m_changed = false;
    bool m_enabled = false;
    double* m_cache = nullptr;
    int32_t m_cacheStride = 0;
    int32_t m_cacheRows = 0;
    int32_t m_cacheColumn = 0;
    std::string m_id;
    int32_t m_typeIndex;
    Kind m_kind;
};

// One connected controller: its controls (the regular rows of its profile, then a spare of the
// unknown row), its enabled switch and its sample cache.
class CTGameInputDevice final : public GameInputDevice {
public:
    // The cache's limit in doubles; a larger one is a fatal allocation stop.
    static constexpr uint64_t kMaxCacheDoubles = 0x1fffffff;

    CTGameInputDevice(HostGameController* controller, GameInputTimers* timers);
    ~CTGameInputDevice() override;

    GameInputControl* getControlAt(int32_t index) const override;
    int32_t numControls() const override { return m_controlCount; }
    bool startCachingSamples(int32_t numSamples, const std::vector<const char*>& controlIds) override;
    int32_t sampleInterval() const override { return m_sampleInterval; }
    void setSampleInterval(int32_t ms) override { m_sampleInterval = ms < 0 ? 0 : ms; }
    void stopCachingSamples() override;
    int32_t getCachedSamples(GameInputSampleBytes* bytes, bool append) override;
    bool enabled() const override { return m_enabled; }
    int32_t setEnabled(bool enabled) override;
    const char* id() const override { return m_id.c_str(); }
    const char* name() const override { return m_name.c_str(); }
    void update() override;

    HostGameController* controller() const { return m_controller; }
    bool isExtended() const { return m_isExtended; }
    bool usable() const { return m_usable; }
    uint32_t sampleCount() const { return m_sampleCount; }
    bool timerActive() const { return m_timerActive; }
    double timerId() const { return m_timerId; }

    // The control of a row: the control at that position while there is one, else the spare for the
    // unknown row, else none.
    CTGameInputControl* controlByRow(int32_t row) const;
    // An element of the controller changed (its profile's value-changed handler).
    void elementChanged(const HostControllerElement& element);
    // The controller's pause handler.
    void paused();
    // The controller went: cuts the script links, disables the device and makes it unusable.
    void disconnect();
    void setUsable(bool usable) { m_usable = usable; }
    // One row of the cache from the sampled controls' pending values.
    void takeSample();

    // A name of the controller cleaned for ids: controls below the space become spaces, above "~"
    // question marks, "/" a dash.
    static std::string cleanName(const std::string& name);
    // The serial number of the next device of the process.
    static uint32_t nextSerial();

private:
    HostGameController* m_controller;
    GameInputTimers* m_timers;
    std::vector<std::unique_ptr<CTGameInputControl>> m_controls;
    std::string m_id;
    std::string m_name;
    bool m_enabled = false;
    bool m_usable = false;
    // Value changes are recorded from the extended profile only; other controllers report their
    // pause presses alone.
    bool m_isExtended = false;
    std::vector<double> m_sampleCache;
    bool m_hasCache = false;
    std::vector<CTGameInputControl*> m_sampledControls;
    int32_t m_sampledCount = 0;
    int32_t m_numSamples = 0;
    int32_t m_sampleInterval = 0;
    uint32_t m_sampleCount = 0;
    bool m_timerActive = false;
    double m_timerId = 0;
    bool m_changed = false;
    int32_t m_controlCount;
};

// The game input of a player over SDL's game controllers: the controllers the host finds become
// pending devices, announced at the next update; controllers that go are disabled at once and
// removed at the next update.
class CTGameInput final : public GameInput, private HostGameControllerDelegate {
public:
    // The player's content version and the system's version decide whether game input is supported.
    struct Versions {
        std::function<int32_t()> contentVersion;
        float systemMajorVersion = 0;
    };

    // Reads the controllers at once, so those connected before the first frame are announced by it.
    CTGameInput(HostGameControllers* controllers, GameInputTimers* timers, Versions versions);
    // The same, owning its timers.
    CTGameInput(HostGameControllers* controllers, std::unique_ptr<GameInputTimers> timers, Versions versions);
    ~CTGameInput() override;

    int32_t numDevices() const override { return static_cast<int32_t>(m_devices.size()); }
    bool isSupported() const override;
    GameInputDevice* getDeviceAt(int32_t index) const override;
    // Announces and removes the pending devices, publishes the enabled devices' changes, then reads
    // the controllers for the next frame.
    void update() override;

    size_t pendingConnectCount() const { return m_pendingConnect.size(); }
    // Reads the controllers now (what the system's notifications and value handlers deliver).
    void pollControllers();

private:
    void controllerConnected(HostGameController* controller) override;
    void controllerDisconnected(HostGameController* controller) override;
    void elementChanged(HostGameController* controller, const HostControllerElement& element) override;
    void controllerPaused(HostGameController* controller) override;
    CTGameInputDevice* deviceOf(HostGameController* controller) const;

    std::unique_ptr<GameInputTimers> m_ownedTimers;
    HostGameControllers* m_controllers;
    GameInputTimers* m_timers;
    Versions m_versions;
    std::vector<std::unique_ptr<CTGameInputDevice>> m_devices;
    std::vector<std::unique_ptr<CTGameInputDevice>> m_pendingConnect;
    std::vector<CTGameInputDevice*> m_pendingDisconnect;
};

class CorePlayer;

// The sampling timers of a player: repeating timers of its interval manager (which raises intervals
// below one 60 Hz tick to it).
class PlayerGameInputTimers final : public GameInputTimers {
public:
    explicit PlayerGameInputTimers(CorePlayer* player)
        : m_player(player)
    {
    }
    bool startRepeating(int32_t intervalMs, std::function<void()> tick, double& id) override;
    void cancel(double id) override;

private:
    CorePlayer* m_player;
};

// The game input of a player over the process's controllers: its content version and the device
// profile's system version decide whether it is supported.
std::unique_ptr<GameInput> makePlayerGameInput(
    CorePlayer* player, HostGameControllers* controllers, float systemMajorVersion);

} // namespace tapestry
