#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/ScriptValueBridge.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/netstream/CameraInstance.h"

#include <memory>

namespace tapestry {

class CameraEventRelay;

// The class object of lumen.media::Camera. The lookups ask the player's cameras (none: the names
// are empty and getCamera answers null): the camera service is the player's capture devices, which
// its platform factory makes on first use and which go with the player, as the Microphone's do.
class CameraClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A Camera script object: the script face of one camera instance of the player (null: made by
// script code, bound to nothing, every getter answers its zero value and every setter does
// nothing). The latest object a lookup gave for an instance receives its "activity" and
// "videoFrame" events.
class CameraObject final : public EventDispatcherObject, public CameraEventTarget, public mvmplus::ScriptPeerCarrier {
public:
    using EventDispatcherObject::EventDispatcherObject;
    ~CameraObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    bool hasActivityListener() override;
    void dispatchActivity(bool activating) override;
    void dispatchVideoFrame() override;

    // The older model's face of the same instance (bound to nothing when this object is), made on
    // first use and kept; its activity stays with this object.
    ScriptObject* classicPeer(ClassicPlayer& player) override;

    // The instance the object is bound to (null: none, or it went).
    CameraInstance* instance();
    void bind(CameraInstance* instance);

private:
    CameraInstance* m_instance = nullptr;
    // How the instance reaches this object; kept by both so that either may go first.
    std::shared_ptr<CameraEventRelay> m_relay;
    tbgc::GCMember<ScriptObject> m_classicPeer;
};

} // namespace tapestry
