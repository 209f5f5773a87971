#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/containers/GCList.h"

#include <memory>

namespace tapestry {

class PlayerMvmCore;
class SecurityContext;

class NetMonitorClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.net::NetMonitor: registered with its player's registry from construction until it is
// destroyed, so it hears of every new NetStream its code may see.
class NetMonitorObject final : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;
    ~NetMonitorObject() override;
};

// The player's network monitors and the script NetStreams they may list, both held weakly (a
// registration never keeps an object alive), in the order they were made. One per VM core, kept
// and traced by the core's event dispatch.
class NetMonitorRegistry {
public:
    NetMonitorRegistry();
    ~NetMonitorRegistry();
    NetMonitorRegistry(const NetMonitorRegistry&) = delete;
    NetMonitorRegistry& operator=(const NetMonitorRegistry&) = delete;

    // The registry of a core that still lives, else null.
    static NetMonitorRegistry* of(const mvmplus::MvmCore* core);

    void add(mvmplus::BaseObject* monitor);
    void remove(mvmplus::BaseObject* monitor);
    // A NetStream was made by the code that is running now (its context `creator`): it joins the
    // streams monitors list, and every monitor whose context can access the creator's hears
    // "netStreamCreate" with the stream. A monitor that cannot is not told.
    void notifyStreamCreated(EventDispatcherObject* stream, SecurityContext* creator);
    // The live streams whose contexts `caller` can access, in the order they were made.
    void streamsVisibleTo(SecurityContext* caller, mvmplus::RCList<mvmplus::BaseObject>& out);

    // Made once the registry is reachable from its tracer: the second list's allocation may start
    // a collection, which must see the first.
    void makeLists(tbgc::GC* gc);
    void gcTrace(tbgc::GC* gc);

private:
    std::unique_ptr<mvmplus::WeakRefList<mvmplus::BaseObject>> m_monitors;
    std::unique_ptr<mvmplus::WeakRefList<mvmplus::BaseObject>> m_streams;
};

} // namespace tapestry
