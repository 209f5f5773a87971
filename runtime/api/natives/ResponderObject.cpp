// lumen.net::Responder and the call of its functions by the remote-call natives.

#include "runtime/api/natives/ResponderObject.h"

#include "generated/api/ApiLibrary/Responder.h"
#include "runtime/api/natives/ApplicationDomainObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"

namespace tapestry {

// The context running at construction is remembered, because the functions are called later, and
// an exception they throw is reported against it.
ResponderObject::ResponderObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
    , m_context(runningContextOf(this))
{
}

ResponderObject::~ResponderObject()
{
    m_result = nullptr;
    m_status = nullptr;
}

bool ResponderObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markObject(m_result.get());
        gc->markObject(m_status.get());
    }
    return BaseObject::gcTrace(gc, cursor);
}

void ResponderObject::setFunctions(mvmplus::BaseObject* result, mvmplus::BaseObject* status)
{
    m_result = result;
    m_status = status;
}

// True means the function ran to its end. A null function gives false without a call, and so does
// one that throws: the exception is handled here and does not reach the caller.
bool invokeResponder(ResponderObject* responder, mvmplus::BaseObject* function, mvmplus::Atom argument)
{
    if (!function)
        return false;
    mvmplus::MvmCore* core = responder->core();
    TelemetrySpan span(core->telemetry(), ".mw.respondercall");
    mvmplus::ExceptionFrame frame(core);
    try {
        // The first entry is the receiver, here null, and is not counted: the call passes 1 for
        // the single argument in the second entry.
        mvmplus::Atom argv[2] = { mvmplus::nullObjectAtom, argument };
        function->call(1, argv);
        // The frame is closed here on the normal path only; a throw goes to beginCatchFrame
        // instead.
        frame.endTryFrame();
        return true;
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
        if (auto* player = dynamic_cast<PlayerMvmCore*>(core))
            player->handleUncaughtException(
                core->currentException(), responder->securityContext(), responder->toplevel());
        return false;
    }
}

} // namespace tapestry

namespace mvmplus::api::native {

void Responder_ctor(tapestry::ResponderObject* self, FunctionObject* result, FunctionObject* status)
{
    // A function left out stays null, which invokeResponder later answers with false.
    self->setFunctions(result ? functionValue(result) : nullptr, status ? functionValue(status) : nullptr);
}

} // namespace mvmplus::api::native
