/*
 * Creates, starts, tracks and ends a group of isolates and the threads they run on. newIsolate
 * lists an isolate, startIsolate gives it a thread, changeState moves it through its states, and
 * waitForAllAndJoin waits until no active one is left and then clears both tables. The state
 * monitor guards state changes and the table monitor guards the two id tables; code that needs
 * both takes the state monitor first, and new code must keep that order. The isolate table owns a
 * reference to what it lists, so code that uses an isolate after unlocking must take its own.
 */
#include "runtime/vm/workers/Aggregate.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VmError.h"
#include "runtime/vm/workers/Isolate.h"
#include "runtime/vm/workers/VMThread.h"

#include <vector>

namespace tapestry {

namespace {

std::atomic<Aggregate::IsolateFactory> s_isolateFactory { nullptr };

// The listed isolates, each with a reference of the caller's (released by the caller).
std::vector<Isolate*> referencedValues(HashTable& table)
{
    std::vector<Isolate*> isolates;
    // The caller must hold the table lock, so that no isolate is removed and released between
    // being visited and being referenced.
    table.forEachValue(
        [](HashTable::Word value, void* data) {
            auto* isolate = reinterpret_cast<Isolate*>(value);
            isolate->addRef();
            static_cast<std::vector<Isolate*>*>(data)->push_back(isolate);
        },
        &isolates);
    return isolates;
}

void releaseAll(std::vector<Isolate*>& isolates)
{
    for (Isolate* isolate : isolates)
        isolate->release();
    isolates.clear();
}

} // namespace

void Aggregate::setIsolateFactory(IsolateFactory factory) { s_isolateFactory.store(factory); }

void Aggregate::IdTable::onRemove(Word, Word value)
{
    // Gives back the reference newIsolate took for the table entry. A table that does not count
    // isolates has nothing to release here.
    if (m_countsIsolates && value)
        reinterpret_cast<Isolate*>(value)->release();
}

Aggregate::Aggregate()
{
    // A core whose interrupt word holds a safepoint request parks its thread here.
    mvmplus::MvmCore::setSafepointEntry([](mvmplus::MvmCore*) { return enterSafepointIfRequested(); });
}

Aggregate::~Aggregate() = default;

int32_t Aggregate::isolateCount()
{
    SafepointAwareLocker locker(m_tableMonitor.lock());
    return m_isolates.entryCount();
}

int32_t Aggregate::threadCount()
{
    SafepointAwareLocker locker(m_tableMonitor.lock());
    return m_threads.entryCount();
}

int32_t Aggregate::newIsolateId()
{
    // Ids count up until kLargestId, which is itself not handed out. From then on m_nextId is just
    // the place where the search for an unlisted id begins: with 1 and 2 still listed after the
    // wrap, the result is 3 and the next search starts at 4. The counter has no lock of its own
    // and relies on the state lock held by newIsolate.
    m_idsWrapped = m_idsWrapped || m_nextId == kLargestId;
    int32_t id = m_nextId;
    if (m_idsWrapped) {
        if (m_nextId == kLargestId)
            m_nextId = 1;
        SafepointAwareLocker locker(m_tableMonitor.lock());
        HashTable::Word unused = 0;
        while (m_isolates.lookup(static_cast<HashTable::Word>(m_nextId), unused))
            m_nextId = m_nextId == kLargestId - 1 ? 1 : m_nextId + 1;
        id = m_nextId;
    }
    m_nextId = id + 1;
    return id;
}

Isolate* Aggregate::newIsolate(Isolate* parent)
{
    SafepointAwareLocker locker(m_stateMonitor.lock());
    IsolateFactory factory = s_isolateFactory.load();
    // terminateAll sets the flag under this same state lock, so no isolate can be added after it
    // has taken its list.
    if (m_shuttingDown.load() || !factory)
        return nullptr;
    int32_t id = newIsolateId();
    Isolate* isolate = factory(id, parent ? parent->id() : 0, this);
    if (!isolate)
        return nullptr;
    // This reference belongs to the table entry and is released by onRemove.
    isolate->addRef();
    {
        SafepointAwareLocker tableLocker(m_tableMonitor.lock());
        m_isolates.insert(static_cast<HashTable::Word>(id), reinterpret_cast<HashTable::Word>(isolate));
    }
    if (!parent)
        m_primordialId.store(id);
    // The isolate counts as active until changeState moves it to an end state, even if it is never
    // started.
    m_activeCount.fetch_add(1);
    return isolate;
}

bool Aggregate::startIsolate(Isolate* isolate)
{
    SafepointAwareLocker locker(m_stateMonitor.lock());
    auto* thread = new VMThread(isolate);
    // The reference is for the thread and must exist before the thread starts. If the start fails,
    // it is taken back below.
    isolate->addRef();
    if (thread->start()) {
        // The state lock is still held, so a thread that already runs cannot report a later state
        // through setIsolateState or isolateFinished that kCanStart would then overwrite.
        changeState(isolate, Isolate::kCanStart);
        SafepointAwareLocker tableLocker(m_tableMonitor.lock());
        m_threads.insert(static_cast<HashTable::Word>(isolate->id()), reinterpret_cast<HashTable::Word>(thread));
        return true;
    }
    isolate->release();
    changeState(isolate, Isolate::kFailed);
    delete thread;
    return false;
}

// The caller must hold the state lock. kFinishing leaves the active count alone, and the first end
// state lowers it by one: kFinishing then kTerminated counts once, and kFailed then kTerminated
// also counts once. The end states wake waiters on the state monitor, among them
// waitForAllAndJoin.
void Aggregate::changeState(Isolate* isolate, int32_t state)
{
    int32_t old = isolate->m_state.exchange(state);
    // An isolate ends once: entering an end state again (a thread that finds its isolate
    // terminated before it ran) changes no count.
    bool ended = old == Isolate::kTerminated || old == Isolate::kFailed || old == Isolate::kException;
    switch (state) {
    case Isolate::kFinishing:
        if (old != Isolate::kFinishing) {
            isolate->markTerminating();
            isolate->stop();
        }
        break;
    case Isolate::kTerminated:
        isolate->markTerminating();
        if (!ended)
            m_activeCount.fetch_sub(1);
        m_stateMonitor.notifyAll();
        break;
    case Isolate::kFailed:
        isolate->m_failed.store(true);
        if (!ended)
            m_activeCount.fetch_sub(1);
        m_stateMonitor.notifyAll();
        break;
    case Isolate::kException:
        isolate->markTerminating();
        isolate->stop();
        if (!ended)
            m_activeCount.fetch_sub(1);
        m_stateMonitor.notifyAll();
        break;
    default:
        break;
    }
    isolate->onStateChanged(state);
}

void Aggregate::setIsolateState(Isolate* isolate, int32_t state)
{
    SafepointAwareLocker locker(m_stateMonitor.lock());
    changeState(isolate, state);
}

int32_t Aggregate::getIsolateState(Isolate* isolate)
{
    SafepointAwareLocker locker(m_stateMonitor.lock());
    return isolate->state();
}

Isolate* Aggregate::getIsolate(int32_t id)
{
    SafepointAwareLocker locker(m_stateMonitor.lock());
    SafepointAwareLocker tableLocker(m_tableMonitor.lock());
    HashTable::Word value = 0;
    // The pointer carries no reference, so it may dangle once the locks are released.
    // terminateIsolate holds the state lock around this call and takes its own reference.
    return m_isolates.lookup(static_cast<HashTable::Word>(id), value) ? reinterpret_cast<Isolate*>(value) : nullptr;
}

void Aggregate::setCore(mvmplus::MvmCore* core, Isolate* isolate)
{
    isolate->m_core.store(core);
    core->setIsolate(isolate);
}

void Aggregate::attachCore(mvmplus::MvmCore* core, Isolate* isolate)
{
    SafepointAwareLocker locker(m_stateMonitor.lock());
    setCore(core, isolate);
}

void Aggregate::detachCore(Isolate* isolate)
{
    SafepointAwareLocker locker(m_stateMonitor.lock());
    // Cuts just the core's link to the isolate; the isolate keeps its core pointer until
    // isolateFinished clears it.
    if (mvmplus::MvmCore* core = isolate->core())
        core->setIsolate(nullptr);
}

void Aggregate::isolateFinished(Isolate* isolate)
{
    SafepointAwareLocker locker(m_stateMonitor.lock());
    int32_t state = isolate->state();
    // A failure or an exception stays visible as the final state instead of being replaced by
    // kTerminated.
    if (state != Isolate::kFailed && state != Isolate::kException)
        changeState(isolate, Isolate::kTerminated);
    isolate->clearSharedAndWake();
    // Cleared under the state lock, under which terminateIsolate and terminateAll read the core
    // and interrupt it, so after this they find null.
    isolate->m_core.store(nullptr);
}

// Returns false for an unknown id and for an isolate that was never started, which also stays
// listed. An isolate that ends itself gets the termination error instead of an interrupt.
bool Aggregate::terminateIsolate(int32_t id, mvmplus::Toplevel* toplevel)
{
    FixedHeapRef<Isolate> held;
    mvmplus::MvmCore* ownCore = toplevel ? toplevel->core() : nullptr;
    bool terminatesItself = false;
    bool terminated = false;
    {
        SafepointAwareLocker locker(m_stateMonitor.lock());
        Isolate* isolate = getIsolate(id);
        if (!isolate)
            return false;
        held = isolate;
        int32_t state = isolate->state();
        if (state >= Isolate::kCanStart && state <= Isolate::kRunning && !isolate->terminating())
            changeState(isolate, Isolate::kFinishing);
        // Read again because changeState may just have moved it: an isolate in kCanStart is in
        // kFinishing now and must be unlisted too.
        state = isolate->state();
        if (state >= Isolate::kStarting) {
            SafepointAwareLocker tableLocker(m_tableMonitor.lock());
            m_isolates.forEachValue(
                [](HashTable::Word value, void* data) {
                    auto* child = reinterpret_cast<Isolate*>(value);
                    if (child->parentId() == *static_cast<int32_t*>(data))
                        child->clearParentId();
                },
                &id);
            // Removal releases the table's reference while both locks are held. The one in held
            // keeps this from being the last, so the destructor does not run here.
            m_isolates.remove(static_cast<HashTable::Word>(id));
        }
        if (state >= Isolate::kStarting && state <= Isolate::kFinishing) {
            mvmplus::MvmCore* core = isolate->core();
            if (core && core == ownCore) {
                terminatesItself = true;
            } else {
                // The interrupt word is set by a sequentially consistent exchange: the waiters woken
                // below see it.
                if (core)
                    core->raiseInterrupt(mvmplus::kWorkerTermination);
                isolate->clearSharedAndWake();
                terminated = true;
            }
        }
    }
    // Raised after the locks are gone, since building the error constructs a script object. The
    // reference is dropped first.
    if (terminatesItself) {
        held = nullptr;
        throwTerminated(toplevel);
    }
    return terminated;
}

void Aggregate::terminateAll(bool clearCurrentRecord)
{
    std::vector<Isolate*> isolates;
    {
        SafepointAwareLocker locker(m_stateMonitor.lock());
        SafepointAwareLocker tableLocker(m_tableMonitor.lock());
        m_shuttingDown.store(true);
        isolates = referencedValues(m_isolates);
        for (Isolate* isolate : isolates) {
            if (isolate->terminating())
                continue;
            int32_t state = isolate->state();
            // These isolates have not begun to run, so they go straight to their end state.
            // Started ones are interrupted and moved to kFinishing, and end on their own thread
            // through isolateFinished.
            if (state == Isolate::kNew || state == Isolate::kCanStart) {
                changeState(isolate, Isolate::kTerminated);
            } else if (state >= Isolate::kStarting && state <= Isolate::kTerminated) {
                if (mvmplus::MvmCore* core = isolate->core())
                    core->raiseInterrupt(mvmplus::kWorkerTermination);
                if (!isolate->terminating())
                    changeState(isolate, Isolate::kFinishing);
            }
        }
        // A second pass, so that waiters wake after all the states and interrupts are set. It
        // includes isolates that were already terminating.
        for (Isolate* isolate : isolates)
            isolate->clearSharedAndWake();
    }
    // Outside the locks, because a release may be the last one and run the isolate's destructor.
    releaseAll(isolates);
    if (clearCurrentRecord)
        SafepointManager::setCurrentRecord(nullptr);
}

void Aggregate::waitForAllAndJoin()
{
    std::vector<Isolate*> isolates;
    {
        SafepointAwareLocker locker(m_stateMonitor.lock());
        // The count is tested again after each wake, since the monitor is notified for every
        // isolate that ends and not just for the last.
        while (m_activeCount.load() >= 1)
            safepointAwareWait(&m_stateMonitor);
        SafepointAwareLocker tableLocker(m_tableMonitor.lock());
        // References are taken before removeAll, so that the releases it causes under the locks
        // are not the last ones.
        isolates = referencedValues(m_isolates);
        m_isolates.removeAll();
    }
    // The last references go outside the locks: an isolate's destructor joins its thread.
    releaseAll(isolates);
    std::vector<VMThread*> threads;
    {
        SafepointAwareLocker tableLocker(m_tableMonitor.lock());
        m_threads.forEachValue(
            [](HashTable::Word value, void* data) {
                static_cast<std::vector<VMThread*>*>(data)->push_back(reinterpret_cast<VMThread*>(value));
            },
            &threads);
        m_threads.removeAll();
    }
    // Joined without the table lock, which a thread may still need on its way out. The list was
    // emptied under the lock, so takeThread can no longer hand out the same thread.
    for (VMThread* thread : threads) {
        thread->join();
        delete thread;
    }
}

// Hands the thread over to the caller, which must join and delete it. Returns null for an unknown
// id, and also for the calling thread, which cannot join itself; that one stays listed for
// waitForAllAndJoin.
VMThread* Aggregate::takeThread(int32_t isolateId)
{
    SafepointAwareLocker locker(m_tableMonitor.lock());
    HashTable::Word value = 0;
    if (!m_threads.lookup(static_cast<HashTable::Word>(isolateId), value))
        return nullptr;
    auto* thread = reinterpret_cast<VMThread*>(value);
    if (thread == VMThread::current())
        return nullptr;
    m_threads.remove(static_cast<HashTable::Word>(isolateId));
    return thread;
}

void Aggregate::runSafepointTask(SafepointTask* task)
{
    // Held through the whole request, so the set of listed isolates does not change while the task
    // runs.
    SafepointAwareLocker locker(m_tableMonitor.lock());
    m_safepoints.requestSafepoint(task);
}

int32_t Aggregate::stopRunningIsolatesAtNextPoll()
{
    // Only under the manager's lock: a requester holds the table lock through its whole request,
    // retries included, which the watchdog must not wait for.
    return m_safepoints.requestStopAtNextPoll();
}

// Takes no lock itself, so the caller must keep the table from changing, as a task run by
// runSafepointTask does. The visitor travels as the data pointer because the callback cannot
// capture.
void Aggregate::forEachRunningCore(void (*visit)(mvmplus::MvmCore* core))
{
    m_isolates.forEachValue(
        [](HashTable::Word value, void* data) {
            auto* isolate = reinterpret_cast<Isolate*>(value);
            mvmplus::MvmCore* core = isolate->core();
            if (isolate->state() == Isolate::kRunning && core)
                reinterpret_cast<void (*)(mvmplus::MvmCore*)>(data)(core);
        },
        reinterpret_cast<void*>(visit));
}

std::vector<Isolate*> Aggregate::runningIsolates()
{
    std::vector<Isolate*> running;
    SafepointAwareLocker locker(m_tableMonitor.lock());
    m_isolates.forEachValue(
        [](HashTable::Word value, void* data) {
            auto* isolate = reinterpret_cast<Isolate*>(value);
            int32_t state = isolate->state();
            // Wider than forEachRunningCore, as starting and finishing isolates are included. The
            // caller owns a reference to each isolate and must release it.
            if (state >= Isolate::kStarting && state <= Isolate::kFinishing) {
                isolate->addRef();
                static_cast<std::vector<Isolate*>*>(data)->push_back(isolate);
            }
        },
        &running);
    return running;
}

void Aggregate::throwTerminated(mvmplus::Toplevel* toplevel)
{
    // Without the builtin error classes no error object can be constructed, so the plain error is
    // raised. The code below depends on that call not returning.
    if (!toplevel->errorClassesReady() || !toplevel->builtinClasses())
        toplevel->throwError(mvmplus::kErrorWorkerTerminated);
    mvmplus::MvmCore* core = toplevel->core();
    mvmplus::ClassClosure* errorClass = toplevel->builtinClass(static_cast<uint32_t>(mvmplus::ErrorKind::Error));
    mvmplus::Atom argv[3]
        = { errorClass->toAtom(), mvmplus::stringAtom(core->formatErrorMessage(mvmplus::kErrorWorkerTerminated)),
              mvmplus::intAtom(core, mvmplus::kErrorWorkerTerminated) };
    // The count 2 covers the message and the id; argv[0] is the class itself.
    mvmplus::Atom error = errorClass->construct(2, argv);
    auto* exception = new (core->gc()) mvmplus::Exception(core, error);
    exception->setFlag(mvmplus::Exception::kUncatchable | mvmplus::Exception::kNotForTelemetry);
    core->throwException(exception);
}

void Aggregate::throwForInterruptedWait(mvmplus::Toplevel* toplevel)
{
    mvmplus::MvmCore* core = toplevel->core();
    // A timeout is cleared before it is handled, so that the same request is not found pending
    // again. If the handler returns, the wait still ends with the termination error below.
    if (core->interruptReason() == mvmplus::kScriptTimeout) {
        core->clearInterrupt();
        core->interrupt(toplevel, mvmplus::kScriptTimeout);
    }
    // The termination stays pending for the code that catches nothing; this error answers it.
    core->resetStackLimit();
    throwTerminated(toplevel);
    // An override that returned: the termination error all the same.
    Aggregate::throwTerminated(toplevel);
}

} // namespace tapestry
