#include "runtime/api/natives/NetMonitorObject.h"

#include "generated/api/ApiLibrary/Ids/NetStream.h"
#include "generated/api/ApiLibrary/NetMonitor.h"
#include "runtime/api/natives/ApiEventDispatch.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"

namespace tapestry {

namespace {

// The monitors' list starts with room for this many.
constexpr uint32_t kMonitorCapacity = 128;

// Whether code of the context `viewer` may see what code of `owner` made. Without a context on
// either side nothing can be checked: only what no code made is seen by everyone.
bool netMonitorMaySee(const SecurityContext* viewer, const SecurityContext* owner)
{
    if (!owner)
        return true;
    return viewer && viewer->canAccess(owner, false);
}

} // namespace

NetMonitorObject::~NetMonitorObject()
{
    // Collected, its registration is a weak reference that clears itself: nothing may be looked up
    // (or made) in the collector while it sweeps.
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    if (gc->isDestroyingAllObjects() || gc->isDying(this))
        return;
    // A core that is coming apart has no registry any more (and its toplevels may be gone).
    NetMonitorRegistry* registry = NetMonitorRegistry::of(core());
    if (!registry)
        return;
    CorePlayer* player = PlayerMvmCore::corePlayerFromObject(this);
    if (player && player->isClosing())
        return;
    registry->remove(this);
}

NetMonitorRegistry::NetMonitorRegistry() = default;

NetMonitorRegistry::~NetMonitorRegistry() = default;

void NetMonitorRegistry::makeLists(tbgc::GC* gc)
{
    m_monitors = std::make_unique<mvmplus::WeakRefList<mvmplus::BaseObject>>(gc, kMonitorCapacity);
    m_streams = std::make_unique<mvmplus::WeakRefList<mvmplus::BaseObject>>(gc, 1);
}

NetMonitorRegistry* NetMonitorRegistry::of(const mvmplus::MvmCore* core)
{
    ApiEventDispatch* dispatch = ApiEventDispatch::ofLiveCore(core);
    return dispatch ? dispatch->netMonitors() : nullptr;
}

void NetMonitorRegistry::add(mvmplus::BaseObject* monitor)
{
    m_monitors->compact();
    if (monitor && m_monitors->indexOf(monitor) < 0)
        m_monitors->add(monitor);
}

void NetMonitorRegistry::remove(mvmplus::BaseObject* monitor)
{
    int32_t index = m_monitors->indexOf(monitor);
    if (index >= 0)
        m_monitors->removeAt(static_cast<uint32_t>(index));
}

void NetMonitorRegistry::notifyStreamCreated(EventDispatcherObject* stream, SecurityContext* creator)
{
    if (!stream)
        return;
    m_streams->compact();
    m_streams->add(stream);
    // A listener may make or drop monitors: the ones registered now hear of this stream.
    m_monitors->compact();
    mvmplus::RCList<mvmplus::BaseObject> snapshot(tbgc::GCObject::gcOf(stream), m_monitors->length());
    for (uint32_t i = 0; i < m_monitors->length(); ++i) {
        if (mvmplus::BaseObject* monitor = m_monitors->get(i))
            snapshot.add(monitor);
    }
    mvmplus::String* type = stream->core()->internConstantString("netStreamCreate");
    for (uint32_t i = 0; i < snapshot.length(); ++i) {
        auto* monitor = dynamic_cast<NetMonitorObject*>(snapshot.get(i));
        if (monitor && netMonitorMaySee(monitor->securityContext(), creator))
            monitor->dispatchNetMonitorEvent(type, false, false, stream);
    }
}

void NetMonitorRegistry::streamsVisibleTo(SecurityContext* caller, mvmplus::RCList<mvmplus::BaseObject>& out)
{
    m_streams->compact();
    for (uint32_t i = 0; i < m_streams->length(); ++i) {
        auto* stream = dynamic_cast<EventDispatcherObject*>(m_streams->get(i));
        if (stream && netMonitorMaySee(caller, stream->securityContext()))
            out.add(stream);
    }
}

void NetMonitorRegistry::gcTrace(tbgc::GC* gc)
{
    if (m_monitors)
        m_monitors->gcTrace(gc);
    if (m_streams)
        m_streams->gcTrace(gc);
}

} // namespace tapestry

namespace mvmplus::api::native {

// The NetStreams the calling code may see, oldest first (SecurityError 2000 when no code runs).
BaseObject* NetMonitor_listStreams(tapestry::NetMonitorObject* self)
{
    tapestry::PlayerToplevel* toplevel = tapestry::PlayerToplevel::of(self);
    tapestry::SecurityContext* caller = toplevel->currentSecurityContext();
    Atom streamClass = toplevel->apiClass(ClassNumber::NetStream)->toAtom();
    Atom vectorClass = toplevel->builtinClass(kClassVector)->applyTypeArgs(1, &streamClass);
    auto* vector = static_cast<TypedVectorClass*>(atomObject(vectorClass))->newVector();
    RCList<BaseObject> streams(self->core()->gc(), 1);
    if (tapestry::NetMonitorRegistry* registry = tapestry::NetMonitorRegistry::of(self->core()))
        registry->streamsVisibleTo(caller, streams);
    for (uint32_t i = 0; i < streams.length(); ++i) {
        Atom stream = streams.get(i)->toAtom();
        vector->push(&stream, 1);
    }
    return vector;
}

} // namespace mvmplus::api::native
