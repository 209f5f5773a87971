// A stand-in of the course's xAPI client as the player's root uses it: it keeps the resume state that
// a request for it brings.

#include "courseplayer/model/DataReading.h"
#include "courseplayer/quiz/QuizSupport.h"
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

using namespace tapestry::quiz;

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
    setField(env, self, "Calls", newArray(env));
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

namespace {

void noteCall(MethodEnv* env, BaseObject* self, const char* name, std::initializer_list<Atom> arguments)
{
    Atom entry = newArray(env);
    push(env, entry, textAtom(env, name));
    for (Atom argument : arguments)
        push(env, entry, argument);
    push(env, field(env, self, "Calls"), entry);
}

} // namespace

void qxTinCan_InteractionAnswered(tapestry::EventDispatcherObject* self, Atom quiz, Atom interaction, MethodEnv* env)
{
    noteCall(env, self, "InteractionAnswered", { quiz, interaction });
}

void qxTinCan_NotifyQuizComplete(tapestry::EventDispatcherObject* self, Atom quiz, MethodEnv* env)
{
    noteCall(env, self, "NotifyQuizComplete", { quiz });
}

void qxTinCan_NotifyCourseStarted(tapestry::EventDispatcherObject* self, bool resumed, MethodEnv* env)
{
    setField(env, self, "CourseStarted", trueAtom);
    setField(env, self, "StartedResumed", booleanAtom(resumed));
}

} // namespace mvmplus::courseplayer::compiled
