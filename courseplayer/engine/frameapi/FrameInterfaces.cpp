// The scripts of the engine-frame interfaces and of the engine's own interfaces built so far: pure
// contracts, with empty class initialisers.

#include "generated/courseplayer/engine/Ids/qxIAnimateObject.h"
#include "generated/courseplayer/engine/Ids/qxIDisplayObject.h"
#include "generated/courseplayer/engine/Ids/qxIInteraction.h"
#include "generated/courseplayer/engine/Ids/qxIPreloadingObject.h"
#include "generated/courseplayer/engine/Ids/qxIQuiz.h"
#include "generated/courseplayer/engine/Ids/qxISlide.h"
#include "generated/courseplayer/engine/Ids/qxISlideBase.h"
#include "generated/courseplayer/engine/Ids/qxISlideDraw.h"
#include "generated/courseplayer/engine/Ids/qxISlideLayer.h"
#include "generated/courseplayer/engine/Ids/qxISlideObject.h"
#include "generated/courseplayer/engine/Ids/qxIStageObject.h"
#include "generated/courseplayer/engine/Ids/wgIAccessibility.h"
#include "generated/courseplayer/engine/Ids/wgIFocusObject.h"
#include "generated/courseplayer/engine/Ids/wgIFrame.h"
#include "generated/courseplayer/engine/Ids/wgIPlayer.h"
#include "generated/courseplayer/engine/Ids/wgISlide.h"
#include "generated/courseplayer/engine/Ids/wgISlideDraw.h"
#include "generated/courseplayer/engine/Ids/wgITLFFactory.h"
#include "generated/courseplayer/engine/Ids/wgIWindow.h"
#include "generated/courseplayer/engine/Scripts.h"
#include "generated/courseplayer/engine/qxIAnimateObject.h"
#include "generated/courseplayer/engine/qxIDisplayObject.h"
#include "generated/courseplayer/engine/qxIInteraction.h"
#include "generated/courseplayer/engine/qxIQuiz.h"
#include "generated/courseplayer/engine/qxISlide.h"
#include "generated/courseplayer/engine/qxISlideBase.h"
#include "generated/courseplayer/engine/qxISlideDraw.h"
#include "generated/courseplayer/engine/qxISlideLayer.h"
#include "generated/courseplayer/engine/qxISlideObject.h"
#include "generated/courseplayer/engine/qxIStageObject.h"
#include "generated/courseplayer/engine/wgIAccessibility.h"
#include "generated/courseplayer/engine/wgIFocusObject.h"
#include "generated/courseplayer/engine/wgIFrame.h"
#include "generated/courseplayer/engine/wgIPlayer.h"
#include "generated/courseplayer/engine/wgISlide.h"
#include "generated/courseplayer/engine/wgISlideDraw.h"
#include "generated/courseplayer/engine/wgITLFFactory.h"
#include "generated/courseplayer/engine/wgIWindow.h"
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
