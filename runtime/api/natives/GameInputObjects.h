#pragma once

#include "generated/api/ApiLibrary/Slots/GameInputDevice.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/player/GameInput.h"

#include <vector>

namespace tapestry {

// The class object of lumen.ui::GameInput: the player's game input (the primary player's only), and
// the script objects of devices and controls that the native side refers to, which it keeps alive
// until their native device or control goes.
class GameInputClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
    ~GameInputClass() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // The primary player's game input; null in another player or without one.
    GameInput* manager();
    // Whether a GameInput instance is registered with the manager.
    bool hasInstances();

    void hold(mvmplus::BaseObject* object);
    void drop(mvmplus::BaseObject* object);

private:
    std::vector<tbgc::GCMember<mvmplus::BaseObject>> m_held;
};

class GameInputDeviceClass final : public ApiSlotsClassObject<mvmplus::api::GameInputDeviceClassSlots> {
public:
    using ApiSlotsClassObject::ApiSlotsClassObject;
};

class GameInputControlClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.ui::GameInput: registered with the manager from construction, it hears the devices come
// and go ("deviceAdded", "deviceRemoved"); the manager holds it weakly.
class GameInputObject final : public EventDispatcherObject, public GameInputListener {
public:
    using EventDispatcherObject::EventDispatcherObject;
    ~GameInputObject() override;

    // Registers with the player's manager.
    void registerWithManager();

    bool isLive() const override { return m_registered; }
    void managerGone() override { m_manager = nullptr; }
    void makeDeviceObject(GameInputDevice* device) override;
    void deviceAdded(GameInputDevice* device) override;
    void deviceRemoved(GameInputDevice* device) override;

private:
    GameInput* m_manager = nullptr;
    bool m_registered = false;
};

// A lumen.ui::GameInputDevice: the script face of a native device, cut when the device goes.
class GameInputDeviceObject final : public mvmplus::BaseObject, public GameInputScriptLink {
public:
    using BaseObject::BaseObject;
    ~GameInputDeviceObject() override;

    GameInputDevice* device() const { return m_device; }
    // Links this object and the device both ways; the class object keeps this object alive.
    void link(GameInputDevice* device, GameInputClass* holder);
    void cutLink() override;
    void forgetHolder() { m_holder = nullptr; }

    // The script object of a native device, made on first need.
    static GameInputDeviceObject* of(GameInputDevice* device, GameInputClass* holder, mvmplus::Toplevel* toplevel);

private:
    GameInputDevice* m_device = nullptr;
    GameInputClass* m_holder = nullptr;
};

// A lumen.ui::GameInputControl: the script face of a native control; hears its "change".
class GameInputControlObject final : public EventDispatcherObject, public GameInputScriptLink {
public:
    using EventDispatcherObject::EventDispatcherObject;
    ~GameInputControlObject() override;

    GameInputControl* control() const { return m_control; }
    void link(GameInputControl* control, GameInputClass* holder);
    void cutLink() override;
    void valueChanged() override;
    void forgetHolder() { m_holder = nullptr; }

private:
    GameInputControl* m_control = nullptr;
    GameInputClass* m_holder = nullptr;
};

} // namespace tapestry
