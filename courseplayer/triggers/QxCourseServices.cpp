// Course timers, the error slides shown when a feature needs the hosting page, and the relay of
// the hosting page's right mouse button to the course root.

#include "courseplayer/triggers/EngineBodies.h"
#include "courseplayer/triggers/ResumeText.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/triggers/Ids/qxActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/qxErrorMessage.h"
#include "generated/courseplayer/triggers/qxObject.h"
#include "generated/courseplayer/triggers/qxRightClickManager.h"
#include "generated/courseplayer/triggers/qxTimer.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;

namespace {

namespace courseservices {

// The script's null-reference error.
constexpr int32_t kNullAccess = 1009;

Atom newSprite(MethodEnv* env)
{
    return constructClass(env, objectOf<ClassClosure>(definition(env, "lumen.display", "Sprite")), {});
}
Atom utilsClass(MethodEnv* env) { return courseClass(env, ClassNumber::qxUtils)->toAtom(); }
int64_t clockNow(MethodEnv* env) { return atomToInt32(callMethod(env, utilsClass(env), "GetTime")); }
int32_t intField(MethodEnv* env, const BaseObject* self, const char* name)
{
    return atomToInt32(field(env, self, name));
}
Atom timeString(MethodEnv* env, int64_t milliseconds, bool roundDown)
{
    return callMethod(env, utilsClass(env), "GetTimeString", { num(env, double(milliseconds)), A(roundDown) });
}
Atom boundHandler(MethodEnv* env, BaseObject* self, const char* name) { return getProperty(env, self->toAtom(), name); }
// The timer's per-frame check, through the engine object's listener registry (which keeps one
// registration per target, type and callable).
void listenForFrames(MethodEnv* env, EventDispatcherObject* self, bool on)
{
    Atom target = field(env, self, "m_spTimeCheck");
    Atom closure = tapestry::kit::boundMethod(env, self, field(env, self, "m_oHandlers"), "CheckTime");
    if (on)
        callMethod(env, self->toAtom(), "AddListener", { target, textAtom(env, "enterFrame"), closure, Ai(env, 0) });
    else
        callMethod(env, self->toAtom(), "RemoveListener", { target, textAtom(env, "enterFrame"), closure });
}

} // namespace courseservices

} // namespace

namespace cs = courseservices;

// ---- qxTimer ----

void qxTimer_classInit(ClassClosure*, MethodEnv*) { }

void qxTimer_constructor(EventDispatcherObject* self, Atom handler, Atom parent, Atom data, MethodEnv* env)
{
    setField(env, self, "m_nDuration", Ai(env, 0));
    setField(env, self, "m_nStartTime", Ai(env, -1));
    setField(env, self, "m_bPlaying", falseAtom);
    setField(env, self, "m_nPauseElapsed", Ai(env, 0));
    setField(env, self, "m_dataTimer", data);
    // The engine object's own data: only the timer's id and element name.
    Atom own = construct(env, ClassNumber::qdObject, {});
    setProperty(env, own, "id", textAtom(env, textField(env, data, "id")));
    setProperty(env, own, "nodeName", textAtom(env, textField(env, data, "nodeName")));
    constructBase(env, self, { handler, parent, own, trueAtom, nullStringAtom });
    setField(env, self, "m_spTimeCheck", cs::newSprite(env));
    setField(env, self, "m_nDuration", Ai(env, atomToInt32(getProperty(env, data, "duration"))));
}

String* qxTimer_ObjectType_get(EventDispatcherObject* self, MethodEnv* env)
{
    return newText(env, units(qxObject_ObjectType_get(self, env)) + u"/timer");
}

int32_t qxTimer_Duration_get(EventDispatcherObject* self, MethodEnv* env)
{
    return cs::intField(env, self, "m_nDuration");
}

int32_t qxTimer_ElapsedTime_get(EventDispatcherObject* self, MethodEnv* env)
{
    int64_t duration = cs::intField(env, self, "m_nDuration");
    int64_t elapsed = flag(env, self->toAtom(), "m_bPlaying")
        ? cs::clockNow(env) - cs::intField(env, self, "m_nStartTime")
        : cs::intField(env, self, "m_nPauseElapsed");
    return static_cast<int32_t>(std::min(elapsed, duration));
}

String* qxTimer_TimeFormatElapsed_get(EventDispatcherObject* self, MethodEnv* env)
{
    return atomToString(env->core(), cs::timeString(env, qxTimer_ElapsedTime_get(self, env), true));
}

String* qxTimer_TimeFormatRemaining_get(EventDispatcherObject* self, MethodEnv* env)
{
    int64_t left = int64_t(cs::intField(env, self, "m_nDuration")) - qxTimer_ElapsedTime_get(self, env);
    return atomToString(env->core(), cs::timeString(env, left, false));
}

String* qxTimer_TimeFormatDuration_get(EventDispatcherObject* self, MethodEnv* env)
{
    return atomToString(env->core(), cs::timeString(env, cs::intField(env, self, "m_nDuration"), true));
}

void qxTimer_StartTimer(EventDispatcherObject* self, MethodEnv* env)
{
    if (flag(env, self->toAtom(), "m_bPlaying"))
        return;
    int32_t paused = cs::intField(env, self, "m_nPauseElapsed");
    if (paused >= cs::intField(env, self, "m_nDuration"))
        return;
    setField(env, self, "m_bPlaying", trueAtom);
    setField(env, self, "m_nStartTime", num(env, double(cs::clockNow(env) - paused)));
    cs::listenForFrames(env, self, true);
    callMethod(env, self->toAtom(), "CheckTime", { nullObjectAtom });
}

void qxTimer_PauseTimer(EventDispatcherObject* self, MethodEnv* env)
{
    if (!flag(env, self->toAtom(), "m_bPlaying"))
        return;
    setField(env, self, "m_bPlaying", falseAtom);
    setField(
        env, self, "m_nPauseElapsed", num(env, double(cs::clockNow(env) - cs::intField(env, self, "m_nStartTime"))));
    cs::listenForFrames(env, self, false);
}

void qxTimer_ResetTimer(EventDispatcherObject* self, MethodEnv* env)
{
    setField(env, self, "m_bPlaying", falseAtom);
    setField(env, self, "m_nPauseElapsed", Ai(env, 0));
    setField(env, self, "m_nStartTime", Ai(env, -1));
    cs::listenForFrames(env, self, false);
}

void qxTimer_CheckTime(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    int64_t elapsed = cs::clockNow(env) - cs::intField(env, self, "m_nStartTime");
    if (elapsed < cs::intField(env, self, "m_nDuration"))
        return;
    callMethod(env, self->toAtom(), "PauseTimer");
    trace(env, u"Dispatch timercomplete");
    Atom event = construct(env, ClassNumber::qxActionEvent,
        { textAtom(env, "timercomplete"), self->toAtom(), nullObjectAtom, falseAtom, falseAtom });
    callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

String* qxTimer_GetResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    std::u16string text = flag(env, self->toAtom(), "m_bPlaying") ? u"1" : u"0";
    return newText(env, text + signedDigits(qxTimer_ElapsedTime_get(self, env)));
}

void qxTimer_SetResumeData(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    if (!text)
        env->toplevel()->throwTypeError(cs::kNullAccess);
    std::u16string all = units(text);
    bool running = !all.empty() && all[0] == u'1';
    int64_t elapsed = signedValue(all.empty() ? std::u16string_view() : std::u16string_view(all).substr(1));
    int64_t now = cs::clockNow(env);
    setField(env, self, "m_nStartTime", num(env, double(static_cast<int32_t>(now - elapsed))));
    setField(env, self, "m_nPauseElapsed", num(env, double(static_cast<int32_t>(elapsed))));
    setField(env, self, "m_bPlaying", A(running));
    cs::listenForFrames(env, self, running);
}

// ---- qxErrorMessage ----

void qxErrorMessage_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstant(env, self, "ERR_EXTERNAL_INTERFACE", textAtom(env, "external_interface"));
    initConstant(env, self, "ERR_YOUTUBE", textAtom(env, "youtube"));
}

void qxErrorMessage_constructor(EventDispatcherObject* self, Atom handler, Atom errors, MethodEnv* env)
{
    constructBase(env, self, {});
    setField(env, self, "m_oActionHandler", handler);
    setField(env, self, "m_strLastErrorFeature", nullStringAtom);
    setField(env, self, "m_oHtmlErrorViewed", newPlainObject(env));
    setField(env, self, "m_arrQueuedErrorType", newArray(env));
    setField(env, self, "m_arrQueuedErrorData", newArray(env));
    setField(env, self, "m_spTimer", cs::newSprite(env));
    setField(env, self, "m_vectorError", errors);
    setField(env, self, "m_fnShowOnExitFrame", cs::boundHandler(env, self, "ShowOnExitFrame"));
}

void qxErrorMessage_ShowError(EventDispatcherObject* self, String* type, String* data, MethodEnv* env)
{
    push(env, field(env, self, "m_arrQueuedErrorType"), A(type));
    push(env, field(env, self, "m_arrQueuedErrorData"), A(data));
    callMethod(env, field(env, self, "m_spTimer"), "addEventListener",
        { textAtom(env, "exitFrame"), field(env, self, "m_fnShowOnExitFrame") });
}

void qxErrorMessage_ShowOnExitFrame(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    Atom types = field(env, self, "m_arrQueuedErrorType");
    if (lengthOf(env, types) == 0) {
        callMethod(env, field(env, self, "m_spTimer"), "removeEventListener",
            { textAtom(env, "exitFrame"), field(env, self, "m_fnShowOnExitFrame") });
        return;
    }
    Atom type = callMethod(env, types, "shift");
    Atom data = callMethod(env, field(env, self, "m_arrQueuedErrorData"), "shift");
    std::u16string id = isNothing(type) ? std::u16string() : textOf(env, type);
    if (id == u"external_interface")
        callMethod(env, self->toAtom(), "ShowHtmlCommError", { type, data });
    else if (id == u"youtube")
        callMethod(env, self->toAtom(), "ShowYouTubeError");
}

namespace {
namespace courseservices {

// Plays the first error slide of the id, when the course has one.
void playErrorSlide(MethodEnv* env, EventDispatcherObject* self, Atom errorId)
{
    Atom utils = courseClass(env, ClassNumber::qdDataUtils)->toAtom();
    Atom error = callMethod(
        env, utils, "GetInstanceByAttr", { field(env, self, "m_vectorError"), textAtom(env, "id"), errorId });
    if (isNothing(error))
        return;
    callMethod(env, field(env, self, "m_oActionHandler"), "GotoAndPlaySlide",
        { textAtom(env, textField(env, error, "slideid")), textAtom(env, textField(env, error, "window")) });
}

} // namespace courseservices
} // namespace

void qxErrorMessage_ShowHtmlCommError(EventDispatcherObject* self, String* errorId, String* messageType, MethodEnv* env)
{
    Atom viewed = field(env, self, "m_oHtmlErrorViewed");
    String* key = messageType ? messageType : newText(env, "null");
    if (!isNothing(getPublicMember(env, viewed, key)))
        return;
    setPublicMember(env, viewed, key, trueAtom);
    String* name = qxErrorMessage_static_GetHTMLCommFeatureName(nullptr, messageType, env);
    if (units(name).empty())
        return;
    setField(env, self, "m_strLastErrorFeature", A(name));
    cs::playErrorSlide(env, self, errorId ? A(errorId) : nullStringAtom);
}

void qxErrorMessage_ShowYouTubeError(EventDispatcherObject* self, MethodEnv* env)
{
    setField(env, self, "m_strLastErrorFeature", textAtom(env, "YouTube video"));
    setPublicMember(env, field(env, self, "m_oHtmlErrorViewed"), newText(env, "youtube"), trueAtom);
    cs::playErrorSlide(env, self, textAtom(env, "external_interface"));
}

String* qxErrorMessage_LastHtmlErrorFeature_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strLastErrorFeature"));
}

String* qxErrorMessage_static_GetHTMLCommFeatureName(ClassClosure*, String* messageType, MethodEnv* env)
{
    static const std::pair<const char16_t*, const char*> kFeatures[] = {
        { u"QX_OpenSwf", "window popups" },
        { u"QX_OpenVideo", "window popups" },
        { u"QX_OpenUrl", "hyperlinks" },
        { u"QX_OpenWebObject", "web object" },
        { u"QX_PrintResults", "print results" },
        { u"QX_ClosePlayer", "close browser" },
        { u"QX_MailTo", "mail to" },
        { u"QX_ExecuteJavascript", "custom javascript" },
    };
    std::u16string type = messageType ? units(messageType) : std::u16string();
    for (auto [message, feature] : kFeatures) {
        if (messageType && type == message)
            return newText(env, feature);
    }
    return newText(env, "");
}

// ---- qxRightClickManager ----

void qxRightClickManager_classInit(ClassClosure*, MethodEnv*) { }

void qxRightClickManager_constructor(BaseObject* self, Atom handler, MethodEnv* env)
{
    setField(env, self, "m_oActionHandler", handler);
    MvmCore* core = env->core();
    ExceptionFrame guard(core);
    try {
        Atom host = definitionIfAny(env, "lumen.external", "ExternalInterface");
        if (atomIsObject(host) && flag(env, host, "available")) {
            callMethod(env, host, "addCallback",
                { textAtom(env, "NotifyRightMouseUp"), getProperty(env, self->toAtom(), "NotifyRightMouseUp") });
            callMethod(env, host, "addCallback",
                { textAtom(env, "NotifyRightMouseDown"), getProperty(env, self->toAtom(), "NotifyRightMouseDown") });
        }
        guard.endTryFrame();
    } catch (Exception*) {
        guard.beginCatchFrame();
        trace(env, u"WARNING: qxRightClickManager cannot create external interface");
    }
}

bool qxRightClickManager_NotifyRightMouseUp(BaseObject* self, MethodEnv* env)
{
    Atom handler = field(env, self, "m_oActionHandler");
    if (!atomIsObject(handler))
        env->toplevel()->throwTypeError(cs::kNullAccess);
    return atomToBoolean(callMethod(env, handler, "TriggerRightMouseUp"));
}

bool qxRightClickManager_NotifyRightMouseDown(BaseObject* self, MethodEnv* env)
{
    Atom handler = field(env, self, "m_oActionHandler");
    if (!atomIsObject(handler))
        env->toplevel()->throwTypeError(cs::kNullAccess);
    return atomToBoolean(callMethod(env, handler, "TriggerRightMouseDown"));
}

} // namespace mvmplus::courseplayer::compiled
