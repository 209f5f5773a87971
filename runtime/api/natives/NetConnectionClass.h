#pragma once

#include "generated/api/ApiLibrary/Slots/NetConnection.h"
#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"

#include <cstdint>

namespace tapestry {

// The class object of lumen.net::NetConnection: the object encoding new connections take (AMF3,
// 3, until a script sets another; any value is kept), per toplevel.
class NetConnectionClass final : public ApiClassObject {
public:
    static constexpr uint32_t kAmf3 = 3;

    explicit NetConnectionClass(mvmplus::VTable* classVTable);

    uint32_t m_defaultObjectEncoding = 0;
    mvmplus::api::NetConnectionClassSlots m_slots;
};

// A NetConnection: a dispatcher so far; its connection natives are not written.
class NetConnectionObject final : public EventDispatcherObject {
public:
    // With a debugger attached the call stack of its making goes into its unhandled-event reports.
    NetConnectionObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
        : EventDispatcherObject(vtable, delegate)
    {
        captureCreationStack();
    }
};

} // namespace tapestry
