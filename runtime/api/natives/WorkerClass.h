#pragma once

#include "generated/api/ApiLibrary/Slots/Worker.h"
#include "generated/api/ApiLibrary/Slots/WorkerDomain.h"
#include "runtime/vm/core/ClassClosure.h"

namespace tapestry {

// The class object of lumen.system::WorkerDomain. Script code cannot make worker domains: the class
// object makes one when it is constructed, the domain of its own VM, and holds it in its static
// slot `_current` for its whole life, so `WorkerDomain.current` is the same object on every read in
// one VM and a different one in each worker's VM.
class WorkerDomainClass final : public mvmplus::ClassClosure {
public:
    explicit WorkerDomainClass(mvmplus::VTable* classVTable);
    ~WorkerDomainClass() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    mvmplus::api::WorkerDomainClassSlots m_slots;
};

// The class object of lumen.system::Worker: as WorkerDomainClass, for the worker of its own VM.
class WorkerClass final : public mvmplus::ClassClosure {
public:
    explicit WorkerClass(mvmplus::VTable* classVTable);
    ~WorkerClass() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    mvmplus::api::WorkerClassSlots m_slots;
};

} // namespace tapestry
