// The engine's scripts: they define the engine's classes, bases before the classes that extend them.

#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxAction.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxActionEvent.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxActionHandler.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxActionRouter.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxAnimationActionEvent.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxChunk.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxCondition.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxCustomObjectActionEvent.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxErrorMessage.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxEventController.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxEventInfo.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxExecuteActionEvent.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxHtmlComm.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxIEventController.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxIObject.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxIObjectContainer.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxKeyActionEvent.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxLinkActionEvent.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxListEvents.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxObject.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxObjectEvent.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxPlayerVar.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxPlayerVarManager.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxPlayerVars.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxPropertyActionEvent.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxRightClickManager.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxScopeInfo.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxScopeValueRef.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxTimer.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxUtils.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxVariable.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxVariableActionEvent.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxVariableEvent.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxVariableManager.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

// The registry and the resume chunks, which the data model reaches, stand apart from the engine
// classes built on the platform's event classes.
void script_qxUtils_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxUtils, ClassNumber::qxChunk });
}

void script_qxCore_init(Atom self, MethodEnv* env)
{
    using namespace ClassNumber;
    builtin::defineClasses(self, env,
        { qxIObject, qxIObjectContainer, qxIEventController, qxListEvents, qxVariableEvent, qxObjectEvent, qxVariable,
            qxVariableManager, qxObject, qxEventController, qxCondition, qxHtmlComm, qxActionHandler, qxEventInfo,
            qxScopeValueRef, qxScopeInfo, qxActionEvent, qxKeyActionEvent, qxAnimationActionEvent,
            qxVariableActionEvent, qxPropertyActionEvent, qxCustomObjectActionEvent, qxExecuteActionEvent,
            qxLinkActionEvent, qxAction, qxActionRouter, qxPlayerVar, qxPlayerVarManager, qxPlayerVars, qxTimer,
            qxErrorMessage, qxRightClickManager });
}

} // namespace mvmplus::courseplayer::compiled
