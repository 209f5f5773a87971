#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/BaseObject.h"

#include <cstdint>

namespace tapestry {

// The native part of every lumen.events::Event: the type, the targets, the phase and the flags that
// dispatch reads and writes. Script subclasses add their slots after it.
class EventObject : public mvmplus::BaseObject {
public:
    static constexpr uint32_t kCapturingPhase = 1;
    static constexpr uint32_t kAtTarget = 2;
    static constexpr uint32_t kBubblingPhase = 3;

    EventObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~EventObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // The event of an atom, or null when it holds no event.
    static EventObject* fromAtom(mvmplus::Atom atom);

    // The constructor's native half: a null type is TypeError 2007 naming "type".
    void initialize(mvmplus::String* type, bool bubbles, bool cancelable);

    mvmplus::String* type() const { return m_type.get(); }
    mvmplus::BaseObject* target() const { return m_target.get(); }
    mvmplus::BaseObject* currentTarget() const { return m_currentTarget.get(); }
    void setTarget(mvmplus::BaseObject* target) { m_target = target; }
    void setCurrentTarget(mvmplus::BaseObject* target) { m_currentTarget = target; }
    uint32_t eventPhase() const { return m_eventPhase; }
    void setEventPhase(uint32_t phase) { m_eventPhase = phase; }
    bool bubbles() const { return m_bubbles; }
    bool cancelable() const { return m_cancelable; }
    bool propagationStopped() const { return m_stopPropagation; }
    bool immediatePropagationStopped() const { return m_stopImmediatePropagation; }
    // Either stop flag ends propagation at the next object.
    bool stopped() const { return m_stopPropagation || m_stopImmediatePropagation; }
    void stopPropagation() { m_stopPropagation = true; }
    void stopImmediatePropagation() { m_stopImmediatePropagation = true; }
    // Only a cancelable event can have its default prevented.
    void preventDefault()
    {
        if (m_cancelable)
            m_defaultPrevented = true;
    }
    bool isDefaultPrevented() const { return m_defaultPrevented; }

private:
    tbgc::GCMember<mvmplus::String> m_type;
    tbgc::GCMember<mvmplus::BaseObject> m_target;
    tbgc::GCMember<mvmplus::BaseObject> m_currentTarget;
    uint32_t m_eventPhase = kAtTarget;
    bool m_bubbles = false;
    bool m_cancelable = false;
    bool m_stopPropagation = false;
    bool m_stopImmediatePropagation = false;
    bool m_defaultPrevented = false;
};

} // namespace tapestry
