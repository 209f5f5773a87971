#include "courseplayer/engine/frameapi/EventSupport.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "generated/api/ApiLibrary/Event.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"

#include <vector>

namespace tapestry::engine {

using mvmplus::Atom;
using mvmplus::MethodEnv;
using mvmplus::String;

String* eventConstant(MethodEnv* env, const char* text) { return env->core()->internConstantString(text); }

EventObject* newCourseEvent(MethodEnv* env, uint32_t number, std::initializer_list<Atom> arguments)
{
    mvmplus::ClassClosure* cls = courseClass(env, number);
    std::vector<Atom> argv { cls->toAtom() };
    argv.insert(argv.end(), arguments);
    return static_cast<EventObject*>(
        mvmplus::atomObject(cls->construct(static_cast<int32_t>(argv.size() - 1), argv.data())));
}

EventObject* plainEventCopy(MethodEnv* env, EventObject* self, uint32_t number)
{
    return newCourseEvent(env, number,
        { getPublic(env, self->toAtom(), "type"), getPublic(env, self->toAtom(), "bubbles"),
            getPublic(env, self->toAtom(), "cancelable") });
}

String* formattedEvent(EventObject* self, const char* label, MethodEnv* env)
{
    Atom names[4] = { mvmplus::stringAtom(eventConstant(env, "type")),
        mvmplus::stringAtom(eventConstant(env, "bubbles")), mvmplus::stringAtom(eventConstant(env, "cancelable")),
        mvmplus::stringAtom(eventConstant(env, "eventPhase")) };
    return mvmplus::api::compiled::Event_formatToString(self, eventConstant(env, label), names, 4, env);
}

} // namespace tapestry::engine
