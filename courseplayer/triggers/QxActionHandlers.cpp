// The action handlers of qxActionRouter beside flow control and "adjustvar": variables and the
// firing event, diagnostics, stage objects, navigation, windows and slide layers, timelines, media,
// quizzes and questions, course timers, frame and window controls, and the course root's services.
// Each reads the record its action name makes, resolves its target through the scope and calls one
// or two of the target's operations. A target counts only when it implements the interface of its
// kind (a stage object, a slide or layer, a slide layer, a slide, a medium, a question, a slide draw,
// a scroll area) or is a course timer; those kinds belong to the rooms built over this engine, which
// the class roles name, and their operations are reached by their public names.

#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "courseplayer/triggers/TriggerRoles.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/courseplayer/model/Ids/qdActAddPairResponse.h"
#include "generated/courseplayer/model/Ids/qdActAddResponse.h"
#include "generated/courseplayer/model/Ids/qdActBringToFront.h"
#include "generated/courseplayer/model/Ids/qdActCloseWebObject.h"
#include "generated/courseplayer/model/Ids/qdActCloseWindow.h"
#include "generated/courseplayer/model/Ids/qdActCloseWindowGotoAndPlay.h"
#include "generated/courseplayer/model/Ids/qdActDebugError.h"
#include "generated/courseplayer/model/Ids/qdActDebugTrace.h"
#include "generated/courseplayer/model/Ids/qdActDisplay.h"
#include "generated/courseplayer/model/Ids/qdActEmailTo.h"
#include "generated/courseplayer/model/Ids/qdActEnableFrameControl.h"
#include "generated/courseplayer/model/Ids/qdActEnableWindowControl.h"
#include "generated/courseplayer/model/Ids/qdActEvalAllInteractions.h"
#include "generated/courseplayer/model/Ids/qdActEvalInteraction.h"
#include "generated/courseplayer/model/Ids/qdActEvalUnanswered.h"
#include "generated/courseplayer/model/Ids/qdActExeAnimation.h"
#include "generated/courseplayer/model/Ids/qdActExeJavascript.h"
#include "generated/courseplayer/model/Ids/qdActGetMousePos.h"
#include "generated/courseplayer/model/Ids/qdActGotoAndPlay.h"
#include "generated/courseplayer/model/Ids/qdActHideTimer.h"
#include "generated/courseplayer/model/Ids/qdActMediaPause.h"
#include "generated/courseplayer/model/Ids/qdActMediaPlay.h"
#include "generated/courseplayer/model/Ids/qdActMediaSeek.h"
#include "generated/courseplayer/model/Ids/qdActMediaToggle.h"
#include "generated/courseplayer/model/Ids/qdActMove.h"
#include "generated/courseplayer/model/Ids/qdActMoveTo.h"
#include "generated/courseplayer/model/Ids/qdActNextUnansweredSlide.h"
#include "generated/courseplayer/model/Ids/qdActNextUnsubmittedSlide.h"
#include "generated/courseplayer/model/Ids/qdActNextViewedSlide.h"
#include "generated/courseplayer/model/Ids/qdActNotifyLinkSelected.h"
#include "generated/courseplayer/model/Ids/qdActObjectAction.h"
#include "generated/courseplayer/model/Ids/qdActOpenSwf.h"
#include "generated/courseplayer/model/Ids/qdActOpenUrl.h"
#include "generated/courseplayer/model/Ids/qdActOpenVideo.h"
#include "generated/courseplayer/model/Ids/qdActOpenWebObject.h"
#include "generated/courseplayer/model/Ids/qdActPauseAnimations.h"
#include "generated/courseplayer/model/Ids/qdActPauseTimeline.h"
#include "generated/courseplayer/model/Ids/qdActPauseTimer.h"
#include "generated/courseplayer/model/Ids/qdActPlayTimeline.h"
#include "generated/courseplayer/model/Ids/qdActPlayTimer.h"
#include "generated/courseplayer/model/Ids/qdActPrintResults.h"
#include "generated/courseplayer/model/Ids/qdActResetDepth.h"
#include "generated/courseplayer/model/Ids/qdActResetPlayer.h"
#include "generated/courseplayer/model/Ids/qdActResetQuiz.h"
#include "generated/courseplayer/model/Ids/qdActResetTimer.h"
#include "generated/courseplayer/model/Ids/qdActRestoreObjectResumeState.h"
#include "generated/courseplayer/model/Ids/qdActResumePlayer.h"
#include "generated/courseplayer/model/Ids/qdActSaveResumeData.h"
#include "generated/courseplayer/model/Ids/qdActSeekTimeline.h"
#include "generated/courseplayer/model/Ids/qdActSendToBack.h"
#include "generated/courseplayer/model/Ids/qdActSetActiveTimeline.h"
#include "generated/courseplayer/model/Ids/qdActSetDrawReview.h"
#include "generated/courseplayer/model/Ids/qdActSetEnabled.h"
#include "generated/courseplayer/model/Ids/qdActSetFocus.h"
#include "generated/courseplayer/model/Ids/qdActSetFrameControlLayout.h"
#include "generated/courseplayer/model/Ids/qdActSetFrameLayout.h"
#include "generated/courseplayer/model/Ids/qdActSetObjectState.h"
#include "generated/courseplayer/model/Ids/qdActSetQuizComplete.h"
#include "generated/courseplayer/model/Ids/qdActSetReviewMode.h"
#include "generated/courseplayer/model/Ids/qdActSetVolume.h"
#include "generated/courseplayer/model/Ids/qdActSetWindowControlLayout.h"
#include "generated/courseplayer/model/Ids/qdActSetWindowControlVisible.h"
#include "generated/courseplayer/model/Ids/qdActShowSlideLayer.h"
#include "generated/courseplayer/model/Ids/qdActShowTimer.h"
#include "generated/courseplayer/model/Ids/qdActStoreObjectResume.h"
#include "generated/courseplayer/model/Ids/qdActTriggerCustomSlideEvent.h"
#include "generated/courseplayer/model/Ids/qdActUpdateScrollHeight.h"
#include "generated/courseplayer/model/Ids/qdActUpdateScrollPosition.h"
#include "generated/courseplayer/model/Ids/qdValueRef.h"
#include "generated/courseplayer/model/Slots/qdActAddPairResponse.h"
#include "generated/courseplayer/model/Slots/qdActAddResponse.h"
#include "generated/courseplayer/model/Slots/qdActBringToFront.h"
#include "generated/courseplayer/model/Slots/qdActCloseWebObject.h"
#include "generated/courseplayer/model/Slots/qdActCloseWindow.h"
#include "generated/courseplayer/model/Slots/qdActCloseWindowGotoAndPlay.h"
#include "generated/courseplayer/model/Slots/qdActDebugError.h"
#include "generated/courseplayer/model/Slots/qdActDebugTrace.h"
#include "generated/courseplayer/model/Slots/qdActDisplay.h"
#include "generated/courseplayer/model/Slots/qdActEmailTo.h"
#include "generated/courseplayer/model/Slots/qdActEnableFrameControl.h"
#include "generated/courseplayer/model/Slots/qdActEnableWindowControl.h"
#include "generated/courseplayer/model/Slots/qdActEvalAllInteractions.h"
#include "generated/courseplayer/model/Slots/qdActEvalInteraction.h"
#include "generated/courseplayer/model/Slots/qdActEvalUnanswered.h"
#include "generated/courseplayer/model/Slots/qdActExeAnimation.h"
#include "generated/courseplayer/model/Slots/qdActExeJavascript.h"
#include "generated/courseplayer/model/Slots/qdActGetMousePos.h"
#include "generated/courseplayer/model/Slots/qdActGotoAndPlay.h"
#include "generated/courseplayer/model/Slots/qdActHideTimer.h"
#include "generated/courseplayer/model/Slots/qdActMediaPause.h"
#include "generated/courseplayer/model/Slots/qdActMediaPlay.h"
#include "generated/courseplayer/model/Slots/qdActMediaSeek.h"
#include "generated/courseplayer/model/Slots/qdActMediaToggle.h"
#include "generated/courseplayer/model/Slots/qdActMove.h"
#include "generated/courseplayer/model/Slots/qdActMoveTo.h"
#include "generated/courseplayer/model/Slots/qdActNextUnansweredSlide.h"
#include "generated/courseplayer/model/Slots/qdActNextUnsubmittedSlide.h"
#include "generated/courseplayer/model/Slots/qdActNextViewedSlide.h"
#include "generated/courseplayer/model/Slots/qdActNotifyLinkSelected.h"
#include "generated/courseplayer/model/Slots/qdActObjectAction.h"
#include "generated/courseplayer/model/Slots/qdActOpenSwf.h"
#include "generated/courseplayer/model/Slots/qdActOpenUrl.h"
#include "generated/courseplayer/model/Slots/qdActOpenVideo.h"
#include "generated/courseplayer/model/Slots/qdActOpenWebObject.h"
#include "generated/courseplayer/model/Slots/qdActPauseAnimations.h"
#include "generated/courseplayer/model/Slots/qdActPauseTimeline.h"
#include "generated/courseplayer/model/Slots/qdActPauseTimer.h"
#include "generated/courseplayer/model/Slots/qdActPlayTimeline.h"
#include "generated/courseplayer/model/Slots/qdActPlayTimer.h"
#include "generated/courseplayer/model/Slots/qdActPrintResults.h"
#include "generated/courseplayer/model/Slots/qdActResetDepth.h"
#include "generated/courseplayer/model/Slots/qdActResetPlayer.h"
#include "generated/courseplayer/model/Slots/qdActResetQuiz.h"
#include "generated/courseplayer/model/Slots/qdActResetTimer.h"
#include "generated/courseplayer/model/Slots/qdActRestoreObjectResumeState.h"
#include "generated/courseplayer/model/Slots/qdActResumePlayer.h"
#include "generated/courseplayer/model/Slots/qdActSaveResumeData.h"
#include "generated/courseplayer/model/Slots/qdActSeekTimeline.h"
#include "generated/courseplayer/model/Slots/qdActSendToBack.h"
#include "generated/courseplayer/model/Slots/qdActSetActiveTimeline.h"
#include "generated/courseplayer/model/Slots/qdActSetDrawReview.h"
#include "generated/courseplayer/model/Slots/qdActSetEnabled.h"
#include "generated/courseplayer/model/Slots/qdActSetFocus.h"
#include "generated/courseplayer/model/Slots/qdActSetFrameControlLayout.h"
#include "generated/courseplayer/model/Slots/qdActSetFrameLayout.h"
#include "generated/courseplayer/model/Slots/qdActSetObjectState.h"
#include "generated/courseplayer/model/Slots/qdActSetQuizComplete.h"
#include "generated/courseplayer/model/Slots/qdActSetReviewMode.h"
#include "generated/courseplayer/model/Slots/qdActSetVolume.h"
#include "generated/courseplayer/model/Slots/qdActSetWindowControlLayout.h"
#include "generated/courseplayer/model/Slots/qdActSetWindowControlVisible.h"
#include "generated/courseplayer/model/Slots/qdActShowSlideLayer.h"
#include "generated/courseplayer/model/Slots/qdActShowTimer.h"
#include "generated/courseplayer/model/Slots/qdActStoreObjectResume.h"
#include "generated/courseplayer/model/Slots/qdActTriggerCustomSlideEvent.h"
#include "generated/courseplayer/model/Slots/qdActUpdateScrollHeight.h"
#include "generated/courseplayer/model/Slots/qdActUpdateScrollPosition.h"
#include "generated/courseplayer/model/Slots/qdValueRef.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "generated/courseplayer/triggers/Ids/qxTimer.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"
#include "generated/courseplayer/triggers/Slots/qxActionRouter.h"
#include "generated/courseplayer/triggers/qxActionRouter.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::course::TriggerRole;
using tapestry::triggers::trace;

namespace {

namespace actionhandlers {

// The action's record: the class its action name makes.
template <class Record> Record* recordOf(MethodEnv* env, Atom action) { return slotsOf<Record>(env, action); }

// Lets callers compare or join a record's text without a null check of their own. A missing
// message traces as an empty line, and a missing window type compares unequal to "slideframe"
// instead of needing a separate branch.
std::u16string textOrEmpty(String* text) { return text ? units(text) : std::u16string(); }

// scope.GetValue(ref.type, ref.value); undefined for an absent reference.
Atom valueOfRef(MethodEnv* env, Atom scope, BaseObject* ref)
{
    // Undefined passes none of the type tests in asText, asNumber and asFlag, so an absent
    // reference in a record ends up as a null text, 0 or false. Handlers rely on this and don't
    // test their optional references first.
    if (!ref)
        return undefinedAtom;
    // The reference holds a type and a value as a pair, and the scope works out the result from
    // both. What comes back can be of any type, which is why callers pass it through one of the
    // narrowing helpers below before using it.
    auto* valueRef = slotsOf<qdValueRefInstanceSlots>(env, ref->toAtom());
    return call(env, Member::qxScopeInfo_GetValue, scope, A(valueRef->type), A(valueRef->value));
}
// The value as a text: a string stays, anything else is no text.
Atom asText(Atom value) { return isText(value) ? value : nullStringAtom; }
// The value as a number: a number stays, anything else (a text of digits too) is 0.
double asNumber(Atom value) { return atomIsNumber(value) ? atomToNumber(value) : 0; }
// The value as a flag: a Boolean stays, anything else is false.
bool asFlag(Atom value) { return atomIsBoolean(value) && atomToBoolean(value); }
// The value in its text form; no value stays no text.
Atom textFormOf(MethodEnv* env, Atom value)
{
    // Unlike asText, this converts: a variable holding the number 42 gives "42" here, where asText
    // would give a null text. A null or undefined value still gives a null text, so a caller that
    // needs a real string has to replace it.
    return isNothing(value) ? nullStringAtom : textAtom(env, textOf(env, value));
}

// The object when it is of the class or interface that plays the role, else null.
Atom typedAs(MethodEnv* env, Atom object, TriggerRole role)
{
    // The same atom comes back on a match, so callers need a single atomIsObject test to cover
    // both "nothing found" and "found, but of the wrong kind". The class is looked up from the
    // role at run time, because the classes that play these roles live outside this engine.
    return isInstanceOf(env, object, tapestry::course::classFor(role)) ? object : nullObjectAtom;
}
// These wrappers fix the role for one kind of target each. Handlers should narrow a looked-up
// object through the right one before calling by name, since callAbove and setAbove take the
// operation as a plain string and the compiler can't check that the target has it.
Atom asStageObject(MethodEnv* env, Atom object) { return typedAs(env, object, TriggerRole::StageObjectInterface); }
Atom asSlideObject(MethodEnv* env, Atom object) { return typedAs(env, object, TriggerRole::SlideObjectInterface); }
Atom asSlideBase(MethodEnv* env, Atom object) { return typedAs(env, object, TriggerRole::SlideBaseInterface); }
Atom asSlideLayer(MethodEnv* env, Atom object) { return typedAs(env, object, TriggerRole::SlideLayerInterface); }
Atom asSlide(MethodEnv* env, Atom object) { return typedAs(env, object, TriggerRole::SlideInterface); }
// A slide draw is reached by a plain reference in DoSetDrawReview, while DoNextDrawSlide gets its
// draw from the slide's own SlideDraw property and doesn't pass it through this test.
Atom asSlideDraw(MethodEnv* env, Atom object) { return typedAs(env, object, TriggerRole::SlideDrawInterface); }
Atom asMedia(MethodEnv* env, Atom object) { return typedAs(env, object, TriggerRole::MediaInterface); }
Atom asQuestion(MethodEnv* env, Atom object) { return typedAs(env, object, TriggerRole::QuestionInterface); }
Atom asQuiz(MethodEnv* env, Atom object) { return typedAs(env, object, TriggerRole::QuizInterface); }

// Gives typed access to the router's own fields. The handlers here use two of them:
// m_oActionHandler, the course root, and m_oWindowManager, from which the current window and its
// slide are found.
qxActionRouterInstanceSlots* routerOf(MethodEnv* env, BaseObject* self)
{
    return slots<qxActionRouterInstanceSlots>(env, self);
}
// The field may hold no object, so the result has to be tested before use. rootCall does that, and
// handlers go through it instead of calling the root themselves.
Atom rootOf(MethodEnv* env, BaseObject* self) { return routerOf(env, self)->m_oActionHandler; }
// The course root's operation, when the router has a root.
template <class Method, class... Args>
void rootCall(MethodEnv* env, BaseObject* self, const Method& method, Args... arguments)
{
    // Does nothing when the router has no root, and drops whatever the root's operation returns.
    // The arguments are evaluated by the caller before this test, so record reads and lookups
    // written in the argument list run even when there is no root to call.
    Atom root = rootOf(env, self);
    if (atomIsObject(root))
        call(env, method, root, arguments...);
}
// The window the window manager holds as current, which need not be the one showing the scope's
// slide; scopeWindowOf finds that one. Use this for actions that mean "wherever the learner is
// now", such as the history moves.
Atom currentWindowOf(MethodEnv* env, BaseObject* self)
{
    return tapestry::triggers::managerCurrentWindow(env, routerOf(env, self)->m_oWindowManager);
}
// The current window's slide, unless the window still loads a slide (null then).
Atom currentSlideOf(MethodEnv* env, BaseObject* self)
{
    // Because a loading window gives null, the handlers built on this quietly drop their action
    // while a slide change is under way, instead of sending it to a slide that is about to be
    // replaced.
    return tapestry::triggers::managerSettledSlide(env, routerOf(env, self)->m_oWindowManager);
}
// Resolves a type and value reference through the router's own lookup and applies no type test, so
// the result can be any object. Callers have to narrow it; DoSetVolume depends on the loose result
// because it accepts two unrelated kinds of target.
Atom byValueRef(MethodEnv* env, BaseObject* self, Atom scope, BaseObject* ref)
{
    return qxActionRouter_GetObjectByValueRef(self, scope, A(ref), env);
}
// The usual first step of the stage object handlers: look up, then keep the result if it
// implements the stage object interface. A wrong or missing reference becomes null, and the action
// is then skipped without a trace.
Atom stageTargetOf(MethodEnv* env, BaseObject* self, Atom scope, BaseObject* ref)
{
    return asStageObject(env, byValueRef(env, self, scope, ref));
}
// Wider than byValueRef followed by asQuiz, as this lookup can also find a quiz that sits under
// the course root. Swapping one for the other changes which quizzes an action reaches.
Atom quizOf(MethodEnv* env, BaseObject* self, Atom scope, BaseObject* ref)
{
    return qxActionRouter_GetQuizByValueRef(self, scope, A(ref), env);
}
// The object a plain reference of the record names.
Atom referenced(MethodEnv* env, Atom scope, String* reference)
{
    // Takes the reference as it stands in the record, with no type and value to evaluate first, in
    // contrast to byValueRef. Timers, questions, slide draws and the two resume actions name their
    // targets this way.
    return call(env, Member::qxScopeInfo_GetObjectByReference, scope, A(reference), trueAtom);
}
bool timelineEventOf(MethodEnv* env, Atom eventInfo)
{
    // An action fired with no event info counts as not coming from a timeline. The object test has
    // to come first, since the property read needs a real event info.
    return atomIsObject(eventInfo) && atomToBoolean(get(env, Member::qxEventInfo_TimelineEvent, eventInfo));
}
bool seekingOf(MethodEnv* env, Atom eventInfo)
{
    // Has no object test of its own, so the caller must already know that the event info is an
    // object. DoPlayMedia gets that from a true timelineEventOf, and DoPauseMedia tests for it
    // directly.
    return atomToBoolean(get(env, Member::qxEventInfo_Seeking, eventInfo));
}
// The time a timeline cue ran late by: the timeline's current time minus the cue's start.
double cueLag(MethodEnv* env, Atom eventInfo)
{
    // With the timeline at 3500 and a cue that starts at 2000, the lag is 1500; a cue handled
    // exactly on time gives 0. Like seekingOf, this reads the event info unchecked, so it may be
    // called only once that is known to be an object.
    return toNumber(get(env, Member::qxEventInfo_CurrentTime, eventInfo))
        - toNumber(get(env, Member::qxEventInfo_StartTime, eventInfo));
}

// The window that shows the scope's slide.
Atom scopeWindowOf(MethodEnv* env, BaseObject* self, Atom scope)
{
    // Starts from the scope's slide and asks it for its window, so window control actions affect
    // the window their trigger belongs to, even when the window manager has another one as
    // current. Null when the scope gives no slide.
    Atom slide = qxActionRouter_GetCurrentSlide(self, scope, env);
    return atomIsObject(slide) ? getAbove(env, slide, "Window") : nullObjectAtom;
}

Atom timerOf(MethodEnv* env, Atom scope, String* id)
{
    // Timers are a class of this engine, so the test is against the type itself and not a role. An
    // id that names some other object gives null, and the timer action is then skipped.
    Atom found = referenced(env, scope, id);
    return isA(env, found, Type::qxTimer) ? found : nullObjectAtom;
}

// Null for an object that doesn't implement the media interface. DoSetVolume doesn't use this,
// because its target may also be the course root.
Atom mediaOf(MethodEnv* env, BaseObject* self, Atom scope, BaseObject* ref)
{
    return asMedia(env, byValueRef(env, self, scope, ref));
}

Atom slideBaseOf(MethodEnv* env, BaseObject* self, Atom scope, BaseObject* ref)
{
    // Accepts slides and slide layers alike, so one set of timeline handlers serves both. Code
    // that needs one of the two in particular has to use asSlide or asSlideLayer.
    return asSlideBase(env, byValueRef(env, self, scope, ref));
}

} // namespace actionhandlers

} // namespace

namespace ah = actionhandlers;

// ---- variables and the firing event ----

void qxActionRouter_DoGetMousePosition(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    // The record doesn't hold the variables themselves but references whose values are the
    // variables' names. The names are worked out first, then looked up in the scope, so the target
    // variables can be chosen while the course runs.
    auto* record = ah::recordOf<qdActGetMousePosInstanceSlots>(env, action);
    Atom xname = ah::asText(ah::valueOfRef(env, scope, record->xvar));
    Atom yname = ah::asText(ah::valueOfRef(env, scope, record->yvar));
    Atom xv = call(env, Member::qxScopeInfo_GetVariable, scope, xname, trueAtom);
    Atom yv = call(env, Member::qxScopeInfo_GetVariable, scope, yname, trueAtom);
    // Both variables must exist. If one is missing neither is written, so a course can't end up
    // with a fresh x beside an old y.
    if (!atomIsObject(xv) || !atomIsObject(yv))
        return;
    Atom window = ah::currentWindowOf(env, self);
    // The slide is read straight from the window, without the loading test that currentSlideOf
    // applies, so the position is taken even while the window waits for its next slide.
    Atom slide = atomIsObject(window) ? getAbove(env, window, "CurrentSlide") : nullObjectAtom;
    if (!atomIsObject(slide))
        return;
    // The position is read once, against the current slide, and both variables are filled from
    // that one point. Reading it separately for x and y could mix two pointer positions.
    Atom point = callStatic(env, Member::qxUtils_static_GetMousePos, slide);
    using PointSlots = mvmplus::api::PointInstanceSlots;
    set(env, Member::qxVariable_Value, xv, fieldOf(env, point, TAPESTRY_SLOT(PointSlots, x)));
    set(env, Member::qxVariable_Value, yv, fieldOf(env, point, TAPESTRY_SLOT(PointSlots, y)));
}

void qxActionRouter_DoCancelEvent(BaseObject*, Atom, Atom, Atom eventInfo, MethodEnv* env)
{
    // This just marks the event info. Stopping the event is up to the code that fired it and reads
    // the flag afterwards. Without an event info there is nothing to cancel and the action has no
    // effect.
    if (atomIsObject(eventInfo))
        set(env, Member::qxEventInfo_Cancel, eventInfo, trueAtom);
}

// ---- events and diagnostics ----

void qxActionRouter_DoTriggerCustomSlideEvent(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    Atom slide = qxActionRouter_GetCurrentSlide(self, scope, env);
    // The current event info is handed on with the custom event's id, so triggers that run for the
    // custom event can still see the event that caused it. No slide for the scope means no event.
    if (atomIsObject(slide))
        callAbove(env, slide, "TriggerCustomSlideEvent",
            { A(ah::recordOf<qdActTriggerCustomSlideEventInstanceSlots>(env, action)->id), eventInfo });
}

void qxActionRouter_DoTriggerHostEvent(BaseObject*, Atom, Atom, Atom, MethodEnv* env)
{
    // The action is accepted and has no effect beyond this trace, so the rest of the trigger's
    // actions aren't disturbed by it.
    trace(env, u"WARNING: DoTriggerHostEvent only supported in lumen runtime");
}

void qxActionRouter_DoTriggerWebObjectClientEvent(BaseObject*, Atom, Atom, Atom, MethodEnv* env)
{
    // As with the host event, the trace is the whole effect; no web object is contacted.
    trace(env, u"WARNING: DoTriggerWebObjectClientEvent is not supported on this platform");
}

void qxActionRouter_DoDebugTrace(BaseObject*, Atom action, Atom, Atom, MethodEnv* env)
{
    trace(env, ah::textOrEmpty(ah::recordOf<qdActDebugTraceInstanceSlots>(env, action)->message));
}

void qxActionRouter_DoDebugError(BaseObject*, Atom action, Atom, Atom, MethodEnv* env)
{
    // The prefix has no space after it: the message "no quiz" is traced as "ERROR:no quiz". A
    // record without a message gives just the prefix. The action reports and doesn't stop the
    // trigger.
    trace(env, u"ERROR:" + ah::textOrEmpty(ah::recordOf<qdActDebugErrorInstanceSlots>(env, action)->message));
}

// Deliberately without effect, not even a trace. It gives the action name a handler with the same
// signature as the others.
void qxActionRouter_DoNotifyPreview(BaseObject*, Atom, Atom, Atom, MethodEnv*) { }

// ---- stage objects ----

void qxActionRouter_DoShow(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    // Show and hide share one record class, qdActDisplay, and the same lookup, and differ in the
    // operation they call. A change to how one reads the record usually belongs in the other too.
    auto* record = ah::recordOf<qdActDisplayInstanceSlots>(env, action);
    Atom target = ah::stageTargetOf(env, self, scope, record->objref);
    if (!atomIsObject(target))
        return;
    record = ah::recordOf<qdActDisplayInstanceSlots>(env, action);
    // The order here is transition, duration, direction, animation id, reverse, event info. The
    // slide layer operations take the animation id first and the transition third, so the two
    // argument lists can't be copied from one another. The integer reverse field is turned into a
    // Boolean by the test against 0.
    callAbove(env, target, "ShowObject",
        { A(record->transition), Ai(env, record->duration), Ai(env, record->direction), A(record->animationid),
            A(record->reverse != 0), eventInfo });
}

void qxActionRouter_DoHide(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    auto* record = ah::recordOf<qdActDisplayInstanceSlots>(env, action);
    Atom target = ah::stageTargetOf(env, self, scope, record->objref);
    if (!atomIsObject(target))
        return;
    record = ah::recordOf<qdActDisplayInstanceSlots>(env, action);
    // Takes its arguments in the same order as ShowObject, including the reverse flag and the
    // event info.
    callAbove(env, target, "HideObject",
        { A(record->transition), Ai(env, record->duration), Ai(env, record->direction), A(record->animationid),
            A(record->reverse != 0), eventInfo });
}

void qxActionRouter_DoMove(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    // Moves the object along the path named in the record, with its duration and easing. For a
    // jump to a computed position see DoMoveTo, which passes coordinates alone and no event info.
    auto* record = ah::recordOf<qdActMoveInstanceSlots>(env, action);
    Atom target = ah::stageTargetOf(env, self, scope, record->objref);
    if (atomIsObject(target))
        callAbove(env, target, "MoveObject",
            { A(record->path), Ai(env, record->duration), A(record->easing), A(record->easingdir), eventInfo });
}

void qxActionRouter_DoMoveTo(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    auto* record = ah::recordOf<qdActMoveToInstanceSlots>(env, action);
    Atom target = ah::stageTargetOf(env, self, scope, record->objref);
    if (!atomIsObject(target))
        return;
    // All four parts are evaluated when the action runs, and asNumber turns an absent one into 0.
    // A text is not converted: a variable holding the text "20" counts as 0 here, not as 20.
    double x = ah::asNumber(ah::valueOfRef(env, scope, record->xpos));
    double y = ah::asNumber(ah::valueOfRef(env, scope, record->ypos));
    double dx = ah::asNumber(ah::valueOfRef(env, scope, record->xoffset));
    double dy = ah::asNumber(ah::valueOfRef(env, scope, record->yoffset));
    // A false offset flag subtracts the offset; it does not leave it out.
    x += record->addoffsetx ? dx : -dx;
    // With a position of 100 and an offset of 20, a true flag gives 120 and a false one gives 80.
    // The two axes have separate flags, so x can add while y subtracts. To leave an axis
    // unshifted, its offset has to be 0 or absent.
    y += record->addoffsety ? dy : -dy;
    callAbove(env, target, "MoveTo", { num(env, x), num(env, y) });
}

void qxActionRouter_DoExeAnimation(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    auto* record = ah::recordOf<qdActExeAnimationInstanceSlots>(env, action);
    Atom target = ah::stageTargetOf(env, self, scope, record->objref);
    if (!atomIsObject(target))
        return;
    // Here reverse is a value reference worked out at run time, unlike the fixed flag in the show
    // and hide record. An absent reference, or a value that isn't a Boolean, plays the animation
    // forwards.
    bool reverse = ah::asFlag(ah::valueOfRef(env, scope, record->reverse));
    callAbove(env, target, "ExecuteAnimation", { A(record->id), A(reverse), eventInfo, falseAtom, trueAtom });
}

void qxActionRouter_DoSetObjectState(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    // The state name comes from a value reference. If that gives something other than a text, the
    // object's state is set to a null text; the assignment isn't skipped.
    auto* record = ah::recordOf<qdActSetObjectStateInstanceSlots>(env, action);
    Atom target = ah::stageTargetOf(env, self, scope, record->objref);
    if (atomIsObject(target))
        setAbove(env, target, "ObjectState", ah::asText(ah::valueOfRef(env, scope, record->stateref)));
}

void qxActionRouter_DoSetEnabled(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    // A value that isn't a Boolean counts as false and so turns clicking off: the text "true" and
    // the number 1 both disable the object.
    auto* record = ah::recordOf<qdActSetEnabledInstanceSlots>(env, action);
    Atom target = ah::stageTargetOf(env, self, scope, record->objref);
    if (atomIsObject(target))
        setAbove(env, target, "ClickEnabled", A(ah::asFlag(ah::valueOfRef(env, scope, record->enabled))));
}

void qxActionRouter_DoSetReview(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    // Sets the object's own review mode and follows the same rule as DoSetEnabled, with
    // non-Boolean values counting as false. The review mode of a slide draw is set by
    // DoSetDrawReview, from a fixed flag in its record.
    auto* record = ah::recordOf<qdActSetReviewModeInstanceSlots>(env, action);
    Atom target = ah::stageTargetOf(env, self, scope, record->objref);
    if (atomIsObject(target))
        setAbove(env, target, "ReviewMode", A(ah::asFlag(ah::valueOfRef(env, scope, record->enabled))));
}

void qxActionRouter_DoBringToFront(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    // The three depth actions have separate record classes but the same shape: a single reference
    // called value names the object. The stacking itself is the target's work, so nothing about
    // depth is kept in the router.
    Atom target = ah::stageTargetOf(env, self, scope, ah::recordOf<qdActBringToFrontInstanceSlots>(env, action)->value);
    if (atomIsObject(target))
        callAbove(env, target, "BringToFront");
}

void qxActionRouter_DoSendToBack(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom target = ah::stageTargetOf(env, self, scope, ah::recordOf<qdActSendToBackInstanceSlots>(env, action)->value);
    if (atomIsObject(target))
        callAbove(env, target, "SendToBack");
}

void qxActionRouter_DoResetDepth(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    // Shares the lookup of the two actions above. Any depth to go back to has to be known by the
    // target, since no value is passed.
    Atom target = ah::stageTargetOf(env, self, scope, ah::recordOf<qdActResetDepthInstanceSlots>(env, action)->value);
    if (atomIsObject(target))
        callAbove(env, target, "ResetDepth");
}

void qxActionRouter_DoSetFocus(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    // The target passes two tests, first for the stage object interface and then for the stage
    // object class. An object that implements the interface without being of that class is left
    // without focus.
    auto* record = ah::recordOf<qdActSetFocusInstanceSlots>(env, action);
    // The focus belongs to the stage object class itself, not to the interface.
    Atom target = ah::typedAs(env, ah::stageTargetOf(env, self, scope, record->value), TriggerRole::StageObject);
    if (atomIsObject(target))
        callAbove(env, target, "SetFocus", { A(ah::recordOf<qdActSetFocusInstanceSlots>(env, action)->showrect != 0) });
}

void qxActionRouter_DoObjectAction(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    // The command is passed on unread, together with the scope, so its meaning depends on the kind
    // of object that receives it. A new command therefore needs no change here.
    auto* record = ah::recordOf<qdActObjectActionInstanceSlots>(env, action);
    Atom target = ah::stageTargetOf(env, self, scope, record->objref);
    if (atomIsObject(target))
        callAbove(env, target, "DoObjectAction", { A(record->command), scope });
}

namespace {
namespace actionhandlers {

// The object when it implements the scrollable interface (the slide's scrolling panel), else null:
// other objects that happen to scroll are left alone.
Atom scrollableOf(MethodEnv* env, Atom object) { return typedAs(env, object, TriggerRole::ScrollableInterface); }

} // namespace actionhandlers
} // namespace

void qxActionRouter_DoUpdateScrollHeight(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    // The lookup is unfiltered, and the scrollable test follows at once, so an ordinary stage
    // object named by mistake gives null and the action ends before the height is worked out.
    auto* record = ah::recordOf<qdActUpdateScrollHeightInstanceSlots>(env, action);
    Atom target = ah::scrollableOf(env, ah::byValueRef(env, self, scope, record->scrollref));
    if (!atomIsObject(target))
        return;
    // The height is cut to a whole number before it is set, so 480.7 becomes 480. An absent height
    // reference counts as 0, and the content height is then really set to 0.
    double height = ah::asNumber(ah::valueOfRef(env, scope, record->height));
    setAbove(env, target, "ContentHeight", Ai(env, mvmplus::doubleToInt32(height)));
}

void qxActionRouter_DoUpdateScrollPosition(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    auto* record = ah::recordOf<qdActUpdateScrollPositionInstanceSlots>(env, action);
    Atom target = ah::scrollableOf(env, ah::byValueRef(env, self, scope, record->scrollref));
    // The position goes through as a plain number and keeps its fraction, unlike the content
    // height above. An absent or non-numeric position scrolls to 0.
    if (atomIsObject(target))
        callAbove(env, target, "ScrollTo", { num(env, ah::asNumber(ah::valueOfRef(env, scope, record->pos))) });
}

namespace {
namespace actionhandlers {

// The target of the two resume actions: the object the plain reference names (looked up in every
// case), or the scope's origin when the reference is exactly "_children".
std::pair<Atom, bool> resumeTarget(MethodEnv* env, String* reference, Atom scope)
{
    // The plain result serves unless the reference is "_children", in which case the origin
    // replaces it. Either way the object has to pass the stage object test, or the target is null.
    Atom found = asStageObject(env, referenced(env, scope, reference));
    // The comparison is exact, so a different case or extra text makes it an ordinary reference. A
    // null reference compares as an empty text and is an ordinary one too.
    bool children = textOrEmpty(reference) == u"_children";
    if (children)
        found = asStageObject(env, get(env, Member::qxScopeInfo_Origin, scope));
    // The flag travels with the target because the same object may be reached both ways, by name
    // or as the origin, and the resume operations have to tell the two apart. It can be true with
    // a null target, so callers test the target first.
    return { found, children };
}

} // namespace actionhandlers
} // namespace

void qxActionRouter_DoStoreVarResumeData(BaseObject*, Atom action, Atom scope, Atom, MethodEnv* env)
{
    auto* record = ah::recordOf<qdActStoreObjectResumeInstanceSlots>(env, action);
    // Storing and restoring must find their target by the same rule, or data saved for one object
    // would be asked back from another. Both use resumeTarget for this reason.
    auto [target, children] = ah::resumeTarget(env, record->objref, scope);
    if (atomIsObject(target))
        callAbove(env, target, "StoreVarResumeData",
            { scope, A(ah::recordOf<qdActStoreObjectResumeInstanceSlots>(env, action)->varref), A(children) });
}

void qxActionRouter_DoRestoreResumeData(BaseObject*, Atom action, Atom scope, Atom, MethodEnv* env)
{
    auto* record = ah::recordOf<qdActRestoreObjectResumeStateInstanceSlots>(env, action);
    auto [target, children] = ah::resumeTarget(env, record->objref, scope);
    if (!atomIsObject(target))
        return;
    record = ah::recordOf<qdActRestoreObjectResumeStateInstanceSlots>(env, action);
    // Takes the same scope, variable reference and children flag as the store call, plus the
    // limited flag, which sits before the children flag. Keep that in mind when changing both
    // calls together.
    callAbove(env, target, "RestoreVarResumeData", { scope, A(record->varref), A(record->limited != 0), A(children) });
}

// ---- navigation, windows and slide layers ----

void qxActionRouter_DoGotoPlay(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    auto* record = ah::recordOf<qdActGotoAndPlayInstanceSlots>(env, action);
    // The reference isn't resolved to a slide object here. Its value is the slide's id as a text,
    // and the root finds the slide. A value that isn't a text is passed on as null.
    Atom slideId = ah::asText(ah::valueOfRef(env, scope, record->objref));
    record = ah::recordOf<qdActGotoAndPlayInstanceSlots>(env, action);
    Atom window = A(record->window);
    // For any other window type, and for none at all, the record's window is passed to the root
    // unchanged. With "slideframe" it is a reference to a frame object and has to be resolved in
    // the scope first.
    if (ah::textOrEmpty(record->wndtype) == u"slideframe") {
        Atom frame = call(env, Member::qxScopeInfo_GetObjectByReference, scope, window, trueAtom);
        // A slide frame reference that names nothing leaves everything as it is.
        if (!atomIsObject(frame))
            return;
        // The root is given the frame's absolute id and not the reference, since a reference is
        // resolved relative to the scope while the absolute id identifies the frame without it.
        window = get(env, Member::qxIObject_AbsoluteId, frame);
    }
    ah::rootCall(env, self, Member::qxActionHandler_GotoAndPlaySlide, slideId, window, scope, falseAtom, falseAtom,
        falseAtom, falseAtom, falseAtom);
}

void qxActionRouter_DoCloseWndGotoSlide(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    auto* record = ah::recordOf<qdActCloseWindowGotoAndPlayInstanceSlots>(env, action);
    // Two window ids are involved: the one to close and the one in which the slide is to appear.
    // Both go to the root in one call, so the order of closing and going to the slide is settled
    // there and not by two separate actions.
    Atom close = A(record->closewindowid);
    Atom slide = ah::asText(ah::valueOfRef(env, scope, record->objref));
    record = ah::recordOf<qdActCloseWindowGotoAndPlayInstanceSlots>(env, action);
    ah::rootCall(
        env, self, Member::qxActionHandler_CloseWindowGotoSlide, close, slide, A(record->slidewindowid), scope);
}

void qxActionRouter_DoNextDrawSlide(BaseObject*, Atom, Atom scope, Atom, MethodEnv* env)
{
    // Walks from the scope's origin to the slide that contains it and on to the slide draw that
    // holds the slide. The draw isn't named in the record, so this works only for triggers whose
    // origin is a slide object.
    Atom origin = ah::asSlideObject(env, get(env, Member::qxScopeInfo_Origin, scope));
    Atom slide = atomIsObject(origin) ? ah::asSlide(env, getAbove(env, origin, "SlideContainer")) : nullObjectAtom;
    Atom draw = atomIsObject(slide) ? getAbove(env, slide, "SlideDraw") : nullObjectAtom;
    // One message covers a break anywhere in the chain: an origin that isn't a slide object, a
    // container that isn't a slide, or a slide with no draw. The text names just the last case.
    if (!atomIsObject(draw)) {
        trace(env, u"ERROR: The current slide is not contained in a slide draw");
        return;
    }
    Atom window = getAbove(env, slide, "Window");
    // While the window waits for a slide, the request is dropped, so a second click during the
    // load doesn't advance the draw twice. A slide without a window isn't held back by this test.
    if (atomIsObject(window) && atomToBoolean(getAbove(env, window, "WaitingLoad")))
        return;
    callAbove(env, draw, "GotoNextDrawSlide", { slide });
}

void qxActionRouter_DoTriggerNextSlide(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    // This and the four handlers that follow act on the window manager's settled slide and take
    // nothing from the record or the scope. While a slide loads they do nothing, so a next,
    // previous or submit request made then is lost and not queued.
    Atom slide = ah::currentSlideOf(env, self);
    if (atomIsObject(slide))
        callAbove(env, slide, "TriggerNextSlide");
}
void qxActionRouter_DoTriggerPrevSlide(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    Atom slide = ah::currentSlideOf(env, self);
    if (atomIsObject(slide))
        callAbove(env, slide, "TriggerPrevSlide");
}
void qxActionRouter_DoTriggerSubmitSlide(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    // Raises the submit event on the slide. The evaluation of questions isn't done here but
    // follows from the triggers that the slide has for that event.
    Atom slide = ah::currentSlideOf(env, self);
    if (atomIsObject(slide))
        callAbove(env, slide, "TriggerSubmitSlide");
}
void qxActionRouter_DoTriggerSubmitAllSlide(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    Atom slide = ah::currentSlideOf(env, self);
    if (atomIsObject(slide))
        callAbove(env, slide, "TriggerSubmitAllSlide");
}
void qxActionRouter_DoTriggerSlideFinish(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    Atom slide = ah::currentSlideOf(env, self);
    if (atomIsObject(slide))
        callAbove(env, slide, "TriggerSlideFinish");
}

void qxActionRouter_DoNextHistory(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    // The history belongs to the window, so the four history actions call the window and not the
    // slide. They also make no loading test here, in contrast to the slide events above.
    Atom window = ah::currentWindowOf(env, self);
    if (atomIsObject(window))
        callAbove(env, window, "GotoNextHistorySlide");
}
void qxActionRouter_DoPrevHistory(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    Atom window = ah::currentWindowOf(env, self);
    if (atomIsObject(window))
        callAbove(env, window, "GotoPrevHistorySlide");
}
void qxActionRouter_DoPrevScene(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    // Goes back by scene, where DoPrevHistory goes back by slide and DoPrevHistoryGroup by group.
    // The steps are the window's own; the router keeps no record of visited slides.
    Atom window = ah::currentWindowOf(env, self);
    if (atomIsObject(window))
        callAbove(env, window, "GotoPrevHistoryScene");
}
void qxActionRouter_DoPrevHistoryGroup(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    Atom window = ah::currentWindowOf(env, self);
    if (atomIsObject(window))
        callAbove(env, window, "GotoPrevHistoryGroup");
}

void qxActionRouter_DoCloseWindow(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    // The manager is asked directly, since closing is done by window id. The id comes from the
    // record, so the window closed need not be the current one or the one the trigger sits in.
    Atom manager = ah::routerOf(env, self)->m_oWindowManager;
    if (atomIsObject(manager))
        callAbove(env, manager, "CloseWindow", { A(ah::recordOf<qdActCloseWindowInstanceSlots>(env, action)->id) });
}

void qxActionRouter_DoShowSlideLayer(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    // The action is read here through two classes: qdActDisplay for the target and the effect, and
    // qdActShowSlideLayer for the hideothers setting. The object behind it must therefore fit
    // both, which a plain hide record doesn't.
    auto* record = ah::recordOf<qdActDisplayInstanceSlots>(env, action);
    Atom layer = ah::asSlideLayer(env, ah::byValueRef(env, self, scope, record->objref));
    if (!atomIsObject(layer))
        return;
    record = ah::recordOf<qdActDisplayInstanceSlots>(env, action);
    // Argument order is animation id, duration, transition, direction, unlike ShowObject and
    // HideObject. The display record's reverse flag isn't passed to a layer.
    callAbove(env, layer, "ShowSlideLayer",
        { A(record->animationid), Ai(env, record->duration), A(record->transition), Ai(env, record->direction),
            A(ah::recordOf<qdActShowSlideLayerInstanceSlots>(env, action)->hideothers), eventInfo });
}

void qxActionRouter_DoHideSlideLayer(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    auto* record = ah::recordOf<qdActDisplayInstanceSlots>(env, action);
    Atom layer = ah::asSlideLayer(env, ah::byValueRef(env, self, scope, record->objref));
    if (!atomIsObject(layer))
        return;
    record = ah::recordOf<qdActDisplayInstanceSlots>(env, action);
    // Matches ShowSlideLayer in order but has no hideothers argument, so the event info moves up
    // to fifth place.
    callAbove(env, layer, "HideSlideLayer",
        { A(record->animationid), Ai(env, record->duration), A(record->transition), Ai(env, record->direction),
            eventInfo });
}

void qxActionRouter_DoHideAllSlideLayers(BaseObject* self, Atom, Atom scope, Atom, MethodEnv* env)
{
    // The slide is the one the scope belongs to, not the window manager's settled slide, so a
    // trigger in another window clears the layers of its own slide.
    Atom slide = qxActionRouter_GetCurrentSlide(self, scope, env);
    if (atomIsObject(slide))
        callAbove(env, slide, "HideAllSlideLayers", { nullObjectAtom, falseAtom });
}

void qxActionRouter_DoResetPlayer(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    // The restart is left to the root. The start slide's id is passed as the record holds it, with
    // no check here that such a slide exists.
    ah::rootCall(env, self, Member::qxActionHandler_ResetStory,
        A(ah::recordOf<qdActResetPlayerInstanceSlots>(env, action)->startslideid));
}

void qxActionRouter_DoZoomPan(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    Atom slide = qxActionRouter_GetCurrentSlide(self, scope, env);
    // The whole action is handed over instead of its fields, so the slide reads the zoom settings
    // itself. A change to that record affects the slide's code and not this handler.
    if (atomIsObject(slide))
        callAbove(env, slide, "ZoomPan", { action, eventInfo });
}

// ---- slide and layer timelines ----

void qxActionRouter_DoSeekTimeline(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    auto* record = ah::recordOf<qdActSeekTimelineInstanceSlots>(env, action);
    Atom target = ah::slideBaseOf(env, self, scope, record->objref);
    // The position is a fixed integer in the record and is not worked out from a variable. The
    // same action serves a slide or a layer, whichever the reference names.
    if (atomIsObject(target))
        callAbove(env, target, "SeekTimeline",
            { Ai(env, ah::recordOf<qdActSeekTimelineInstanceSlots>(env, action)->position) });
}

void qxActionRouter_DoPauseTimeline(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    Atom target = ah::slideBaseOf(env, self, scope, ah::recordOf<qdActPauseTimelineInstanceSlots>(env, action)->objref);
    if (!atomIsObject(target))
        return;
    // The pause passes on whether a timeline cue caused it and where that cue starts. Without an
    // event info it sends false and -1, so the target still gets two arguments; any code that
    // reads the start time has to expect -1 as "no cue".
    bool present = atomIsObject(eventInfo);
    callAbove(env, target, "PauseTimeline",
        { present ? get(env, Member::qxEventInfo_TimelineEvent, eventInfo) : falseAtom,
            present ? get(env, Member::qxEventInfo_StartTime, eventInfo) : Ai(env, -1) });
}

void qxActionRouter_DoResumeTimeline(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    // Resuming is a plain play call with no position, so the timeline's position is left to the
    // target. A jump has to be made first, with the seek action.
    Atom target = ah::slideBaseOf(env, self, scope, ah::recordOf<qdActPlayTimelineInstanceSlots>(env, action)->objref);
    if (atomIsObject(target))
        callAbove(env, target, "PlayTimeline");
}

void qxActionRouter_DoPauseAnimations(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom target
        = ah::slideBaseOf(env, self, scope, ah::recordOf<qdActPauseAnimationsInstanceSlots>(env, action)->objref);
    // Pauses the animations through an operation of its own, separate from PauseTimeline; nothing
    // about the cause is passed along.
    if (atomIsObject(target))
        callAbove(env, target, "PauseAnimations");
}

void qxActionRouter_DoSetActiveTimeline(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom target
        = ah::slideBaseOf(env, self, scope, ah::recordOf<qdActSetActiveTimelineInstanceSlots>(env, action)->objref);
    if (atomIsObject(target))
        callAbove(env, target, "SetActiveTimeline");
}

void qxActionRouter_DoResumeAllTimelines(BaseObject* self, Atom, Atom scope, Atom, MethodEnv* env)
{
    // The two actions for all timelines take no target from the record. They ask the scope's
    // slide, which knows its own timelines, instead of looping over layers here.
    Atom slide = qxActionRouter_GetCurrentSlide(self, scope, env);
    if (atomIsObject(slide))
        callAbove(env, slide, "ResumeAllTimelines");
}

void qxActionRouter_DoPauseAllTimelines(BaseObject* self, Atom, Atom scope, Atom, MethodEnv* env)
{
    Atom slide = qxActionRouter_GetCurrentSlide(self, scope, env);
    if (atomIsObject(slide))
        callAbove(env, slide, "PauseAllTimelines");
}

// ---- media ----

void qxActionRouter_DoPlayMedia(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    Atom media = ah::mediaOf(env, self, scope, ah::recordOf<qdActMediaPlayInstanceSlots>(env, action)->objref);
    if (!atomIsObject(media))
        return;
    // The medium is told whether a timeline started it before it is played or sought, so the
    // setting is in place when either operation runs. An action fired by a click sets it to false,
    // even if a timeline had set it to true before.
    bool timeline = ah::timelineEventOf(env, eventInfo);
    setAbove(env, media, "TimelineMedia", A(timeline));
    // A cue reached while its timeline is sought puts the medium where it would be had it started
    // at the cue.
    if (timeline && ah::seekingOf(env, eventInfo)) {
        // The three calls depend on their order. The medium is paused first, then marked to resume
        // on a seek, and the seek comes last so that it finds the mark set. For a cue at 2000 and
        // a timeline sought to 3500, the medium is sought to 1500.
        callAbove(env, media, "PauseMedia");
        setAbove(env, media, "ResumeOnSeek", trueAtom);
        callAbove(env, media, "SeekMedia", { num(env, ah::cueLag(env, eventInfo)) });
        return;
    }
    // The ordinary case, for clicks and for cues reached in normal play. No lag correction is made
    // here, however late the cue ran.
    callAbove(env, media, "PlayMedia", { trueAtom });
}

void qxActionRouter_DoPauseMedia(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    Atom media = ah::mediaOf(env, self, scope, ah::recordOf<qdActMediaPauseInstanceSlots>(env, action)->objref);
    if (!atomIsObject(media))
        return;
    setAbove(env, media, "TimelineMedia", A(ah::timelineEventOf(env, eventInfo)));
    // Clears the mark that a sought play cue may have left, and does so before the pause and any
    // seek, so that a later seek doesn't find it still set.
    setAbove(env, media, "ResumeOnSeek", falseAtom);
    callAbove(env, media, "PauseMedia");
    // The object test guards the reads that follow, as a pause can be fired with no event info. It
    // tests for seeking alone and doesn't ask for a timeline event, which DoPlayMedia does.
    if (atomIsObject(eventInfo) && ah::seekingOf(env, eventInfo))
        callAbove(env, media, "SeekMedia", { num(env, ah::cueLag(env, eventInfo)) });
}

void qxActionRouter_DoSeekMedia(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    Atom media = ah::mediaOf(env, self, scope, ah::recordOf<qdActMediaSeekInstanceSlots>(env, action)->objref);
    if (!atomIsObject(media))
        return;
    bool timeline = ah::timelineEventOf(env, eventInfo);
    setAbove(env, media, "TimelineMedia", A(timeline));
    double position = ah::recordOf<qdActMediaSeekInstanceSlots>(env, action)->position;
    // Any timeline cue is corrected for its lag, not just one reached by seeking. A position of
    // 10000 with a cue that ran 150 late gives 10150, cut to a whole number. A click has no cue to
    // measure from, so the recorded position is used as it is.
    if (timeline)
        position = mvmplus::doubleToInt32(position + ah::cueLag(env, eventInfo));
    callAbove(env, media, "SeekMedia", { num(env, position) });
}

void qxActionRouter_DoToggleMedia(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    Atom media = ah::mediaOf(env, self, scope, ah::recordOf<qdActMediaToggleInstanceSlots>(env, action)->objref);
    if (!atomIsObject(media))
        return;
    setAbove(env, media, "TimelineMedia", A(ah::timelineEventOf(env, eventInfo)));
    // Asks the medium itself whether it is playing, so no state can go stale in the router. The
    // two branches match the plain pause and play actions: pausing clears the resume mark first,
    // and playing passes the same argument. Seeking gets no special treatment here.
    if (atomToBoolean(getAbove(env, media, "Playing"))) {
        setAbove(env, media, "ResumeOnSeek", falseAtom);
        callAbove(env, media, "PauseMedia");
    } else {
        callAbove(env, media, "PlayMedia", { trueAtom });
    }
}

void qxActionRouter_DoSetVolume(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    auto* record = ah::recordOf<qdActSetVolumeInstanceSlots>(env, action);
    // Looked up without a type test because two kinds of target are valid: a medium, whose own
    // volume is set, or the course root, which has a volume of its own. Going through mediaOf
    // would lose the second.
    Atom target = ah::byValueRef(env, self, scope, record->objref);
    Atom volume = Ai(env, ah::recordOf<qdActSetVolumeInstanceSlots>(env, action)->volume);
    // The medium test comes first and any other object falls through to the root test. A target
    // that is neither is ignored without a trace.
    if (atomIsObject(ah::asMedia(env, target)))
        setAbove(env, target, "Volume", volume);
    else if (isA(env, target, Type::qxActionHandler))
        set(env, Member::qxActionHandler_Volume, target, volume);
}

void qxActionRouter_DoRestartGlobalAudio(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    // Global audio and video belong to the root, not to a slide, so these two actions need no
    // target or record.
    ah::rootCall(env, self, Member::qxActionHandler_RestartGlobalAudio);
}

void qxActionRouter_DoRestartGlobalVideo(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    ah::rootCall(env, self, Member::qxActionHandler_RestartGlobalVideo);
}

// ---- quizzes and questions ----

void qxActionRouter_DoResetQuiz(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    // Uses the wider quiz lookup, so a quiz held by the course root can be reset from a slide that
    // doesn't contain it.
    Atom quiz = ah::quizOf(env, self, scope, ah::recordOf<qdActResetQuizInstanceSlots>(env, action)->objref);
    if (atomIsObject(quiz))
        callAbove(env, quiz, "Reset", { falseAtom });
}

void qxActionRouter_DoSetQuizComplete(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom quiz = ah::quizOf(env, self, scope, ah::recordOf<qdActSetQuizCompleteInstanceSlots>(env, action)->objref);
    if (atomIsObject(quiz))
        callAbove(env, quiz, "SetQuizComplete");
}

void qxActionRouter_DoPostZQResults(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    // No quiz is named. The root decides what is posted, and the handler drops any result of the
    // call.
    ah::rootCall(env, self, Member::qxActionHandler_PostZQResults);
}

void qxActionRouter_DoNextUnansweredSlide(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    // Tested before anything else, so a repeated click during a load can't start a second jump
    // from a slide that is being left. The two handlers after this one begin with the same test
    // and must keep it for the same reason.
    if (qxActionRouter_WaitingSlideLoad(self, scope, env))
        return;
    Atom quiz = ah::quizOf(env, self, scope, ah::recordOf<qdActNextUnansweredSlideInstanceSlots>(env, action)->objref);
    if (atomIsObject(quiz))
        callAbove(env, quiz, "GotoNextUnansweredSlide");
}

void qxActionRouter_DoNextUnsubmittedSlide(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    if (qxActionRouter_WaitingSlideLoad(self, scope, env))
        return;
    Atom quiz = ah::quizOf(env, self, scope, ah::recordOf<qdActNextUnsubmittedSlideInstanceSlots>(env, action)->objref);
    if (atomIsObject(quiz))
        callAbove(env, quiz, "GotoNextUnsubmittedSlide");
}

void qxActionRouter_DoNextViewedSlide(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    if (qxActionRouter_WaitingSlideLoad(self, scope, env))
        return;
    // Two references are read: the quiz, and a slide to go to when there are no more viewed slides
    // left to show. Each is resolved on its own, the quiz by the wider lookup and the slide by the
    // plain one.
    auto* record = ah::recordOf<qdActNextViewedSlideInstanceSlots>(env, action);
    Atom quiz = ah::quizOf(env, self, scope, record->quizref);
    record = ah::recordOf<qdActNextViewedSlideInstanceSlots>(env, action);
    Atom done = ah::asSlide(env, ah::byValueRef(env, self, scope, record->completed_slide_ref));
    // The quiz gets the scope's slide as the starting point. The completion slide may be null,
    // when its reference names no slide, and the call is made all the same.
    if (atomIsObject(quiz))
        callAbove(env, quiz, "GotoNextViewedSlide", { qxActionRouter_GetCurrentSlide(self, scope, env), done });
}

void qxActionRouter_DoEvalInteraction(BaseObject*, Atom action, Atom scope, Atom, MethodEnv* env)
{
    // A question is named by plain id, not by a type and value reference. An id that names
    // something other than a question is ignored.
    Atom question = ah::asQuestion(
        env, ah::referenced(env, scope, ah::recordOf<qdActEvalInteractionInstanceSlots>(env, action)->id));
    if (atomIsObject(question))
        callAbove(env, question, "Evaluate");
}

void qxActionRouter_DoEvalAllInteractions(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    // The plain lookup: a quiz found only under the course root is not tried.
    Atom quiz
        = ah::byValueRef(env, self, scope, ah::recordOf<qdActEvalAllInteractionsInstanceSlots>(env, action)->objref);
    // The test result is used for the check alone; the call goes to the atom that was looked up,
    // which is the same object when the test passes.
    if (atomIsObject(ah::asQuiz(env, quiz)))
        callAbove(env, quiz, "EvalAllInteractions");
}

void qxActionRouter_DoEvalAllUnanswered(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom quiz = ah::byValueRef(env, self, scope, ah::recordOf<qdActEvalUnansweredInstanceSlots>(env, action)->objref);
    // The operation is found by this exact string, so its spelling has to agree with the target's
    // public name and can't be tidied here alone.
    if (atomIsObject(ah::asQuiz(env, quiz)))
        callAbove(env, quiz, "EvalAllUnasweredInteractions");
}

void qxActionRouter_DoAddChoiceResponse(BaseObject*, Atom action, Atom scope, Atom, MethodEnv* env)
{
    auto* record = ah::recordOf<qdActAddResponseInstanceSlots>(env, action);
    // The type and value sit directly in this record, so GetValue is called without a valueRef
    // object between. An answer that isn't a text reaches the question as null instead of being
    // left out.
    Atom text = ah::asText(call(env, Member::qxScopeInfo_GetValue, scope, A(record->type), A(record->value)));
    record = ah::recordOf<qdActAddResponseInstanceSlots>(env, action);
    Atom question = ah::asQuestion(env, ah::referenced(env, scope, record->interactionid));
    if (atomIsObject(question))
        callAbove(env, question, "AddChoiceResponse", { text });
}

void qxActionRouter_DoAddPairResponse(BaseObject*, Atom action, Atom scope, Atom, MethodEnv* env)
{
    auto* record = ah::recordOf<qdActAddPairResponseInstanceSlots>(env, action);
    // Each half of the pair has its own type and value and may come from a different source, such
    // as a variable and a fixed text. A half that isn't a text becomes null, and the pair is still
    // added.
    Atom a = ah::asText(call(env, Member::qxScopeInfo_GetValue, scope, A(record->typea), A(record->valuea)));
    record = ah::recordOf<qdActAddPairResponseInstanceSlots>(env, action);
    Atom b = ah::asText(call(env, Member::qxScopeInfo_GetValue, scope, A(record->typeb), A(record->valueb)));
    record = ah::recordOf<qdActAddPairResponseInstanceSlots>(env, action);
    Atom question = ah::asQuestion(env, ah::referenced(env, scope, record->interactionid));
    // The second value is the pair's choice and comes first.
    if (atomIsObject(question))
        callAbove(env, question, "AddPairResponse", { b, a });
}

void qxActionRouter_DoSetDrawReview(BaseObject*, Atom action, Atom scope, Atom, MethodEnv* env)
{
    auto* record = ah::recordOf<qdActSetDrawReviewInstanceSlots>(env, action);
    // The draw is found by plain reference and has to play the slide draw role. The review flag is
    // fixed in the record, so it can't follow a variable as the one in DoSetReview can.
    Atom draw = ah::asSlideDraw(env, ah::referenced(env, scope, record->drawid));
    if (atomIsObject(draw))
        setAbove(env, draw, "ReviewMode", A(ah::recordOf<qdActSetDrawReviewInstanceSlots>(env, action)->review != 0));
}

void qxActionRouter_DoPrintResults(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    auto* record = ah::recordOf<qdActPrintResultsInstanceSlots>(env, action);
    // The quiz is named indirectly: the type and value give a text, and that text is then used as
    // the reference. This allows a variable to choose which quiz is printed.
    Atom name = ah::asText(call(env, Member::qxScopeInfo_GetValue, scope, A(record->quizidtype), A(record->quizid)));
    Atom quiz = call(env, Member::qxScopeInfo_GetObjectByReference, scope, name, trueAtom);
    if (!atomIsObject(ah::asQuiz(env, quiz)))
        return;
    // The root is given a text for the user in every case. It starts empty and stays so when the
    // record doesn't ask for a name or the named variable doesn't exist.
    Atom user = textAtom(env, "");
    if (ah::recordOf<qdActPrintResultsInstanceSlots>(env, action)->displayusername) {
        Atom variable = call(env, Member::qxScopeInfo_GetVariable, scope,
            A(ah::recordOf<qdActPrintResultsInstanceSlots>(env, action)->usernamevar), trueAtom);
        if (atomIsObject(variable))
            user = ah::textFormOf(env, get(env, Member::qxVariable_Value, variable));
        // A variable that exists but holds null or undefined makes textFormOf return a null text,
        // so the empty text is put back here. A variable holding 42 would have given "42" and is
        // kept.
        if (isNothing(user))
            user = textAtom(env, "");
    }
    Atom id = get(env, Member::qxIObject_Id, quiz);
    Atom references = callAbove(env, quiz, "GetQuizReferences");
    Atom survey = getAbove(env, quiz, "Survey");
    record = ah::recordOf<qdActPrintResultsInstanceSlots>(env, action);
    // The quiz is passed as its id, its references and its survey setting, not as the object
    // itself. The four integer flags become Booleans in the order score, passing score, pass or
    // fail, review; as all four have the same type, a swap would go unnoticed by the compiler.
    ah::rootCall(env, self, Member::qxActionHandler_PrintResults, id, references, survey, user,
        A(record->showuserscore != 0), A(record->showpassingscore != 0), A(record->showpassfail != 0),
        A(record->showquizreview != 0));
}

void qxActionRouter_DoEmailResults(BaseObject*, Atom, Atom, Atom, MethodEnv* env)
{
    // No results are sent; the trace is the only sign that the action ran.
    trace(env, u"WARNING: Unhandled DoEmailResults - not supported");
}

// ---- course timers ----

void qxActionRouter_DoStartTimer(BaseObject*, Atom action, Atom scope, Atom, MethodEnv* env)
{
    // Start, pause and reset are carried out by the timer itself and don't need the root. Each has
    // its own record class, with the timer's id as the one field used.
    Atom timer = ah::timerOf(env, scope, ah::recordOf<qdActPlayTimerInstanceSlots>(env, action)->id);
    if (atomIsObject(timer))
        call(env, Member::qxTimer_StartTimer, timer);
}
void qxActionRouter_DoPauseTimer(BaseObject*, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom timer = ah::timerOf(env, scope, ah::recordOf<qdActPauseTimerInstanceSlots>(env, action)->id);
    if (atomIsObject(timer))
        call(env, Member::qxTimer_PauseTimer, timer);
}
void qxActionRouter_DoResetTimer(BaseObject*, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom timer = ah::timerOf(env, scope, ah::recordOf<qdActResetTimerInstanceSlots>(env, action)->id);
    if (atomIsObject(timer))
        call(env, Member::qxTimer_ResetTimer, timer);
}
void qxActionRouter_DoShowTimer(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom timer = ah::timerOf(env, scope, ah::recordOf<qdActShowTimerInstanceSlots>(env, action)->id);
    // Showing and hiding go through the root and not the timer, which is passed along as the
    // argument. A timer can therefore run without being shown, and hiding one doesn't stop it
    // here.
    if (atomIsObject(timer))
        ah::rootCall(env, self, Member::qxActionHandler_ShowTimer, timer);
}
void qxActionRouter_DoHideTimer(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom timer = ah::timerOf(env, scope, ah::recordOf<qdActHideTimerInstanceSlots>(env, action)->id);
    if (atomIsObject(timer))
        ah::rootCall(env, self, Member::qxActionHandler_HideTimer, timer);
}

// ---- frame and window controls ----

void qxActionRouter_DoSetFrameLayout(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    // The frame around the slides belongs to the root, so the frame actions don't use the scope.
    // Only the layout's name is passed, and the root has to know what it stands for.
    ah::rootCall(env, self, Member::qxActionHandler_SetFrameLayout,
        A(ah::recordOf<qdActSetFrameLayoutInstanceSlots>(env, action)->name));
}
void qxActionRouter_DoSetFrameControlLayout(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    ah::rootCall(env, self, Member::qxActionHandler_SetFrameControlLayout,
        A(ah::recordOf<qdActSetFrameControlLayoutInstanceSlots>(env, action)->name));
}
void qxActionRouter_DoEnableFrameControl(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    auto* record = ah::recordOf<qdActEnableFrameControlInstanceSlots>(env, action);
    // One action both enables and disables; the record's integer flag chooses, with 0 meaning
    // disable.
    ah::rootCall(env, self, Member::qxActionHandler_EnableFrameControl, A(record->name), A(record->enable != 0));
}
void qxActionRouter_DoSetStringTable(BaseObject*, Atom, Atom, Atom, MethodEnv* env)
{
    // The action name still has a handler, so a course that contains it gets this trace and
    // carries on with its other actions.
    trace(env, u"ERROR: Unhandled DoSetStringTable - Deprecated");
}
void qxActionRouter_DoSetColorScheme(BaseObject*, Atom, Atom, Atom, MethodEnv* env)
{
    trace(env, u"ERROR: Unhandled DoSetColorScheme - Deprecated");
}

void qxActionRouter_DoEnableWindowControl(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    // The window controls differ from the frame controls above in that they go to a window, the
    // one showing the scope's slide. With no slide or no window, the action is skipped before its
    // record is read.
    Atom window = ah::scopeWindowOf(env, self, scope);
    if (!atomIsObject(window))
        return;
    auto* record = ah::recordOf<qdActEnableWindowControlInstanceSlots>(env, action);
    callAbove(env, window, "EnableWindowControl", { A(record->name), A(record->enable != 0) });
}
void qxActionRouter_DoSetWindowControlVisible(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom window = ah::scopeWindowOf(env, self, scope);
    if (!atomIsObject(window))
        return;
    // Visibility is separate from enabling: this changes one and DoEnableWindowControl the other,
    // so a control can be visible and disabled.
    auto* record = ah::recordOf<qdActSetWindowControlVisibleInstanceSlots>(env, action);
    callAbove(env, window, "SetWindowControlVisible", { A(record->name), A(record->visible != 0) });
}
void qxActionRouter_DoSetWindowControlLayout(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom window = ah::scopeWindowOf(env, self, scope);
    // Changes the layout for the whole set of controls in this window, by name. The frame's
    // counterpart goes to the root instead.
    if (atomIsObject(window))
        callAbove(env, window, "SetControlLayout",
            { A(ah::recordOf<qdActSetWindowControlLayoutInstanceSlots>(env, action)->name) });
}
void qxActionRouter_DoNotifyLinkSelected(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    // Reports the link's id to the root and does nothing else. Opening or going somewhere takes an
    // action of its own.
    ah::rootCall(env, self, Member::qxActionHandler_NotifyLinkSelected,
        A(ah::recordOf<qdActNotifyLinkSelectedInstanceSlots>(env, action)->id));
}

// ---- browser and course services ----

void qxActionRouter_DoOpenURL(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    auto* r = ah::recordOf<qdActOpenUrlInstanceSlots>(env, action);
    // The order of these arguments has to match the root's operation exactly. The last seven are
    // all Booleans made from integer fields, so two of them exchanged would compile and give a
    // window with the wrong bars.
    ah::rootCall(env, self, Member::qxActionHandler_OpenUrl, A(r->url), A(r->window), A(r->windowsize),
        Ai(env, r->width), Ai(env, r->height), A(r->usedefaultcontrols != 0), A(r->status != 0), A(r->toolbar != 0),
        A(r->location != 0), A(r->menubar != 0), A(r->scrollbars != 0), A(r->resizable != 0));
}
void qxActionRouter_DoEmailTo(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    ah::rootCall(
        env, self, Member::qxActionHandler_EmailTo, A(ah::recordOf<qdActEmailToInstanceSlots>(env, action)->address));
}
void qxActionRouter_DoExeJavascript(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    // The record carries an id and not the script's text, so this handler runs nothing itself and
    // the root has to find what belongs to the id.
    ah::rootCall(env, self, Member::qxActionHandler_ExecuteJavascript,
        A(ah::recordOf<qdActExeJavascriptInstanceSlots>(env, action)->id));
}
void qxActionRouter_DoOpenSwf(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    auto* r = ah::recordOf<qdActOpenSwfInstanceSlots>(env, action);
    // Takes no window name, window size setting or default controls flag, as the URL action does;
    // width and height come right after the address.
    ah::rootCall(env, self, Member::qxActionHandler_OpenSwf, A(r->url), Ai(env, r->width), Ai(env, r->height),
        A(r->status != 0), A(r->toolbar != 0), A(r->location != 0), A(r->menubar != 0), A(r->scrollbars != 0),
        A(r->resizable != 0));
}
void qxActionRouter_DoOpenVideo(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    auto* r = ah::recordOf<qdActOpenVideoInstanceSlots>(env, action);
    // Playback settings come between the size and the window flags: duration, playbar, volume,
    // autoplay. Integers and Booleans alternate here, so check each position against the root's
    // operation when a field is added.
    ah::rootCall(env, self, Member::qxActionHandler_OpenVideo, A(r->url), A(r->type), Ai(env, r->width),
        Ai(env, r->height), Ai(env, r->duration), A(r->playbar != 0), Ai(env, r->volume), A(r->autoplay != 0),
        A(r->status != 0), A(r->toolbar != 0), A(r->location != 0), A(r->menubar != 0), A(r->scrollbars != 0),
        A(r->resizable != 0), A(r->mwversion));
}
void qxActionRouter_DoClosePlayer(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    ah::rootCall(env, self, Member::qxActionHandler_ClosePlayer);
}
void qxActionRouter_DoOpenWebObject(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    auto* r = ah::recordOf<qdActOpenWebObjectInstanceSlots>(env, action);
    // The fields are turned into atoms before the slide lookup runs, so nothing is read from the
    // record pointer after that call.
    Atom id = A(r->id), url = A(r->url), x = Ai(env, r->xpos), y = Ai(env, r->ypos);
    Atom width = Ai(env, r->width), height = Ai(env, r->height);
    // The slide is passed if it is of the sprite class, and otherwise null takes its place. The
    // web object is requested from the root either way, so a missing slide doesn't cancel the
    // action.
    ah::rootCall(env, self, Member::qxActionHandler_OpenWebObject, id, url, x, y, width, height,
        ah::typedAs(env, qxActionRouter_GetCurrentSlide(self, scope, env), TriggerRole::Sprite), trueAtom);
}
void qxActionRouter_DoCloseWebObject(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    // Closes by id alone, the same field name that the open action passes, so a course has to use
    // matching ids in the two records.
    ah::rootCall(env, self, Member::qxActionHandler_CloseWebObject,
        A(ah::recordOf<qdActCloseWebObjectInstanceSlots>(env, action)->id));
}
void qxActionRouter_DoResumePlayer(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    // A single action covers both answers to a resume question: the flag tells the root whether to
    // resume, and the root is called in both cases.
    ah::rootCall(env, self, Member::qxActionHandler_ResumePlayer,
        A(ah::recordOf<qdActResumePlayerInstanceSlots>(env, action)->resume != 0));
}
void qxActionRouter_DoSaveResumeData(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    // The reference has to resolve to a slide; a slide layer or another object gives null, and
    // nothing is saved. The slide updates its own resume data, so the root isn't involved at this
    // point.
    Atom slide = ah::asSlide(
        env, ah::byValueRef(env, self, scope, ah::recordOf<qdActSaveResumeDataInstanceSlots>(env, action)->slideref));
    if (atomIsObject(slide))
        callAbove(env, slide, "UpdateResumeData");
}

} // namespace mvmplus::courseplayer::compiled
