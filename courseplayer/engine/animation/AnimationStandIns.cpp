// The stand-ins of the animation engine's mask shape, colour transform and colour-matrix effect: the
// classes the display base holds, with no effect of their own yet (a mask is repositioned by the
// effects that draw it, which come with the animation engine).

#include "courseplayer/model/DataReading.h"
#include "generated/api/ApiLibrary/ColorTransform.h"
#include "generated/api/ApiLibrary/Shape.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxAnimation.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxAnimationEvent.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxAnimationManager.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxAnimationMask.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxColorMatrixFilter.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxColorTransform.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/Slots/qxAnimationMask.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/Slots/qxColorMatrixFilter.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/qxAnimationMask.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/qxColorMatrixFilter.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/qxColorTransform.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/api/natives/ColorTransformClass.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

void script_qxAnimationStandIns_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::qxAnimationMask, ClassNumber::qxColorTransform, ClassNumber::qxColorMatrixFilter,
            ClassNumber::qxAnimationEvent, ClassNumber::qxAnimation, ClassNumber::qxAnimationManager });
}

void qxAnimationMask_classInit(ClassClosure*, MethodEnv*) { }

void qxAnimationMask_constructor(tapestry::ShapeObject* self, Atom target, MethodEnv* env)
{
    tapestry::model::storeAtom(
        self, &tapestry::model::instanceSlots<qxAnimationMaskInstanceSlots>(self, env)->m_oTarget, target);
    mvmplus::api::compiled::Shape_constructor(self, env);
}

void qxAnimationMask_Reposition(tapestry::ShapeObject*, MethodEnv*) { }

void qxColorTransform_classInit(ClassClosure*, MethodEnv*) { }

void qxColorTransform_constructor(tapestry::ColorTransformObject* self, MethodEnv* env)
{
    mvmplus::api::compiled::ColorTransform_constructor(self, 1, 1, 1, 1, 0, 0, 0, 0, env);
}

void qxColorMatrixFilter_classInit(ClassClosure*, MethodEnv*) { }

void qxColorMatrixFilter_constructor(BaseObject* self, MethodEnv* env)
{
    tapestry::model::storeObject(
        self, &tapestry::model::instanceSlots<qxColorMatrixFilterInstanceSlots>(self, env)->Filter, nullptr);
}

} // namespace mvmplus::courseplayer::compiled
