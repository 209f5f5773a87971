// lumen.net::NetGroup's native class object and instance, and the argument checks of its native
// constructor. Joining, and the other natives, wait for the peer-to-peer group layer; the record
// that layer attaches is released with the instance.

#include "runtime/api/natives/NetGroupObject.h"

#include "generated/api/ApiLibrary/NetConnection.h"
#include "generated/api/ApiLibrary/NetGroup.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/natives/NetConnectionClass.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/LibrarySupport.h"

#include <string>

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

namespace mvmplus::api::native {

// Groups join only over a connected RTMFP connection; the join itself is not written yet.
void NetGroup_ctor(tapestry::NetGroupObject* self, tapestry::NetConnectionObject* connection, String* groupspec)
{
    Toplevel* toplevel = self->toplevel();
    if (!connection)
        toplevel->throwNullArgument("connection");
    if (!NetConnection_connected_get(connection))
        toplevel->throwArgumentError(tapestry::kErrorNetConnectionNotConnected);
    String* protocol = NetConnection_protocol_get(connection);
    if (!protocol || utf8Text(protocol) != "rtmfp") {
        std::string name = groupspec ? utf8Text(groupspec) : "null";
        tapestry::PlayerToplevel::of(self)->throwPlayerError(
            kClassArgumentError, tapestry::kErrorConnectionFailed, { name.c_str() });
    }
    throwPendingNative(toplevel, "lumen.net::NetGroup/ctor");
}

} // namespace mvmplus::api::native
