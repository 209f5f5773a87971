// The engine's scripts: they define the engine's classes, bases before the classes that extend them.

#include "generated/courseplayer/triggers/Ids/qxAction.h"
#include "generated/courseplayer/triggers/Ids/qxActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxActionRouter.h"
#include "generated/courseplayer/triggers/Ids/qxAnimationActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "generated/courseplayer/triggers/Ids/qxCondition.h"
#include "generated/courseplayer/triggers/Ids/qxCustomObjectActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxErrorMessage.h"
#include "generated/courseplayer/triggers/Ids/qxEventController.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "generated/courseplayer/triggers/Ids/qxExecuteActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxHtmlComm.h"
#include "generated/courseplayer/triggers/Ids/qxIEventController.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxIObjectContainer.h"
#include "generated/courseplayer/triggers/Ids/qxKeyActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxLinkActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxListEvents.h"
#include "generated/courseplayer/triggers/Ids/qxObject.h"
#include "generated/courseplayer/triggers/Ids/qxObjectEvent.h"
#include "generated/courseplayer/triggers/Ids/qxPlayerVar.h"
#include "generated/courseplayer/triggers/Ids/qxPlayerVarManager.h"
#include "generated/courseplayer/triggers/Ids/qxPlayerVars.h"
#include "generated/courseplayer/triggers/Ids/qxPropertyActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxRightClickManager.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "generated/courseplayer/triggers/Ids/qxScopeValueRef.h"
#include "generated/courseplayer/triggers/Ids/qxTimer.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"
#include "generated/courseplayer/triggers/Ids/qxVariableActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxVariableEvent.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "generated/courseplayer/triggers/Scripts.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

// The registry and the resume chunks, which the data model reaches, stand apart from the engine
// classes built on the platform's event classes.
void script_qxUtils_init(Atom self, MethodEnv* env)
{
    // These two classes get a script of their own, so running it defines just this pair and leaves
    // the long list in script_qxCore_init alone. A class belongs here only if it can be defined
    // without any class from that list.
    builtin::defineClasses(self, env, { ClassNumber::qxUtils, ClassNumber::qxChunk });
}

// Takes the same arguments as script_qxUtils_init and hands them on in the same way; only the
// class list differs. The using-directive stays inside the body, so the bare class names in the
// list don't spread to the rest of the namespace.
void script_qxCore_init(Atom self, MethodEnv* env)
{
    using namespace ClassNumber;
    // The order of this list carries meaning, unlike the alphabetical includes above, so don't
    // sort it. Creating a class needs its base class to exist already, so a new entry goes after
    // its base and after the interfaces it implements. That is why the interfaces open the list
    // and why qxActionEvent stands ahead of the more specific action events, such as
    // qxKeyActionEvent. Alphabetical order would put qxAnimationActionEvent before qxCondition and
    // qxObject, and qxIObject behind qxHtmlComm.
    builtin::defineClasses(self, env,
        { qxIObject, qxIObjectContainer, qxIEventController, qxListEvents, qxVariableEvent, qxObjectEvent, qxVariable,
            qxVariableManager, qxObject, qxEventController, qxCondition, qxHtmlComm, qxActionHandler, qxEventInfo,
            qxScopeValueRef, qxScopeInfo, qxActionEvent, qxKeyActionEvent, qxAnimationActionEvent,
            qxVariableActionEvent, qxPropertyActionEvent, qxCustomObjectActionEvent, qxExecuteActionEvent,
            qxLinkActionEvent, qxAction, qxActionRouter, qxPlayerVar, qxPlayerVarManager, qxPlayerVars, qxTimer,
            qxErrorMessage, qxRightClickManager });
}

} // namespace mvmplus::courseplayer::compiled
