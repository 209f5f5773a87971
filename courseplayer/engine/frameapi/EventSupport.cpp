#include "courseplayer/engine/frameapi/EventSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Typed.h"
#include "generated/api/ApiLibrary/Event.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"

#include <vector>

namespace tapestry::engine {

namespace kit = tapestry::kit;

using mvmplus::Atom;
using mvmplus::MethodEnv;
using mvmplus::String;

String* eventConstant(MethodEnv* env, const char* text) { return env->core()->internConstantString(text); }

EventObject* newCourseEvent(MethodEnv* env, uint32_t number, std::initializer_list<Atom> arguments)
{
    return static_cast<EventObject*>(mvmplus::atomObject(kit::construct(env, number, arguments)));
}

EventObject* plainEventCopy(MethodEnv* env, EventObject* self, uint32_t number)
{
    namespace P = mvmplus::api::Member;
    Atom event = self->toAtom();
    return newCourseEvent(env, number,
        { kit::getWithFrame(env, P::Event_type, event), kit::getWithFrame(env, P::Event_bubbles, event),
            kit::getWithFrame(env, P::Event_cancelable, event) });
}

String* formattedEvent(EventObject* self, const char* label, MethodEnv* env)
{
    Atom names[4] = { mvmplus::stringAtom(eventConstant(env, "type")),
        mvmplus::stringAtom(eventConstant(env, "bubbles")), mvmplus::stringAtom(eventConstant(env, "cancelable")),
        mvmplus::stringAtom(eventConstant(env, "eventPhase")) };
    return mvmplus::api::compiled::Event_formatToString(self, eventConstant(env, label), names, 4, env);
}

} // namespace tapestry::engine
