// lumen.net::NetGroup's native class object and instance. Its natives wait for the peer-to-peer
// group layer; the record that layer attaches is released with the instance.

#include "runtime/api/natives/NetGroupObject.h"

#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/GC.h"

#include <atomic>

namespace tapestry {

namespace {

std::atomic<uint32_t> s_lastInstanceId { 0 };

} // namespace

uint32_t nextNetGroupInstanceId()
{
    uint32_t last = s_lastInstanceId.load();
    uint32_t next;
    do {
        next = last >= kLargestNetGroupId ? 0 : last + 1;
    } while (!s_lastInstanceId.compare_exchange_weak(last, next));
    return next;
}

NetGroupObject::NetGroupObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
    , instanceId(nextNetGroupInstanceId())
{
    captureCreationStack();
}

NetGroupObject::~NetGroupObject()
{
    if (NetGroupRecord* attached = record) {
        record = nullptr;
        if (attached->release)
            attached->release(attached->argument);
    }
    legacyGroup = nullptr;
}

bool NetGroupObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(legacyGroup.get());
    return EventDispatcherObject::gcTrace(gc, cursor);
}

} // namespace tapestry
