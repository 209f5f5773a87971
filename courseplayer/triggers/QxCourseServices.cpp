// Course timers, the error slides shown when a feature needs the hosting page, and the relay of
// the hosting page's right mouse button to the course root.

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "courseplayer/triggers/ResumeText.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/ExternalInterface.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/courseplayer/model/Ids/qdDataBase.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/model/Ids/qdError.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Ids/qdTimer.h"
#include "generated/courseplayer/model/Slots/qdDataBase.h"
#include "generated/courseplayer/model/Slots/qdError.h"
#include "generated/courseplayer/model/Slots/qdObject.h"
#include "generated/courseplayer/model/Slots/qdTimer.h"
#include "generated/courseplayer/triggers/Ids/qxActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxErrorMessage.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxRightClickManager.h"
#include "generated/courseplayer/triggers/Ids/qxTimer.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxErrorMessage.h"
#include "generated/courseplayer/triggers/Slots/qxObject.h"
#include "generated/courseplayer/triggers/Slots/qxRightClickManager.h"
#include "generated/courseplayer/triggers/Slots/qxTimer.h"
#include "generated/courseplayer/triggers/qxErrorMessage.h"
#include "generated/courseplayer/triggers/qxObject.h"
#include "generated/courseplayer/triggers/qxRightClickManager.h"
#include "generated/courseplayer/triggers/qxTimer.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;
using tapestry::triggers::signedDigits;
using tapestry::triggers::signedValue;
using tapestry::triggers::trace;
namespace P = mvmplus::api::Member;

namespace {

namespace courseservices {

// The script's null-reference error.
constexpr int32_t kNullAccess = 1009;

Atom newSprite(MethodEnv* env) { return construct(env, mvmplus::api::Type::Sprite); }
// The reading is taken as a 32-bit integer and widened to 64 bits, so subtractions made with it
// cannot overflow before a result is narrowed back into a slot.
int64_t clockNow(MethodEnv* env) { return atomToInt32(callStatic(env, Member::qxUtils_static_GetTime)); }
Atom timeString(MethodEnv* env, int64_t milliseconds, bool roundDown)
{
    // The count travels as a double, which holds exactly the totals that come from int slots and
    // their differences.
    return callStatic(env, Member::qxUtils_static_GetTimeString, num(env, double(milliseconds)), A(roundDown));
}
qxTimerInstanceSlots* timerOf(MethodEnv* env, BaseObject* self) { return slots<qxTimerInstanceSlots>(env, self); }
// A time stored in an int slot of the timer: ToInt32 of the number, as a store by name converts it.
int32_t timeSlot(int64_t milliseconds) { return doubleToInt32(double(milliseconds)); }
// The timer's per-frame check, through the engine object's listener registry (which keeps one
// registration per target, type and callable).
void listenForFrames(MethodEnv* env, EventDispatcherObject* self, bool on)
{
    // The sprite is the source of enterFrame, while the timer is the object whose registry records
    // the listener. Adding and removing must name the same sprite, type and closure, or a removal
    // would find no match and CheckTime would go on running each frame.
    Atom target = timerOf(env, self)->m_spTimeCheck;
    Atom closure
        = boundMethod(env, self, slots<qxObjectInstanceSlots>(env, self)->m_oHandlers, Member::qxTimer_CheckTime);
    if (on)
        call(env, Member::qxIObject_AddListener, self->toAtom(), target, textAtom(env, "enterFrame"), closure,
            Ai(env, 0));
    else
        call(env, Member::qxIObject_RemoveListener, self->toAtom(), target, textAtom(env, "enterFrame"), closure);
}

} // namespace courseservices

} // namespace

namespace cs = courseservices;

// ---- qxTimer ----

void qxTimer_classInit(ClassClosure*, MethodEnv*) { }

// The timer record: its id, element name and duration.
void qxTimer_constructor(EventDispatcherObject* self, Atom handler, Atom parent, Atom data, MethodEnv* env)
{
    // A timer that has not started holds a start time of -1 and a saved elapsed time of 0, the
    // state ResetTimer returns it to. The duration stays 0 until the base constructor has
    // returned, so a getter reached during that call sees a timer of zero length.
    auto* s = cs::timerOf(env, self);
    s->m_nDuration = 0;
    s->m_nStartTime = -1;
    s->m_bPlaying = false;
    s->m_nPauseElapsed = 0;
    store(self, &s->m_dataTimer, objectSlotValue(data));
    auto* timer = slotsOf<qdTimerInstanceSlots>(env, data);
    // The engine object's own data: only the timer's id and element name.
    Atom own = construct(env, Type::qdObject);
    // A null string in the record becomes an empty one here, so the base object receives text for
    // both fields, never null.
    auto plain = [](String* text) { return text ? units(text) : std::u16string(); };
    store(atomObject(own), &slotsOf<qdObjectInstanceSlots>(env, own)->id, newText(env, plain(timer->id)));
    store(atomObject(own), &slotsOf<qdDataBaseInstanceSlots>(env, own)->nodeName,
        newText(env, plain(slotsOf<qdDataBaseInstanceSlots>(env, data)->nodeName)));
    constructBase(env, self, { handler, parent, own, trueAtom, nullStringAtom });
    s = cs::timerOf(env, self);
    // The sprite serves as the target of the enterFrame listener, so it has to exist before
    // StartTimer, PauseTimer, ResetTimer or SetResumeData is called.
    store(self, &s->m_spTimeCheck, cs::newSprite(env));
    s->m_nDuration = slotsOf<qdTimerInstanceSlots>(env, data)->duration;
}

String* qxTimer_ObjectType_get(EventDispatcherObject* self, MethodEnv* env)
{
    // The base getter is called directly as a function. A lookup by name on the object would lead
    // back to this override and never end.
    return newText(env, units(qxObject_ObjectType_get(self, env)) + u"/timer");
}

int32_t qxTimer_Duration_get(EventDispatcherObject* self, MethodEnv* env)
{
    return cs::timerOf(env, self)->m_nDuration;
}

// While the timer plays, the value is worked out from the clock on each call; otherwise it is the
// figure saved by the last pause, reset or resume. The result is capped at the duration, since a
// frame can arrive late. With a duration of 5000, a start at 98000 and a clock at 104000, the raw
// 6000 is returned as 5000.
int32_t qxTimer_ElapsedTime_get(EventDispatcherObject* self, MethodEnv* env)
{
    auto* s = cs::timerOf(env, self);
    int64_t duration = s->m_nDuration;
    int64_t elapsed = s->m_bPlaying ? cs::clockNow(env) - cs::timerOf(env, self)->m_nStartTime : s->m_nPauseElapsed;
    return static_cast<int32_t>(std::min(elapsed, duration));
}

String* qxTimer_TimeFormatElapsed_get(EventDispatcherObject* self, MethodEnv* env)
{
    return atomToString(env->core(), cs::timeString(env, qxTimer_ElapsedTime_get(self, env), true));
}

String* qxTimer_TimeFormatRemaining_get(EventDispatcherObject* self, MethodEnv* env)
{
    // Because the elapsed time is capped at the duration, running past the end gives zero left and
    // not a negative number. With a duration of 5000 and 3400 elapsed, 1600 goes to the formatter,
    // with the rounding flag opposite to the one used for elapsed and total time.
    int64_t left = int64_t(cs::timerOf(env, self)->m_nDuration) - qxTimer_ElapsedTime_get(self, env);
    return atomToString(env->core(), cs::timeString(env, left, false));
}

String* qxTimer_TimeFormatDuration_get(EventDispatcherObject* self, MethodEnv* env)
{
    return atomToString(env->core(), cs::timeString(env, cs::timerOf(env, self)->m_nDuration, true));
}

// Starts or continues the count. Calling it on a playing timer changes nothing, so the start time
// is not moved by a second call.
void qxTimer_StartTimer(EventDispatcherObject* self, MethodEnv* env)
{
    auto* s = cs::timerOf(env, self);
    if (s->m_bPlaying)
        return;
    // A timer that has used up its duration stays stopped until ResetTimer clears the saved time.
    // A duration of 0 also ends here, because 0 >= 0, so such a timer does not start and sends no
    // completion event from this call.
    int32_t paused = s->m_nPauseElapsed;
    if (paused >= s->m_nDuration)
        return;
    s->m_bPlaying = true;
    int64_t now = cs::clockNow(env);
    // The start time is set back by the time already used, so elapsed time is a plain difference
    // from the clock. With 2000 ms saved and a clock of 100000, the start becomes 98000, and at
    // 101000 the timer reads 3000.
    cs::timerOf(env, self)->m_nStartTime = cs::timeSlot(now - paused);
    cs::listenForFrames(env, self, true);
    // The first check is made at once, not on the next frame. No event is at hand, so null is
    // passed; CheckTime does not use its event argument.
    call(env, Member::qxTimer_CheckTime, self->toAtom(), nullObjectAtom);
}

void qxTimer_PauseTimer(EventDispatcherObject* self, MethodEnv* env)
{
    if (!cs::timerOf(env, self)->m_bPlaying)
        return;
    // From here on the elapsed getter would return the old saved figure, which is why the new one
    // is computed below straight from the start time. It is stored without the cap, so after
    // completion it can exceed the duration; StartTimer and the getter both allow for that.
    cs::timerOf(env, self)->m_bPlaying = false;
    int64_t now = cs::clockNow(env);
    cs::timerOf(env, self)->m_nPauseElapsed = cs::timeSlot(now - cs::timerOf(env, self)->m_nStartTime);
    cs::listenForFrames(env, self, false);
}

// Works from either state, playing or paused, and sends no event. The duration is kept, so the
// next StartTimer counts the full length again.
void qxTimer_ResetTimer(EventDispatcherObject* self, MethodEnv* env)
{
    auto* s = cs::timerOf(env, self);
    s->m_bPlaying = false;
    s->m_nPauseElapsed = 0;
    s->m_nStartTime = -1;
    cs::listenForFrames(env, self, false);
}

// Runs on each frame while the timer plays, and once directly from StartTimer. Completion is
// therefore noticed on the first check at or after the duration, not at the exact millisecond.
void qxTimer_CheckTime(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    int64_t elapsed = cs::clockNow(env) - cs::timerOf(env, self)->m_nStartTime;
    if (elapsed < cs::timerOf(env, self)->m_nDuration)
        return;
    // The pause comes before the event so that listeners find a stopped timer. A listener may then
    // call ResetTimer and StartTimer to loop it; pausing after the dispatch would stop that new
    // run.
    call(env, Member::qxTimer_PauseTimer, self->toAtom());
    trace(env, u"Dispatch timercomplete");
    Atom event = construct(
        env, Type::qxActionEvent, textAtom(env, "timercomplete"), self->toAtom(), nullObjectAtom, falseAtom, falseAtom);
    call(env, P::EventDispatcher_dispatchEvent, self->toAtom(), event);
}

String* qxTimer_GetResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    // The saved form is one character for the state followed by the elapsed milliseconds. A timer
    // playing at 4500 ms gives "1" and then the digits of 4500. The elapsed part comes from the
    // capped getter, so it does not exceed the duration.
    std::u16string text = cs::timerOf(env, self)->m_bPlaying ? u"1" : u"0";
    return newText(env, text + signedDigits(qxTimer_ElapsedTime_get(self, env)));
}

// Reads back what GetResumeData writes: the text "14500" splits into the flag '1' and the digits
// "4500". Null text raises the script's null-reference error before any field is changed.
void qxTimer_SetResumeData(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    if (!text)
        env->toplevel()->throwTypeError(cs::kNullAccess);
    std::u16string all = units(text);
    // Any first character other than '1' means stopped, and so does empty text. The empty case is
    // tested again on the next line because taking substr(1) of an empty view throws.
    bool running = !all.empty() && all[0] == u'1';
    int64_t elapsed = signedValue(all.empty() ? std::u16string_view() : std::u16string_view(all).substr(1));
    int64_t now = cs::clockNow(env);
    auto* s = cs::timerOf(env, self);
    // Both fields are set whichever state is restored: a playing timer reads the start time and a
    // stopped one reads the saved elapsed time. Unlike StartTimer, no check is made here, so a
    // playing timer saved at its full duration completes on its next frame.
    s->m_nStartTime = static_cast<int32_t>(now - elapsed);
    s->m_nPauseElapsed = static_cast<int32_t>(elapsed);
    s->m_bPlaying = running;
    // Passing the flag straight on also covers restoring a stopped state over a playing timer, as
    // the listener is then removed.
    cs::listenForFrames(env, self, running);
}

// ---- qxErrorMessage ----

namespace {
namespace courseservices {

qxErrorMessageInstanceSlots* errorsOf(MethodEnv* env, BaseObject* self)
{
    return slots<qxErrorMessageInstanceSlots>(env, self);
}

// Both calls use the function stored in m_fnShowOnExitFrame, since a listener is removed by naming
// the same function that was added.
void listenForExit(MethodEnv* env, BaseObject* self, bool on)
{
    auto* s = errorsOf(env, self);
    if (on)
        call(
            env, P::EventDispatcher_addEventListener, s->m_spTimer, textAtom(env, "exitFrame"), s->m_fnShowOnExitFrame);
    else
        call(env, P::EventDispatcher_removeEventListener, s->m_spTimer, textAtom(env, "exitFrame"),
            s->m_fnShowOnExitFrame);
}

} // namespace courseservices
} // namespace

void qxErrorMessage_classInit(ClassClosure* self, MethodEnv* env)
{
    auto* statics = classSlots<qxErrorMessageClassSlots>(self);
    // ShowOnExitFrame compares the queued type with literals of the same spelling, so a change to
    // either constant has to be made there as well.
    store(self, &statics->ERR_EXTERNAL_INTERFACE, newText(env, "external_interface"));
    store(self, &statics->ERR_YOUTUBE, newText(env, "youtube"));
}

void qxErrorMessage_constructor(EventDispatcherObject* self, Atom handler, Atom errors, MethodEnv* env)
{
    constructBase(env, self, {});
    auto* s = cs::errorsOf(env, self);
    store(self, &s->m_oActionHandler, objectSlotValue(handler));
    store(self, &s->m_strLastErrorFeature, nullptr);
    // Used as a set: each message type that has been handled becomes a property with the value
    // true.
    store(self, &s->m_oHtmlErrorViewed, newPlainObject(env));
    // The two arrays form one queue. Entry n of the types belongs to entry n of the data, so they
    // must be filled and emptied together.
    store(self, &s->m_arrQueuedErrorType, newArray(env));
    store(self, &s->m_arrQueuedErrorData, newArray(env));
    store(self, &s->m_spTimer, cs::newSprite(env));
    store(self, &s->m_vectorError, objectSlotValue(errors));
    store(
        self, &s->m_fnShowOnExitFrame, boundMethod(env, self, nullObjectAtom, Member::qxErrorMessage_ShowOnExitFrame));
}

// Shows nothing itself. The request is queued and handled on exitFrame, which lets code in the
// middle of its own work report an error without a slide change happening under it.
void qxErrorMessage_ShowError(EventDispatcherObject* self, String* type, String* data, MethodEnv* env)
{
    push(env, A(cs::errorsOf(env, self)->m_arrQueuedErrorType), A(type));
    push(env, A(cs::errorsOf(env, self)->m_arrQueuedErrorData), A(data));
    cs::listenForExit(env, self, true);
}

// Handles one queued error per exitFrame. With two errors waiting, the first two frames take one
// each, and the third finds the queue empty and removes the listener.
void qxErrorMessage_ShowOnExitFrame(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    Atom types = A(cs::errorsOf(env, self)->m_arrQueuedErrorType);
    if (lengthOf(env, types) == 0) {
        cs::listenForExit(env, self, false);
        return;
    }
    Atom type = call(env, mvmplus::builtin::Member::Array_shift, types);
    // The data is shifted even when the type turns out to be unknown, which keeps the two arrays
    // in step. An entry of unknown type is then dropped without a slide.
    Atom data = call(env, mvmplus::builtin::Member::Array_shift, A(cs::errorsOf(env, self)->m_arrQueuedErrorData));
    std::u16string id = isNothing(type) ? std::u16string() : textOf(env, type);
    if (id == u"external_interface")
        call(env, Member::qxErrorMessage_ShowHtmlCommError, self->toAtom(), type, data);
    else if (id == u"youtube")
        call(env, Member::qxErrorMessage_ShowYouTubeError, self->toAtom());
}

namespace {
namespace courseservices {

// Plays the first error slide of the id, when the course has one.
void playErrorSlide(MethodEnv* env, EventDispatcherObject* self, Atom errorId)
{
    Atom error = callStatic(env, Member::qdDataUtils_static_GetInstanceByAttr, errorsOf(env, self)->m_vectorError,
        textAtom(env, "id"), errorId);
    // A course without an error slide for this id is an accepted case, and playback simply stays
    // where it is.
    if (isNothing(error))
        return;
    auto* slide = slotsOf<qdErrorInstanceSlots>(env, error);
    auto plain = [](String* text) { return text ? units(text) : std::u16string(); };
    call(env, Member::qxActionHandler_GotoAndPlaySlide, errorsOf(env, self)->m_oActionHandler,
        textAtom(env, plain(slide->slideid)), textAtom(env, plain(slide->window)));
}

} // namespace courseservices
} // namespace

// The error slides already shown, by the message type the host page could not serve.
void qxErrorMessage_ShowHtmlCommError(EventDispatcherObject* self, String* errorId, String* messageType, MethodEnv* env)
{
    Atom viewed = cs::errorsOf(env, self)->m_oHtmlErrorViewed;
    // A script object needs a text key, so a null message type is filed under "null".
    String* key = messageType ? messageType : newText(env, "null");
    if (!isNothing(dynamicProperty(env, viewed, key)))
        return;
    // The type is marked before its feature name is looked up, so a type with no name is also
    // skipped early next time. Marks are kept per type, not per feature: QX_OpenSwf and
    // QX_OpenVideo are both "window popups", yet each can bring up the slide once.
    setDynamicProperty(env, viewed, key, trueAtom);
    String* name = qxErrorMessage_static_GetHTMLCommFeatureName(nullptr, messageType, env);
    if (units(name).empty())
        return;
    // The name is stored before the slide is played, so that a slide asking for
    // LastHtmlErrorFeature as it starts gets this error and not the previous one.
    store(self, &cs::errorsOf(env, self)->m_strLastErrorFeature, name);
    cs::playErrorSlide(env, self, errorId ? A(errorId) : nullStringAtom);
}

void qxErrorMessage_ShowYouTubeError(EventDispatcherObject* self, MethodEnv* env)
{
    store(self, &cs::errorsOf(env, self)->m_strLastErrorFeature, newText(env, "YouTube video"));
    setDynamicProperty(env, cs::errorsOf(env, self)->m_oHtmlErrorViewed, newText(env, "youtube"), trueAtom);
    // The slide is looked up under the "external_interface" id, so both kinds of error share one
    // slide and differ in the feature name stored above.
    cs::playErrorSlide(env, self, textAtom(env, "external_interface"));
}

String* qxErrorMessage_LastHtmlErrorFeature_get(EventDispatcherObject* self, MethodEnv* env)
{
    return cs::errorsOf(env, self)->m_strLastErrorFeature;
}

// Matches the whole message type, including case. Null or an unlisted type gives empty text, which
// ShowHtmlCommError takes as nothing to show; a new message needs a row here before its failure
// can reach the learner.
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

// The host page's callbacks, when the platform has an external interface and it is available.
void qxRightClickManager_constructor(BaseObject* self, Atom handler, MethodEnv* env)
{
    // The handler is stored before the callbacks are registered, because the page may call them as
    // soon as they exist and both read this field.
    store(self, &slots<qxRightClickManagerInstanceSlots>(env, self)->m_oActionHandler, objectSlotValue(handler));
    MvmCore* core = env->core();
    ExceptionFrame guard(core);
    try {
        Atom host = definitionIfAny(env, "lumen.external", "ExternalInterface");
        // The order matters: the static property is read only after the class has been found, so a
        // platform without it skips the registration quietly.
        if (atomIsObject(host) && atomToBoolean(getStatic(env, P::ExternalInterface_static_available))) {
            callStatic(env, P::ExternalInterface_static_addCallback, textAtom(env, "NotifyRightMouseUp"),
                boundMethod(env, self, nullObjectAtom, Member::qxRightClickManager_NotifyRightMouseUp));
            callStatic(env, P::ExternalInterface_static_addCallback, textAtom(env, "NotifyRightMouseDown"),
                boundMethod(env, self, nullObjectAtom, Member::qxRightClickManager_NotifyRightMouseDown));
        }
        guard.endTryFrame();
    } catch (Exception*) {
        // A failure while registering is traced and goes no further, so the manager is still
        // constructed. If the second addCallback is the one that fails, the first callback stays
        // registered.
        guard.beginCatchFrame();
        trace(env, u"WARNING: qxRightClickManager cannot create external interface");
    }
}

// The boolean answer of the action handler goes back to the page as the result of its call. A
// missing handler raises a script error instead of returning false.
bool qxRightClickManager_NotifyRightMouseUp(BaseObject* self, MethodEnv* env)
{
    Atom handler = slots<qxRightClickManagerInstanceSlots>(env, self)->m_oActionHandler;
    if (!atomIsObject(handler))
        env->toplevel()->throwTypeError(cs::kNullAccess);
    return atomToBoolean(call(env, Member::qxActionHandler_TriggerRightMouseUp, handler));
}

bool qxRightClickManager_NotifyRightMouseDown(BaseObject* self, MethodEnv* env)
{
    Atom handler = slots<qxRightClickManagerInstanceSlots>(env, self)->m_oActionHandler;
    if (!atomIsObject(handler))
        env->toplevel()->throwTypeError(cs::kNullAccess);
    return atomToBoolean(call(env, Member::qxActionHandler_TriggerRightMouseDown, handler));
}

} // namespace mvmplus::courseplayer::compiled
