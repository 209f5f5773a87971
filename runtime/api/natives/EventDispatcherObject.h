#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/core/BaseObject.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tbgc {
class GCWeakRef;
}

namespace mvmplus {
class MethodEnv;
class String;
} // namespace mvmplus

namespace tapestry {

class EventObject;

// The native part of every lumen.events::EventDispatcher: its listener tables (made by the first
// add), and the dispatch of an event through the capture, target and bubbling phases of its
// propagation chain.
class EventDispatcherObject : public mvmplus::BaseObject {
public:
    // Lists of one type are searched linearly up to this many records, then through a hash index.
    static constexpr size_t kIndexThreshold = 50;

    EventDispatcherObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~EventDispatcherObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    static EventDispatcherObject* fromAtom(mvmplus::Atom atom);

    // The object reported as the target of this dispatcher's events (itself unless the constructor
    // was given another).
    mvmplus::BaseObject* dispatchTarget() { return m_target ? m_target.get() : this; }
    void setDispatchTarget(mvmplus::BaseObject* target) { m_target = target; }

    // ---- the registry (types are interned by the caller) ----
    // A null type or listener is TypeError 2007; a listener that is not a function ArgumentError 2005.
    void addEventListener(
        mvmplus::String* type, mvmplus::BaseObject* listener, bool useCapture, int32_t priority, bool useWeakReference);
    void removeEventListener(mvmplus::String* type, mvmplus::BaseObject* listener, bool useCapture);
    // Whether any live listener of the type is registered on this object (either phase).
    bool hasOwnListener(mvmplus::String* type);
    // Whether dispatching the type from here would reach a listener (this object and its chain).
    bool willTrigger(mvmplus::String* type);

    // ---- dispatch ----
    // The native dispatch of a script's dispatchEvent: true unless a listener prevented the
    // default; an event that already has a target is refused (true, nobody called). Nobody
    // listening: an error or status event is reported as unhandled.
    bool dispatchEventFunction(EventObject* event);
    // Sets the target and runs the phases along the chain (Error 2094 past the depth limit).
    void dispatchAlongChain(EventObject* event);
    // Runs this object's listeners of the event's phase, by descending priority then registration.
    void invokeListeners(EventObject* event);

    // The next object of the propagation chain, or null. Display objects answer their parent's;
    // the base has none, and its events go to its own target-phase listeners only.
    virtual EventDispatcherObject* propagationParent() { return nullptr; }
    // Whether events of this dispatcher travel a chain (display objects).
    virtual bool hasPropagationChain() { return false; }
    // Hooks after every successful add and remove: subclasses start or stop an event source.
    virtual void listenerAdded(mvmplus::String* /*type*/) { }
    virtual void listenerRemoved(mvmplus::String* /*type*/) { }

    // The deepest nesting of dispatches through one object: 256 in the primary player, else 175.
    uint32_t maxDispatchDepth() const;

private:
    struct Tables;
    struct TypeList;
    struct Record;

    TypeList* typeList(bool capture, mvmplus::String* type, bool create);
    void sweep(TypeList& list);
    void retain(const Record& record);
    void release(const Record& record);
    void releaseAll();
    bool reportUnhandled(EventObject* event);

    tbgc::GCMember<mvmplus::BaseObject> m_target;
    std::unique_ptr<Tables> m_tables;
    uint16_t m_dispatchDepth = 0;
    bool m_overflowReported = false;
};

} // namespace tapestry
