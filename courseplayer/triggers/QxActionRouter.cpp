// qxActionRouter: the map of the 99 action names, routing, value references and scopes, the
// "_children" broadcast, the flow-control actions and "adjustvar". The handlers of the other action
// families are in QxActionHandlers.cpp. Each handler reads the record its action name makes.

#include "generated/courseplayer/triggers/qxActionRouter.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "courseplayer/triggers/TriggerRoles.h"
#include "generated/courseplayer/model/Ids/qdActAdjustVar.h"
#include "generated/courseplayer/model/Ids/qdActExeActionGroup.h"
#include "generated/courseplayer/model/Ids/qdActForEach.h"
#include "generated/courseplayer/model/Ids/qdActIfThen.h"
#include "generated/courseplayer/model/Ids/qdActionList.h"
#include "generated/courseplayer/model/Ids/qdCondition.h"
#include "generated/courseplayer/model/Ids/qdDataBase.h"
#include "generated/courseplayer/model/Ids/qdIterable.h"
#include "generated/courseplayer/model/Ids/qdValueRef.h"
#include "generated/courseplayer/model/Slots/qdActAdjustVar.h"
#include "generated/courseplayer/model/Slots/qdActExeActionGroup.h"
#include "generated/courseplayer/model/Slots/qdActForEach.h"
#include "generated/courseplayer/model/Slots/qdActIfThen.h"
#include "generated/courseplayer/model/Slots/qdActionList.h"
#include "generated/courseplayer/model/Slots/qdCondition.h"
#include "generated/courseplayer/model/Slots/qdDataBase.h"
#include "generated/courseplayer/model/Slots/qdIterable.h"
#include "generated/courseplayer/model/Slots/qdValueRef.h"
#include "generated/courseplayer/triggers/Ids/qxAction.h"
#include "generated/courseplayer/triggers/Ids/qxActionRouter.h"
#include "generated/courseplayer/triggers/Ids/qxCondition.h"
#include "generated/courseplayer/triggers/Ids/qxIEventController.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxIObjectContainer.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"
#include "generated/courseplayer/triggers/Slots/qxAction.h"
#include "generated/courseplayer/triggers/Slots/qxActionRouter.h"
#include "generated/courseplayer/triggers/qxAction.h"
#include "runtime/vm/builtins/ArrayObject.h"

#include <utility>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::triggers::trace;

namespace {

// The action constants in declaration order: {constant, action name, handler}.
struct ActionEntry {
    // The class slot that receives the name. As a pointer to member it lets one loop fill the
    // constants without naming each.
    String* qxActionClassSlots::*constant;
    // The element name of the action's record. The lookup compares it as it stands, so it has to
    // match the course data exactly, underscores included.
    const char* name;
    // The handlers share one shape of three arguments (action record, scope, event info), which
    // lets RouteAction call them without knowing which one it has.
    const mvmplus::MethodRef<LibraryTag, 3, 3>* handler;
};
using ActionConstants = qxActionClassSlots;
// The table feeds two places: qxAction's class constants and the router's map. A new action
// therefore needs a row here, its constant's slot and its handler. Names must be unique, since a
// second row with the same name would replace the first handler in the map. The names don't follow
// from the constants: ACT_NEXT_DRAW_SLIDE is "playnextdrawslide" and ACT_PREV_SCENE is
// "history_prev_scene".
const ActionEntry kActions[] = {
    { &ActionConstants::ACT_IF, "if_action", &Member::qxActionRouter_DoIfThen },
    { &ActionConstants::ACT_FOREACH, "foreach", &Member::qxActionRouter_DoForEach },
    { &ActionConstants::ACT_MOVE, "move", &Member::qxActionRouter_DoMove },
    { &ActionConstants::ACT_MOVETO, "moveto", &Member::qxActionRouter_DoMoveTo },
    { &ActionConstants::ACT_SHOW, "show", &Member::qxActionRouter_DoShow },
    { &ActionConstants::ACT_HIDE, "hide", &Member::qxActionRouter_DoHide },
    { &ActionConstants::ACT_EXE_ANIMATION, "exe_animation", &Member::qxActionRouter_DoExeAnimation },
    { &ActionConstants::ACT_TRIGGER_CUSTOM_SLIDE_EVENT, "trigger_custom_slide_event",
        &Member::qxActionRouter_DoTriggerCustomSlideEvent },
    { &ActionConstants::ACT_TRIGGER_WEBOBJECT_CLIENT_EVENT, "trigger_webobject_client_event",
        &Member::qxActionRouter_DoTriggerWebObjectClientEvent },
    { &ActionConstants::ACT_TRIGGER_HOST_EVENT, "trigger_host_event", &Member::qxActionRouter_DoTriggerHostEvent },
    { &ActionConstants::ACT_GET_MOUSE_POSITION, "get_mouse_position", &Member::qxActionRouter_DoGetMousePosition },
    { &ActionConstants::ACT_CANCEL_EVENT, "cancel_event", &Member::qxActionRouter_DoCancelEvent },
    { &ActionConstants::ACT_CLOSE_WND_GOTO_SLIDE, "closewndgotoslide", &Member::qxActionRouter_DoCloseWndGotoSlide },
    { &ActionConstants::ACT_GOTO_PLAY, "gotoplay", &Member::qxActionRouter_DoGotoPlay },
    { &ActionConstants::ACT_NEXT_DRAW_SLIDE, "playnextdrawslide", &Member::qxActionRouter_DoNextDrawSlide },
    { &ActionConstants::ACT_RESET_QUIZ, "resetquiz", &Member::qxActionRouter_DoResetQuiz },
    { &ActionConstants::ACT_RESET_PLAYER, "reset_player", &Member::qxActionRouter_DoResetPlayer },
    { &ActionConstants::ACT_SET_QUIZ_COMPLETE, "setquizcomplete", &Member::qxActionRouter_DoSetQuizComplete },
    { &ActionConstants::ACT_POST_ZQ_RESULTS, "post_zq_results", &Member::qxActionRouter_DoPostZQResults },
    { &ActionConstants::ACT_NEXT_UNANSWERED_SLIDE, "nextunansweredslide",
        &Member::qxActionRouter_DoNextUnansweredSlide },
    { &ActionConstants::ACT_NEXT_UNSUBMITTED_SLIDE, "nextunsubmittedslide",
        &Member::qxActionRouter_DoNextUnsubmittedSlide },
    { &ActionConstants::ACT_NEXT_VIEWED_SLIDE, "nextviewedslide", &Member::qxActionRouter_DoNextViewedSlide },
    { &ActionConstants::ACT_OBJECT_ACTION, "object_action", &Member::qxActionRouter_DoObjectAction },
    { &ActionConstants::ACT_TRIGGER_NEXT_SLIDE, "trigger_next_slide", &Member::qxActionRouter_DoTriggerNextSlide },
    { &ActionConstants::ACT_TRIGGER_PREV_SLIDE, "trigger_prev_slide", &Member::qxActionRouter_DoTriggerPrevSlide },
    { &ActionConstants::ACT_TRIGGER_SUBMIT_SLIDE, "trigger_submit_slide",
        &Member::qxActionRouter_DoTriggerSubmitSlide },
    { &ActionConstants::ACT_TRIGGER_SUBMITALL_SLIDE, "trigger_submitall_slide",
        &Member::qxActionRouter_DoTriggerSubmitAllSlide },
    { &ActionConstants::ACT_TRIGGER_SLIDE_FINISH, "trigger_slide_finish",
        &Member::qxActionRouter_DoTriggerSlideFinish },
    { &ActionConstants::ACT_NEXT_HISTORY, "history_next", &Member::qxActionRouter_DoNextHistory },
    { &ActionConstants::ACT_PREV_HISTORY, "history_prev", &Member::qxActionRouter_DoPrevHistory },
    { &ActionConstants::ACT_PREV_SCENE, "history_prev_scene", &Member::qxActionRouter_DoPrevScene },
    { &ActionConstants::ACT_PREV_HISTORY_GROUP, "history_prev_group", &Member::qxActionRouter_DoPrevHistoryGroup },
    { &ActionConstants::ACT_PRINT_RESULTS, "printresults", &Member::qxActionRouter_DoPrintResults },
    { &ActionConstants::ACT_EMAIL_RESULTS, "emailresults", &Member::qxActionRouter_DoEmailResults },
    { &ActionConstants::ACT_SEEK_TIMELINE, "seek_timeline", &Member::qxActionRouter_DoSeekTimeline },
    { &ActionConstants::ACT_PAUSE_TIMELINE, "pause_timeline", &Member::qxActionRouter_DoPauseTimeline },
    { &ActionConstants::ACT_RESUME_TIMELINE, "resume_timeline", &Member::qxActionRouter_DoResumeTimeline },
    { &ActionConstants::ACT_PAUSE_ANIMATIONS, "pause_animations", &Member::qxActionRouter_DoPauseAnimations },
    { &ActionConstants::ACT_PLAY_MEDIA, "media_play", &Member::qxActionRouter_DoPlayMedia },
    { &ActionConstants::ACT_PAUSE_MEDIA, "media_pause", &Member::qxActionRouter_DoPauseMedia },
    { &ActionConstants::ACT_SEEK_MEDIA, "media_seek", &Member::qxActionRouter_DoSeekMedia },
    { &ActionConstants::ACT_TOGGLE_MEDIA, "media_toggle", &Member::qxActionRouter_DoToggleMedia },
    { &ActionConstants::ACT_SET_VOLUME, "set_volume", &Member::qxActionRouter_DoSetVolume },
    { &ActionConstants::ACT_RESUME_ALL_TIMELINES, "resume_all_timelines",
        &Member::qxActionRouter_DoResumeAllTimelines },
    { &ActionConstants::ACT_PAUSE_ALL_TIMELINES, "pause_all_timelines", &Member::qxActionRouter_DoPauseAllTimelines },
    { &ActionConstants::ACT_ZOOMPAN, "zoompan", &Member::qxActionRouter_DoZoomPan },
    { &ActionConstants::ACT_ADJUST_VAR, "adjustvar", &Member::qxActionRouter_DoAdjustVar },
    { &ActionConstants::ACT_SET_OBJECT_STATE, "setobjstate", &Member::qxActionRouter_DoSetObjectState },
    { &ActionConstants::ACT_UPDATE_SCROLL_HEIGHT, "updatescrollheight", &Member::qxActionRouter_DoUpdateScrollHeight },
    { &ActionConstants::ACT_UPDATE_SCROLL_POSITION, "updatescrollpos", &Member::qxActionRouter_DoUpdateScrollPosition },
    { &ActionConstants::ACT_SET_ENABLED, "set_enabled", &Member::qxActionRouter_DoSetEnabled },
    { &ActionConstants::ACT_SET_REVIEW, "set_review", &Member::qxActionRouter_DoSetReview },
    { &ActionConstants::ACT_BRING_TO_FRONT, "bringtofront", &Member::qxActionRouter_DoBringToFront },
    { &ActionConstants::ACT_SEND_TO_BACK, "sendtoback", &Member::qxActionRouter_DoSendToBack },
    { &ActionConstants::ACT_RESET_DEPTH, "resetdepth", &Member::qxActionRouter_DoResetDepth },
    { &ActionConstants::ACT_SHOW_SLIDELAYER, "show_slidelayer", &Member::qxActionRouter_DoShowSlideLayer },
    { &ActionConstants::ACT_HIDE_SLIDELAYER, "hide_slidelayer", &Member::qxActionRouter_DoHideSlideLayer },
    { &ActionConstants::ACT_HIDE_ALL_SLIDELAYERS, "hideallslidelayers", &Member::qxActionRouter_DoHideAllSlideLayers },
    { &ActionConstants::ACT_SET_ACTIVE_TIMELINE, "setactivetimeline", &Member::qxActionRouter_DoSetActiveTimeline },
    { &ActionConstants::ACT_SET_DRAW_REVIEW, "setdrawreview", &Member::qxActionRouter_DoSetDrawReview },
    { &ActionConstants::ACT_EVAL_INTERACTION, "eval_interaction", &Member::qxActionRouter_DoEvalInteraction },
    { &ActionConstants::ACT_EVAL_ALL_INTERACTIONS, "eval_all_interactions",
        &Member::qxActionRouter_DoEvalAllInteractions },
    { &ActionConstants::ACT_EVAL_ALL_UNANSWERED, "eval_all_unanswered", &Member::qxActionRouter_DoEvalAllUnanswered },
    { &ActionConstants::ACT_EXE_ACTIONGROUP, "exe_actiongroup", &Member::qxActionRouter_DoExeActionGroup },
    { &ActionConstants::ACT_DEBUG_TRACE, "debug_trace", &Member::qxActionRouter_DoDebugTrace },
    { &ActionConstants::ACT_DEBUG_ERROR, "debug_error", &Member::qxActionRouter_DoDebugError },
    { &ActionConstants::ACT_NOTIFY_PREVIEW, "notify_preview", &Member::qxActionRouter_DoNotifyPreview },
    { &ActionConstants::ACT_OPEN_WEBOBJECT, "open_webobject", &Member::qxActionRouter_DoOpenWebObject },
    { &ActionConstants::ACT_CLOSE_WEBOBJECT, "close_webobject", &Member::qxActionRouter_DoCloseWebObject },
    { &ActionConstants::ACT_OPEN_URL, "open_url", &Member::qxActionRouter_DoOpenURL },
    { &ActionConstants::ACT_EMAILTO, "emailto", &Member::qxActionRouter_DoEmailTo },
    { &ActionConstants::ACT_EXE_JAVASCRIPT, "exe_javascript", &Member::qxActionRouter_DoExeJavascript },
    { &ActionConstants::ACT_OPEN_SWF, "open_swf", &Member::qxActionRouter_DoOpenSwf },
    { &ActionConstants::ACT_CLOSE_PLAYER, "close_player", &Member::qxActionRouter_DoClosePlayer },
    { &ActionConstants::ACT_OPEN_VIDEO, "open_video", &Member::qxActionRouter_DoOpenVideo },
    { &ActionConstants::ACT_SET_FOCUS, "setfocus", &Member::qxActionRouter_DoSetFocus },
    { &ActionConstants::ACT_CLOSE_WINDOW, "close_window", &Member::qxActionRouter_DoCloseWindow },
    { &ActionConstants::ACT_RESUME_PLAYER, "resume_player", &Member::qxActionRouter_DoResumePlayer },
    { &ActionConstants::ACT_SAVE_RESUME_DATA, "save_resume_data", &Member::qxActionRouter_DoSaveResumeData },
    { &ActionConstants::ACT_STORE_RESUME_DATA, "store_resume_data", &Member::qxActionRouter_DoStoreVarResumeData },
    { &ActionConstants::ACT_RESTORE_RESUME_STATE, "restore_resume_state", &Member::qxActionRouter_DoRestoreResumeData },
    { &ActionConstants::ACT_SET_FRAME_LAYOUT, "set_frame_layout", &Member::qxActionRouter_DoSetFrameLayout },
    { &ActionConstants::ACT_SET_CONTROL_LAYOUT, "set_frame_control_layout",
        &Member::qxActionRouter_DoSetFrameControlLayout },
    { &ActionConstants::ACT_SET_STRING_TABLE, "set_frame_string_table", &Member::qxActionRouter_DoSetStringTable },
    { &ActionConstants::ACT_SET_COLOR_SCHEME, "set_frame_color_scheme", &Member::qxActionRouter_DoSetColorScheme },
    { &ActionConstants::ACT_ENABLE_FRAME_CONTROL, "enable_frame_control",
        &Member::qxActionRouter_DoEnableFrameControl },
    { &ActionConstants::ACT_ENABLE_WINDOW_CONTROL, "enable_window_control",
        &Member::qxActionRouter_DoEnableWindowControl },
    { &ActionConstants::ACT_SET_WINDOW_CONTROL_VISIBLE, "set_window_control_visible",
        &Member::qxActionRouter_DoSetWindowControlVisible },
    { &ActionConstants::ACT_NOTIFY_LINK_SELECTED, "notifylinkselected", &Member::qxActionRouter_DoNotifyLinkSelected },
    { &ActionConstants::ACT_SET_WINDOW_CONTROL_LAYOUT, "set_window_control_layout",
        &Member::qxActionRouter_DoSetWindowControlLayout },
    { &ActionConstants::ACT_ADD_CHOICE_RESPONSE, "addchoiceresponse", &Member::qxActionRouter_DoAddChoiceResponse },
    { &ActionConstants::ACT_ADD_PAIR_RESPONSE, "addpairresponse", &Member::qxActionRouter_DoAddPairResponse },
    { &ActionConstants::ACT_START_TIMER, "starttimer", &Member::qxActionRouter_DoStartTimer },
    { &ActionConstants::ACT_PAUSE_TIMER, "pausetimer", &Member::qxActionRouter_DoPauseTimer },
    { &ActionConstants::ACT_RESET_TIMER, "resettimer", &Member::qxActionRouter_DoResetTimer },
    { &ActionConstants::ACT_SHOW_TIMER, "showtimer", &Member::qxActionRouter_DoShowTimer },
    { &ActionConstants::ACT_HIDE_TIMER, "hidetimer", &Member::qxActionRouter_DoHideTimer },
    { &ActionConstants::ACT_RESTART_GLOBAL_AUDIO, "restart_global_audio",
        &Member::qxActionRouter_DoRestartGlobalAudio },
    { &ActionConstants::ACT_RESTART_GLOBAL_VIDEO, "restart_global_video",
        &Member::qxActionRouter_DoRestartGlobalVideo },
};

// Makes the scope that actions run in. The origin is the object that references start from. The
// previous scope links to an outer one: "foreach" passes it so that its loop scope is chained to
// the caller's, while action groups and the "_children" broadcast leave it null and start afresh
// from the target.
Atom routerScope(MethodEnv* env, Atom origin, Atom previous = nullObjectAtom)
{
    return construct(env, Type::qxScopeInfo, origin, previous);
}

qxActionRouterInstanceSlots* routerOf(MethodEnv* env, BaseObject* self)
{
    return slots<qxActionRouterInstanceSlots>(env, self);
}

// Null stands for an object that is missing as well as for one without a controller, so loops over
// targets can skip both with one test.
Atom controllerOf(MethodEnv* env, Atom object)
{
    return atomIsObject(object) ? get(env, Member::qxIObject_EventController, object) : nullObjectAtom;
}

bool isContainer(MethodEnv* env, Atom object) { return isA(env, object, Type::qxIObjectContainer); }

Atom originOf(MethodEnv* env, Atom scope) { return get(env, Member::qxScopeInfo_Origin, scope); }

// A value reference's value as the scope evaluates it (a record of the data model, or an object made
// alike).
Atom refValue(MethodEnv* env, Atom scope, Atom ref)
{
    // The reference's type and raw value go to the scope together, so the same reference can give
    // different results in different scopes. This is why the broadcasts below can hand one
    // reference to several children.
    return call(env, Member::qxScopeInfo_GetValue, scope,
        fieldOf(env, ref, TAPESTRY_SLOT(qdValueRefInstanceSlots, type)),
        fieldOf(env, ref, TAPESTRY_SLOT(qdValueRefInstanceSlots, value)));
}

// The name of a value reference: its value as the scope evaluates it, when that is a text.
Atom referenceName(MethodEnv* env, Atom scope, Atom ref)
{
    Atom name = refValue(env, scope, ref);
    return isText(name) ? name : nullStringAtom;
}

// The record's element name (a record of the data model, or an object made alike).
Atom recordName(MethodEnv* env, Atom record)
{
    return fieldOf(env, record, TAPESTRY_SLOT(qdDataBaseInstanceSlots, nodeName));
}

// The actions of an action list record, or nothing.
Atom listActions(MethodEnv* env, BaseObject* list)
{
    return list ? A(slotsOf<qdActionListInstanceSlots>(env, list->toAtom())->actions) : nullObjectAtom;
}

// The actions go to the target's own controller, not straight back into this router, so each
// object's controller decides how its actions are run.
void routeActions(MethodEnv* env, Atom controller, Atom actions, Atom scope, Atom eventInfo)
{
    call(env, Member::qxIEventController_RouteActions, controller, actions, scope, eventInfo);
}

void routeAction(MethodEnv* env, Atom controller, Atom action, Atom scope, Atom eventInfo)
{
    call(env, Member::qxIEventController_RouteAction, controller, action, scope, eventInfo);
}

} // namespace

// ---- qxAction ----

void qxAction_classInit(ClassClosure* self, MethodEnv* env)
{
    auto* statics = classSlots<qxActionClassSlots>(self);
    // The constants are filled from the same table as the router's map, so a constant can't differ
    // from the name its handler is registered under.
    for (const ActionEntry& entry : kActions)
        store(self, &(statics->*entry.constant), newText(env, entry.name));
}

// The argument order is origin, action, event info, which differs from the order action, scope,
// event info that the router's handlers use.
void qxAction_constructor(BaseObject* self, Atom origin, Atom action, Atom eventInfo, MethodEnv* env)
{
    auto* s = slots<qxActionInstanceSlots>(env, self);
    store(self, &s->m_dataAction, objectSlotValue(action));
    store(self, &s->m_oOrigin, objectSlotValue(origin));
    store(self, &s->m_oEvtInfo, objectSlotValue(eventInfo));
}
Atom qxAction_ActionData_get(BaseObject* self, MethodEnv* env)
{
    return slots<qxActionInstanceSlots>(env, self)->m_dataAction;
}
// The type of an action is the element name of its record, the same text RouteAction looks up. It
// is read from the record at each call and not kept in a field.
String* qxAction_ActionType_get(BaseObject* self, MethodEnv* env)
{
    return textOrNull(env, recordName(env, slots<qxActionInstanceSlots>(env, self)->m_dataAction));
}
Atom qxAction_Origin_get(BaseObject* self, MethodEnv* env)
{
    return slots<qxActionInstanceSlots>(env, self)->m_oOrigin;
}
Atom qxAction_EventInfo_get(BaseObject* self, MethodEnv* env)
{
    return slots<qxActionInstanceSlots>(env, self)->m_oEvtInfo;
}

// ---- qxActionRouter ----

void qxActionRouter_classInit(ClassClosure* self, MethodEnv* env)
{
    // The routing code below compares with the literals "_children" and "_player." and doesn't
    // read these constants, so a changed name has to be changed in both places.
    auto* statics = classSlots<qxActionRouterClassSlots>(self);
    store(self, &statics->SCOPE_PLAYER, newText(env, "_player"));
    store(self, &statics->SCOPE_PARENT, newText(env, "_parent"));
    store(self, &statics->SCOPE_THIS, newText(env, "_this"));
    store(self, &statics->SCOPE_INVALID, newText(env, "_invalid"));
    store(self, &statics->SCOPE_CHILDREN, newText(env, "_children"));
}

void qxActionRouter_constructor(BaseObject* self, Atom handler, Atom windowManager, MethodEnv* env)
{
    auto* s = routerOf(env, self);
    // The map is cleared and the two fields are set before CreateMap runs, so the bound handlers
    // are made for a router whose handler and window manager are already in place.
    store(self, &s->m_oActionMethodMap, nullObjectAtom);
    store(self, &s->m_oActionHandler, objectSlotValue(handler));
    store(self, &s->m_oWindowManager, objectSlotValue(windowManager));
    call(env, Member::qxActionRouter_CreateMap, self->toAtom());
}

// The handlers by action name: a plain object the data's names index.
void qxActionRouter_CreateMap(BaseObject* self, MethodEnv* env)
{
    // Each handler is bound to this router because RouteAction later calls it as a plain function
    // without a receiver. The map is filled first and stored last, so the field never holds a
    // half-filled map.
    Atom map = newPlainObject(env);
    for (const ActionEntry& entry : kActions)
        setDynamicProperty(env, map, newText(env, entry.name), boundMethod(env, self, nullObjectAtom, *entry.handler));
    store(self, &routerOf(env, self)->m_oActionMethodMap, map);
}

// The single way from a record to its handler: the record's element name is looked up in the map
// and the bound method is called. A record built in code needs its nodeName set for the same
// reason, or it would find no handler here.
void qxActionRouter_RouteAction(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    Atom map = routerOf(env, self)->m_oActionMethodMap;
    String* name = textOrNull(env, recordName(env, action));
    // The data model makes records only for the mapped names; anything else is reported and skipped.
    if (!name || !hasDynamicProperty(env, map, name)) {
        trace(env, u"ERROR: There is no action named '" + units(name) + u"'");
        return;
    }
    // The order of the three arguments must match the signature of the Do handlers. Nothing is
    // returned to the caller.
    callFunction(env, dynamicProperty(env, map, name), { action, scope, eventInfo });
}

Atom qxActionRouter_GetObjectByValueRef(BaseObject*, Atom scope, Atom ref, MethodEnv* env)
{
    if (!atomIsObject(ref))
        return nullObjectAtom;
    Atom name = referenceName(env, scope, ref);
    // A reference whose value is no text names nothing.
    if (!isText(name))
        return nullObjectAtom;
    // The reference has been evaluated to a name by now. The same scope then looks up the object
    // of that name, so relative names start from the scope's origin.
    return call(env, Member::qxScopeInfo_GetObjectByReference, scope, name, trueAtom);
}

namespace {

bool isQuiz(MethodEnv* env, Atom object)
{
    return isInstanceOf(env, object, tapestry::course::classFor(tapestry::course::TriggerRole::QuizInterface));
}

} // namespace

// Finds a quiz in two steps: first by the name as the scope sees it, then from the player root.
// "Quiz1" is tried as "Quiz1" and then as "_player.Quiz1". The second step also runs when the
// first finds an object that isn't a quiz, so an object with the same name nearby doesn't hide the
// quiz. The result is a quiz or null, never another kind of object.
Atom qxActionRouter_GetQuizByValueRef(BaseObject*, Atom scope, Atom ref, MethodEnv* env)
{
    if (!atomIsObject(ref))
        return nullObjectAtom;
    Atom name = referenceName(env, scope, ref);
    if (!isText(name))
        return nullObjectAtom;
    Atom quiz = call(env, Member::qxScopeInfo_GetObjectByReference, scope, name, falseAtom);
    if (!isQuiz(env, quiz)) {
        Atom global = textAtom(env, u"_player." + textOf(env, name));
        quiz = call(env, Member::qxScopeInfo_GetObjectByReference, scope, global, trueAtom);
    }
    return isQuiz(env, quiz) ? quiz : nullObjectAtom;
}

Atom qxActionRouter_GetCurrentSlide(BaseObject* self, Atom scope, MethodEnv* env)
{
    // An action started by a slide object belongs to the slide that contains it, even if the
    // current window shows another slide by then. Other origins, and a call without a scope, fall
    // back to the current slide of the window manager's current window, which is null when there
    // is no such window.
    Atom origin = atomIsObject(scope) ? originOf(env, scope) : nullObjectAtom;
    if (isInstanceOf(env, origin, tapestry::course::classFor(tapestry::course::TriggerRole::SlideObjectInterface)))
        return getAbove(env, origin, "SlideContainer");
    Atom window = getAbove(env, routerOf(env, self)->m_oWindowManager, "CurrentWindow");
    return atomIsObject(window) ? getAbove(env, window, "CurrentSlide") : nullObjectAtom;
}

bool qxActionRouter_WaitingSlideLoad(BaseObject* self, Atom scope, MethodEnv* env)
{
    // Without a slide there is nothing to wait for.
    Atom slide = qxActionRouter_GetCurrentSlide(self, scope, env);
    // The question goes to the window of the slide that the scope belongs to, which need not be
    // the current window. A slide without a window counts as not waiting.
    Atom window = atomIsObject(slide) ? getAbove(env, slide, "Window") : nullObjectAtom;
    return atomIsObject(window) && atomToBoolean(getAbove(env, window, "WaitingLoad"));
}

// The actions' targets: the owner, the objects a reference names, or the origin's children.
ArrayObject* qxActionRouter_GetActionGroupScope(BaseObject* self, Atom owner, Atom scope, Atom action, MethodEnv* env)
{
    // Without a reference the owner is the one target. The "_children" test reads the reference's
    // raw value, since that word stands for a list and can't be resolved to one object. It tests
    // the start of the text, so a longer value that begins with "_children" is treated alike. A
    // reference that resolves to nothing still adds its null to the list, and DoExeActionGroup
    // skips that entry because it has no controller.
    BaseObject* scoperef = slotsOf<qdActExeActionGroupInstanceSlots>(env, action)->scoperef;
    Atom list = newArray(env);
    if (!scoperef)
        push(env, list, owner);
    else if (startsWith(textOf(env, A(slotsOf<qdValueRefInstanceSlots>(env, scoperef->toAtom())->value)), u"_children"))
        return objectOf<ArrayObject>(call(env, Member::qxIObject_GetObjectList, originOf(env, scope)));
    else
        push(env, list, qxActionRouter_GetObjectByValueRef(self, scope, scoperef->toAtom(), env));
    return objectOf<ArrayObject>(list);
}

void qxActionRouter_DoIfThen(BaseObject*, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    auto* record = slotsOf<qdActIfThenInstanceSlots>(env, action);
    // A conditional whose data hold no condition decides nothing and runs neither branch.
    BaseObject* condition = record->condition;
    Atom statements = condition ? A(slotsOf<qdConditionInstanceSlots>(env, condition->toAtom())->conditionstatements)
                                : nullObjectAtom;
    // The trace names the scope's absolute id so that the faulty trigger can be found in the
    // course.
    if (isNothing(statements) || lengthOf(env, statements) == 0) {
        trace(env,
            u"ERROR: The conditional action has no condition: "
                + textOf(env, get(env, Member::qxScopeInfo_AbsoluteId, scope)));
        return;
    }
    // The first statement alone decides; later entries of the list aren't evaluated.
    bool result = atomToBoolean(
        callStatic(env, Member::qxCondition_static_EvaluateStatement, itemOf(env, statements, 0), scope, eventInfo));
    // The record's slots are fetched again because evaluating the condition runs other code, and
    // the branch lists should be read as they stand afterwards.
    record = slotsOf<qdActIfThenInstanceSlots>(env, action);
    BaseObject* list = result ? record->then_actions : record->else_actions;
    // A conditional without a branch for the result is normal, as in an "if" without an "else", so
    // it ends without a trace line.
    if (!list || isNothing(listActions(env, list)))
        return;
    Atom controller = controllerOf(env, originOf(env, scope));
    // The branch runs in the same scope as the conditional, so values added by an enclosing
    // "foreach" or by group parameters stay in reach of its actions.
    routeActions(env, controller, listActions(env, list), scope, eventInfo);
}

void qxActionRouter_DoForEach(BaseObject*, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    Atom iterables = A(slotsOf<qdActForEachInstanceSlots>(env, action)->iterables);
    if (isNothing(iterables)) {
        trace(env, u"ERROR: No iterations defined for foreach loop.");
        return;
    }
    // The origin stays the same through the loop, so names in the body that start from it mean the
    // same object in each pass. What changes from pass to pass is the set of named values.
    Atom origin = originOf(env, scope);
    BaseObject* actions = slotsOf<qdActForEachInstanceSlots>(env, action)->actions;
    uint32_t count = lengthOf(env, iterables);
    for (uint32_t i = 0; i < count; ++i) {
        // Each pass gets a new scope, so values from one pass don't leak into the next. With three
        // iterables the action list is routed three times, each time with that iterable's named
        // values in a scope chained to the caller's. The values have to be added before the
        // actions are routed, because the actions may refer to them.
        Atom inner = routerScope(env, origin, scope);
        call(env, Member::qxScopeInfo_AddValueRefs, inner,
            A(slotsOf<qdIterableInstanceSlots>(env, itemOf(env, iterables, i))->namedvaluerefs));
        if (actions)
            routeActions(env, controllerOf(env, origin), listActions(env, actions), inner, eventInfo);
    }
}

namespace {

// The "_children" form of an action: a record of the action's kind made for each child (and passed
// on to the child containers).
template <class Runs>
void broadcastToChildren(MethodEnv* env, Atom origin, Atom record, Atom action, Atom eventInfo, Runs runs)
{
    // Two things are routed for a child. If runs(child) says so, it gets the record, which is
    // addressed to that child alone. If it is a container, it also gets the original action, whose
    // "_children" form makes its handler broadcast again one level down. For a group holding a box
    // and an inner group with a button, the box and the inner group may get the record here, and
    // the button is reached when the inner group handles the action.
    Atom children = call(env, Member::qxIObject_GetObjectList, origin);
    uint32_t count = lengthOf(env, children);
    for (uint32_t i = 0; i < count; ++i) {
        Atom child = itemOf(env, children, i);
        // The skip covers both steps: a container without a controller doesn't pass the action on
        // to its own children either.
        Atom controller = controllerOf(env, child);
        // A child without a controller runs nothing.
        if (!atomIsObject(controller))
            continue;
        // The callback may change the record for this child, as the action group's does. It must
        // therefore be called once per child and right before the routing, since the children
        // share one record.
        if (runs(child))
            routeAction(env, controller, record, routerScope(env, child), eventInfo);
        // The original action goes down even when runs(child) was false, so a container that lacks
        // the variable or group doesn't block children that have it. The new scope makes the
        // container the origin, and the next broadcast takes its children from there.
        if (isContainer(env, child))
            routeAction(env, controller, action, routerScope(env, child), eventInfo);
    }
}

// A text missing from a record reads as empty, so the prefix tests and the split below need no
// null check.
std::u16string recordText(String* text) { return text ? units(text) : std::u16string(); }

} // namespace

// Runs a named group of actions. The id's last part names the group and the part before it names
// the object that owns it: "Box.grp" is group "grp" of "Box", while "grp" alone belongs to the
// scope's origin. An id starting with "_children" is turned into one call per child instead.
void qxActionRouter_DoExeActionGroup(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    std::u16string id = recordText(slotsOf<qdActExeActionGroupInstanceSlots>(env, action)->id);
    Split path = splitLast(id);
    Atom group = textAtom(env, path.rest);
    if (startsWith(id, u"_children")) {
        Atom origin = originOf(env, scope);
        // An origin that isn't a container has no children to reach, so the action ends quietly.
        if (!isContainer(env, origin))
            return;
        // The new record calls the plain group name on one child. For "_children.grp" its id is
        // "grp", so when the child's controller routes it, this handler takes the path below with
        // the child as origin and owner. Keeping the prefix would start the broadcast again at the
        // child.
        Atom record = construct(env, Type::qdActExeActionGroup);
        Atom scoperef = construct(env, Type::qdValueRef);
        auto* ref = slotsOf<qdValueRefInstanceSlots>(env, scoperef);
        store(atomObject(scoperef), &ref->type, newText(env, "string"));
        // The element name is copied because the routing finds the handler by it; a record made in
        // code would otherwise match no action.
        store(atomObject(record), &slotsOf<qdDataBaseInstanceSlots>(env, record)->nodeName,
            slotsOf<qdDataBaseInstanceSlots>(env, action)->nodeName);
        auto* made = slotsOf<qdActExeActionGroupInstanceSlots>(env, record);
        store(atomObject(record), &made->id, textOrNull(env, group));
        // The parameters are the same list as in the original action, not evaluated yet. Each
        // child evaluates them in the scope the broadcast makes for it, so a relative reference in
        // them starts from the child and not from the container.
        store(atomObject(record), &made->params, A(slotsOf<qdActExeActionGroupInstanceSlots>(env, action)->params));
        store(atomObject(record), &made->scoperef, scoperef);
        // Before the answer is given, the shared reference is pointed at the child by its full
        // path: a child with the absolute id "S1.Box" gives "_player.S1.Box", which resolves to
        // the same object from whatever scope reads it. A child without the group isn't sent the
        // record, but if it is a container it still receives the original action.
        broadcastToChildren(env, origin, record, action, eventInfo, [&](Atom child) {
            store(atomObject(scoperef), &slotsOf<qdValueRefInstanceSlots>(env, scoperef)->value,
                newText(env, u"_player." + textOf(env, get(env, Member::qxIObject_AbsoluteId, child))));
            return atomToBoolean(call(env, Member::qxIObject_ActionGroupExists, child, group));
        });
        return;
    }
    // Owner and target are separate roles. The owner supplies the actions and the target is the
    // object they run on. For "Box.grp" with a reference to "Circle", the actions come from "Box"
    // and act on "Circle"; without a reference "Box" is both.
    Atom owner = path.dotted
        ? call(env, Member::qxScopeInfo_GetObjectByReference, scope, textAtom(env, path.head), trueAtom)
        : originOf(env, scope);
    Atom targets = A(qxActionRouter_GetActionGroupScope(self, owner, scope, action, env));
    // An owner that can't be found ends the action here, since the loop asks it for the group's
    // actions.
    if (!atomIsObject(owner))
        return;
    Atom params = A(slotsOf<qdActExeActionGroupInstanceSlots>(env, action)->params);
    uint32_t count = lengthOf(env, targets);
    for (uint32_t i = 0; i < count; ++i) {
        // A target may be null when its reference found nothing, and controllerOf then gives null
        // too, so the loop moves on to the next target.
        Atom target = itemOf(env, targets, i);
        Atom controller = controllerOf(env, target);
        if (!atomIsObject(controller))
            continue;
        Atom actions = call(env, Member::qxIObject_GetActionGroupActions, owner, group);
        // The target becomes the origin of a scope that isn't chained to the caller's, so the
        // group doesn't see the caller's named values by itself. They get in through the
        // parameters: AddParams receives the caller's scope next to the list so that they can be
        // evaluated there. This has to happen before the actions are routed.
        Atom inner = routerScope(env, target);
        if (!isNothing(params))
            call(env, Member::qxScopeInfo_AddParams, inner, params, scope);
        routeActions(env, controller, actions, inner, eventInfo);
    }
}

// Changes one variable, or with "_children" the variable of that name on each child that has it.
// In the plain form the scope resolves the full name, so "Box.count" may belong to another object.
// In the other form just the last part counts: "_children.count" looks for "count" on the
// children.
void qxActionRouter_DoAdjustVar(BaseObject*, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    auto* adjust = slotsOf<qdActAdjustVarInstanceSlots>(env, action);
    std::u16string variable = recordText(adjust->variable);
    Atom leaf = textAtom(env, splitLast(variable).rest);
    if (!startsWith(variable, u"_children")) {
        // A name that resolves to no variable ends the action before its value is evaluated.
        Atom target = call(env, Member::qxScopeInfo_GetVariable, scope, textAtom(env, variable), trueAtom);
        if (!atomIsObject(target))
            return;
        // The value's text form; a value that resolves to nothing stays no value ("set" then changes nothing).
        BaseObject* ref = slotsOf<qdActAdjustVarInstanceSlots>(env, action)->value;
        Atom value = nullStringAtom;
        if (ref) {
            // The value is evaluated in the caller's scope and handed over as text, so a number 5
            // arrives at the variable as "5", and converting it to the variable's type is left to
            // AdjustVar. The null check comes before the conversion so that a missing value isn't
            // turned into text.
            Atom resolved = refValue(env, scope, ref->toAtom());
            if (!isNothing(resolved))
                value = textAtom(env, textOf(env, resolved));
        }
        call(env, Member::qxVariable_AdjustVar, target, A(slotsOf<qdActAdjustVarInstanceSlots>(env, action)->operator_),
            value, falseAtom);
        return;
    }
    Atom origin = originOf(env, scope);
    // As with action groups, an origin without children leaves nothing to change.
    if (!isContainer(env, origin))
        return;
    Atom record = construct(env, Type::qdActAdjustVar);
    // The copied element name leads the made record back to this handler when a child's controller
    // routes it.
    store(atomObject(record), &slotsOf<qdDataBaseInstanceSlots>(env, record)->nodeName,
        slotsOf<qdDataBaseInstanceSlots>(env, action)->nodeName);
    auto* made = slotsOf<qdActAdjustVarInstanceSlots>(env, record);
    // The slots of the original action are taken again after the new record has been constructed,
    // and the fields copied below are read from there.
    adjust = slotsOf<qdActAdjustVarInstanceSlots>(env, action);
    store(atomObject(record), &made->operator_, adjust->operator_);
    // The value reference itself is shared, not its result. Each child evaluates it again with
    // itself as the origin, so a relative reference can give a different value for each child.
    store(atomObject(record), &made->value, A(adjust->value));
    // Without its "_children" prefix the name takes the plain path at the child, which ends the
    // broadcast for that record. Going further down is the task of the original action, which
    // broadcastToChildren passes on to child containers.
    store(atomObject(record), &made->variable, textOrNull(env, leaf));
    // The record goes just to children that have the variable, so the others aren't asked to
    // resolve a name they don't know. Unlike the action group's callback, this one leaves the
    // record as it is, because the variable name is the same for each child.
    broadcastToChildren(env, origin, record, action, eventInfo,
        [&](Atom child) { return atomToBoolean(call(env, Member::qxIObject_VariableExists, child, leaf)); });
}

} // namespace mvmplus::courseplayer::compiled
