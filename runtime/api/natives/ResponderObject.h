#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/BaseObject.h"

namespace tapestry {

class SecurityContext;

class ResponderClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.net::Responder: the result and status functions of a remote call, and the security
// context of the code that made it, which answers for errors its functions raise.
class ResponderObject final : public mvmplus::BaseObject {
public:
    ResponderObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~ResponderObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    static ResponderObject* fromAtom(mvmplus::Atom atom)
    {
        return mvmplus::atomIsObject(atom) ? dynamic_cast<ResponderObject*>(mvmplus::atomObject(atom)) : nullptr;
    }
    void setFunctions(mvmplus::BaseObject* result, mvmplus::BaseObject* status);
    mvmplus::BaseObject* resultFunction() const { return m_result.get(); }
    mvmplus::BaseObject* statusFunction() const { return m_status.get(); }
    SecurityContext* securityContext() const { return m_context; }

private:
    tbgc::GCMember<mvmplus::BaseObject> m_result;
    tbgc::GCMember<mvmplus::BaseObject> m_status;
    SecurityContext* m_context = nullptr;
};

// Calls one of the responder's functions with a null receiver and the one argument: false when the
// function is null, or when it raised an error, which goes to the uncaught-error handling with the
// responder's own security context and toplevel; true otherwise.
bool invokeResponder(ResponderObject* responder, mvmplus::BaseObject* function, mvmplus::Atom argument);

} // namespace tapestry
