#pragma once

#include "generated/api/ApiLibrary/Slots/NetGroup.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/memory/GCMember.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace tapestry {

class ScriptObject;
class NetConnectionObject;
class NetGroupObject;

// The NetGroups joined over one NetConnection, in the order they joined; changed only under its lock.
struct NetGroupList {
    std::mutex lock;
    std::vector<NetGroupObject*> groups;
};

// The class object of lumen.net::NetGroup: the command numbers its class initialiser stores.
class NetGroupClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;

    mvmplus::api::NetGroupClassSlots m_slots {};
};

// What the peer-to-peer front end attaches to a NetGroup: its release callback and argument, called
// once when the NetGroup goes.
struct NetGroupRecord {
    void (*release)(void* argument) = nullptr;
    void* argument = nullptr;
};

// The largest instance id; the next one after it is 0.
inline constexpr uint32_t kLargestNetGroupId = (1u << 29) - 1;
// The next NetGroup instance id, process-wide: 1, 2, 3 ... up to 2^29 - 1, then 0 and on.
uint32_t nextNetGroupInstanceId();

// A lumen.net::NetGroup: the native group record the front end attaches, the older-model group
// object it keeps, and its instance id.
class NetGroupObject final : public EventDispatcherObject {
public:
    // With a debugger attached the call stack of its making goes into its unhandled-event reports.
    NetGroupObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    // Calls the record's release callback when it has one, then drops the older-model object.
    ~NetGroupObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    NetGroupRecord* record = nullptr;
    tbgc::GCMember<ScriptObject> legacyGroup;
    // The connection the group joined over, kept while the group lives.
    tbgc::GCMember<mvmplus::BaseObject> connection;
    uint32_t spare = 0;
    const uint32_t instanceId;
};

// Closes the group: the connection tells its listeners, naming the group, and the group leaves.
// While a status handler of the group's own runs the close waits until that handler returns.
void closeNetGroup(NetGroupObject* group);
// The connection closes: every group joined over it closes as above, one at a time.
void discardNetGroups(NetConnectionObject* connection);

// Marks a status handler of the group running for its length; a close asked for meanwhile runs
// when the outermost one ends.
class NetGroupStatusScope {
public:
    explicit NetGroupStatusScope(NetGroupObject* group);
    ~NetGroupStatusScope();
    NetGroupStatusScope(const NetGroupStatusScope&) = delete;
    NetGroupStatusScope& operator=(const NetGroupStatusScope&) = delete;

private:
    NetGroupObject* m_group;
};

} // namespace tapestry
