// A stand-in of the course's xAPI client as the player's root uses it: it keeps the resume state that
// a request for it brings.

#include "courseplayer/library/LibraryScripts.h"
#include "courseplayer/model/DataReading.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxTinCan.h"
#include "generated/courseplayer/CoursePlayerLibrary/quiz/Slots/qxTinCan.h"
#include "generated/courseplayer/CoursePlayerLibrary/quiz/qxTinCan.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::library;

void script_qxTinCanStandIns_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxTinCan });
}

void qxTinCan_classInit(ClassClosure* self, MethodEnv* env)
{
    auto* s = tapestry::model::classSlots<qxTinCanClassSlots>(self);
    tapestry::model::storeString(self, &s->EVENT_TINCAN_RESUME_READY, newText(env, "evt_tincan_resume_data"));
}

void qxTinCan_constructor(tapestry::EventDispatcherObject* self, Atom player, Atom config, MethodEnv* env)
{
    constructBase(env, self, {});
    setField(env, self, "Player", player);
    setField(env, self, "Config", config);
    setField(env, self, "ResumeData", textAtom(env, ""));
}

void qxTinCan_SetActionHandler(tapestry::EventDispatcherObject* self, Atom handler, MethodEnv* env)
{
    setField(env, self, "ActionHandler", handler);
}

void qxTinCan_GetResumeData(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    setField(env, self, "ResumeRequested", trueAtom);
}

void qxTinCan_DestroyOnComplete(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    setField(env, self, "DestroyRequested", trueAtom);
}

} // namespace mvmplus::courseplayer::compiled
