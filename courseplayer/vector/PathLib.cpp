// qxPathLib: a course path library over its data record, answering its paths by their place.

#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Values.h"
#include "generated/courseplayer/model/Ids/qdPath.h"
#include "generated/courseplayer/model/Ids/qdPathLib.h"
#include "generated/courseplayer/model/Slots/qdPath.h"
#include "generated/courseplayer/model/Slots/qdPathLib.h"
#include "generated/courseplayer/vector/Ids/qxPathLib.h"
#include "generated/courseplayer/vector/Scripts.h"
#include "generated/courseplayer/vector/Slots/qxPathLib.h"
#include "generated/courseplayer/vector/qxPathLib.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace kit = tapestry::kit;

// The library's record, or null when it holds another value.
qdPathLibInstanceSlots* pathLibRecord(MethodEnv* env, BaseObject* self)
{
    return kit::optionalSlotsOf<qdPathLibInstanceSlots>(
        env, kit::slots<qxPathLibInstanceSlots>(env, self)->m_dataPathLib);
}

String* textOrEmpty(MethodEnv* env, String* text) { return kit::newText(env, text ? kit::units(text) : u""); }

} // namespace

void script_qxPathLib_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::qxPathLib }); }

void qxPathLib_classInit(ClassClosure*, MethodEnv*) { }

void qxPathLib_constructor(BaseObject* self, Atom data, MethodEnv* env)
{
    kit::store(self, &kit::slots<qxPathLibInstanceSlots>(env, self)->m_dataPathLib,
        kit::isNothing(data) ? nullObjectAtom : data);
}

String* qxPathLib_Id_get(BaseObject* self, MethodEnv* env)
{
    qdPathLibInstanceSlots* record = pathLibRecord(env, self);
    return textOrEmpty(env, record ? record->id : nullptr);
}

// A place outside the library (course data naming a path that is not there) answers the empty
// stream, which draws nothing.
String* qxPathLib_GetPath(BaseObject* self, int32_t index, MethodEnv* env)
{
    qdPathLibInstanceSlots* record = pathLibRecord(env, self);
    Atom paths = record ? kit::A(record->paths) : undefinedAtom;
    if (kit::isNothing(paths) || index < 0 || static_cast<uint32_t>(index) >= kit::lengthOf(env, paths))
        return kit::newText(env, u"");
    auto* path = kit::optionalSlotsOf<qdPathInstanceSlots>(env, kit::itemOf(env, paths, static_cast<uint32_t>(index)));
    return textOrEmpty(env, path ? path->p : nullptr);
}

} // namespace mvmplus::courseplayer::compiled
