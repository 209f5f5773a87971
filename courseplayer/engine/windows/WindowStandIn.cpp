// The stand-in of a window: it answers its slide area and hands the active timeline to its
// timeline manager.

#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxWindow.h"
#include "generated/courseplayer/CoursePlayerLibrary/engine/qxWindow.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace rt = tapestry::triggers;

void script_qxWindowStandIn_init(Atom self, MethodEnv* env)
{
    // Registers the window class with the script runtime; the function does nothing else.
    builtin::defineClasses(self, env, { ClassNumber::qxWindow });
}

void qxWindow_classInit(ClassClosure* self, MethodEnv* env)
{
    rt::initConstant(env, self, "WINDOW_CURRENT", rt::textAtom(env, "_current"));
    rt::initConstant(env, self, "WINDOW_FRAME", rt::textAtom(env, "_frame"));
}

void qxWindow_constructor(BaseObject* self, Atom timelineManager, MethodEnv* env)
{
    rt::setField(env, self, "ScaleToFit", falseAtom);
    rt::setField(env, self, "SlideRect", nullObjectAtom);
    // Whatever counts as nothing is stored as plain null, so the field has a single form for "no
    // manager", and SetActiveTimeline can run on a window built without one.
    rt::setField(env, self, "TimelineManager", rt::isNothing(timelineManager) ? nullObjectAtom : timelineManager);
    rt::setField(env, self, "WaitingSlide", nullObjectAtom);
    // The same text as WINDOW_FRAME, written out a second time; a change to one has to be made to
    // the other for the two to keep matching.
    rt::setField(env, self, "Id", rt::textAtom(env, "_frame"));
    rt::setField(env, self, "IsStageObject", falseAtom);
    rt::setField(env, self, "SlideContainer", nullObjectAtom);
    rt::setField(env, self, "RestoredHistory", rt::textAtom(env, ""));
}

tapestry::RectangleObject* qxWindow_GetSlideRect(BaseObject* self, MethodEnv* env)
{
    // The constructor leaves this field null, so a caller must be ready for a window that has no
    // rectangle yet.
    return rt::objectOf<tapestry::RectangleObject>(rt::field(env, self, "SlideRect"));
}

Atom qxWindow_GetSlideContainer(BaseObject* self, MethodEnv* env) { return rt::field(env, self, "SlideContainer"); }

void qxWindow_RestoreSlideHistory(BaseObject* self, String* text, MethodEnv* env)
{
    // A null text is stored as empty text, the same value the constructor sets, so the field does
    // not turn null through this call.
    rt::setField(env, self, "RestoredHistory", text ? rt::A(text) : rt::textAtom(env, ""));
}

void qxWindow_SetActiveTimeline(BaseObject* self, Atom slide, MethodEnv* env)
{
    Atom manager = rt::field(env, self, "TimelineManager");
    // Without a manager the call is dropped; the slide is not kept for later, so a manager stored
    // afterwards does not hear of it.
    if (!rt::isNothing(manager))
        rt::callMethod(env, manager, "SetActiveTimelineSlide", { slide });
}

} // namespace mvmplus::courseplayer::compiled
