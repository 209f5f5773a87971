// The stand-in of the engine's static registry: the course data version and the asset manager are
// plain static fields; debug output is off, so a debug trace line goes nowhere.

#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxUtils.h"
#include "generated/courseplayer/CoursePlayerLibrary/triggers/qxUtils.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

void script_qxUtils_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::qxUtils }); }

void qxUtils_constructor(BaseObject*, MethodEnv*) { }

// The data version of a course that has not set one yet; no asset manager until the engine makes one.
void qxUtils_classInit(ClassClosure* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    builtin::setPublicProperty(&frame, self->toAtom(), "XMLVersion", integerAtom(2));
    builtin::setPublicProperty(&frame, self->toAtom(), "AssetManager", nullObjectAtom);
}

void qxUtils_static_debug_trace(ClassClosure*, Atom*, uint32_t, MethodEnv*) { }

} // namespace mvmplus::courseplayer::compiled
