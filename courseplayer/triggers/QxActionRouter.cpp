// qxActionRouter: the map of the 99 action names, routing, value references and scopes, the
// "_children" broadcast, the flow-control actions and "adjustvar". The handlers of the other action
// families are in QxActionHandlers.cpp.

#include "generated/courseplayer/triggers/qxActionRouter.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "courseplayer/triggers/TriggerRoles.h"
#include "generated/courseplayer/model/Ids/qdActAdjustVar.h"
#include "generated/courseplayer/model/Ids/qdActExeActionGroup.h"
#include "generated/courseplayer/model/Ids/qdValueRef.h"
#include "generated/courseplayer/triggers/Ids/qxCondition.h"
#include "generated/courseplayer/triggers/Ids/qxIObjectContainer.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "generated/courseplayer/triggers/qxAction.h"

#include <utility>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;

namespace {

// The action constants in declaration order: {constant, action name, handler}.
struct ActionEntry {
    const char* constant;
    const char* name;
    const char* handler;
};
constexpr ActionEntry kActions[] = {
    { "ACT_IF", "if_action", "DoIfThen" },
    { "ACT_FOREACH", "foreach", "DoForEach" },
    { "ACT_MOVE", "move", "DoMove" },
    { "ACT_MOVETO", "moveto", "DoMoveTo" },
    { "ACT_SHOW", "show", "DoShow" },
    { "ACT_HIDE", "hide", "DoHide" },
    { "ACT_EXE_ANIMATION", "exe_animation", "DoExeAnimation" },
    { "ACT_TRIGGER_CUSTOM_SLIDE_EVENT", "trigger_custom_slide_event", "DoTriggerCustomSlideEvent" },
    { "ACT_TRIGGER_WEBOBJECT_CLIENT_EVENT", "trigger_webobject_client_event", "DoTriggerWebObjectClientEvent" },
    { "ACT_TRIGGER_HOST_EVENT", "trigger_host_event", "DoTriggerHostEvent" },
    { "ACT_GET_MOUSE_POSITION", "get_mouse_position", "DoGetMousePosition" },
    { "ACT_CANCEL_EVENT", "cancel_event", "DoCancelEvent" },
    { "ACT_CLOSE_WND_GOTO_SLIDE", "closewndgotoslide", "DoCloseWndGotoSlide" },
    { "ACT_GOTO_PLAY", "gotoplay", "DoGotoPlay" },
    { "ACT_NEXT_DRAW_SLIDE", "playnextdrawslide", "DoNextDrawSlide" },
    { "ACT_RESET_QUIZ", "resetquiz", "DoResetQuiz" },
    { "ACT_RESET_PLAYER", "reset_player", "DoResetPlayer" },
    { "ACT_SET_QUIZ_COMPLETE", "setquizcomplete", "DoSetQuizComplete" },
    { "ACT_POST_ZQ_RESULTS", "post_zq_results", "DoPostZQResults" },
    { "ACT_NEXT_UNANSWERED_SLIDE", "nextunansweredslide", "DoNextUnansweredSlide" },
    { "ACT_NEXT_UNSUBMITTED_SLIDE", "nextunsubmittedslide", "DoNextUnsubmittedSlide" },
    { "ACT_NEXT_VIEWED_SLIDE", "nextviewedslide", "DoNextViewedSlide" },
    { "ACT_OBJECT_ACTION", "object_action", "DoObjectAction" },
    { "ACT_TRIGGER_NEXT_SLIDE", "trigger_next_slide", "DoTriggerNextSlide" },
    { "ACT_TRIGGER_PREV_SLIDE", "trigger_prev_slide", "DoTriggerPrevSlide" },
    { "ACT_TRIGGER_SUBMIT_SLIDE", "trigger_submit_slide", "DoTriggerSubmitSlide" },
    { "ACT_TRIGGER_SUBMITALL_SLIDE", "trigger_submitall_slide", "DoTriggerSubmitAllSlide" },
    { "ACT_TRIGGER_SLIDE_FINISH", "trigger_slide_finish", "DoTriggerSlideFinish" },
    { "ACT_NEXT_HISTORY", "history_next", "DoNextHistory" },
    { "ACT_PREV_HISTORY", "history_prev", "DoPrevHistory" },
    { "ACT_PREV_SCENE", "history_prev_scene", "DoPrevScene" },
    { "ACT_PREV_HISTORY_GROUP", "history_prev_group", "DoPrevHistoryGroup" },
    { "ACT_PRINT_RESULTS", "printresults", "DoPrintResults" },
    { "ACT_EMAIL_RESULTS", "emailresults", "DoEmailResults" },
    { "ACT_SEEK_TIMELINE", "seek_timeline", "DoSeekTimeline" },
    { "ACT_PAUSE_TIMELINE", "pause_timeline", "DoPauseTimeline" },
    { "ACT_RESUME_TIMELINE", "resume_timeline", "DoResumeTimeline" },
    { "ACT_PAUSE_ANIMATIONS", "pause_animations", "DoPauseAnimations" },
    { "ACT_PLAY_MEDIA", "media_play", "DoPlayMedia" },
    { "ACT_PAUSE_MEDIA", "media_pause", "DoPauseMedia" },
    { "ACT_SEEK_MEDIA", "media_seek", "DoSeekMedia" },
    { "ACT_TOGGLE_MEDIA", "media_toggle", "DoToggleMedia" },
    { "ACT_SET_VOLUME", "set_volume", "DoSetVolume" },
    { "ACT_RESUME_ALL_TIMELINES", "resume_all_timelines", "DoResumeAllTimelines" },
    { "ACT_PAUSE_ALL_TIMELINES", "pause_all_timelines", "DoPauseAllTimelines" },
    { "ACT_ZOOMPAN", "zoompan", "DoZoomPan" },
    { "ACT_ADJUST_VAR", "adjustvar", "DoAdjustVar" },
    { "ACT_SET_OBJECT_STATE", "setobjstate", "DoSetObjectState" },
    { "ACT_UPDATE_SCROLL_HEIGHT", "updatescrollheight", "DoUpdateScrollHeight" },
    { "ACT_UPDATE_SCROLL_POSITION", "updatescrollpos", "DoUpdateScrollPosition" },
    { "ACT_SET_ENABLED", "set_enabled", "DoSetEnabled" },
    { "ACT_SET_REVIEW", "set_review", "DoSetReview" },
    { "ACT_BRING_TO_FRONT", "bringtofront", "DoBringToFront" },
    { "ACT_SEND_TO_BACK", "sendtoback", "DoSendToBack" },
    { "ACT_RESET_DEPTH", "resetdepth", "DoResetDepth" },
    { "ACT_SHOW_SLIDELAYER", "show_slidelayer", "DoShowSlideLayer" },
    { "ACT_HIDE_SLIDELAYER", "hide_slidelayer", "DoHideSlideLayer" },
    { "ACT_HIDE_ALL_SLIDELAYERS", "hideallslidelayers", "DoHideAllSlideLayers" },
    { "ACT_SET_ACTIVE_TIMELINE", "setactivetimeline", "DoSetActiveTimeline" },
    { "ACT_SET_DRAW_REVIEW", "setdrawreview", "DoSetDrawReview" },
    { "ACT_EVAL_INTERACTION", "eval_interaction", "DoEvalInteraction" },
    { "ACT_EVAL_ALL_INTERACTIONS", "eval_all_interactions", "DoEvalAllInteractions" },
    { "ACT_EVAL_ALL_UNANSWERED", "eval_all_unanswered", "DoEvalAllUnanswered" },
    { "ACT_EXE_ACTIONGROUP", "exe_actiongroup", "DoExeActionGroup" },
    { "ACT_DEBUG_TRACE", "debug_trace", "DoDebugTrace" },
    { "ACT_DEBUG_ERROR", "debug_error", "DoDebugError" },
    { "ACT_NOTIFY_PREVIEW", "notify_preview", "DoNotifyPreview" },
    { "ACT_OPEN_WEBOBJECT", "open_webobject", "DoOpenWebObject" },
    { "ACT_CLOSE_WEBOBJECT", "close_webobject", "DoCloseWebObject" },
    { "ACT_OPEN_URL", "open_url", "DoOpenURL" },
    { "ACT_EMAILTO", "emailto", "DoEmailTo" },
    { "ACT_EXE_JAVASCRIPT", "exe_javascript", "DoExeJavascript" },
    { "ACT_OPEN_SWF", "open_swf", "DoOpenSwf" },
    { "ACT_CLOSE_PLAYER", "close_player", "DoClosePlayer" },
    { "ACT_OPEN_VIDEO", "open_video", "DoOpenVideo" },
    { "ACT_SET_FOCUS", "setfocus", "DoSetFocus" },
    { "ACT_CLOSE_WINDOW", "close_window", "DoCloseWindow" },
    { "ACT_RESUME_PLAYER", "resume_player", "DoResumePlayer" },
    { "ACT_SAVE_RESUME_DATA", "save_resume_data", "DoSaveResumeData" },
    { "ACT_STORE_RESUME_DATA", "store_resume_data", "DoStoreVarResumeData" },
    { "ACT_RESTORE_RESUME_STATE", "restore_resume_state", "DoRestoreResumeData" },
    { "ACT_SET_FRAME_LAYOUT", "set_frame_layout", "DoSetFrameLayout" },
    { "ACT_SET_CONTROL_LAYOUT", "set_frame_control_layout", "DoSetFrameControlLayout" },
    { "ACT_SET_STRING_TABLE", "set_frame_string_table", "DoSetStringTable" },
    { "ACT_SET_COLOR_SCHEME", "set_frame_color_scheme", "DoSetColorScheme" },
    { "ACT_ENABLE_FRAME_CONTROL", "enable_frame_control", "DoEnableFrameControl" },
    { "ACT_ENABLE_WINDOW_CONTROL", "enable_window_control", "DoEnableWindowControl" },
    { "ACT_SET_WINDOW_CONTROL_VISIBLE", "set_window_control_visible", "DoSetWindowControlVisible" },
    { "ACT_NOTIFY_LINK_SELECTED", "notifylinkselected", "DoNotifyLinkSelected" },
    { "ACT_SET_WINDOW_CONTROL_LAYOUT", "set_window_control_layout", "DoSetWindowControlLayout" },
    { "ACT_ADD_CHOICE_RESPONSE", "addchoiceresponse", "DoAddChoiceResponse" },
    { "ACT_ADD_PAIR_RESPONSE", "addpairresponse", "DoAddPairResponse" },
    { "ACT_START_TIMER", "starttimer", "DoStartTimer" },
    { "ACT_PAUSE_TIMER", "pausetimer", "DoPauseTimer" },
    { "ACT_RESET_TIMER", "resettimer", "DoResetTimer" },
    { "ACT_SHOW_TIMER", "showtimer", "DoShowTimer" },
    { "ACT_HIDE_TIMER", "hidetimer", "DoHideTimer" },
    { "ACT_RESTART_GLOBAL_AUDIO", "restart_global_audio", "DoRestartGlobalAudio" },
    { "ACT_RESTART_GLOBAL_VIDEO", "restart_global_video", "DoRestartGlobalVideo" },
};

Atom routerScope(MethodEnv* env, Atom origin, Atom previous = nullObjectAtom)
{
    return construct(env, ClassNumber::qxScopeInfo, { origin, previous });
}

Atom controllerOf(MethodEnv* env, Atom object)
{
    return atomIsObject(object) ? getProperty(env, object, "EventController") : nullObjectAtom;
}

bool isContainer(MethodEnv* env, Atom object) { return isInstanceOf(env, object, ClassNumber::qxIObjectContainer); }

// The name of a value reference: its value as the scope evaluates it, when that is a text.
Atom referenceName(MethodEnv* env, Atom scope, Atom ref)
{
    Atom name = callMethod(env, scope, "GetValue", { getProperty(env, ref, "type"), getProperty(env, ref, "value") });
    return isText(name) ? name : nullStringAtom;
}

} // namespace

// ---- qxAction ----

void qxAction_classInit(ClassClosure* self, MethodEnv* env)
{
    for (const ActionEntry& entry : kActions)
        initConstant(env, self, entry.constant, textAtom(env, entry.name));
}

void qxAction_constructor(BaseObject* self, Atom origin, Atom action, Atom eventInfo, MethodEnv* env)
{
    setField(env, self, "m_dataAction", action);
    setField(env, self, "m_oOrigin", origin);
    setField(env, self, "m_oEvtInfo", eventInfo);
}
Atom qxAction_ActionData_get(BaseObject* self, MethodEnv* env) { return field(env, self, "m_dataAction"); }
String* qxAction_ActionType_get(BaseObject* self, MethodEnv* env)
{
    return textOrNull(env, getProperty(env, field(env, self, "m_dataAction"), "nodeName"));
}
Atom qxAction_Origin_get(BaseObject* self, MethodEnv* env) { return field(env, self, "m_oOrigin"); }
Atom qxAction_EventInfo_get(BaseObject* self, MethodEnv* env) { return field(env, self, "m_oEvtInfo"); }

// ---- qxActionRouter ----

void qxActionRouter_classInit(ClassClosure* self, MethodEnv* env)
{
    const std::pair<const char*, const char*> constants[]
        = { { "SCOPE_PLAYER", "_player" }, { "SCOPE_PARENT", "_parent" }, { "SCOPE_THIS", "_this" },
              { "SCOPE_INVALID", "_invalid" }, { "SCOPE_CHILDREN", "_children" } };
    for (auto [name, value] : constants)
        initConstant(env, self, name, textAtom(env, value));
}

void qxActionRouter_constructor(BaseObject* self, Atom handler, Atom windowManager, MethodEnv* env)
{
    setField(env, self, "m_oActionMethodMap", nullObjectAtom);
    setField(env, self, "m_oActionHandler", handler);
    setField(env, self, "m_oWindowManager", windowManager);
    callMethod(env, self->toAtom(), "CreateMap");
}

void qxActionRouter_CreateMap(BaseObject* self, MethodEnv* env)
{
    Atom map = newPlainObject(env);
    for (const ActionEntry& entry : kActions)
        setPublicMember(env, map, newText(env, entry.name), getProperty(env, self->toAtom(), entry.handler));
    setField(env, self, "m_oActionMethodMap", map);
}

void qxActionRouter_RouteAction(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    Atom map = field(env, self, "m_oActionMethodMap");
    String* name = textOrNull(env, getProperty(env, action, "nodeName"));
    // The data model makes records only for the mapped names; anything else is reported and skipped.
    if (!name || !hasPublicMember(env, map, name)) {
        trace(env, u"ERROR: There is no action named '" + units(name) + u"'");
        return;
    }
    callFunction(env, getPublicMember(env, map, name), { action, scope, eventInfo });
}

Atom qxActionRouter_GetObjectByValueRef(BaseObject*, Atom scope, Atom ref, MethodEnv* env)
{
    if (!atomIsObject(ref))
        return nullObjectAtom;
    Atom name = referenceName(env, scope, ref);
    // A reference whose value is no text names nothing.
    if (!isText(name))
        return nullObjectAtom;
    return callMethod(env, scope, "GetObjectByReference", { name, trueAtom });
}

namespace {

bool isQuiz(MethodEnv* env, Atom object)
{
    return isInstanceOf(env, object, tapestry::course::classFor(tapestry::course::TriggerRole::QuizInterface));
}

} // namespace

Atom qxActionRouter_GetQuizByValueRef(BaseObject*, Atom scope, Atom ref, MethodEnv* env)
{
    if (!atomIsObject(ref))
        return nullObjectAtom;
    Atom name = referenceName(env, scope, ref);
    if (!isText(name))
        return nullObjectAtom;
    Atom quiz = callMethod(env, scope, "GetObjectByReference", { name, falseAtom });
    if (!isQuiz(env, quiz)) {
        Atom global = textAtom(env, u"_player." + textOf(env, name));
        quiz = callMethod(env, scope, "GetObjectByReference", { global, trueAtom });
    }
    return isQuiz(env, quiz) ? quiz : nullObjectAtom;
}

Atom qxActionRouter_GetCurrentSlide(BaseObject* self, Atom scope, MethodEnv* env)
{
    Atom origin = atomIsObject(scope) ? getProperty(env, scope, "Origin") : nullObjectAtom;
    if (isInstanceOf(env, origin, tapestry::course::classFor(tapestry::course::TriggerRole::SlideObjectInterface)))
        return getProperty(env, origin, "SlideContainer");
    Atom window = getProperty(env, field(env, self, "m_oWindowManager"), "CurrentWindow");
    return atomIsObject(window) ? getProperty(env, window, "CurrentSlide") : nullObjectAtom;
}

bool qxActionRouter_WaitingSlideLoad(BaseObject* self, Atom scope, MethodEnv* env)
{
    // Without a slide there is nothing to wait for.
    Atom slide = qxActionRouter_GetCurrentSlide(self, scope, env);
    Atom window = atomIsObject(slide) ? getProperty(env, slide, "Window") : nullObjectAtom;
    return atomIsObject(window) && flag(env, window, "WaitingLoad");
}

ArrayObject* qxActionRouter_GetActionGroupScope(BaseObject* self, Atom owner, Atom scope, Atom action, MethodEnv* env)
{
    Atom scoperef = getProperty(env, action, "scoperef");
    Atom list = newArray(env);
    if (!atomIsObject(scoperef))
        push(env, list, owner);
    else if (startsWith(textField(env, scoperef, "value"), u"_children"))
        return objectOf<ArrayObject>(callMethod(env, getProperty(env, scope, "Origin"), "GetObjectList"));
    else
        push(env, list, qxActionRouter_GetObjectByValueRef(self, scope, scoperef, env));
    return objectOf<ArrayObject>(list);
}

void qxActionRouter_DoIfThen(BaseObject*, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    // A conditional whose data hold no condition decides nothing and runs neither branch.
    Atom condition = getProperty(env, action, "condition");
    Atom statements = atomIsObject(condition) ? getProperty(env, condition, "conditionstatements") : nullObjectAtom;
    if (isNothing(statements) || lengthOf(env, statements) == 0) {
        trace(env,
            u"ERROR: The conditional action has no condition: " + textOf(env, getProperty(env, scope, "AbsoluteId")));
        return;
    }
    ClassClosure* conditions = courseClass(env, ClassNumber::qxCondition);
    bool result = atomToBoolean(
        callMethod(env, conditions->toAtom(), "EvaluateStatement", { itemOf(env, statements, 0), scope, eventInfo }));
    Atom list = getProperty(env, action, result ? "then_actions" : "else_actions");
    if (!atomIsObject(list) || isNothing(getProperty(env, list, "actions")))
        return;
    Atom controller = controllerOf(env, getProperty(env, scope, "Origin"));
    callMethod(env, controller, "RouteActions", { getProperty(env, list, "actions"), scope, eventInfo });
}

void qxActionRouter_DoForEach(BaseObject*, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    Atom iterables = getProperty(env, action, "iterables");
    if (isNothing(iterables)) {
        trace(env, u"ERROR: No iterations defined for foreach loop.");
        return;
    }
    Atom origin = getProperty(env, scope, "Origin");
    Atom actions = getProperty(env, action, "actions");
    uint32_t count = lengthOf(env, iterables);
    for (uint32_t i = 0; i < count; ++i) {
        Atom inner = routerScope(env, origin, scope);
        callMethod(env, inner, "AddValueRefs", { getProperty(env, itemOf(env, iterables, i), "namedvaluerefs") });
        if (atomIsObject(actions))
            callMethod(env, controllerOf(env, origin), "RouteActions",
                { getProperty(env, actions, "actions"), inner, eventInfo });
    }
}

void qxActionRouter_DoExeActionGroup(BaseObject* self, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    std::u16string id = textField(env, action, "id");
    Split path = splitLast(id);
    Atom group = textAtom(env, path.rest);
    if (startsWith(id, u"_children")) {
        Atom origin = getProperty(env, scope, "Origin");
        if (!isContainer(env, origin))
            return;
        Atom record = construct(env, ClassNumber::qdActExeActionGroup, {});
        Atom scoperef = construct(env, ClassNumber::qdValueRef, {});
        setProperty(env, scoperef, "type", textAtom(env, "string"));
        setProperty(env, record, "nodeName", getProperty(env, action, "nodeName"));
        setProperty(env, record, "id", group);
        setProperty(env, record, "params", getProperty(env, action, "params"));
        setProperty(env, record, "scoperef", scoperef);
        Atom children = callMethod(env, origin, "GetObjectList");
        uint32_t count = lengthOf(env, children);
        for (uint32_t i = 0; i < count; ++i) {
            Atom child = itemOf(env, children, i);
            Atom controller = controllerOf(env, child);
            // A child without a controller runs nothing.
            if (!atomIsObject(controller))
                continue;
            setProperty(env, scoperef, "value",
                textAtom(env, u"_player." + textOf(env, getProperty(env, child, "AbsoluteId"))));
            if (atomToBoolean(callMethod(env, child, "ActionGroupExists", { group })))
                callMethod(env, controller, "RouteAction", { record, routerScope(env, child), eventInfo });
            if (isContainer(env, child))
                callMethod(env, controller, "RouteAction", { action, routerScope(env, child), eventInfo });
        }
        return;
    }
    Atom owner = path.dotted ? callMethod(env, scope, "GetObjectByReference", { textAtom(env, path.head), trueAtom })
                             : getProperty(env, scope, "Origin");
    Atom targets = A(qxActionRouter_GetActionGroupScope(self, owner, scope, action, env));
    if (!atomIsObject(owner))
        return;
    Atom params = getProperty(env, action, "params");
    uint32_t count = lengthOf(env, targets);
    for (uint32_t i = 0; i < count; ++i) {
        Atom target = itemOf(env, targets, i);
        Atom controller = controllerOf(env, target);
        if (!atomIsObject(controller))
            continue;
        Atom actions = callMethod(env, owner, "GetActionGroupActions", { group });
        Atom inner = routerScope(env, target);
        if (!isNothing(params))
            callMethod(env, inner, "AddParams", { params, scope });
        callMethod(env, controller, "RouteActions", { actions, inner, eventInfo });
    }
}

void qxActionRouter_DoAdjustVar(BaseObject*, Atom action, Atom scope, Atom eventInfo, MethodEnv* env)
{
    std::u16string variable = textField(env, action, "variable");
    Atom leaf = textAtom(env, splitLast(variable).rest);
    if (!startsWith(variable, u"_children")) {
        Atom target = callMethod(env, scope, "GetVariable", { textAtom(env, variable), trueAtom });
        if (!atomIsObject(target))
            return;
        // The value's text form; a value that resolves to nothing stays no value ("set" then changes nothing).
        Atom ref = getProperty(env, action, "value");
        Atom value = nullStringAtom;
        if (atomIsObject(ref)) {
            Atom resolved
                = callMethod(env, scope, "GetValue", { getProperty(env, ref, "type"), getProperty(env, ref, "value") });
            if (!isNothing(resolved))
                value = textAtom(env, textOf(env, resolved));
        }
        callMethod(env, target, "AdjustVar", { getProperty(env, action, "operator"), value, falseAtom });
        return;
    }
    Atom origin = getProperty(env, scope, "Origin");
    if (!isContainer(env, origin))
        return;
    Atom record = construct(env, ClassNumber::qdActAdjustVar, {});
    setProperty(env, record, "nodeName", getProperty(env, action, "nodeName"));
    setProperty(env, record, "operator", getProperty(env, action, "operator"));
    setProperty(env, record, "value", getProperty(env, action, "value"));
    setProperty(env, record, "variable", leaf);
    Atom children = callMethod(env, origin, "GetObjectList");
    uint32_t count = lengthOf(env, children);
    for (uint32_t i = 0; i < count; ++i) {
        Atom child = itemOf(env, children, i);
        Atom controller = controllerOf(env, child);
        if (!atomIsObject(controller))
            continue;
        if (atomToBoolean(callMethod(env, child, "VariableExists", { leaf })))
            callMethod(env, controller, "RouteAction", { record, routerScope(env, child), eventInfo });
        if (isContainer(env, child))
            callMethod(env, controller, "RouteAction", { action, routerScope(env, child), eventInfo });
    }
}

} // namespace mvmplus::courseplayer::compiled
