// The course controller's navigation: slides found by reference through the scenes and the
// controller's children, bank slides and shared layers made on demand, the before-jump trigger, the
// exit of the slide left, the window opened on demand and the waiting slide. The course is revealed
// by its first slide as it comes in, not by the jump. Slides, windows and their manager belong to
// the slide engine, above: their members go by their public names.

#include "courseplayer/triggers/ResumeText.h"
#include "courseplayer/triggers/handler/HandlerSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/IEventDispatcher.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Ids/qdSlideBank.h"
#include "generated/courseplayer/model/Slots/qdObject.h"
#include "generated/courseplayer/model/Slots/qdSlideBank.h"
#include "generated/courseplayer/triggers/Ids/qxActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxEventInfo.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using namespace handler;
namespace P = mvmplus::api::Member;

namespace {

// Resolves slide references and carries a jump from request to shown slide.
// qxActionHandler_GotoAndPlaySlide collects its findings in a Jump, then picks the window, fires
// the cancellable trigger, runs the exit of the slide left and opens a window if needed. A ready
// target is shown; one that is not is parked, with the jump's flags stored on the window. When the
// parked slide reports ready, qxActionHandler_SlideReady takes those flags back and calls the jump
// again as a continuation, which skips the trigger and the exit. The remaining methods keep the
// scene, slide draw and reference count tables and answer for the current slide.
std::u16string absoluteIdOf(MethodEnv* env, Atom object)
{
    return textOrEmpty(env, get(env, Member::qxIObject_AbsoluteId, object));
}
// Read afresh at each call. The jump compares it with 2: below that, it closes web objects itself.
double dataVersion(MethodEnv* env) { return statics<qxUtilsClassSlots>(env)->XMLVersion; }

} // namespace

// The reference may name a slide, a scene or a slide draw, but the caller gets a slide or null,
// apart from what a draw's GetNextSlide returns, which is passed on unchecked.
Atom qxActionHandler_GetSlideById(EventDispatcherObject* self, String* id, Atom scope, bool error, MethodEnv* env)
{
    if (!atomIsObject(scope))
        scope = handlerScope(env, self_(self));
    Atom found = call(env, Member::qxScopeInfo_GetObjectByReference, scope, A(id), A(error));
    if (isSlide(env, found))
        return found;
    // A scene stands for its starting slide, and that id is resolved from the scene itself, not
    // from the caller's scope. Only one level is followed: a start that is itself a scene gives
    // null.
    if (isScene(env, found)) {
        Atom start = call(
            env, Member::qxIObject_GetObjectByReference, found, getAbove(env, found, "StartingSlideId"), A(error));
        if (isSlide(env, start))
            return start;
        if (isSlideDraw(env, start))
            return callAbove(env, start, "GetNextSlide", { nullObjectAtom });
        return nullObjectAtom;
    }
    // The draw is asked to supply a slide, so the draw itself is not what the caller receives.
    if (isSlideDraw(env, found))
        return callAbove(env, found, "GetNextSlide", { nullObjectAtom });
    return nullObjectAtom;
}

Atom qxActionHandler_GetSlideDraw(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    // Resolved from the controller, with no scope involved. A reference to another kind of object
    // gives null.
    Atom found = call(env, Member::qxIObject_GetObjectByReference, self_(self), A(id), trueAtom);
    return isSlideDraw(env, found) ? found : nullObjectAtom;
}

// A slide of the course's slide bank made for a slide draw, with the draw as its container and
// the draw's navigation index and elapsed-time mode; null (with a trace) when the bank has none.
Atom qxActionHandler_CreateDrawSlide(
    EventDispatcherObject* self, String* id, String* globalIndex, Atom draw, MethodEnv* env)
{
    Atom bank = contentField(env, self, TAPESTRY_SLOT(qdContentInstanceSlots, slidebank));
    if (isNothing(bank)) {
        trace(env, u"ERROR: The slidebank contains no slides");
        return nullObjectAtom;
    }
    Atom slides = fieldIfAny(env, bank, TAPESTRY_SLOT(qdSlideBankInstanceSlots, slides));
    // A bank without a list counts as 0 entries, so the loop is passed over and the trace at the
    // end reports the slide as not found.
    uint32_t count = isNothing(slides) ? 0 : lengthOf(env, slides);
    // A null id is compared as empty text.
    std::u16string wanted = id ? units(id) : std::u16string();
    for (uint32_t i = 0; i < count; ++i) {
        Atom data = itemOf(env, slides, i);
        // The first entry with the id wins; a later duplicate is not reached.
        if (textOf(env, fieldIfAny(env, data, TAPESTRY_SLOT(qdObjectInstanceSlots, id))) != wanted)
            continue;
        Atom slide = construct(env, classFor(TriggerRole::Slide), { self_(self), data, draw });
        // Without a draw the new slide keeps its own NavIndex and ElapsedTimeMode.
        if (atomIsObject(draw)) {
            setAbove(env, slide, "NavIndex", getAbove(env, draw, "NavIndex"));
            setAbove(env, slide, "ElapsedTimeMode", getAbove(env, draw, "ElapsedTimeMode"));
        }
        setAbove(env, slide, "GlobalIndex", A(globalIndex));
        // Called after GlobalIndex is set, so the update receives a slide that already carries its
        // index.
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
    // A null id is searched for as a null string, not as the text "null", which appears only in
    // the trace.
    Atom data = callStatic(env, Member::qdDataUtils_static_GetInstanceByAttr,
        orNull(contentField(env, self, TAPESTRY_SLOT(qdContentInstanceSlots, sharedlayers))), textAtom(env, "id"),
        id ? A(id) : nullStringAtom);
    if (isNothing(data)) {
        trace(env, u"ERROR: The shared layer does not exist: " + (id ? units(id) : std::u16string(u"null")));
        return nullObjectAtom;
    }
    return construct(env, classFor(TriggerRole::SlideLayer), { self_(self), data, slide, slide });
}

Atom qxActionHandler_GetSlideBankSlideById(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom draws = handlerFields(env, self)->m_listSlideDraws;
    // The registered draws are asked in key order and the first one to return a slide ends the
    // search. Entries that are not objects are skipped.
    for (Atom key : keysOf(env, draws)) {
        Atom draw = dynamicProperty(env, draws, atomToString(env->core(), key));
        Atom slide = atomIsObject(draw) ? callAbove(env, draw, "GetSlide", { A(id) }) : nullObjectAtom;
        if (!isNothing(slide))
            return slide;
    }
    return nullObjectAtom;
}

namespace {

// Two nulls do not count as the same object, so a missing target, slide or window content is not
// mistaken for a match.
bool sameObject(Atom a, Atom b) { return atomIsObject(a) && a == b; }

// What a jump asks and finds: the target, the window and its id, the slide left.
struct Jump {
    Atom target = nullObjectAtom;
    // May still be null after findWindow when a named window is not there yet; the jump then opens
    // it.
    Atom window = nullObjectAtom;
    // Holds "_current" only until findWindow replaces it with the id of the window found. Later
    // steps compare this text, so it must stay in step with the window.
    std::u16string windowId;
    // The slide the request came from, as qxActionHandler_GetSlideOrigin gives it.
    Atom origin = nullObjectAtom;
    // The slide that dispatches the before-jump event; without one no event is sent.
    Atom current = nullObjectAtom;
    // The origin when there is one, else the current slide. Exit steps work on this slide, which
    // can differ from the one that got the before-jump event.
    Atom leaving = nullObjectAtom;
    // True keeps showTarget from adding the target to the window's history.
    bool history = false;
    bool noTransitions = false;
    bool replay = false;
};

// The window the jump shows its slide in: the origin's (or the current) window for "_current",
// else the window of that id; false when there is none to show the slide in.
bool findWindow(MethodEnv* env, EventDispatcherObject* self, Atom manager, Jump& jump, String* slideRef)
{
    // A named window succeeds even when the lookup returns nothing, because the caller opens
    // missing or closed windows later.
    if (jump.windowId != u"_current") {
        jump.window = call(env, Member::qxActionHandler_GetSlideWindow, self_(self), textAtom(env, jump.windowId));
        return true;
    }
    if (atomIsObject(jump.origin)) {
        jump.windowId = textOrEmpty(env, getAbove(env, jump.origin, "WindowId"));
        jump.window = getAbove(env, jump.origin, "Window");
    }
    // An origin window that has been closed is passed over in favour of the manager's current
    // window.
    if (!atomIsObject(jump.window) || !atomToBoolean(getAbove(env, jump.window, "Open"))) {
        jump.window = getAbove(env, manager, "CurrentWindow");
        // Without an origin window or a current one the jump has nowhere to go.
        if (!atomIsObject(jump.window)) {
            trace(env, u"ERROR: There is no window to show the slide in: " + units(slideRef));
            return false;
        }
        // The id is taken again from the window chosen, since the one read from the origin belongs
        // to a different window.
        jump.windowId = textOrEmpty(env, getAbove(env, jump.window, "Id"));
    }
    return true;
}

// The before-jump trigger of the current slide, which may cancel the jump (false then).
bool beforeJump(MethodEnv* env, const Jump& jump, bool continuation, bool restoring)
{
    Atom info = construct(env, Type::qxEventInfo, falseAtom, Ai(env, -1), Ai(env, -1), Ai(env, -1), falseAtom);
    // Listeners can read the destination from these name and value pairs: the slide's absolute id
    // behind "_player.", its navigation index and the window id.
    call(env, Member::qxEventInfo_AddNameValue, info, textAtom(env, "_ActTargetSlideId"),
        textAtom(env, u"_player." + absoluteIdOf(env, jump.target)));
    call(env, Member::qxEventInfo_AddNameValue, info, textAtom(env, "_ActTargetSlideNavIndex"),
        getAbove(env, jump.target, "NavIndex"));
    call(env, Member::qxEventInfo_AddNameValue, info, textAtom(env, "_ActTargetWindow"), textAtom(env, jump.windowId));
    // A continuation has already passed the trigger on its first run, and a restoring jump does
    // not ask, so neither can be cancelled here.
    if (!continuation && !restoring && atomIsObject(jump.current)) {
        Atom event = construct(env, Type::qxActionEvent, textAtom(env, "onbeforeslidejump"), jump.current, info);
        call(env, P::IEventDispatcher_dispatchEvent, jump.current, event);
        // Listeners cancel through the same info object that the event carried, so the flag must
        // be read before the info is destroyed.
        if (atomToBoolean(get(env, Member::qxEventInfo_Cancel, info)))
            return false;
    }
    call(env, Member::qxEventInfo_Destroy, info);
    return true;
}

// The exit of the slide left, and the target's data read when it is not ready.
void leaveSlide(MethodEnv* env, EventDispatcherObject* self, Atom manager, const Jump& jump, bool sameWindow)
{
    // A jump to the slide being left skips the whole exit, loader included, and goes straight to
    // the readiness check.
    if (!sameObject(jump.target, jump.leaving)) {
        Atom loader = handlerFields(env, self)->m_oAssetLoader;
        if (atomIsObject(loader)) {
            // Loading stops before the loader is given its new current slide.
            callAbove(env, loader, "StopLoading");
            callAbove(env, loader, "SetCurrentSlide", { jump.target });
        }
        Atom leaving = jump.leaving;
        if (atomIsObject(leaving)) {
            // Runs for both kinds of exit, before the slide is sent out or paused.
            callAbove(env, leaving, "PerformDeferedActionsOnExit");
            if (sameWindow) {
                callAbove(env, leaving, "OnBeforeSlideOut");
            } else {
                // For example, data version 1 and a jump from "_frame" into another window closes
                // the web objects here, while version 2 or a jump into "_frame" does not.
                if (jump.windowId != u"_frame" && dataVersion(env) < 2)
                    call(env, Member::qxActionHandler_CloseAllWebObjects, self_(self), trueAtom);
                if (atomIsObject(jump.window)) {
                    // When the target goes to a window other than the manager's current one, the
                    // slide left is marked with PauseOnIn, unless the jump is a replay.
                    if (!jump.replay && jump.window != getAbove(env, manager, "CurrentWindow"))
                        setAbove(env, leaving, "PauseOnIn", trueAtom);
                    // A window that is a stage object does not pause the slide behind it.
                    if (!atomToBoolean(getAbove(env, jump.window, "IsStageObject")))
                        callAbove(env, leaving, "PauseOnOpenWindow");
                } else {
                    // No window object yet means that one is about to be opened, so the slide left
                    // is paused as for an open window.
                    callAbove(env, leaving, "PauseOnOpenWindow");
                }
            }
        }
    }
    // Runs before the caller tests readiness, so a slide that becomes ready during this call is
    // shown directly and not parked.
    if (!atomToBoolean(get(env, Member::qxIObject_ObjectReady, jump.target)))
        callAbove(env, jump.target, "InitSlideObjectData");
}

// The target shown in its window (or replayed when it is the window's slide already).
void showTarget(MethodEnv* env, EventDispatcherObject* self, const Jump& jump)
{
    Atom target = jump.target;
    Atom window = jump.window;
    // The captions control shows exactly when the slide has captions.
    callAbove(env, window, "SetWindowControlVisible",
        { textAtom(env, "closed_captions"), A(atomToBoolean(callAbove(env, target, "HasCaptions"))) });
    // A replay returns early: history, viewed slides and the pending start pause and seek stay
    // untouched.
    if (sameObject(target, getAbove(env, window, "CurrentSlide"))) {
        callAbove(env, target, "ReplaySlide", { falseAtom });
        return;
    }
    // Reached when the slide left moves to another window as the target; its resume data is built
    // before it is shown there.
    if (sameObject(target, jump.leaving))
        callAbove(env, target, "BuildResumeData");
    Atom stage = statics<qxUtilsClassSlots>(env)->StageManager;
    if (atomIsObject(stage))
        callAbove(env, stage, "SetWindow", { A(jump.windowId != u"_frame") });
    // Read before CurrentSlide is overwritten, because the video check and ShowSlide below still
    // need the slide that was there.
    Atom previous = getAbove(env, window, "CurrentSlide");
    setAbove(env, window, "CurrentSlide", target);
    setAbove(env, target, "WindowId", textAtom(env, jump.windowId));
    callAbove(env, window, "SetTitle", { getAbove(env, target, "Title") });
    call(env, Member::qxActionHandler_UpdateViewedSlides, self_(self), target);
    Atom span = atomIsObject(previous) ? getAbove(env, previous, "SpanningVideo") : nullObjectAtom;
    if (atomIsObject(span)) {
        Atom next = getAbove(env, target, "SpanningVideo");
        // The video runs on only when both slides span the same one: from CurVideoId 3 to 3
        // nothing stops, while 3 to 4, or to a slide without a spanning video, pauses it.
        if (!atomIsObject(next)
            || !looseEquals(env, getAbove(env, next, "CurVideoId"), getAbove(env, span, "CurVideoId"))) {
            // The span of the slide left stops, and hides its own frame video.
            callAbove(env, span, "PauseSpan");
            callAbove(env, span, "ShowFrameVideo", { falseAtom });
        }
    }
    if (!jump.history)
        callAbove(env, window, "AddHistorySlide", { target });
    // For data below version 2 the argument is true when the target sits in a window other than
    // "_frame".
    if (dataVersion(env) < 2)
        call(env, Member::qxActionHandler_CloseAllWebObjects, self_(self),
            A(textOrEmpty(env, getAbove(env, target, "WindowId")) != u"_frame"));
    auto* s = handlerFields(env, self);
    // Applies once: the flag is cleared, so only the first slide shown by this path starts paused.
    if (s->m_bInitPause) {
        s->m_bInitPause = false;
        setAbove(env, target, "PauseOnIn", trueAtom);
    }
    int32_t seek = handlerFields(env, self)->m_nInitSeekPos;
    // -1 means no seek is pending, while 0 is a real position and does seek. With 1500 stored, the
    // field goes back to -1 and this slide alone gets SeekOnStart with 1500.
    if (seek != -1) {
        handlerFields(env, self)->m_nInitSeekPos = -1;
        callAbove(env, target, "SeekOnStart", { Ai(env, seek) });
    }
    // Comes last, so the slide starts with its window id, pause and seek already set.
    callAbove(env, target, "ShowSlide", { previous, window, A(jump.noTransitions) });
}

// The target parked in its window until it is ready.
void parkTarget(MethodEnv* env, EventDispatcherObject* self, const Jump& jump)
{
    Atom target = jump.target;
    Atom window = jump.window;
    // The exit does not pause a spanning video itself, so it is paused here while the target is
    // awaited.
    if (atomIsObject(jump.leaving)) {
        Atom span = getAbove(env, jump.leaving, "SpanningVideo");
        if (atomIsObject(span))
            callAbove(env, span, "PauseSpan");
    }
    // Slide and window point at each other while waiting. The ready event names only the slide,
    // and this property leads back to the window.
    setAbove(env, target, "WaitingSlideInfo", window);
    setAbove(env, window, "WaitingSlide", target);
    // The event cannot carry the jump's flags, so they are kept on the window until
    // qxActionHandler_SlideReady reads them.
    setAbove(env, window, "WaitingSlideHistory", A(jump.history));
    setAbove(env, window, "WaitingNoTransitions", A(jump.noTransitions));
    setAbove(env, window, "WaitingReplay", A(jump.replay));
    Atom loader = handlerFields(env, self)->m_oAssetLoader;
    // Without a loader the wait cursor is told that there is no video.
    bool video = atomIsObject(loader)
        && atomToBoolean(callAbove(env, loader, "ContainsVideo", { get(env, Member::qxIObject_AbsoluteId, target) }));
    call(env, Member::qxActionHandler_ShowWaitCursor, self_(self), A(video));
    // One of the first two events ends the wait: ready resumes the jump, destroyed drops it.
    listen(env, self, target, "qx_object_ready", Member::qxActionHandler_SlideReady);
    listen(env, self, target, "qx_object_destroyed", Member::qxActionHandler_SlideKilled);
    listen(env, self, target, "ReplayAudioPlaylistForSlide", Member::qxActionHandler_ReplayAudioPlaylistForSlide);
    trace(env, u"WAITING SLIDE READY: " + absoluteIdOf(env, target));
}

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
    Jump jump;
    jump.history = history;
    jump.replay = replay;
    // The controller's setting overrides the caller: transitions run only when neither side turns
    // them off.
    jump.noTransitions = handlerFields(env, self)->m_bDisableSlideTransitions || noTransitionsArg;
    jump.windowId = units(windowIdText);
    // An empty window id means the window the request came from.
    if (jump.windowId.empty())
        jump.windowId = u"_current";
    jump.origin
        = call(env, Member::qxActionHandler_GetSlideOrigin, self_(self), get(env, Member::qxScopeInfo_Origin, scope));
    // The window is settled before the target is resolved, so a jump with nowhere to go does not
    // ask a slide draw for a slide.
    if (!findWindow(env, self, manager, jump, slideRef))
        return false;
    jump.target = call(env, Member::qxActionHandler_GetSlideById, self_(self), A(slideRef), scope, trueAtom);
    if (!atomIsObject(jump.target))
        return false;
    jump.current = get(env, Member::qxActionHandler_CurrentSlide, self_(self));
    // The origin goes first because a request can come from a slide in a window that is not the
    // current one.
    jump.leaving = atomIsObject(jump.origin) ? jump.origin : jump.current;
    // A cancelled jump ends here, before any of the exit, opening and showing steps below.
    if (!beforeJump(env, jump, continuation, restoring))
        return false;

    // Compared by window id, since a window still to be opened has no object to compare.
    bool sameWindow
        = atomIsObject(jump.leaving) && textOrEmpty(env, getAbove(env, jump.leaving, "WindowId")) == jump.windowId;
    // A slide whose SlideIn is still false is told to complete its animation before its exit
    // begins.
    if (atomIsObject(jump.leaving) && !atomToBoolean(getAbove(env, jump.leaving, "SlideIn")) && sameWindow)
        callAbove(env, jump.leaving, "CompleteAnimation");
    // A continuation must not repeat the exit, which already ran before the target was parked.
    if (!continuation)
        leaveSlide(env, self, manager, jump, sameWindow);

    bool opened = false;
    if (!atomIsObject(jump.window) || !atomToBoolean(getAbove(env, jump.window, "Open"))) {
        // The window is opened with the target's width and height as whole numbers. This follows
        // the exit, which relies on the window still being absent or closed to decide on pausing.
        jump.window = callAbove(env, manager, "OpenWindow",
            { textAtom(env, jump.windowId),
                Ai(env, doubleToInt32(toNumber(get(env, P::DisplayObject_width, jump.target)))),
                Ai(env, doubleToInt32(toNumber(get(env, P::DisplayObject_height, jump.target)))) });
        opened = true;
        // A window the course does not define cannot show the slide.
        if (!atomIsObject(jump.window)) {
            trace(env, u"ERROR: The window '" + jump.windowId + u"' does not exist: " + units(slideRef));
            return false;
        }
    }
    Atom waiting = getAbove(env, jump.window, "WaitingSlide");
    // A newer jump into this window replaces the one waiting there: without its listeners, the
    // older slide no longer jumps in when it becomes ready.
    if (atomIsObject(waiting)) {
        unlisten(env, self, waiting, "qx_object_ready", Member::qxActionHandler_SlideReady);
        unlisten(env, self, waiting, "qx_object_destroyed", Member::qxActionHandler_SlideKilled);
    }

    // A continuation is shown without testing readiness again, so it cannot be parked a second
    // time.
    if (continuation || atomToBoolean(get(env, Member::qxIObject_ObjectReady, jump.target))) {
        showTarget(env, self, jump);
        Atom playlists = handlerFields(env, self)->m_oAudioPlaylistsManager;
        // Only slides shown in "_frame" start their audio playlist here; slides in other windows
        // do not.
        if (jump.windowId == u"_frame" && atomIsObject(playlists))
            callAbove(
                env, playlists, "PlayAudioForSlide", { get(env, Member::qxIObject_AbsoluteId, jump.target), trueAtom });
    } else {
        parkTarget(env, self, jump);
    }
    // Resume data is updated here only when this jump opened the window, and not before the player
    // has started.
    if (opened && handlerFields(env, self)->m_bPlayerStarted)
        call(env, Member::qxActionHandler_UpdateResumeData, self_(self), nullObjectAtom);
    // True also covers a parked target: the jump was accepted, though the slide may not be visible
    // yet.
    return true;
}

void qxActionHandler_SlideReady(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    // Hidden before the checks, so an early return does not leave the wait cursor up.
    call(env, Member::qxActionHandler_HideWaitCursor, self_(self));
    Atom slide = get(env, P::Event_target, A(event));
    if (!atomIsObject(slide))
        return;
    // Both listeners go together, so the wait ends once, whichever event comes first.
    unlisten(env, self, slide, "qx_object_ready", Member::qxActionHandler_SlideReady);
    unlisten(env, self, slide, "qx_object_destroyed", Member::qxActionHandler_SlideKilled);
    Atom window = hasAbove(env, slide, "WaitingSlideInfo") ? getAbove(env, slide, "WaitingSlideInfo") : undefinedAtom;
    // A slide without a window link is no longer awaited, for instance after
    // qxActionHandler_SlideKilled cleared it, and nothing is shown.
    if (!isSlide(env, slide) || !atomIsObject(window))
        return;
    // Copied out first, because the reset below wipes them before the jump is resumed.
    bool history = atomToBoolean(getAbove(env, window, "WaitingSlideHistory"));
    bool noTransitions = atomToBoolean(getAbove(env, window, "WaitingNoTransitions"));
    bool replay = atomToBoolean(getAbove(env, window, "WaitingReplay"));
    // Cleared before the jump is called again, so that it finds no waiting slide in the window.
    setAbove(env, window, "WaitingSlide", nullObjectAtom);
    setAbove(env, window, "WaitingSlideHistory", falseAtom);
    setAbove(env, window, "WaitingNoTransitions", falseAtom);
    setAbove(env, window, "WaitingReplay", falseAtom);
    setAbove(env, slide, "WaitingSlideInfo", nullObjectAtom);
    // The null scope makes the jump use the controller's own scope, which suits an absolute id.
    // The second to last argument marks the continuation.
    call(env, Member::qxActionHandler_GotoAndPlaySlide, self_(self), get(env, Member::qxIObject_AbsoluteId, slide),
        getAbove(env, window, "Id"), nullObjectAtom, A(history), A(noTransitions), A(replay), trueAtom, falseAtom);
}

void qxActionHandler_SlideKilled(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    call(env, Member::qxActionHandler_HideWaitCursor, self_(self));
    Atom slide = get(env, P::Event_target, A(event));
    if (!isSlide(env, slide))
        return;
    // Breaking the link makes a late ready event harmless, as qxActionHandler_SlideReady returns
    // when it finds no window.
    setAbove(env, slide, "WaitingSlideInfo", nullObjectAtom);
    unlisten(env, self, slide, "qx_object_ready", Member::qxActionHandler_SlideReady);
    unlisten(env, self, slide, "qx_object_destroyed", Member::qxActionHandler_SlideKilled);
}

void qxActionHandler_ReplayAudioPlaylistForSlide(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    Atom playlists = handlerFields(env, self)->m_oAudioPlaylistsManager;
    // The playlist is that of the slide current now, not necessarily of the slide that sent the
    // event.
    Atom current = get(env, Member::qxActionHandler_CurrentSlide, self_(self));
    if (atomIsObject(playlists) && atomIsObject(current))
        callAbove(env, playlists, "PlayAudioForSlide", { get(env, Member::qxIObject_AbsoluteId, current), falseAtom });
}

void qxActionHandler_CloseWindowGotoSlide(
    EventDispatcherObject* self, String* closeWindow, String* slideRef, String* windowId, Atom scope, MethodEnv* env)
{
    // The window closes before the reference is resolved, so the lookup and the jump both work
    // with the windows that remain.
    Atom manager = windowManagerOf(env, self);
    if (atomIsObject(manager))
        callAbove(env, manager, "CloseWindow", { A(closeWindow) });
    Atom slide = call(env, Member::qxActionHandler_GetSlideById, self_(self), A(slideRef), scope, trueAtom);
    // A reference that names no slide leaves the window closed and jumps nowhere.
    if (!atomIsObject(slide)) {
        trace(env, u"ERROR: The slide '" + units(slideRef) + u"' does not exist; no slide is shown");
        return;
    }
    // The slide found is passed on by its absolute id, so "a.b" goes as "_player.a.b". Passing the
    // first reference again could make the jump ask a slide draw for a second slide.
    call(env, Member::qxActionHandler_GotoAndPlaySlide, self_(self),
        textAtom(env, u"_player." + absoluteIdOf(env, slide)), A(windowId), scope, falseAtom, falseAtom, falseAtom,
        falseAtom, falseAtom);
}

void qxActionHandler_RegisterScene(EventDispatcherObject* self, Atom scene, MethodEnv* env)
{
    Atom scenes = A(handlerFields(env, self)->m_arrScenes);
    // A second scene with the same id replaces the first in this table, yet both stay in the
    // ordered array.
    setDynamicProperty(env, handlerFields(env, self)->m_listScenes,
        newText(env, textOrEmpty(env, get(env, Member::qxIObject_Id, scene))), scene);
    // Taken before the push, so the index equals the scene's place in the array: the first scene
    // gets 0, the third 2.
    setAbove(env, scene, "Index", Ai(env, static_cast<int32_t>(lengthOf(env, scenes))));
    push(env, scenes, scene);
    // Each scene adds one entry, which keeps the resume data in line with the scene indexes.
    push(env, A(handlerFields(env, self)->m_arrSceneResumeData), textAtom(env, "0"));
}

void qxActionHandler_RegisterSlideDraw(EventDispatcherObject* self, Atom draw, MethodEnv* env)
{
    // This table is what qxActionHandler_GetSlideBankSlideById walks. A draw registered under an
    // id already in use takes its place.
    setDynamicProperty(env, handlerFields(env, self)->m_listSlideDraws,
        newText(env, textOrEmpty(env, get(env, Member::qxIObject_Id, draw))), draw);
}

int32_t qxActionHandler_GetSlideRefCount(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom count = keyed(env, handlerFields(env, self)->m_listSlideRefCount, id);
    // An id that was never counted reads as 0, and asking does not create an entry.
    return isNothing(count) ? 0 : atomToInt32(count);
}

void qxActionHandler_IncrementSlideRefCount(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    int32_t count = qxActionHandler_GetSlideRefCount(self, id, env);
    // A first increment stores 1. A null id is counted under the text "null".
    setDynamicProperty(
        env, handlerFields(env, self)->m_listSlideRefCount, id ? id : newText(env, "null"), Ai(env, count + 1));
}

// An id that was never counted stays at 0 rather than taking a count that is not a number.
void qxActionHandler_DecrementSlideRefCount(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom count = keyed(env, handlerFields(env, self)->m_listSlideRefCount, id);
    if (isNothing(count))
        return;
    setDynamicProperty(env, handlerFields(env, self)->m_listSlideRefCount, id, Ai(env, atomToInt32(count) - 1));
}

void qxActionHandler_TriggerNextSlide(EventDispatcherObject* self, MethodEnv* env)
{
    Atom slide = handlerSettledSlide(env, self);
    // Without a settled slide the request is dropped, not kept for later.
    if (atomIsObject(slide))
        callAbove(env, slide, "TriggerNextSlide");
}
void qxActionHandler_TriggerPrevSlide(EventDispatcherObject* self, MethodEnv* env)
{
    Atom slide = handlerSettledSlide(env, self);
    if (atomIsObject(slide))
        callAbove(env, slide, "TriggerPrevSlide");
}

Atom qxActionHandler_CurrentSlide_get(EventDispatcherObject* self, MethodEnv* env)
{
    // Worked out from the current window at each call, so the answer changes as soon as another
    // window becomes current or showTarget sets a new slide.
    Atom window = handlerCurrentWindow(env, self);
    return atomIsObject(window) ? getAbove(env, window, "CurrentSlide") : nullObjectAtom;
}

String* qxActionHandler_CurrentSlideId_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom slide = qxActionHandler_CurrentSlide_get(self, env);
    // Null means that no slide is current, or that the slide gives no id text.
    return atomIsObject(slide) ? textOrNull(env, get(env, Member::qxIObject_AbsoluteId, slide)) : nullptr;
}

Atom qxActionHandler_GetSlideOrigin(EventDispatcherObject* self, Atom object, MethodEnv* env)
{
    // An object that has a SlideContainer answers with it alone: if that is not a slide the result
    // is null. The current slide serves only for null or for objects without that property.
    if (atomIsObject(object) && hasAbove(env, object, "SlideContainer")) {
        Atom slide = getAbove(env, object, "SlideContainer");
        return isSlide(env, slide) ? slide : nullObjectAtom;
    }
    return qxActionHandler_CurrentSlide_get(self, env);
}

} // namespace mvmplus::courseplayer::compiled
