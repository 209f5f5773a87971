#pragma once

#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/core/ClassClosure.h"

#include <memory>
#include <string>

namespace tapestry {

class ExtensionContextCore;

// The class object of lumen.external::ExtensionContext: no prototype of its own (the first
// instance gives it Object's).
class ExtensionContextClass final : public mvmplus::ClassClosure {
public:
    using ClassClosure::ClassClosure;
};

// An extension context: the runtime's context of an extension linked into the application
// (runtime/services/ExtensionInterface.h), made with its context initializer and called by function
// name. Status events that the extension sends are delivered later, on the script thread, as
// StatusEvent "status" on this object (a message to the player per event sent). Traced exactly:
// its listeners live in the dispatcher's tables outside the collected heap.
class ExtensionContextObject final : public EventDispatcherObject {
public:
    ExtensionContextObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~ExtensionContextObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // Makes the context of a linked extension; false when no extension of that id is linked.
    bool open(const std::string& extensionId, const std::string& contextType);
    // The queued status events dispatched, in order.
    void deliverStatusEvents();

    std::unique_ptr<ExtensionContextCore> core;
    tbgc::GCMember<mvmplus::BaseObject> data;

private:
    // Shared with the relay of its status messages, cleared when this object goes.
    std::shared_ptr<ExtensionContextObject*> m_relayOwner;
};

} // namespace tapestry
