// The scripts of the engine-frame interfaces and of the engine's own interfaces built so far: pure
// contracts, with empty class initialisers.

#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxIAnimateObject.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxIDisplayObject.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxIInteraction.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxIPreloadingObject.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxIQuiz.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxISlide.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxISlideBase.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxISlideDraw.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxISlideLayer.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxISlideObject.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxIStageObject.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/wgIAccessibility.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/wgIFocusObject.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/wgIFrame.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/wgIPlayer.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/wgISlide.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/wgISlideDraw.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/wgITLFFactory.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/wgIWindow.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/qxIAnimateObject.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/qxIDisplayObject.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/qxIInteraction.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/qxIQuiz.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/qxISlide.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/qxISlideBase.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/qxISlideDraw.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/qxISlideLayer.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/qxISlideObject.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/qxIStageObject.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/wgIAccessibility.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/wgIFocusObject.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/wgIFrame.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/wgIPlayer.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/wgISlide.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/wgISlideDraw.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/wgITLFFactory.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/wgIWindow.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

void script_wgInterfaces_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::wgITLFFactory, ClassNumber::wgIPlayer, ClassNumber::wgIWindow, ClassNumber::wgIFrame,
            ClassNumber::wgISlide, ClassNumber::wgISlideDraw, ClassNumber::wgIFocusObject,
            ClassNumber::wgIAccessibility });
}

void wgITLFFactory_classInit(ClassClosure*, MethodEnv*) { }
void wgIPlayer_classInit(ClassClosure*, MethodEnv*) { }
void wgIWindow_classInit(ClassClosure*, MethodEnv*) { }
void wgIFrame_classInit(ClassClosure*, MethodEnv*) { }
void wgISlide_classInit(ClassClosure*, MethodEnv*) { }
void wgISlideDraw_classInit(ClassClosure*, MethodEnv*) { }
void wgIFocusObject_classInit(ClassClosure*, MethodEnv*) { }
void wgIAccessibility_classInit(ClassClosure*, MethodEnv*) { }

void script_qxInterfaces_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::qxIInteraction, ClassNumber::qxIQuiz, ClassNumber::qxISlideDraw, ClassNumber::qxISlideObject,
            ClassNumber::qxISlideBase, ClassNumber::qxISlide, ClassNumber::qxISlideLayer, ClassNumber::qxIDisplayObject,
            ClassNumber::qxIStageObject, ClassNumber::qxIPreloadingObject, ClassNumber::qxIAnimateObject });
}

void qxIInteraction_classInit(ClassClosure*, MethodEnv*) { }
void qxIQuiz_classInit(ClassClosure*, MethodEnv*) { }
void qxISlideDraw_classInit(ClassClosure*, MethodEnv*) { }
void qxISlideObject_classInit(ClassClosure*, MethodEnv*) { }
void qxISlideBase_classInit(ClassClosure*, MethodEnv*) { }
void qxISlide_classInit(ClassClosure*, MethodEnv*) { }
void qxISlideLayer_classInit(ClassClosure*, MethodEnv*) { }
void qxIStageObject_classInit(ClassClosure*, MethodEnv*) { }
void qxIDisplayObject_classInit(ClassClosure*, MethodEnv*) { }
void qxIPreloadingObject_classInit(ClassClosure*, MethodEnv*) { }
void qxIAnimateObject_classInit(ClassClosure*, MethodEnv*) { }

} // namespace mvmplus::courseplayer::compiled
