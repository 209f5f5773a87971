#pragma once

#include "generated/api/ApiLibrary/Slots/System.h"
#include "generated/api/ApiLibrary/Slots/Trace.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCMember.h"

namespace tapestry {

// The class object of lumen.system::System: its static slot holds the IME object, made through the
// IME class on the first read of `ime`. No instances.
class SystemClass final : public ApiSlotsClassObject<mvmplus::api::SystemClassSlots> {
public:
    using ApiSlotsClassObject::ApiSlotsClassObject;
};

// The class object of lumen.system::IME: made only natively (by System.ime).
class IMEClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// An IME: an event dispatcher that sends no events on this platform. Made, it records itself as
// its toplevel's IME object.
class IMEObject final : public EventDispatcherObject {
public:
    IMEObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
};

// The class object of lumen.trace::Trace: its level constants as static slots, and the listener
// the debugger's trace calls (its natives act only when the VM core has a debugger).
class TraceClass final : public ApiSlotsClassObject<mvmplus::api::TraceClassSlots> {
public:
    using ApiSlotsClassObject::ApiSlotsClassObject;
    ~TraceClass() override { m_listener = nullptr; }
    bool gcTrace(tbgc::GC* gc, size_t cursor) override
    {
        if (cursor == 0)
            gc->markObject(m_listener.get());
        return ApiSlotsClassObject::gcTrace(gc, cursor);
    }

    // The listener as an atom: null when none.
    mvmplus::Atom listener() const { return m_listener ? m_listener->toAtom() : mvmplus::nullObjectAtom; }
    void setListener(mvmplus::BaseObject* listener) { m_listener = listener; }

private:
    tbgc::GCMember<mvmplus::BaseObject> m_listener;
};

// The class objects of the small system classes: Accessibility (never active here), the authoring
// tool's CustomActions and XMLUI (refused at run time) and FSCommand (commands to the host).
class AccessibilityClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

class CustomActionsClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

class XMLUIClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

class FSCommandClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// The threshold that System.pauseForGCIfCollectionImminent compares the collector's imminence
// with: NaN is 0.75, the rest is clamped to 0.25 ... 1.0.
double collectionImminenceThreshold(double imminence);

// The resident private memory of the process in bytes (the private clean and dirty pages of every
// mapping); 0 when the process's memory map cannot be read.
double processPrivateMemory();

} // namespace tapestry
