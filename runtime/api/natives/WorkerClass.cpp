#include "runtime/api/natives/WorkerClass.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCBarriers.h"
#include "runtime/vm/base/Atom.h"

namespace tapestry {

namespace {

// The class's one instance, made as native code makes instances of a class that refuses the new
// operator: through its own creator (a plain object), with no arguments.
mvmplus::BaseObject* makeOwnInstance(mvmplus::ClassClosure* cls)
{
    mvmplus::Atom argv[1] = { mvmplus::nullObjectAtom };
    return mvmplus::atomObject(cls->constructWith(&mvmplus::ClassClosure::createPlainInstance, 0, argv));
}

template <class Slot> void storeOwnInstance(Slot* slot, mvmplus::ClassClosure* cls)
{
    mvmplus::BaseObject* instance = makeOwnInstance(cls);
    tbgc::gcStoreCountedRefAt(slot, reinterpret_cast<uintptr_t>(instance));
}

} // namespace

WorkerDomainClass::WorkerDomainClass(mvmplus::VTable* classVTable)
    : ClassClosure(classVTable)
{
    m_slots._current = nullptr;
    createObjectPrototype();
    storeOwnInstance(&m_slots._current, this);
}

WorkerDomainClass::~WorkerDomainClass() { tbgc::gcReleaseSlot(&m_slots._current); }

bool WorkerDomainClass::gcTrace(tbgc::GC* gc, size_t)
{
    gc->markObject(m_slots._current);
    ClassClosure::gcTrace(gc, 0);
    return false;
}

WorkerClass::WorkerClass(mvmplus::VTable* classVTable)
    : ClassClosure(classVTable)
{
    m_slots._current = nullptr;
    createObjectPrototype();
    storeOwnInstance(&m_slots._current, this);
}

WorkerClass::~WorkerClass() { tbgc::gcReleaseSlot(&m_slots._current); }

bool WorkerClass::gcTrace(tbgc::GC* gc, size_t)
{
    gc->markObject(m_slots._current);
    ClassClosure::gcTrace(gc, 0);
    return false;
}

} // namespace tapestry
