#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/ScriptValueBridge.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/media/Microphone.h"
#include "runtime/vm/builtins/ByteArrayClass.h"

#include <atomic>
#include <functional>
#include <memory>

namespace tapestry {

class CorePlayer;
class SecurityContext;

// The settings a microphone lookup reads: the player's microphone choice, gain and echo
// suppression (the defaults while its settings are not loaded).
MicrophoneSettings microphoneSettingsOf(CorePlayer* player);
// The player's privacy answer for the code of the context: refused when the user muted capture
// devices, or when the administrator disabled them for content of its origin and its host is not
// one of the domains that keep them.
bool microphonePrivacyRefuses(CorePlayer* player, SecurityContext* caller);
// Whether the code of the context may reuse an instance: it may access the context the instance was
// obtained under (or either is unknown).
std::function<bool(MicrophoneInstance&)> microphoneAccessCheck(CorePlayer* player, SecurityContext* caller);

// The class object of lumen.media::Microphone. The lookups ask the player's microphones (none: the
// names are empty and both lookups answer null).
class MicrophoneClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A Microphone script object: the script face of one microphone instance of the player, found
// again by its id (0: made by script code, bound to nothing). The latest object a lookup gave for
// an instance receives its events: "activity", the "Microphone.Unavailable" status and
// "sampleData" with the captured samples as floats.
class MicrophoneObject final : public EventDispatcherObject,
                               public MicrophoneEventTarget,
                               public mvmplus::ScriptPeerCarrier {
public:
    using EventDispatcherObject::EventDispatcherObject;
    ~MicrophoneObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    void dispatchActivity(bool activating) override;
    void dispatchUnavailable() override;
    void dispatchSampleData(int32_t position, const float* samples, int32_t count) override;
    bool hasSampleDataListener() override { return m_sampleDataListener.load(); }

    // A codec name no codec has: the "error" event saying so.
    void dispatchUnknownCodec();
    // The older model's face of the same instance, made on first use (none while bound to
    // nothing); its events stay with this object.
    ScriptObject* classicPeer(ClassicPlayer& player) override;

    // The instance the object is bound to (null: none, or it went).
    MicrophoneInstance* instance();
    uint64_t instanceId = 0;
    // The content version of the code that obtained the object.
    int32_t contentVersion = 0;
    // How the instance knows this object; kept so that either may go first.
    std::shared_ptr<MicrophoneTargetLink> targetLink;

protected:
    void listenerAdded(mvmplus::String* type) override;
    void listenerRemoved(mvmplus::String* type) override;

private:
    void sampleDataListenersChanged();
    // Cached on the player thread for the capture thread's count of consumers.
    std::atomic<bool> m_sampleDataListener { false };
    // The samples of the last "sampleData" event, made on first use and reused.
    tbgc::GCMember<mvmplus::ByteArrayObject> m_sampleBytes;
    tbgc::GCMember<ScriptObject> m_classicPeer;
};

} // namespace tapestry
