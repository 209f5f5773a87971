/*
 * Fills a safepoint record from a core and its isolate, registers it with the aggregate's manager
 * and withdraws it on leave or destruction.
 */
#include "runtime/vm/workers/SafepointThreadScope.h"

#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/workers/Aggregate.h"
#include "runtime/vm/workers/Isolate.h"

namespace tapestry {

SafepointThreadScope::SafepointThreadScope(mvmplus::MvmCore* core)
{
    Isolate* isolate = Isolate::of(core);
    if (!isolate || !isolate->aggregate())
        return;
    m_aggregate = isolate->aggregate();
    m_manager = m_aggregate->safepoints();
    // Filled in before registration, because a requester may read these fields once the record is
    // listed.
    m_record.pollWord = &core->interruptWord();
    m_record.core = core;
    m_record.isolateId = isolate->id();
    m_manager->registerRecord(&m_record);
}

SafepointThreadScope::~SafepointThreadScope() { leave(); }

void SafepointThreadScope::leave()
{
    if (!m_manager)
        return;
    // Unlisted first, so no requester walking the list meets the cleared fields.
    m_manager->unregisterRecord(&m_record);
    m_record.pollWord = nullptr;
    m_record.core = nullptr;
    m_record.isolateId = 0;
    m_manager = nullptr;
}

} // namespace tapestry
