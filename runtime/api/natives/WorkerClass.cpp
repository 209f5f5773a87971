#include "runtime/api/natives/WorkerClass.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCBarriers.h"
#include "runtime/vm/base/Atom.h"

namespace tapestry {

template <class Slots>
CurrentInstanceClass<Slots>::CurrentInstanceClass(mvmplus::VTable* classVTable)
    : ClassClosure(classVTable)
{
    m_slots._current = nullptr;
    createObjectPrototype();
    mvmplus::Atom argv[1] = { mvmplus::nullObjectAtom };
    mvmplus::Atom instance = constructWith(&mvmplus::ClassClosure::createPlainInstance, 0, argv);
    tbgc::gcStoreCountedRefAt(&m_slots._current, reinterpret_cast<uintptr_t>(mvmplus::atomObject(instance)));
}

template <class Slots> CurrentInstanceClass<Slots>::~CurrentInstanceClass() { tbgc::gcReleaseSlot(&m_slots._current); }

template <class Slots> bool CurrentInstanceClass<Slots>::gcTrace(tbgc::GC* gc, size_t)
{
    gc->markObject(m_slots._current);
    ClassClosure::gcTrace(gc, 0);
    return false;
}

template class CurrentInstanceClass<mvmplus::api::WorkerDomainClassSlots>;
template class CurrentInstanceClass<mvmplus::api::WorkerClassSlots>;

} // namespace tapestry
