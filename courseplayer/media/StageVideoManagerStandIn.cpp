// The stand-in of the stage video manager: it keeps the root it was made for and the frame it is
// given, and whether the slide shown last went to a window other than the frame.

#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxStageVideoManager.h"
#include "generated/courseplayer/CoursePlayerLibrary/media/qxStageVideoManager.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

void script_qxStageVideoManager_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxStageVideoManager });
}

void qxStageVideoManager_classInit(ClassClosure*, MethodEnv*) { }

void qxStageVideoManager_constructor(BaseObject* self, Atom player, bool, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    builtin::setPublicProperty(&frame, self->toAtom(), "Player", player);
    builtin::setPublicProperty(&frame, self->toAtom(), "Frame", nullObjectAtom);
}

void qxStageVideoManager_SetFrame(BaseObject* self, Atom frameObject, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    builtin::setPublicProperty(&frame, self->toAtom(), "Frame", frameObject);
}

void qxStageVideoManager_SetWindow(BaseObject* self, bool inWindow, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    builtin::setPublicProperty(&frame, self->toAtom(), "InWindow", inWindow ? trueAtom : falseAtom);
}

void qxStageVideoManager_Reset(BaseObject* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    builtin::setPublicProperty(&frame, self->toAtom(), "Frame", nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
