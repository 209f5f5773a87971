#pragma once

#include "runtime/classic/ScriptAtom.h"
#include "runtime/media/Microphone.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class ScriptObject;

// What an older-model microphone object's native data holds: the id of its instance (so an object
// whose instance went finds nothing, even when another takes its place) and, for the object the
// lookup gave, the link through which the instance calls its "onActivity". It goes with the object.
class ClassicMicrophoneBinding final : public MicrophoneEventTarget {
public:
    ClassicMicrophoneBinding(ScriptObject* object, uint64_t instanceId)
        : m_object(object)
        , m_instanceId(instanceId)
    {
    }
    ~ClassicMicrophoneBinding()
    {
        if (m_link)
            m_link->forget(this);
    }
    ClassicMicrophoneBinding(const ClassicMicrophoneBinding&) = delete;
    ClassicMicrophoneBinding& operator=(const ClassicMicrophoneBinding&) = delete;

    // Makes this object the one the instance's events go to.
    void receiveEventsOf(MicrophoneInstance& instance)
    {
        instance.setTarget(this);
        m_link = instance.targetLink();
    }
    uint64_t instanceId() const { return m_instanceId; }
    ScriptObject* object() const { return m_object; }

    // Called on the player thread, in the object's own security context.
    void dispatchActivity(bool activating) override;
    // The older model has no status for a microphone that went, nor sample data.
    void dispatchUnavailable() override { }
    void dispatchSampleData(int32_t, const float*, int32_t) override { }
    bool hasSampleDataListener() override { return false; }

    // The object's native data release.
    static void release(ScriptObject*, void* data);
    // The binding of an older-model microphone object, or null.
    static ClassicMicrophoneBinding* of(ScriptObject* object);

private:
    ScriptObject* m_object;
    uint64_t m_instanceId;
    std::shared_ptr<MicrophoneTargetLink> m_link;
};

// The available instance of the manager an older-model microphone object is bound to, or null.
MicrophoneInstance* findByAtom(MicrophoneInstanceManager& microphones, ScriptAtom value);

} // namespace tapestry
