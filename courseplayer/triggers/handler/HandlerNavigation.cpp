// The course controller's navigation: slides found by reference through the scenes and the
// controller's children, bank slides and shared layers made on demand, the before-jump trigger, the
// exit of the slide left, the window opened on demand and the waiting slide. The course is revealed
// by its first slide as it comes in, not by the jump.

#include "courseplayer/triggers/ResumeText.h"
#include "courseplayer/triggers/handler/HandlerSupport.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/triggers/Ids/qxActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include <string>
#include <utility>

#include <string>
#include <utility>

namespace mvmplus::courseplayer::compiled {

using namespace handler;

Atom qxActionHandler_GetSlideById(EventDispatcherObject* self, String* id, Atom scope, bool error, MethodEnv* env)
{
    if (!atomIsObject(scope))
        scope = handlerScope(env, self_(self));
    Atom found = callMethod(env, scope, "GetObjectByReference", { A(id), A(error) });
    if (isSlide(env, found))
        return found;
    if (isScene(env, found)) {
        Atom start
            = callMethod(env, found, "GetObjectByReference", { getProperty(env, found, "StartingSlideId"), A(error) });
        if (isSlide(env, start))
            return start;
        if (isSlideDraw(env, start))
            return callMethod(env, start, "GetNextSlide", { nullObjectAtom });
        return nullObjectAtom;
    }
    if (isSlideDraw(env, found))
        return callMethod(env, found, "GetNextSlide", { nullObjectAtom });
    return nullObjectAtom;
}

Atom qxActionHandler_GetSlideDraw(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom found = callMethod(env, self_(self), "GetObjectByReference", { A(id), trueAtom });
    return isSlideDraw(env, found) ? found : nullObjectAtom;
}

// A slide of the course's slide bank made for a slide draw, with the draw as its container and
// the draw's navigation index and elapsed-time mode; null (with a trace) when the bank has none.
Atom qxActionHandler_CreateDrawSlide(
    EventDispatcherObject* self, String* id, String* globalIndex, Atom draw, MethodEnv* env)
{
    Atom bank = member(env, contentOf(env, self), "slidebank");
    if (isNothing(bank)) {
        trace(env, u"ERROR: The slidebank contains no slides");
        return nullObjectAtom;
    }
    Atom slides = member(env, bank, "slides");
    uint32_t count = isNothing(slides) ? 0 : lengthOf(env, slides);
    std::u16string wanted = id ? units(id) : std::u16string();
    for (uint32_t i = 0; i < count; ++i) {
        Atom data = itemOf(env, slides, i);
        if (textOf(env, optionalMember(env, data, "id")) != wanted)
            continue;
        Atom slide = construct(env, classFor(TriggerRole::Slide), { self_(self), data, draw });
        if (atomIsObject(draw)) {
            setProperty(env, slide, "NavIndex", getProperty(env, draw, "NavIndex"));
            setProperty(env, slide, "ElapsedTimeMode", getProperty(env, draw, "ElapsedTimeMode"));
        }
        setProperty(env, slide, "GlobalIndex", A(globalIndex));
        qxActionHandler_UpdateGlobalIndex(self, globalIndex, slide, env);
        return slide;
    }
    trace(env, u"ERROR: Slide does not exist in the slidebank");
    return nullObjectAtom;
}

// A new layer of the course's shared layers for the slide; an id that names none is traced and
// makes nothing.
Atom qxActionHandler_CreateSharedLayer(EventDispatcherObject* self, String* id, Atom slide, MethodEnv* env)
{
    Atom utils = courseClass(env, ClassNumber::qdDataUtils)->toAtom();
    Atom data = callMethod(env, utils, "GetInstanceByAttr",
        { memberOrNull(env, contentOf(env, self), "sharedlayers"), textAtom(env, "id"), id ? A(id) : nullStringAtom });
    if (isNothing(data)) {
        trace(env, u"ERROR: The shared layer does not exist: " + (id ? units(id) : std::u16string(u"null")));
        return nullObjectAtom;
    }
    return construct(env, classFor(TriggerRole::SlideLayer), { self_(self), data, slide, slide });
}

Atom qxActionHandler_GetSlideBankSlideById(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom draws = field(env, self, "m_listSlideDraws");
    for (Atom key : keysOf(env, draws)) {
        Atom draw = getPublicMember(env, draws, atomToString(env->core(), key));
        Atom slide = atomIsObject(draw) ? callMethod(env, draw, "GetSlide", { A(id) }) : nullObjectAtom;
        if (!isNothing(slide))
            return slide;
    }
    return nullObjectAtom;
}

namespace {

bool sameObject(Atom a, Atom b) { return atomIsObject(a) && a == b; }

} // namespace

bool qxActionHandler_GotoAndPlaySlide(EventDispatcherObject* self, String* slideRef, String* windowIdText, Atom scope,
    bool history, bool noTransitionsArg, bool replay, bool continuation, bool restoring, MethodEnv* env)
{
    Atom manager = windowManagerOf(env, self);
    // A handler torn down has no windows left to show a slide in.
    if (!atomIsObject(manager))
        return false;
    if (!atomIsObject(scope))
        scope = handlerScope(env, self_(self));
    bool noTransitions = flag(env, self_(self), "m_bDisableSlideTransitions") || noTransitionsArg;
    std::u16string windowId = units(windowIdText);
    if (windowId.empty())
        windowId = u"_current";
    Atom origin = callMethod(env, self_(self), "GetSlideOrigin", { getProperty(env, scope, "Origin") });
    Atom window = nullObjectAtom;
    if (windowId == u"_current") {
        if (atomIsObject(origin)) {
            windowId = textField(env, origin, "WindowId");
            window = getProperty(env, origin, "Window");
        }
        if (!atomIsObject(window) || !flag(env, window, "Open")) {
            window = getProperty(env, manager, "CurrentWindow");
            // Without an origin window or a current one the jump has nowhere to go.
            if (!atomIsObject(window)) {
                trace(env, u"ERROR: There is no window to show the slide in: " + units(slideRef));
                return false;
            }
            windowId = textField(env, window, "Id");
        }
    } else {
        window = callMethod(env, self_(self), "GetSlideWindow", { textAtom(env, windowId) });
    }
    Atom target = callMethod(env, self_(self), "GetSlideById", { A(slideRef), scope, trueAtom });
    if (!atomIsObject(target))
        return false;
    Atom current = getProperty(env, self_(self), "CurrentSlide");
    Atom leaving = atomIsObject(origin) ? origin : current;

    // The before-jump trigger of the current slide, which may cancel the jump.
    Atom info
        = construct(env, ClassNumber::qxEventInfo, { falseAtom, Ai(env, -1), Ai(env, -1), Ai(env, -1), falseAtom });
    callMethod(env, info, "AddNameValue",
        { textAtom(env, "_ActTargetSlideId"), textAtom(env, u"_player." + textField(env, target, "AbsoluteId")) });
    callMethod(
        env, info, "AddNameValue", { textAtom(env, "_ActTargetSlideNavIndex"), getProperty(env, target, "NavIndex") });
    callMethod(env, info, "AddNameValue", { textAtom(env, "_ActTargetWindow"), textAtom(env, windowId) });
    if (!continuation && !restoring && atomIsObject(current)) {
        Atom event = construct(env, ClassNumber::qxActionEvent, { textAtom(env, "onbeforeslidejump"), current, info });
        callMethod(env, current, "dispatchEvent", { event });
        if (flag(env, info, "Cancel"))
            return false;
    }
    callMethod(env, info, "Destroy");

    bool sameWindow = atomIsObject(leaving) && textField(env, leaving, "WindowId") == windowId;
    if (atomIsObject(leaving) && !flag(env, leaving, "SlideIn") && sameWindow)
        callMethod(env, leaving, "CompleteAnimation");

    // The exit of the slide left.
    if (!continuation) {
        if (!sameObject(target, leaving)) {
            Atom loader = field(env, self, "m_oAssetLoader");
            if (atomIsObject(loader)) {
                callMethod(env, loader, "StopLoading");
                callMethod(env, loader, "SetCurrentSlide", { target });
            }
            if (atomIsObject(leaving)) {
                callMethod(env, leaving, "PerformDeferedActionsOnExit");
                if (sameWindow) {
                    callMethod(env, leaving, "OnBeforeSlideOut");
                } else {
                    double version
                        = toNumber(getProperty(env, courseClass(env, ClassNumber::qxUtils)->toAtom(), "XMLVersion"));
                    if (windowId != u"_frame" && version < 2)
                        callMethod(env, self_(self), "CloseAllWebObjects", { trueAtom });
                    if (atomIsObject(window)) {
                        if (!replay && window != getProperty(env, manager, "CurrentWindow"))
                            setProperty(env, leaving, "PauseOnIn", trueAtom);
                        if (!flag(env, window, "IsStageObject"))
                            callMethod(env, leaving, "PauseOnOpenWindow");
                    } else {
                        callMethod(env, leaving, "PauseOnOpenWindow");
                    }
                }
            }
        }
        if (!flag(env, target, "ObjectReady"))
            callMethod(env, target, "InitSlideObjectData");
    }

    bool opened = false;
    if (!atomIsObject(window) || !flag(env, window, "Open")) {
        window = callMethod(env, manager, "OpenWindow",
            { textAtom(env, windowId), Ai(env, doubleToInt32(toNumber(getProperty(env, target, "width")))),
                Ai(env, doubleToInt32(toNumber(getProperty(env, target, "height")))) });
        opened = true;
        // A window the course does not define cannot show the slide.
        if (!atomIsObject(window)) {
            trace(env, u"ERROR: The window '" + windowId + u"' does not exist: " + units(slideRef));
            return false;
        }
    }
    Atom waiting = getProperty(env, window, "WaitingSlide");
    if (atomIsObject(waiting)) {
        unlisten(env, self, waiting, "qx_object_ready", "SlideReady");
        unlisten(env, self, waiting, "qx_object_destroyed", "SlideKilled");
    }

    if (continuation || flag(env, target, "ObjectReady")) {
        callMethod(env, window, "SetWindowControlVisible",
            { textAtom(env, "closed_captions"), A(flag(env, target, "HasCaptions")) });
        if (sameObject(target, getProperty(env, window, "CurrentSlide"))) {
            callMethod(env, target, "ReplaySlide", { falseAtom });
        } else {
            if (sameObject(target, leaving))
                callMethod(env, target, "BuildResumeData");
            Atom stage = getProperty(env, courseClass(env, ClassNumber::qxUtils)->toAtom(), "StageManager");
            if (atomIsObject(stage))
                callMethod(env, stage, "SetWindow", { A(windowId != u"_frame") });
            Atom previous = getProperty(env, window, "CurrentSlide");
            setProperty(env, window, "CurrentSlide", target);
            setProperty(env, target, "WindowId", textAtom(env, windowId));
            callMethod(env, window, "SetTitle", { getProperty(env, target, "Title") });
            callMethod(env, self_(self), "UpdateViewedSlides", { target });
            Atom span = atomIsObject(previous) ? getProperty(env, previous, "SpanningVideo") : nullObjectAtom;
            if (atomIsObject(span)) {
                Atom next = getProperty(env, target, "SpanningVideo");
                if (!atomIsObject(next)
                    || !looseEquals(env, getProperty(env, next, "CurVideoId"), getProperty(env, span, "CurVideoId"))) {
                    callMethod(env, previous, "PauseSpan");
                    callMethod(env, self_(self), "ShowFrameVideo", { falseAtom, Ai(env, 0), Ai(env, 0) });
                }
            }
            if (!history)
                callMethod(env, window, "AddHistorySlide", { target });
            if (toNumber(getProperty(env, courseClass(env, ClassNumber::qxUtils)->toAtom(), "XMLVersion")) < 2)
                callMethod(
                    env, self_(self), "CloseAllWebObjects", { A(textField(env, target, "WindowId") != u"_frame") });
            if (flag(env, self_(self), "m_bInitPause")) {
                setField(env, self, "m_bInitPause", falseAtom);
                setProperty(env, target, "PauseOnIn", trueAtom);
            }
            int32_t seek = atomToInt32(field(env, self, "m_nInitSeekPos"));
            if (seek != -1) {
                setField(env, self, "m_nInitSeekPos", Ai(env, -1));
                callMethod(env, target, "SeekOnStart", { Ai(env, seek) });
            }
            callMethod(env, target, "ShowSlide", { previous, window, A(noTransitions) });
        }
        Atom playlists = field(env, self, "m_oAudioPlaylistsManager");
        if (windowId == u"_frame" && atomIsObject(playlists))
            callMethod(env, playlists, "PlayAudioForSlide", { getProperty(env, target, "AbsoluteId"), trueAtom });
    } else {
        if (atomIsObject(leaving)) {
            Atom span = getProperty(env, leaving, "SpanningVideo");
            if (atomIsObject(span))
                callMethod(env, leaving, "PauseSpan");
        }
        setProperty(env, target, "WaitingSlideInfo", window);
        setProperty(env, window, "WaitingSlide", target);
        setProperty(env, window, "WaitingSlideHistory", A(history));
        setProperty(env, window, "WaitingNoTransitions", A(noTransitions));
        setProperty(env, window, "WaitingReplay", A(replay));
        Atom loader = field(env, self, "m_oAssetLoader");
        bool video = atomIsObject(loader)
            && atomToBoolean(callMethod(env, loader, "ContainsVideo", { getProperty(env, target, "AbsoluteId") }));
        callMethod(env, self_(self), "ShowWaitCursor", { A(video) });
        listen(env, self, target, "qx_object_ready", "SlideReady");
        listen(env, self, target, "qx_object_destroyed", "SlideKilled");
        listen(env, self, target, "ReplayAudioPlaylistForSlide", "ReplayAudioPlaylistForSlide");
        trace(env, u"WAITING SLIDE READY: " + textField(env, target, "AbsoluteId"));
    }
    if (opened && flag(env, self_(self), "m_bPlayerStarted"))
        callMethod(env, self_(self), "UpdateResumeData", { nullObjectAtom });
    return true;
}

void qxActionHandler_SlideReady(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    callMethod(env, self_(self), "HideWaitCursor");
    Atom slide = getProperty(env, A(event), "target");
    if (!atomIsObject(slide))
        return;
    unlisten(env, self, slide, "qx_object_ready", "SlideReady");
    unlisten(env, self, slide, "qx_object_destroyed", "SlideKilled");
    Atom window = optionalMember(env, slide, "WaitingSlideInfo");
    if (!isSlide(env, slide) || !atomIsObject(window))
        return;
    bool history = flag(env, window, "WaitingSlideHistory");
    bool noTransitions = flag(env, window, "WaitingNoTransitions");
    bool replay = flag(env, window, "WaitingReplay");
    setProperty(env, window, "WaitingSlide", nullObjectAtom);
    setProperty(env, window, "WaitingSlideHistory", falseAtom);
    setProperty(env, window, "WaitingNoTransitions", falseAtom);
    setProperty(env, window, "WaitingReplay", falseAtom);
    setProperty(env, slide, "WaitingSlideInfo", nullObjectAtom);
    callMethod(env, self_(self), "GotoAndPlaySlide",
        { getProperty(env, slide, "AbsoluteId"), getProperty(env, window, "Id"), nullObjectAtom, A(history),
            A(noTransitions), A(replay), trueAtom, falseAtom });
}

void qxActionHandler_SlideKilled(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    callMethod(env, self_(self), "HideWaitCursor");
    Atom slide = getProperty(env, A(event), "target");
    if (!isSlide(env, slide))
        return;
    setProperty(env, slide, "WaitingSlideInfo", nullObjectAtom);
    unlisten(env, self, slide, "qx_object_ready", "SlideReady");
    unlisten(env, self, slide, "qx_object_destroyed", "SlideKilled");
}

void qxActionHandler_ReplayAudioPlaylistForSlide(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    Atom playlists = field(env, self, "m_oAudioPlaylistsManager");
    Atom current = getProperty(env, self_(self), "CurrentSlide");
    if (atomIsObject(playlists) && atomIsObject(current))
        callMethod(env, playlists, "PlayAudioForSlide", { getProperty(env, current, "AbsoluteId"), falseAtom });
}

void qxActionHandler_CloseWindowGotoSlide(
    EventDispatcherObject* self, String* closeWindow, String* slideRef, String* windowId, Atom scope, MethodEnv* env)
{
    Atom manager = windowManagerOf(env, self);
    if (atomIsObject(manager))
        callMethod(env, manager, "CloseWindow", { A(closeWindow) });
    Atom slide = callMethod(env, self_(self), "GetSlideById", { A(slideRef), scope, trueAtom });
    // A reference that names no slide leaves the window closed and jumps nowhere.
    if (!atomIsObject(slide)) {
        trace(env, u"ERROR: The slide '" + units(slideRef) + u"' does not exist; no slide is shown");
        return;
    }
    callMethod(env, self_(self), "GotoAndPlaySlide",
        { textAtom(env, u"_player." + textField(env, slide, "AbsoluteId")), A(windowId), scope, falseAtom, falseAtom,
            falseAtom, falseAtom, falseAtom });
}

void qxActionHandler_RegisterScene(EventDispatcherObject* self, Atom scene, MethodEnv* env)
{
    Atom scenes = field(env, self, "m_arrScenes");
    setPublicMember(env, field(env, self, "m_listScenes"), newText(env, textField(env, scene, "Id")), scene);
    setProperty(env, scene, "Index", Ai(env, static_cast<int32_t>(lengthOf(env, scenes))));
    push(env, scenes, scene);
    push(env, field(env, self, "m_arrSceneResumeData"), textAtom(env, "0"));
}

void qxActionHandler_RegisterSlideDraw(EventDispatcherObject* self, Atom draw, MethodEnv* env)
{
    setPublicMember(env, field(env, self, "m_listSlideDraws"), newText(env, textField(env, draw, "Id")), draw);
}

int32_t qxActionHandler_GetSlideRefCount(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom count = keyed(env, field(env, self, "m_listSlideRefCount"), id);
    return isNothing(count) ? 0 : atomToInt32(count);
}

void qxActionHandler_IncrementSlideRefCount(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    int32_t count = qxActionHandler_GetSlideRefCount(self, id, env);
    setPublicMember(env, field(env, self, "m_listSlideRefCount"), id ? id : newText(env, "null"), Ai(env, count + 1));
}

// An id that was never counted stays at 0 rather than taking a count that is not a number.
void qxActionHandler_DecrementSlideRefCount(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom count = keyed(env, field(env, self, "m_listSlideRefCount"), id);
    if (isNothing(count))
        return;
    setPublicMember(env, field(env, self, "m_listSlideRefCount"), id, Ai(env, atomToInt32(count) - 1));
}

namespace {

void windowSlideTrigger(MethodEnv* env, EventDispatcherObject* self, const char* operation)
{
    Atom window = handlerCurrentWindow(env, self);
    if (!atomIsObject(window) || flag(env, window, "WaitingLoad"))
        return;
    Atom slide = getProperty(env, window, "CurrentSlide");
    if (atomIsObject(slide))
        callMethod(env, slide, operation);
}

} // namespace

void qxActionHandler_TriggerNextSlide(EventDispatcherObject* self, MethodEnv* env)
{
    windowSlideTrigger(env, self, "TriggerNextSlide");
}
void qxActionHandler_TriggerPrevSlide(EventDispatcherObject* self, MethodEnv* env)
{
    windowSlideTrigger(env, self, "TriggerPrevSlide");
}

Atom qxActionHandler_CurrentSlide_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom window = handlerCurrentWindow(env, self);
    return atomIsObject(window) ? getProperty(env, window, "CurrentSlide") : nullObjectAtom;
}

String* qxActionHandler_CurrentSlideId_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom slide = qxActionHandler_CurrentSlide_get(self, env);
    return atomIsObject(slide) ? textOrNull(env, getProperty(env, slide, "AbsoluteId")) : nullptr;
}

Atom qxActionHandler_GetSlideOrigin(EventDispatcherObject* self, Atom object, MethodEnv* env)
{
    if (hasMember(env, object, "SlideContainer")) {
        Atom slide = getProperty(env, object, "SlideContainer");
        return isSlide(env, slide) ? slide : nullObjectAtom;
    }
    return qxActionHandler_CurrentSlide_get(self, env);
}

} // namespace mvmplus::courseplayer::compiled
