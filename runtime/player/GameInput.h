#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace tapestry {

class GameInputDevice;

// The script side of a game-input device or control, as the platform-independent bases see it: the
// platform cuts the link when its device or control goes, and a control's object hears its changes.
class GameInputScriptLink {
public:
    virtual ~GameInputScriptLink() = default;
    // The device or control is gone: the script object stays, with its link cut.
    virtual void cutLink() = 0;
    // A control's published value changed ("change").
    virtual void valueChanged() { }
};

// A script GameInput that listens for devices. Held weakly: an entry that is no longer live is
// skipped and dropped by `compactListeners`.
class GameInputListener {
public:
    virtual ~GameInputListener() = default;
    virtual bool isLive() const { return true; }
    // The first live listener makes the device's script object before "deviceAdded" goes out.
    virtual void makeDeviceObject(GameInputDevice*) { }
    virtual void deviceAdded(GameInputDevice* device) = 0;
    virtual void deviceRemoved(GameInputDevice* device) = 0;
    // The game input is being destroyed: the listener no longer reaches it.
    virtual void managerGone() { }
};

// Where cached samples are read into: the byte array of a read, with its length and position.
class GameInputSampleBytes {
public:
    virtual ~GameInputSampleBytes() = default;
    virtual uint32_t length() const = 0;
    virtual void setLength(uint32_t length) = 0;
    virtual void setPosition(uint32_t position) = 0;
    virtual void writeDouble(double value) = 0;
};

// The repeating timers of interval sampling: the player's interval manager in a player.
class GameInputTimers {
public:
    virtual ~GameInputTimers() = default;
    // Registers a repeating timer of the interval; false when it could not be registered.
    virtual bool startRepeating(int32_t intervalMs, std::function<void()> tick, double& id) = 0;
    virtual void cancel(double id) = 0;
};

class GameInputControl {
public:
    virtual ~GameInputControl() = default;
    virtual double value() const = 0;
    virtual double minValue() const = 0;
    virtual double maxValue() const = 0;
    virtual GameInputDevice* device() const = 0;
    virtual const char* id() const = 0;

    GameInputScriptLink* scriptObject() const { return m_scriptObject; }
    void setScriptObject(GameInputScriptLink* object) { m_scriptObject = object; }
    // Cuts the script object's link and forgets it.
    void cutScriptObject();

private:
    GameInputScriptLink* m_scriptObject = nullptr;
};

class GameInputDevice {
public:
    virtual ~GameInputDevice() = default;
    // The control at the index of the controls list, null beyond.
    virtual GameInputControl* getControlAt(int32_t index) const = 0;
    virtual int32_t numControls() const = 0;
    // False when the device is not enabled or an id names no control.
    virtual bool startCachingSamples(int32_t numSamples, const std::vector<const char*>& controlIds) = 0;
    virtual int32_t sampleInterval() const = 0;
    virtual void setSampleInterval(int32_t ms) = 0;
    virtual void stopCachingSamples() = 0;
    // The number of rows written (0 without bytes, cache or change).
    virtual int32_t getCachedSamples(GameInputSampleBytes* bytes, bool append) = 0;
    virtual bool enabled() const = 0;
    // Acts only while the device is usable; answers the number of controls.
    virtual int32_t setEnabled(bool enabled) = 0;
    virtual const char* id() const = 0;
    virtual const char* name() const = 0;
    virtual void update() = 0;

    GameInputScriptLink* scriptObject() const { return m_scriptObject; }
    void setScriptObject(GameInputScriptLink* object) { m_scriptObject = object; }
    void cutScriptObject();

private:
    GameInputScriptLink* m_scriptObject = nullptr;
};

// A player's game input: the announced devices and the script GameInputs that listen. The platform
// makes it; the player updates it once per frame, before the enter-frame events.
class GameInput {
public:
    // Tells the listeners that it goes.
    virtual ~GameInput();
    virtual int32_t numDevices() const = 0;
    virtual bool isSupported() const = 0;
    virtual GameInputDevice* getDeviceAt(int32_t index) const = 0;
    virtual void update() = 0;

    void addListener(GameInputListener* listener) { m_listeners.push_back(listener); }
    // Forgets the listener (its entry is dropped by the next compaction).
    void removeListener(GameInputListener* listener);
    void compactListeners();
    const std::vector<GameInputListener*>& listeners() const { return m_listeners; }

protected:
    // The first live listener makes the script object, then every live listener hears it.
    void reportDeviceAdded(GameInputDevice* device);
    void reportDeviceRemoved(GameInputDevice* device);

private:
    std::vector<GameInputListener*> m_listeners;
};

} // namespace tapestry
