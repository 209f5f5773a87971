#pragma once

#include "generated/api/ApiLibrary/Slots/Worker.h"
#include "generated/api/ApiLibrary/Slots/WorkerDomain.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/containers/AtomicRefCounted.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/workers/ChannelItem.h"

#include <cstdint>
#include <memory>

namespace mvmplus {
class ByteArrayObject;
}

namespace tapestry {

class Isolate;
class NetworkASyncMessageImpl;
class PlayerIsolate;

// A class object that makes one instance of its class when it is constructed, as native code makes
// instances of a class that refuses the new operator (its own creator, no arguments), and holds it
// in its static slot `_current` for its whole life.
template <class Slots, mvmplus::CreateInstanceProc makeInstance = &mvmplus::ClassClosure::createPlainInstance>
class CurrentInstanceClass : public mvmplus::ClassClosure {
public:
    explicit CurrentInstanceClass(mvmplus::VTable* classVTable);
    ~CurrentInstanceClass() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    Slots m_slots;
};

class WorkerDomainObject;
class WorkerObject;

// The class object of lumen.system::WorkerDomain: its instance is the domain of its own VM, so
// `WorkerDomain.current` is the same object on every read in one VM and another one in each
// worker's VM.
class WorkerDomainClass final : public CurrentInstanceClass<mvmplus::api::WorkerDomainClassSlots,
                                    &mvmplus::ClassClosure::createNativeInstance<WorkerDomainObject>> {
public:
    using CurrentInstanceClass::CurrentInstanceClass;
};

// The class object of lumen.system::Worker: its instance is the worker of its own VM, attached to the
// core's isolate.
class WorkerClass final : public CurrentInstanceClass<mvmplus::api::WorkerClassSlots,
                              &mvmplus::ClassClosure::createNativeInstance<WorkerObject>> {
public:
    explicit WorkerClass(mvmplus::VTable* classVTable);
};

// A lumen.system::Worker: the script face of one isolate in one toplevel (each toplevel keeps at most
// one per isolate, registered under it), with the movie bytes of a worker not yet started. It
// travels to other workers as a counted handle to its isolate.
class WorkerObject final : public EventDispatcherObject, public ChannelItemSource {
public:
    WorkerObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~WorkerObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // With none, a new isolate whose parent is the calling core's (none while shutting down). The
    // object is registered under its isolate.
    void attachIsolate(Isolate* isolate);
    Isolate* isolate() const { return m_isolate.get(); }
    void setCode(mvmplus::ByteArrayObject* code) { m_code = reinterpret_cast<mvmplus::BaseObject*>(code); }
    // The toplevel's object for the isolate, made, attached and registered when missing.
    static WorkerObject* forIsolate(mvmplus::Toplevel* toplevel, Isolate* isolate);
    static WorkerObject* create(mvmplus::Toplevel* toplevel);

    ChannelItem* makeChannelItem() override;

    void start();
    bool terminate();
    mvmplus::String* stateName();
    void addListener(
        mvmplus::String* type, mvmplus::BaseObject* listener, bool useCapture, int32_t priority, bool useWeakReference);
    void removeListener(mvmplus::String* type, mvmplus::BaseObject* listener, bool useCapture);
    // On the player's thread: "workerState"; an isolate that ended lets the object go.
    void deliverState();
    // Whether the object is kept from collection (it listens for "workerState" of a live isolate).
    bool isKeptAlive() const { return m_keepAlive != nullptr; }

private:
    class KeepAlive;
    FixedHeapRef<Isolate> m_isolate;
    tbgc::GCMember<mvmplus::BaseObject> m_code;
    std::unique_ptr<KeepAlive> m_keepAlive;
};

class WorkerDomainSupport;

// A lumen.system::WorkerDomain: the platform's support object does its work.
class WorkerDomainObject final : public mvmplus::BaseObject {
public:
    WorkerDomainObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    WorkerDomainSupport* impl() const { return m_impl; }

private:
    WorkerDomainSupport* m_impl;
};

// The worker-state message of a state change of the isolate, for a listener's player: there, the
// listening toplevel's object for the isolate dispatches "workerState".
NetworkASyncMessageImpl* newWorkerStateMessage(Isolate* isolate, int32_t state);

// What the platform answers to the Worker and WorkerDomain classes: whether workers are supported
// (content of version 49 or later), and the making of a worker from movie bytes.
class WorkerDomainSupport {
public:
    // The one support object every domain object uses.
    static WorkerDomainSupport* instance();
    static bool isSupported(int32_t contentVersion) { return contentVersion > 48; }
    // Null when workers are not supported (the bytes are not looked at); else the movie bytes must be
    // given (ArgumentError 2007 "swf"). The new worker's isolate has the calling core's as parent and
    // the requested sandbox of the privilege flag.
    static WorkerObject* createWorker(
        mvmplus::Toplevel* toplevel, int32_t contentVersion, mvmplus::ByteArrayObject* swf, bool giveAppPrivileges);
};

// The class object of lumen.system::MessageChannel: channels are made only by the runtime
// (Worker.createMessageChannel).
class MessageChannelClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

} // namespace tapestry
