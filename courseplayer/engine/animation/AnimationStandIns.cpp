// The stand-in of the animation engine's mask shape, the class the display base holds, with no
// effect of its own yet (a mask is repositioned by the effects that draw it, which come with the
// animation engine).

#include "courseplayer/model/DataReading.h"
#include "generated/api/ApiLibrary/Shape.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxAnimationMask.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/Slots/qxAnimationMask.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/qxAnimationMask.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

void script_qxAnimationStandIns_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxAnimationMask });
}

void qxAnimationMask_classInit(ClassClosure*, MethodEnv*) { }

void qxAnimationMask_constructor(tapestry::ShapeObject* self, Atom target, MethodEnv* env)
{
    tapestry::model::storeAtom(
        self, &tapestry::model::instanceSlots<qxAnimationMaskInstanceSlots>(self, env)->m_oTarget, target);
    mvmplus::api::compiled::Shape_constructor(self, env);
}

void qxAnimationMask_Reposition(tapestry::ShapeObject*, MethodEnv*) { }

} // namespace mvmplus::courseplayer::compiled
