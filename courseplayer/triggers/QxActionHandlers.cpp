// The action handlers of qxActionRouter beside flow control and "adjustvar": variables and the
// firing event, diagnostics, stage objects, navigation, windows and slide layers, timelines, media,
// quizzes and questions, course timers, frame and window controls, and the course root's services.
// Each resolves its target through the scope and calls one or two of the target's operations,
// late-bound by name. A target counts only when it implements the interface of its kind (a stage
// object, a slide or layer, a slide layer, a slide, a medium, a question, a slide draw, a scroll
// area) or is a course timer; the interfaces belong to the rooms built over this engine and are
// found by name.

#include "courseplayer/triggers/EngineBodies.h"
#include "courseplayer/triggers/TriggerRoles.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxTimer.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/qxActionRouter.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;

namespace {

// scope.GetValue(ref.type, ref.value); undefined for an absent reference.
Atom valueOfRef(MethodEnv* env, Atom scope, Atom ref)
{
    if (!atomIsObject(ref))
        return undefinedAtom;
    return callMethod(env, scope, "GetValue", { getProperty(env, ref, "type"), getProperty(env, ref, "value") });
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
    return isNothing(value) ? nullStringAtom : textAtom(env, textOf(env, value));
}

using tapestry::course::TriggerRole;
// The object when it is of the class or interface that plays the role, else null.
Atom typedAs(MethodEnv* env, Atom object, TriggerRole role)
{
    return isInstanceOf(env, object, tapestry::course::classFor(role)) ? object : nullObjectAtom;
}
Atom asStageObject(MethodEnv* env, Atom object) { return typedAs(env, object, TriggerRole::StageObjectInterface); }
Atom asSlideObject(MethodEnv* env, Atom object) { return typedAs(env, object, TriggerRole::SlideObjectInterface); }
Atom asSlideBase(MethodEnv* env, Atom object) { return typedAs(env, object, TriggerRole::SlideBaseInterface); }
Atom asSlideLayer(MethodEnv* env, Atom object) { return typedAs(env, object, TriggerRole::SlideLayerInterface); }
Atom asSlide(MethodEnv* env, Atom object) { return typedAs(env, object, TriggerRole::SlideInterface); }
Atom asSlideDraw(MethodEnv* env, Atom object) { return typedAs(env, object, TriggerRole::SlideDrawInterface); }
Atom asMedia(MethodEnv* env, Atom object) { return typedAs(env, object, TriggerRole::MediaInterface); }
Atom asQuestion(MethodEnv* env, Atom object) { return typedAs(env, object, TriggerRole::QuestionInterface); }
Atom asQuiz(MethodEnv* env, Atom object) { return typedAs(env, object, TriggerRole::QuizInterface); }

Atom rootOf(MethodEnv* env, BaseObject* self) { return field(env, self, "m_oActionHandler"); }
Atom currentWindowOf(MethodEnv* env, BaseObject* self)
{
    Atom manager = field(env, self, "m_oWindowManager");
    return atomIsObject(manager) ? getProperty(env, manager, "CurrentWindow") : nullObjectAtom;
}
Atom byValueRef(MethodEnv* env, BaseObject* self, Atom scope, Atom action, const char* refField)
{
    return qxActionRouter_GetObjectByValueRef(self, scope, getProperty(env, action, refField), env);
}
Atom stageTargetOf(MethodEnv* env, BaseObject* self, Atom scope, Atom action, const char* refField = "objref")
{
    return asStageObject(env, byValueRef(env, self, scope, action, refField));
}
Atom quizOf(MethodEnv* env, BaseObject* self, Atom scope, Atom action, const char* refField = "objref")
{
    return qxActionRouter_GetQuizByValueRef(self, scope, getProperty(env, action, refField), env);
}
Atom referenced(MethodEnv* env, Atom scope, Atom action, const char* textField)
{
    return callMethod(env, scope, "GetObjectByReference", { getProperty(env, action, textField), trueAtom });
}
bool timelineEventOf(MethodEnv* env, Atom eventInfo)
{
    return atomIsObject(eventInfo) && flag(env, eventInfo, "TimelineEvent");
}
// The time a timeline cue ran late by: the timeline's current time minus the cue's start.
double cueLag(MethodEnv* env, Atom eventInfo)
{
    return toNumber(getProperty(env, eventInfo, "CurrentTime")) - toNumber(getProperty(env, eventInfo, "StartTime"));
}
Atom field4(MethodEnv* env, Atom action, const char* name) { return getProperty(env, action, name); }

// The display-action arguments shared by show and hide.
void showOrHide(MethodEnv* env, BaseObject* self, Atom action, Atom scope, Atom eventInfo, const char* operation)
{
    Atom target = stageTargetOf(env, self, scope, action);
    if (!atomIsObject(target))
        return;
    callMethod(env, target, operation,
        { field4(env, action, "transition"), field4(env, action, "duration"), field4(env, action, "direction"),
            field4(env, action, "animationid"), field4(env, action, "reverse"), eventInfo });
}

// The slide triggers: nothing while the current window still loads a slide.
void currentSlideTrigger(MethodEnv* env, BaseObject* self, const char* operation)
{
    Atom window = currentWindowOf(env, self);
    if (!atomIsObject(window) || flag(env, window, "WaitingLoad"))
        return;
    Atom slide = getProperty(env, window, "CurrentSlide");
    if (atomIsObject(slide))
        callMethod(env, slide, operation);
}

void windowCall(MethodEnv* env, BaseObject* self, const char* operation, std::initializer_list<Atom> arguments = {})
{
    Atom window = currentWindowOf(env, self);
    if (atomIsObject(window))
        callMethod(env, window, operation, arguments);
}

Atom slideBaseOf(MethodEnv* env, BaseObject* self, Atom scope, Atom action)
{
    return asSlideBase(env, byValueRef(env, self, scope, action, "objref"));
}

void rootCall(MethodEnv* env, BaseObject* self, const char* operation, std::initializer_list<Atom> arguments = {})
{
    Atom root = rootOf(env, self);
    if (atomIsObject(root))
        callMethod(env, root, operation, arguments);
}

// The window that shows the scope's slide.
Atom scopeWindowOf(MethodEnv* env, BaseObject* self, Atom scope)
{
    Atom slide = qxActionRouter_GetCurrentSlide(self, scope, env);
    return atomIsObject(slide) ? getProperty(env, slide, "Window") : nullObjectAtom;
}

Atom timerOf(MethodEnv* env, Atom scope, Atom action)
{
    Atom found = referenced(env, scope, action, "id");
    return isInstanceOf(env, found, ClassNumber::qxTimer) ? found : nullObjectAtom;
}

Atom mediaOf(MethodEnv* env, BaseObject* self, Atom scope, Atom action)
{
    return asMedia(env, byValueRef(env, self, scope, action, "objref"));
}

} // namespace

// ---- variables and the firing event ----

void qxActionRouter_DoGetMousePosition(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom xname = asText(valueOfRef(env, scope, getProperty(env, action, "xvar")));
    Atom yname = asText(valueOfRef(env, scope, getProperty(env, action, "yvar")));
    Atom xv = callMethod(env, scope, "GetVariable", { xname, trueAtom });
    Atom yv = callMethod(env, scope, "GetVariable", { yname, trueAtom });
    if (!atomIsObject(xv) || !atomIsObject(yv))
        return;
    Atom window = currentWindowOf(env, self);
    Atom slide = atomIsObject(window) ? getProperty(env, window, "CurrentSlide") : nullObjectAtom;
    if (!atomIsObject(slide))
        return;
    Atom point = callMethod(env, courseClass(env, ClassNumber::qxUtils)->toAtom(), "GetMousePos", { slide });
    setProperty(env, xv, "Value", getProperty(env, point, "x"));
    setProperty(env, yv, "Value", getProperty(env, point, "y"));
}

void qxActionRouter_DoCancelEvent(BaseObject*, Atom, Atom, Atom eventInfo, MethodEnv* env)
{
    if (atomIsObject(eventInfo))
        setProperty(env, eventInfo, "Cancel", trueAtom);
}

// ---- events and diagnostics ----

void qxActionRouter_DoTriggerCustomSlideEvent(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    Atom slide = qxActionRouter_GetCurrentSlide(self, scope, env);
    if (atomIsObject(slide))
        callMethod(env, slide, "TriggerCustomSlideEvent", { getProperty(env, action, "id"), eventInfo });
}

void qxActionRouter_DoTriggerHostEvent(BaseObject*, Atom, Atom, Atom, MethodEnv* env)
{
    trace(env, u"WARNING: DoTriggerHostEvent only supported in lumen runtime");
}

void qxActionRouter_DoTriggerWebObjectClientEvent(BaseObject*, Atom, Atom, Atom, MethodEnv* env)
{
    trace(env, u"WARNING: DoTriggerWebObjectClientEvent is not supported on this platform");
}

void qxActionRouter_DoDebugTrace(BaseObject*, Atom action, Atom, Atom, MethodEnv* env)
{
    trace(env, textField(env, action, "message"));
}

void qxActionRouter_DoDebugError(BaseObject*, Atom action, Atom, Atom, MethodEnv* env)
{
    trace(env, u"ERROR:" + textField(env, action, "message"));
}

void qxActionRouter_DoNotifyPreview(BaseObject*, Atom, Atom, Atom, MethodEnv*) { }

// ---- stage objects ----

void qxActionRouter_DoShow(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    showOrHide(env, self, action, scope, eventInfo, "ShowObject");
}

void qxActionRouter_DoHide(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    showOrHide(env, self, action, scope, eventInfo, "HideObject");
}

void qxActionRouter_DoMove(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    Atom target = stageTargetOf(env, self, scope, action);
    if (atomIsObject(target))
        callMethod(env, target, "MoveObject",
            { field4(env, action, "path"), field4(env, action, "duration"), field4(env, action, "easing"),
                field4(env, action, "easingdir"), eventInfo });
}

void qxActionRouter_DoMoveTo(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom target = stageTargetOf(env, self, scope, action);
    if (!atomIsObject(target))
        return;
    double x = asNumber(valueOfRef(env, scope, getProperty(env, action, "xpos")));
    double y = asNumber(valueOfRef(env, scope, getProperty(env, action, "ypos")));
    double dx = asNumber(valueOfRef(env, scope, getProperty(env, action, "xoffset")));
    double dy = asNumber(valueOfRef(env, scope, getProperty(env, action, "yoffset")));
    // A false offset flag subtracts the offset; it does not leave it out.
    x += flag(env, action, "addoffsetx") ? dx : -dx;
    y += flag(env, action, "addoffsety") ? dy : -dy;
    callMethod(env, target, "MoveTo", { num(env, x), num(env, y) });
}

void qxActionRouter_DoExeAnimation(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    Atom target = stageTargetOf(env, self, scope, action);
    if (!atomIsObject(target))
        return;
    bool reverse = asFlag(valueOfRef(env, scope, getProperty(env, action, "reverse")));
    callMethod(env, target, "ExecuteAnimation",
        { getProperty(env, action, "id"), A(reverse), eventInfo, falseAtom, trueAtom });
}

void qxActionRouter_DoSetObjectState(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom target = stageTargetOf(env, self, scope, action);
    if (atomIsObject(target))
        setProperty(env, target, "ObjectState", asText(valueOfRef(env, scope, getProperty(env, action, "stateref"))));
}

void qxActionRouter_DoSetEnabled(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom target = stageTargetOf(env, self, scope, action);
    if (atomIsObject(target))
        setProperty(
            env, target, "ClickEnabled", A(asFlag(valueOfRef(env, scope, getProperty(env, action, "enabled")))));
}

void qxActionRouter_DoSetReview(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom target = stageTargetOf(env, self, scope, action);
    if (atomIsObject(target))
        setProperty(env, target, "ReviewMode", A(asFlag(valueOfRef(env, scope, getProperty(env, action, "enabled")))));
}

void qxActionRouter_DoBringToFront(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom target = stageTargetOf(env, self, scope, action, "value");
    if (atomIsObject(target))
        callMethod(env, target, "BringToFront");
}

void qxActionRouter_DoSendToBack(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom target = stageTargetOf(env, self, scope, action, "value");
    if (atomIsObject(target))
        callMethod(env, target, "SendToBack");
}

void qxActionRouter_DoResetDepth(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom target = stageTargetOf(env, self, scope, action, "value");
    if (atomIsObject(target))
        callMethod(env, target, "ResetDepth");
}

void qxActionRouter_DoSetFocus(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    // The focus belongs to the stage object class itself, not to the interface.
    Atom target = typedAs(env, stageTargetOf(env, self, scope, action, "value"), TriggerRole::StageObject);
    if (atomIsObject(target))
        callMethod(env, target, "SetFocus", { getProperty(env, action, "showrect") });
}

void qxActionRouter_DoObjectAction(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom target = stageTargetOf(env, self, scope, action);
    if (atomIsObject(target))
        callMethod(env, target, "DoObjectAction", { getProperty(env, action, "command"), scope });
}

namespace {

// The object when it implements the scrollable interface (the slide's scrolling panel), else null:
// other objects that happen to scroll are left alone.
Atom scrollableOf(MethodEnv* env, Atom object) { return typedAs(env, object, TriggerRole::ScrollableInterface); }

} // namespace

void qxActionRouter_DoUpdateScrollHeight(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom target = scrollableOf(env, byValueRef(env, self, scope, action, "scrollref"));
    if (!atomIsObject(target))
        return;
    double height = asNumber(valueOfRef(env, scope, getProperty(env, action, "height")));
    setProperty(env, target, "ContentHeight", Ai(env, mvmplus::doubleToInt32(height)));
}

void qxActionRouter_DoUpdateScrollPosition(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom target = scrollableOf(env, byValueRef(env, self, scope, action, "scrollref"));
    if (atomIsObject(target))
        callMethod(
            env, target, "ScrollTo", { num(env, asNumber(valueOfRef(env, scope, getProperty(env, action, "pos")))) });
}

namespace {

// The target of the two resume actions: the object the plain reference names (looked up in every
// case), or the scope's origin when the reference is exactly "_children".
std::pair<Atom, bool> resumeTarget(MethodEnv* env, Atom action, Atom scope)
{
    Atom found = asStageObject(env, referenced(env, scope, action, "objref"));
    bool children = textField(env, action, "objref") == u"_children";
    if (children)
        found = asStageObject(env, getProperty(env, scope, "Origin"));
    return { found, children };
}

} // namespace

void qxActionRouter_DoStoreVarResumeData(BaseObject*, Atom action, Atom scope, Atom, MethodEnv* env)
{
    auto [target, children] = resumeTarget(env, action, scope);
    if (atomIsObject(target))
        callMethod(env, target, "StoreVarResumeData", { scope, getProperty(env, action, "varref"), A(children) });
}

void qxActionRouter_DoRestoreResumeData(BaseObject*, Atom action, Atom scope, Atom, MethodEnv* env)
{
    auto [target, children] = resumeTarget(env, action, scope);
    if (atomIsObject(target))
        callMethod(env, target, "RestoreVarResumeData",
            { scope, getProperty(env, action, "varref"), getProperty(env, action, "limited"), A(children) });
}

// ---- navigation, windows and slide layers ----

void qxActionRouter_DoGotoPlay(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom slideId = asText(valueOfRef(env, scope, getProperty(env, action, "objref")));
    Atom window = getProperty(env, action, "window");
    if (textField(env, action, "wndtype") == u"slideframe") {
        Atom frame = callMethod(env, scope, "GetObjectByReference", { window, trueAtom });
        // A slide frame reference that names nothing leaves everything as it is.
        if (!atomIsObject(frame))
            return;
        window = getProperty(env, frame, "AbsoluteId");
    }
    rootCall(env, self, "GotoAndPlaySlide",
        { slideId, window, scope, falseAtom, falseAtom, falseAtom, falseAtom, falseAtom });
}

void qxActionRouter_DoCloseWndGotoSlide(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    rootCall(env, self, "CloseWindowGotoSlide",
        { getProperty(env, action, "closewindowid"), asText(valueOfRef(env, scope, getProperty(env, action, "objref"))),
            getProperty(env, action, "slidewindowid"), scope });
}

void qxActionRouter_DoNextDrawSlide(BaseObject*, Atom, Atom scope, Atom, MethodEnv* env)
{
    Atom origin = asSlideObject(env, getProperty(env, scope, "Origin"));
    Atom slide = atomIsObject(origin) ? asSlide(env, getProperty(env, origin, "SlideContainer")) : nullObjectAtom;
    Atom draw = atomIsObject(slide) ? getProperty(env, slide, "SlideDraw") : nullObjectAtom;
    if (!atomIsObject(draw)) {
        trace(env, u"ERROR: The current slide is not contained in a slide draw");
        return;
    }
    Atom window = getProperty(env, slide, "Window");
    if (atomIsObject(window) && flag(env, window, "WaitingLoad"))
        return;
    callMethod(env, draw, "GotoNextDrawSlide", { slide });
}

void qxActionRouter_DoTriggerNextSlide(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    currentSlideTrigger(env, self, "TriggerNextSlide");
}
void qxActionRouter_DoTriggerPrevSlide(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    currentSlideTrigger(env, self, "TriggerPrevSlide");
}
void qxActionRouter_DoTriggerSubmitSlide(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    currentSlideTrigger(env, self, "TriggerSubmitSlide");
}
void qxActionRouter_DoTriggerSubmitAllSlide(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    currentSlideTrigger(env, self, "TriggerSubmitAllSlide");
}
void qxActionRouter_DoTriggerSlideFinish(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    currentSlideTrigger(env, self, "TriggerSlideFinish");
}

void qxActionRouter_DoNextHistory(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    windowCall(env, self, "GotoNextHistorySlide");
}
void qxActionRouter_DoPrevHistory(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    windowCall(env, self, "GotoPrevHistorySlide");
}
void qxActionRouter_DoPrevScene(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    windowCall(env, self, "GotoPrevHistoryScene");
}
void qxActionRouter_DoPrevHistoryGroup(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    windowCall(env, self, "GotoPrevHistoryGroup");
}

void qxActionRouter_DoCloseWindow(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    Atom manager = field(env, self, "m_oWindowManager");
    if (atomIsObject(manager))
        callMethod(env, manager, "CloseWindow", { getProperty(env, action, "id") });
}

void qxActionRouter_DoShowSlideLayer(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    Atom layer = asSlideLayer(env, byValueRef(env, self, scope, action, "objref"));
    if (atomIsObject(layer))
        callMethod(env, layer, "ShowSlideLayer",
            { field4(env, action, "animationid"), field4(env, action, "duration"), field4(env, action, "transition"),
                field4(env, action, "direction"), field4(env, action, "hideothers"), eventInfo });
}

void qxActionRouter_DoHideSlideLayer(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    Atom layer = asSlideLayer(env, byValueRef(env, self, scope, action, "objref"));
    if (atomIsObject(layer))
        callMethod(env, layer, "HideSlideLayer",
            { field4(env, action, "animationid"), field4(env, action, "duration"), field4(env, action, "transition"),
                field4(env, action, "direction"), eventInfo });
}

void qxActionRouter_DoHideAllSlideLayers(BaseObject* self, Atom, Atom scope, Atom, MethodEnv* env)
{
    Atom slide = qxActionRouter_GetCurrentSlide(self, scope, env);
    if (atomIsObject(slide))
        callMethod(env, slide, "HideAllSlideLayers", { nullObjectAtom, falseAtom });
}

void qxActionRouter_DoResetPlayer(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    rootCall(env, self, "ResetStory", { getProperty(env, action, "startslideid") });
}

void qxActionRouter_DoZoomPan(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    Atom slide = qxActionRouter_GetCurrentSlide(self, scope, env);
    if (atomIsObject(slide))
        callMethod(env, slide, "ZoomPan", { action, eventInfo });
}

// ---- slide and layer timelines ----

void qxActionRouter_DoSeekTimeline(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom target = slideBaseOf(env, self, scope, action);
    if (atomIsObject(target))
        callMethod(env, target, "SeekTimeline", { getProperty(env, action, "position") });
}

void qxActionRouter_DoPauseTimeline(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    Atom target = slideBaseOf(env, self, scope, action);
    if (!atomIsObject(target))
        return;
    bool present = atomIsObject(eventInfo);
    callMethod(env, target, "PauseTimeline",
        { present ? getProperty(env, eventInfo, "TimelineEvent") : falseAtom,
            present ? getProperty(env, eventInfo, "StartTime") : Ai(env, -1) });
}

void qxActionRouter_DoResumeTimeline(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom target = slideBaseOf(env, self, scope, action);
    if (atomIsObject(target))
        callMethod(env, target, "PlayTimeline");
}

void qxActionRouter_DoPauseAnimations(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom target = slideBaseOf(env, self, scope, action);
    if (atomIsObject(target))
        callMethod(env, target, "PauseAnimations");
}

void qxActionRouter_DoSetActiveTimeline(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom target = slideBaseOf(env, self, scope, action);
    if (atomIsObject(target))
        callMethod(env, target, "SetActiveTimeline");
}

void qxActionRouter_DoResumeAllTimelines(BaseObject* self, Atom, Atom scope, Atom, MethodEnv* env)
{
    Atom slide = qxActionRouter_GetCurrentSlide(self, scope, env);
    if (atomIsObject(slide))
        callMethod(env, slide, "ResumeAllTimelines");
}

void qxActionRouter_DoPauseAllTimelines(BaseObject* self, Atom, Atom scope, Atom, MethodEnv* env)
{
    Atom slide = qxActionRouter_GetCurrentSlide(self, scope, env);
    if (atomIsObject(slide))
        callMethod(env, slide, "PauseAllTimelines");
}

// ---- media ----

void qxActionRouter_DoPlayMedia(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    Atom media = mediaOf(env, self, scope, action);
    if (!atomIsObject(media))
        return;
    bool timeline = timelineEventOf(env, eventInfo);
    setProperty(env, media, "TimelineMedia", A(timeline));
    // A cue reached while its timeline is sought puts the medium where it would be had it started
    // at the cue.
    if (timeline && flag(env, eventInfo, "Seeking")) {
        callMethod(env, media, "PauseMedia");
        setProperty(env, media, "ResumeOnSeek", trueAtom);
        callMethod(env, media, "SeekMedia", { num(env, cueLag(env, eventInfo)) });
        return;
    }
    callMethod(env, media, "PlayMedia", { trueAtom });
}

void qxActionRouter_DoPauseMedia(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    Atom media = mediaOf(env, self, scope, action);
    if (!atomIsObject(media))
        return;
    setProperty(env, media, "TimelineMedia", A(timelineEventOf(env, eventInfo)));
    setProperty(env, media, "ResumeOnSeek", falseAtom);
    callMethod(env, media, "PauseMedia");
    if (atomIsObject(eventInfo) && flag(env, eventInfo, "Seeking"))
        callMethod(env, media, "SeekMedia", { num(env, cueLag(env, eventInfo)) });
}

void qxActionRouter_DoSeekMedia(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    Atom media = mediaOf(env, self, scope, action);
    if (!atomIsObject(media))
        return;
    bool timeline = timelineEventOf(env, eventInfo);
    setProperty(env, media, "TimelineMedia", A(timeline));
    double position = toNumber(getProperty(env, action, "position"));
    if (timeline)
        position = mvmplus::doubleToInt32(position + cueLag(env, eventInfo));
    callMethod(env, media, "SeekMedia", { num(env, position) });
}

void qxActionRouter_DoToggleMedia(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    Atom media = mediaOf(env, self, scope, action);
    if (!atomIsObject(media))
        return;
    setProperty(env, media, "TimelineMedia", A(timelineEventOf(env, eventInfo)));
    if (flag(env, media, "Playing")) {
        setProperty(env, media, "ResumeOnSeek", falseAtom);
        callMethod(env, media, "PauseMedia");
    } else {
        callMethod(env, media, "PlayMedia", { trueAtom });
    }
}

void qxActionRouter_DoSetVolume(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom target = byValueRef(env, self, scope, action, "objref");
    Atom volume = getProperty(env, action, "volume");
    if (atomIsObject(asMedia(env, target)))
        setProperty(env, target, "Volume", volume);
    else if (isInstanceOf(env, target, ClassNumber::qxActionHandler))
        setProperty(env, target, "Volume", volume);
}

void qxActionRouter_DoRestartGlobalAudio(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    rootCall(env, self, "RestartGlobalAudio");
}

void qxActionRouter_DoRestartGlobalVideo(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    rootCall(env, self, "RestartGlobalVideo");
}

// ---- quizzes and questions ----

void qxActionRouter_DoResetQuiz(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom quiz = quizOf(env, self, scope, action);
    if (atomIsObject(quiz))
        callMethod(env, quiz, "Reset", { falseAtom });
}

void qxActionRouter_DoSetQuizComplete(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom quiz = quizOf(env, self, scope, action);
    if (atomIsObject(quiz))
        callMethod(env, quiz, "SetQuizComplete");
}

void qxActionRouter_DoPostZQResults(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    rootCall(env, self, "PostZQResults");
}

void qxActionRouter_DoNextUnansweredSlide(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    if (qxActionRouter_WaitingSlideLoad(self, scope, env))
        return;
    Atom quiz = quizOf(env, self, scope, action);
    if (atomIsObject(quiz))
        callMethod(env, quiz, "GotoNextUnansweredSlide");
}

void qxActionRouter_DoNextUnsubmittedSlide(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    if (qxActionRouter_WaitingSlideLoad(self, scope, env))
        return;
    Atom quiz = quizOf(env, self, scope, action);
    if (atomIsObject(quiz))
        callMethod(env, quiz, "GotoNextUnsubmittedSlide");
}

void qxActionRouter_DoNextViewedSlide(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    if (qxActionRouter_WaitingSlideLoad(self, scope, env))
        return;
    Atom quiz = quizOf(env, self, scope, action, "quizref");
    Atom done = asSlide(env, byValueRef(env, self, scope, action, "completed_slide_ref"));
    if (atomIsObject(quiz))
        callMethod(env, quiz, "GotoNextViewedSlide", { qxActionRouter_GetCurrentSlide(self, scope, env), done });
}

void qxActionRouter_DoEvalInteraction(BaseObject*, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom question = asQuestion(env, referenced(env, scope, action, "id"));
    if (atomIsObject(question))
        callMethod(env, question, "Evaluate");
}

void qxActionRouter_DoEvalAllInteractions(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    // The plain lookup: a quiz found only under the course root is not tried.
    Atom quiz = byValueRef(env, self, scope, action, "objref");
    if (atomIsObject(asQuiz(env, quiz)))
        callMethod(env, quiz, "EvalAllInteractions");
}

void qxActionRouter_DoEvalAllUnanswered(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom quiz = byValueRef(env, self, scope, action, "objref");
    if (atomIsObject(asQuiz(env, quiz)))
        callMethod(env, quiz, "EvalAllUnasweredInteractions");
}

void qxActionRouter_DoAddChoiceResponse(BaseObject*, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom text = asText(
        callMethod(env, scope, "GetValue", { getProperty(env, action, "type"), getProperty(env, action, "value") }));
    Atom question = asQuestion(env, referenced(env, scope, action, "interactionid"));
    if (atomIsObject(question))
        callMethod(env, question, "AddChoiceResponse", { text });
}

void qxActionRouter_DoAddPairResponse(BaseObject*, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom a = asText(
        callMethod(env, scope, "GetValue", { getProperty(env, action, "typea"), getProperty(env, action, "valuea") }));
    Atom b = asText(
        callMethod(env, scope, "GetValue", { getProperty(env, action, "typeb"), getProperty(env, action, "valueb") }));
    Atom question = asQuestion(env, referenced(env, scope, action, "interactionid"));
    // The second value is the pair's choice and comes first.
    if (atomIsObject(question))
        callMethod(env, question, "AddPairResponse", { b, a });
}

void qxActionRouter_DoSetDrawReview(BaseObject*, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom draw = asSlideDraw(env, referenced(env, scope, action, "drawid"));
    if (atomIsObject(draw))
        setProperty(env, draw, "ReviewMode", getProperty(env, action, "review"));
}

void qxActionRouter_DoPrintResults(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom name = asText(callMethod(
        env, scope, "GetValue", { getProperty(env, action, "quizidtype"), getProperty(env, action, "quizid") }));
    Atom quiz = callMethod(env, scope, "GetObjectByReference", { name, trueAtom });
    if (!atomIsObject(asQuiz(env, quiz)))
        return;
    Atom user = textAtom(env, "");
    if (flag(env, action, "displayusername")) {
        Atom variable = callMethod(env, scope, "GetVariable", { getProperty(env, action, "usernamevar"), trueAtom });
        if (atomIsObject(variable))
            user = textFormOf(env, getProperty(env, variable, "Value"));
        if (isNothing(user))
            user = textAtom(env, "");
    }
    rootCall(env, self, "PrintResults",
        { getProperty(env, quiz, "Id"), callMethod(env, quiz, "GetQuizReferences"), getProperty(env, quiz, "Survey"),
            user, field4(env, action, "showuserscore"), field4(env, action, "showpassingscore"),
            field4(env, action, "showpassfail"), field4(env, action, "showquizreview") });
}

void qxActionRouter_DoEmailResults(BaseObject*, Atom, Atom, Atom, MethodEnv* env)
{
    trace(env, u"WARNING: Unhandled DoEmailResults - not supported");
}

// ---- course timers ----

void qxActionRouter_DoStartTimer(BaseObject*, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom timer = timerOf(env, scope, action);
    if (atomIsObject(timer))
        callMethod(env, timer, "StartTimer");
}
void qxActionRouter_DoPauseTimer(BaseObject*, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom timer = timerOf(env, scope, action);
    if (atomIsObject(timer))
        callMethod(env, timer, "PauseTimer");
}
void qxActionRouter_DoResetTimer(BaseObject*, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom timer = timerOf(env, scope, action);
    if (atomIsObject(timer))
        callMethod(env, timer, "ResetTimer");
}
void qxActionRouter_DoShowTimer(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom timer = timerOf(env, scope, action);
    if (atomIsObject(timer))
        rootCall(env, self, "ShowTimer", { timer });
}
void qxActionRouter_DoHideTimer(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom timer = timerOf(env, scope, action);
    if (atomIsObject(timer))
        rootCall(env, self, "HideTimer", { timer });
}

// ---- frame and window controls ----

void qxActionRouter_DoSetFrameLayout(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    rootCall(env, self, "SetFrameLayout", { getProperty(env, action, "name") });
}
void qxActionRouter_DoSetFrameControlLayout(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    rootCall(env, self, "SetFrameControlLayout", { getProperty(env, action, "name") });
}
void qxActionRouter_DoEnableFrameControl(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    rootCall(env, self, "EnableFrameControl", { getProperty(env, action, "name"), getProperty(env, action, "enable") });
}
void qxActionRouter_DoSetStringTable(BaseObject*, Atom, Atom, Atom, MethodEnv* env)
{
    trace(env, u"ERROR: Unhandled DoSetStringTable - Deprecated");
}
void qxActionRouter_DoSetColorScheme(BaseObject*, Atom, Atom, Atom, MethodEnv* env)
{
    trace(env, u"ERROR: Unhandled DoSetColorScheme - Deprecated");
}

void qxActionRouter_DoEnableWindowControl(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom window = scopeWindowOf(env, self, scope);
    if (atomIsObject(window))
        callMethod(env, window, "EnableWindowControl",
            { getProperty(env, action, "name"), getProperty(env, action, "enable") });
}
void qxActionRouter_DoSetWindowControlVisible(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom window = scopeWindowOf(env, self, scope);
    if (atomIsObject(window))
        callMethod(env, window, "SetWindowControlVisible",
            { getProperty(env, action, "name"), getProperty(env, action, "visible") });
}
void qxActionRouter_DoSetWindowControlLayout(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom window = scopeWindowOf(env, self, scope);
    if (atomIsObject(window))
        callMethod(env, window, "SetControlLayout", { getProperty(env, action, "name") });
}
void qxActionRouter_DoNotifyLinkSelected(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    rootCall(env, self, "NotifyLinkSelected", { getProperty(env, action, "id") });
}

// ---- browser and course services ----

void qxActionRouter_DoOpenURL(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    rootCall(env, self, "OpenUrl",
        { field4(env, action, "url"), field4(env, action, "window"), field4(env, action, "windowsize"),
            field4(env, action, "width"), field4(env, action, "height"), field4(env, action, "usedefaultcontrols"),
            field4(env, action, "status"), field4(env, action, "toolbar"), field4(env, action, "location"),
            field4(env, action, "menubar"), field4(env, action, "scrollbars"), field4(env, action, "resizable") });
}
void qxActionRouter_DoEmailTo(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    rootCall(env, self, "EmailTo", { getProperty(env, action, "address") });
}
void qxActionRouter_DoExeJavascript(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    rootCall(env, self, "ExecuteJavascript", { getProperty(env, action, "id") });
}
void qxActionRouter_DoOpenSwf(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    rootCall(env, self, "OpenSwf",
        { field4(env, action, "url"), field4(env, action, "width"), field4(env, action, "height"),
            field4(env, action, "status"), field4(env, action, "toolbar"), field4(env, action, "location"),
            field4(env, action, "menubar"), field4(env, action, "scrollbars"), field4(env, action, "resizable") });
}
void qxActionRouter_DoOpenVideo(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    rootCall(env, self, "OpenVideo",
        { field4(env, action, "url"), field4(env, action, "type"), field4(env, action, "width"),
            field4(env, action, "height"), field4(env, action, "duration"), field4(env, action, "playbar"),
            field4(env, action, "volume"), field4(env, action, "autoplay"), field4(env, action, "status"),
            field4(env, action, "toolbar"), field4(env, action, "location"), field4(env, action, "menubar"),
            field4(env, action, "scrollbars"), field4(env, action, "resizable"), field4(env, action, "mwversion") });
}
void qxActionRouter_DoClosePlayer(BaseObject* self, Atom, Atom, Atom, MethodEnv* env)
{
    rootCall(env, self, "ClosePlayer");
}
void qxActionRouter_DoOpenWebObject(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    rootCall(env, self, "OpenWebObject",
        { field4(env, action, "id"), field4(env, action, "url"), field4(env, action, "xpos"),
            field4(env, action, "ypos"), field4(env, action, "width"), field4(env, action, "height"),
            typedAs(env, qxActionRouter_GetCurrentSlide(self, scope, env), TriggerRole::Sprite), trueAtom });
}
void qxActionRouter_DoCloseWebObject(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    rootCall(env, self, "CloseWebObject", { getProperty(env, action, "id") });
}
void qxActionRouter_DoResumePlayer(BaseObject* self, Atom action, Atom, Atom, MethodEnv* env)
{
    rootCall(env, self, "ResumePlayer", { getProperty(env, action, "resume") });
}
void qxActionRouter_DoSaveResumeData(BaseObject* self, Atom action, Atom scope, Atom, MethodEnv* env)
{
    Atom slide = asSlide(env, byValueRef(env, self, scope, action, "slideref"));
    if (atomIsObject(slide))
        callMethod(env, slide, "UpdateResumeData");
}

} // namespace mvmplus::courseplayer::compiled
