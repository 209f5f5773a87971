#pragma once

#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/ClassClosure.h"

#include <memory>
#include <string>

namespace tapestry {

class CorePlayer;
class ExtensionContextCore;
class ExtensionValueModel;
class NativeExtension;

// The class object of lumen.external::ExtensionContext: no prototype of its own (the first
// instance gives it Object's).
class ExtensionContextClass final : public mvmplus::ClassClosure {
public:
    using ClassClosure::ClassClosure;
};

// An extension context: the runtime's context (runtime/services/ExtensionInterface.h) of an extension
// in the player's extension table, made with its context initializer and called by function name;
// native code sees script values as handles, valid while their call runs. Status events that the
// extension posts are delivered later, on the script thread, as StatusEvent "status" on this object
// (a message to the player per event posted). Traced exactly: its listeners live in the dispatcher's
// tables outside the collected heap, and the values of an open call in the context's handle table.
class ExtensionContextObject final : public EventDispatcherObject {
public:
    ExtensionContextObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~ExtensionContextObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // Makes the context of the extension (initialised first when it is not yet).
    void open(NativeExtension* extension, const std::string& contextType);
    // Runs the context finalizer (unless the player is closing) and marks the context disposed.
    void dispose();
    bool disposed() const;
    // The queued status events dispatched, in order.
    void deliverStatusEvents();

    std::unique_ptr<ExtensionValueModel> values;
    std::unique_ptr<ExtensionContextCore> core;
    // The marloweData value.
    mvmplus::Atom data = mvmplus::nullObjectAtom;

private:
    CorePlayer* m_player = nullptr;
    // Shared with the relay of its status messages, cleared when this object goes.
    std::shared_ptr<ExtensionContextObject*> m_relayOwner;
};

} // namespace tapestry
