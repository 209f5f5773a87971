// qxPathLib: a course path library over its data record, answering its paths by their place.

#include "courseplayer/triggers/EngineBodies.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/courseplayer/vector/Ids/qxPathLib.h"
#include "generated/courseplayer/vector/Scripts.h"
#include "generated/courseplayer/vector/qxPathLib.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace pl = tapestry::triggers;

Atom pathLibMember(MethodEnv* env, Atom object, const char* name)
{
    return atomIsObject(object) ? pl::optionalMember(env, object, name) : undefinedAtom;
}

} // namespace

void script_qxPathLib_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::qxPathLib }); }

void qxPathLib_classInit(ClassClosure*, MethodEnv*) { }

void qxPathLib_constructor(BaseObject* self, Atom data, MethodEnv* env)
{
    pl::setField(env, self, "m_dataPathLib", pl::isNothing(data) ? nullObjectAtom : data);
}

String* qxPathLib_Id_get(BaseObject* self, MethodEnv* env)
{
    Atom id = pathLibMember(env, pl::field(env, self, "m_dataPathLib"), "id");
    return pl::newText(env, pl::isNothing(id) ? u"" : pl::textOf(env, id));
}

// A place outside the library (course data naming a path that is not there) answers the empty
// stream, which draws nothing.
String* qxPathLib_GetPath(BaseObject* self, int32_t index, MethodEnv* env)
{
    Atom paths = pathLibMember(env, pl::field(env, self, "m_dataPathLib"), "paths");
    if (pl::isNothing(paths) || index < 0 || static_cast<uint32_t>(index) >= pl::lengthOf(env, paths))
        return pl::newText(env, u"");
    Atom path = pathLibMember(env, pl::itemOf(env, paths, static_cast<uint32_t>(index)), "p");
    return pl::newText(env, pl::isNothing(path) ? u"" : pl::textOf(env, path));
}

} // namespace mvmplus::courseplayer::compiled
