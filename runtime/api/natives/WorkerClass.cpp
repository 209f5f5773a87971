/*
 * Backs the script classes Worker and WorkerDomain, where a worker object is the script's handle
 * on an Isolate. A toplevel registers its worker object under the isolate, so later lookups and
 * messages find that same object. WorkerDomain's createWorker stores the code and makes a child
 * isolate, and start() then passes the code on and has the aggregate start the isolate. State
 * changes arrive as messages at the listening player and are dispatched as "workerState", with a
 * collector root keeping the listening object alive. Each of the two class objects also makes its
 * own current instance, and the Worker one is bound to the isolate its core runs in.
 */
#include "runtime/api/natives/WorkerClass.h"

#include "generated/api/ApiLibrary/Ids/Worker.h"
#include "generated/api/ApiLibrary/Worker.h"
#include "generated/api/ApiLibrary/WorkerDomain.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/MessageChannelObject.h"
#include "runtime/api/natives/PlayerIsolate.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCBarriers.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/MutexClass.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/workers/Aggregate.h"
#include "runtime/vm/workers/Isolate.h"

#include <memory>
#include <string>
#include <vector>

namespace tapestry {

template <class Slots, mvmplus::CreateInstanceProc makeInstance>
CurrentInstanceClass<Slots, makeInstance>::CurrentInstanceClass(mvmplus::VTable* classVTable)
    : ClassClosure(classVTable)
{
    // The slot is cleared before anything is allocated, because gcTrace reads it and a collection
    // could run while the instance is being made.
    m_slots._current = nullptr;
    // The prototype has to exist before the instance is constructed from this class.
    createObjectPrototype();
    mvmplus::Atom argv[1] = { mvmplus::nullObjectAtom };
    mvmplus::Atom instance = constructWith(makeInstance, 0, argv);
    // A counted store into a plain pointer slot; the destructor releases it.
    tbgc::gcStoreCountedRefAt(&m_slots._current, reinterpret_cast<uintptr_t>(mvmplus::atomObject(instance)));
}

template <class Slots, mvmplus::CreateInstanceProc makeInstance>
CurrentInstanceClass<Slots, makeInstance>::~CurrentInstanceClass()
{
    tbgc::gcReleaseSlot(&m_slots._current);
}

// The cursor is ignored: the current instance and the base class are marked in a single call.
template <class Slots, mvmplus::CreateInstanceProc makeInstance>
bool CurrentInstanceClass<Slots, makeInstance>::gcTrace(tbgc::GC* gc, size_t)
{
    gc->markObject(m_slots._current);
    ClassClosure::gcTrace(gc, 0);
    return false;
}

// The template's member definitions are in this source file, so the two class objects that use
// them have to be instantiated explicitly here.
template class CurrentInstanceClass<mvmplus::api::WorkerDomainClassSlots,
    &mvmplus::ClassClosure::createNativeInstance<WorkerDomainObject>>;
template class CurrentInstanceClass<mvmplus::api::WorkerClassSlots,
    &mvmplus::ClassClosure::createNativeInstance<WorkerObject>>;

WorkerClass::WorkerClass(mvmplus::VTable* classVTable)
    : CurrentInstanceClass(classVTable)
{
    // The base constructor has already made the instance at this point, so all that remains is to
    // bind it to the isolate this core runs in.
    if (auto* current = static_cast<WorkerObject*>(m_slots._current))
        current->attachIsolate(Isolate::of(core()));
}

namespace {

// A worker on its way to another worker: that toplevel's object for the isolate, or null.
class WorkerItem final : public ChannelItem {
public:
    // The item carries the isolate and not the script object, since script objects belong to one
    // toplevel. The reference keeps the isolate alive while the item is under way.
    explicit WorkerItem(Isolate* isolate)
        : m_isolate(isolate)
    {
    }
    mvmplus::Atom toAtom(mvmplus::Toplevel* toplevel) override
    {
        if (!m_isolate.get())
            return mvmplus::nullObjectAtom;
        // A worker that is already known to the receiving toplevel arrives as the same object, so
        // script can compare workers by identity.
        return WorkerObject::forIsolate(toplevel, m_isolate.get())->toAtom();
    }

private:
    FixedHeapRef<Isolate> m_isolate;
};

class WorkerStateMessage final : public NetworkASyncMessageImpl {
public:
    explicit WorkerStateMessage(Isolate* isolate)
        : m_isolate(isolate)
    {
    }
    // The object is looked up when the message runs, not when it was sent. If the target has no
    // worker object for the isolate, the message has no effect.
    void run(NetworkASync* target) override
    {
        if (auto* worker = static_cast<IsolateMessageTarget*>(target)->sharedObjectFor<WorkerObject>(m_isolate.get()))
            worker->deliverState();
    }

private:
    FixedHeapRef<Isolate> m_isolate;
};

// Maps the isolate's finer states to the few names script sees. A starting isolate is still "new"
// and a finishing one still "running"; failure, abort and exception all read "terminated". Only a
// worker without an isolate reads "aborted".
const char* stateText(Isolate* isolate)
{
    if (!isolate)
        return "aborted";
    switch (isolate->state()) {
    case Isolate::kFailed:
    case Isolate::kAborted:
    case Isolate::kException:
    case Isolate::kTerminated:
        return "terminated";
    case Isolate::kNew:
    case Isolate::kCanStart:
    case Isolate::kStarting:
        return "new";
    case Isolate::kRunning:
    case Isolate::kFinishing:
        return "running";
    default:
        return "none";
    }
}

int32_t contentVersionOfObject(mvmplus::BaseObject* object)
{
    return workerContentVersion(PlayerMvmCore::corePlayerFromObject(object));
}

int32_t contentVersionOfClass(mvmplus::ClassClosure* cls)
{
    return workerContentVersion(PlayerMvmCore::corePlayerFromClass(cls));
}

// The message-target id of the player the calling core runs in (-1 without one).
int32_t listeningTargetId(mvmplus::MvmCore* core)
{
    PlayerIsolate* listener = PlayerIsolate::of(core);
    // addListener takes a negative id to mean that there is no player to deliver to, and then sets
    // up no state notification.
    return listener ? listener->targetId() : -1;
}

} // namespace

NetworkASyncMessageImpl* newWorkerStateMessage(Isolate* isolate, int32_t)
{
    // The listener reads the state itself, as the event carries none.
    return new WorkerStateMessage(isolate);
}

// Keeps a worker object that listens for state changes from being collected.
class WorkerObject::KeepAlive final : public tbgc::GCRoot {
public:
    // The root marks the worker and the worker owns the root, so the pair would never be collected
    // by itself. The worker has to drop the root explicitly, as deliverState and removeListener
    // do.
    explicit KeepAlive(WorkerObject* worker)
        : GCRoot(tbgc::GCObject::gcOf(worker), Exact {})
        , m_worker(worker)
    {
    }
    bool gcTrace(tbgc::GC* gc) override
    {
        gc->markObject(m_worker);
        return true;
    }

private:
    WorkerObject* m_worker;
};

WorkerObject::WorkerObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
}

WorkerObject::~WorkerObject()
{
    // The root holds a raw pointer to this object, so it goes before the other members are
    // cleared.
    m_keepAlive.reset();
    m_code = nullptr;
    m_isolate = nullptr;
}

bool WorkerObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    EventDispatcherObject::gcTrace(gc, cursor);
    // The code is a ByteArray that waits here until start() hands it over, so it must be kept
    // alive until then.
    gc->markObject(m_code.get());
    return false;
}

// A null argument asks for a new isolate, made as a child of the one this core runs in. That
// parent is the only one start() later accepts as the caller.
void WorkerObject::attachIsolate(Isolate* isolate)
{
    // Holds a newly made isolate until the member below has taken its own reference.
    FixedHeapRef<Isolate> made;
    if (!isolate) {
        Isolate* parent = Isolate::of(core());
        Aggregate* aggregate = parent ? parent->aggregate() : nullptr;
        made = aggregate ? aggregate->newIsolate(parent) : nullptr;
        isolate = made.get();
        // Without a parent, an aggregate or a new isolate the worker stays unbound. The other
        // methods test for that case.
        if (!isolate)
            return;
    }
    // A worker that already has an isolate keeps it; the binding is not replaced.
    if (!m_isolate.get())
        m_isolate = isolate;
    // This registration is what forIsolate and WorkerStateMessage search to get from an isolate
    // back to its worker object.
    mvmplus::registerSharedObjectFor(toplevel(), isolate, this);
}

// The native instance procedure is passed directly instead of constructing through the class in
// the usual way. The result has no isolate yet, so the caller must follow with attachIsolate.
WorkerObject* WorkerObject::create(mvmplus::Toplevel* toplevel)
{
    mvmplus::ClassClosure* workers
        = static_cast<PlayerToplevel*>(toplevel)->apiClass(mvmplus::api::ClassNumber::Worker);
    mvmplus::Atom argv[1] = { workers->toAtom() };
    return static_cast<WorkerObject*>(mvmplus::atomObject(
        workers->constructWith(&mvmplus::ClassClosure::createNativeInstance<WorkerObject>, 0, argv)));
}

WorkerObject* WorkerObject::forIsolate(mvmplus::Toplevel* toplevel, Isolate* isolate)
{
    // Looking first keeps one worker object per isolate in a toplevel. A new one is made and
    // registered only when none is found.
    if (auto* existing = dynamic_cast<WorkerObject*>(toplevel->lookupSharedObject(isolate)))
        return existing;
    WorkerObject* object = create(toplevel);
    object->attachIsolate(isolate);
    return object;
}

ChannelItem* WorkerObject::makeChannelItem() { return new WorkerItem(m_isolate.get()); }

void WorkerObject::start()
{
    Isolate* isolate = m_isolate.get();
    if (!isolate)
        return;
    // Errors are raised in the toplevel of the calling script, which may differ from the worker's
    // own; that one is used only when no script is running.
    mvmplus::Toplevel* caller = mvmplus::MvmCore::currentToplevel();
    if (!caller)
        caller = toplevel();
    // A worker starts once: in any state but new, the call is refused.
    if (isolate->state() != Isolate::kNew)
        caller->throwIllegalOperationError(mvmplus::kErrorWorkerAlreadyStarted);
    Isolate* callerIsolate = Isolate::of(caller->core());
    // Only the parent may start a worker. One whose parentId is 1 can be started from isolate 1,
    // and a sibling or the worker itself is refused.
    if (!callerIsolate || isolate->parentId() != callerIsolate->id())
        caller->throwIllegalOperationError(mvmplus::kErrorWorkerStartByNonParent);
    if (isolate->failed())
        caller->throwIllegalOperationError(mvmplus::kErrorStartFailedWorker);
    // The bytes must reach the isolate before it is started. The worker then lets go of the
    // ByteArray, which it no longer needs.
    if (auto* code = dynamic_cast<mvmplus::ByteArrayObject*>(m_code.get()))
        isolate->setCode(code->buffer().data(), code->buffer().length());
    m_code = nullptr;
    isolate->aggregate()->startIsolate(isolate);
}

bool WorkerObject::terminate()
{
    Isolate* isolate = m_isolate.get();
    // The primordial worker cannot be terminated, and trying raises an error, whereas a worker
    // without an isolate just answers false.
    if (isolate && isolate->isPrimordial())
        static_cast<PlayerToplevel*>(toplevel())
            ->throwPlayerError(mvmplus::kClassIllegalOperationError, kErrorTerminateNonBackgroundWorker, {});
    if (!isolate)
        return false;
    mvmplus::Toplevel* caller = mvmplus::MvmCore::currentToplevel();
    return isolate->aggregate()->terminateIsolate(isolate->id(), caller ? caller : toplevel());
}

mvmplus::String* WorkerObject::stateName() { return core()->internConstantString(stateText(m_isolate.get())); }

void WorkerObject::addListener(
    mvmplus::String* type, mvmplus::BaseObject* listener, bool useCapture, int32_t priority, bool useWeakReference)
{
    // Interning makes the pointer comparison with "workerState" below valid. A null type stays
    // null and does not match.
    type = type ? core()->internString(type) : nullptr;
    // Listeners of other types are added as on any dispatcher. Only a successful "workerState"
    // registration goes on to ask the isolate for notifications.
    if (!addEventListener(type, listener, useCapture, priority, useWeakReference)
        || type != core()->internConstantString("workerState"))
        return;
    Isolate* isolate = m_isolate.get();
    // The aggregate is asked by id, so state listening is set up only for an isolate it still
    // returns and which is a player isolate.
    auto* listened = isolate ? dynamic_cast<PlayerIsolate*>(isolate->aggregate()->getIsolate(isolate->id())) : nullptr;
    int32_t listenerId = listeningTargetId(core());
    if (!listened || listenerId < 0)
        return;
    // One root is enough however many listeners are added.
    if (!m_keepAlive)
        m_keepAlive = std::make_unique<KeepAlive>(this);
    // The registration comes before the listener id is handed over, so the first state message
    // already finds this object.
    mvmplus::registerSharedObjectFor(toplevel(), isolate, this);
    listened->addStateListener(listenerId);
}

void WorkerObject::deliverState()
{
    // The event goes out while the root is still held, so the object stays alive during its
    // listeners' calls. They read the state themselves and see the one current at that moment.
    dispatchSimpleEvent(core()->internConstantString("workerState"), false, false);
    int32_t state = m_isolate.get() ? m_isolate.get()->state() : Isolate::kAborted;
    // These states end the worker's life, so the root is dropped and the object can be collected
    // once script lets go of it. A missing isolate counts as aborted.
    if (state == Isolate::kTerminated || state == Isolate::kAborted || state == Isolate::kException)
        m_keepAlive.reset();
}

void WorkerObject::removeListener(mvmplus::String* type, mvmplus::BaseObject* listener, bool useCapture)
{
    type = type ? core()->internString(type) : nullptr;
    // As in addListener, the interned type can be compared by pointer, and nothing further happens
    // when no listener was removed.
    if (!removeEventListener(type, listener, useCapture) || type != core()->internConstantString("workerState"))
        return;
    Isolate* isolate = m_isolate.get();
    auto* listened = isolate ? dynamic_cast<PlayerIsolate*>(isolate->aggregate()->getIsolate(isolate->id())) : nullptr;
    if (listened)
        listened->removeStateListener(listeningTargetId(core()));
    m_keepAlive.reset();
}

WorkerDomainSupport* WorkerDomainSupport::instance()
{
    // One instance serves the whole process, made on first use; C++ makes the initialisation of a
    // local static safe against concurrent first calls.
    static WorkerDomainSupport support;
    return &support;
}

WorkerDomainObject::WorkerDomainObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
    , m_impl(WorkerDomainSupport::instance())
{
}

WorkerObject* WorkerDomainSupport::createWorker(
    mvmplus::Toplevel* toplevel, int32_t contentVersion, mvmplus::ByteArrayObject* swf, bool giveAppPrivileges)
{
    // Support is tested first, so with an unsupported content version a null swf gives null and
    // not an error.
    if (!isSupported(contentVersion))
        return nullptr;
    if (!swf)
        toplevel->throwArgumentError(mvmplus::kErrorNullParameter, "swf");
    WorkerObject* worker = WorkerObject::create(toplevel);
    worker->setCode(swf);
    // Null makes attachIsolate create a new child isolate. The worker is returned unstarted, in
    // the new state, and script calls start() on it.
    worker->attachIsolate(nullptr);
    // The requested sandbox is recorded before the worker can be started, and only a player
    // isolate can take it.
    if (auto* isolate = dynamic_cast<PlayerIsolate*>(worker->isolate()))
        isolate->setRequestedSandbox(giveAppPrivileges);
    return worker;
}

} // namespace tapestry

namespace mvmplus::api::native {

bool Worker_static_isSupported_get(tapestry::WorkerClass* self)
{
    return tapestry::WorkerDomainSupport::isSupported(tapestry::contentVersionOfClass(self));
}

tapestry::MessageChannelObject* Worker_createMessageChannel(
    tapestry::WorkerObject* self, tapestry::WorkerObject* receiver)
{
    if (!receiver)
        self->toplevel()->throwArgumentError(kErrorNullParameter, "receiver");
    tapestry::Isolate* sender = self->isolate();
    tapestry::Isolate* target = receiver->isolate();
    // The channel is made from isolate ids, not worker objects, and an unbound worker counts as id
    // 0.
    return tapestry::MessageChannelObject::create(
        self->toplevel(), sender ? sender->id() : 0, target ? target->id() : 0);
}

void Worker_start(tapestry::WorkerObject* self) { self->start(); }

void Worker_internalSetSharedProperty(tapestry::WorkerObject* self, String* key, Atom value)
{
    tapestry::Isolate* isolate = self->isolate();
    if (!isolate)
        return;
    // A null key is stored under the text "null", so it names the same property as the string
    // "null". The getter maps it the same way.
    std::string name = key ? utf8Text(key) : std::string("null");
    // The value is turned into an item that belongs to no toplevel, as the reader may be another
    // worker. The isolate takes ownership of it.
    std::unique_ptr<tapestry::ChannelItem> item(isolate->makeItem(self->toplevel(), value));
    isolate->setSharedProperty(name, std::move(item));
}

Atom Worker_internalGetSharedProperty(tapestry::WorkerObject* self, String* key)
{
    tapestry::Isolate* isolate = self->isolate();
    if (!isolate)
        return undefinedAtom;
    Toplevel* caller = MvmCore::currentToplevel();
    // The value is rebuilt for the calling script's toplevel, with the worker's own as the
    // fallback when no script is running.
    return isolate->getSharedProperty(key ? utf8Text(key) : std::string("null"), caller ? caller : self->toplevel());
}

bool Worker_isPrimordial_get(tapestry::WorkerObject* self)
{
    return self->isolate() && self->isolate()->isPrimordial();
}

String* Worker_internalGetState(tapestry::WorkerObject* self) { return self->stateName(); }

void Worker_internalAddEventListener(tapestry::WorkerObject* self, String* type, FunctionObject* listener,
    bool useCapture, int32_t priority, bool useWeakReference)
{
    self->addListener(type, reinterpret_cast<BaseObject*>(listener), useCapture, priority, useWeakReference);
}

void Worker_internalRemoveEventListener(
    tapestry::WorkerObject* self, String* type, FunctionObject* listener, bool useCapture)
{
    self->removeListener(type, reinterpret_cast<BaseObject*>(listener), useCapture);
}

bool Worker_terminate(tapestry::WorkerObject* self) { return self->terminate(); }

bool WorkerDomain_static_isSupported_get(tapestry::WorkerDomainClass* self)
{
    return tapestry::WorkerDomainSupport::isSupported(tapestry::contentVersionOfClass(self));
}

tapestry::WorkerObject* WorkerDomain_createWorker(
    tapestry::WorkerDomainObject* self, ByteArrayObject* swf, bool giveAppPrivileges)
{
    return self->impl()->createWorker(self->toplevel(), tapestry::contentVersionOfObject(self), swf, giveAppPrivileges);
}

BaseObject* WorkerDomain_listWorkers(tapestry::WorkerDomainObject* self)
{
    Toplevel* toplevel = self->toplevel();
    ClassClosure* workers = static_cast<tapestry::PlayerToplevel*>(toplevel)->apiClass(ClassNumber::Worker);
    tapestry::Isolate* own = tapestry::Isolate::of(self->core());
    // Stays empty when this core has no isolate or aggregate, and script then gets an empty vector
    // instead of null.
    std::vector<tapestry::Isolate*> running;
    if (own && own->aggregate())
        running = own->aggregate()->runningIsolates();
    TypedVectorObject* vector = newVectorOfLength(toplevel, workers, static_cast<uint32_t>(running.size()));
    for (size_t i = 0; i < running.size(); ++i) {
        // forIsolate reuses known worker objects, so repeated calls list the same objects for the
        // same isolates.
        vector->setAt(static_cast<uint32_t>(i), tapestry::WorkerObject::forIsolate(toplevel, running[i])->toAtom());
        // The list hands over a reference with each isolate. It is given back only after the
        // worker object has been found or made, as that object holds a reference of its own.
        running[i]->release();
    }
    return vector;
}

} // namespace mvmplus::api::native
