// The stand-in of the vector shapes' text layer: a plain sprite whose class is what matters.

#include "generated/api/ApiLibrary/Sprite.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxTextLayer.h"
#include "generated/courseplayer/CoursePlayerLibrary/vector/qxTextLayer.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

void script_qxTextLayer_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxTextLayer });
}

void qxTextLayer_classInit(ClassClosure*, MethodEnv*) { }

void qxTextLayer_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    mvmplus::api::compiled::Sprite_constructor(self, env);
}

} // namespace mvmplus::courseplayer::compiled
