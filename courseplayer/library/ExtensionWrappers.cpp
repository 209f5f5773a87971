// ZORUtils, ZOREvtUtils and IZORUtils: the script side of the application's own native extension.
// The wrapper calls its context's functions by name and turns the context's status events into
// ZOREvtUtils events of its own.

#include "courseplayer/library/LoaderSupport.h"

#include "generated/api/ApiLibrary/Ids/ExtensionContext.h"
#include "generated/courseplayer/library/IZORUtils.h"
#include "generated/courseplayer/library/Ids/ZOREvtUtils.h"
#include "generated/courseplayer/library/ZOREvtUtils.h"
#include "generated/courseplayer/library/ZORUtils.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/player/PlayerToplevel.h"

#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/StatusEvent.h"
#include "generated/courseplayer/library/Ids/ZORUtils.h"
#include "generated/courseplayer/library/Slots/ZOREvtUtils.h"
#include "generated/courseplayer/library/Slots/ZORUtils.h"
#include <cmath>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;
using tapestry::triggers::trace;

namespace {

// ToInt32 of a number.
int32_t toInt32(double value)
{
    // NaN and the infinities have no integer value and give 0, so a status level that is not a
    // number ends up as result 0.
    if (!std::isfinite(value))
        return 0;
    // The fraction is dropped before the value is reduced modulo 2 to the 32nd: 4294967297.5
    // becomes 4294967297 and then 1.
    double wrapped = std::fmod(std::trunc(value), 4294967296.0);
    // fmod keeps the sign of its first operand, so a negative remainder is moved into the unsigned
    // range first. For -1 this gives 4294967295, which the casts below turn back into -1.
    if (wrapped < 0)
        wrapped += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(wrapped));
}

// Reads the slot afresh on each call; it holds null until the constructor has stored the created
// context.
Atom context(MethodEnv* env, EventDispatcherObject* self)
{
    return A(slots<ZORUtilsInstanceSlots>(env, self)->context);
}

// The single path by which the ZORUtils methods reach the extension: the function's name goes
// first, followed by its arguments in the order given.
Atom callContext(MethodEnv* env, EventDispatcherObject* self, const char* name, std::initializer_list<Atom> arguments)
{
    std::vector<Atom> all { textAtom(env, name) };
    all.insert(all.end(), arguments.begin(), arguments.end());
    Atom target = context(env, self);
    // Without a context the call raises the script's null access TypeError here, before anything
    // reaches the extension.
    if (isNothing(target))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    // The count includes the name, so one to three atoms mean zero to two arguments. The default
    // case reads six atoms and fits ErrorMsg, which passes five arguments; a call with three or
    // four arguments needs a case of its own.
    switch (all.size()) {
    case 1:
        return call(env, api::Member::ExtensionContext_call, target, all[0]);
    case 2:
        return call(env, api::Member::ExtensionContext_call, target, all[0], all[1]);
    case 3:
        return call(env, api::Member::ExtensionContext_call, target, all[0], all[1], all[2]);
    default:
        return call(env, api::Member::ExtensionContext_call, target, all[0], all[1], all[2], all[3], all[4], all[5]);
    }
}

} // namespace

// ---- IZORUtils, ZOREvtUtils ----

void IZORUtils_classInit(ClassClosure*, MethodEnv*) { }

void ZOREvtUtils_classInit(ClassClosure* self, MethodEnv* env)
{
    // The constant's value ends in CLOSED although its name ends in CLOSE. ZORUtils_OnStatusEvent
    // compares with the same text and uses it as the event type, so the two must stay equal.
    storeString(self, &classSlots<ZOREvtUtilsClassSlots>(self)->EVT_ALERT_CLOSE, newText(env, "EVT_ALERT_CLOSED"));
    storeString(
        self, &classSlots<ZOREvtUtilsClassSlots>(self)->EVT_BACKUP_ATTR_RESULT, newText(env, "EVT_BACKUP_ATTR_RESULT"));
    storeString(self, &classSlots<ZOREvtUtilsClassSlots>(self)->EVT_DOCUMENTS_SAFE_RESULT,
        newText(env, "EVT_DOCUMENTS_SAFE_RESULT"));
    // GetNetworkStatus also answers 0 when the extension gives no integer, so an unusable answer
    // reads as not connected.
    classSlots<ZOREvtUtilsClassSlots>(self)->NETWORK_STATUS_NOT_CONNECTED = 0;
    classSlots<ZOREvtUtilsClassSlots>(self)->NETWORK_STATUS_WIFI = 1;
    classSlots<ZOREvtUtilsClassSlots>(self)->NETWORK_STATUS_CELLULAR = 2;
}

void ZOREvtUtils_constructor(EventObject* self, String* type, int32_t result, MethodEnv* env)
{
    ZOREvtUtilsInstanceSlots* f = slots<ZOREvtUtilsInstanceSlots>(env, self);
    // The slot holds 0 while the base constructor runs, and takes the caller's result only once
    // the event itself is built. The two false values make the event neither bubble nor
    // cancelable.
    f->m_nResult = 0;
    constructBase(env, self, { A(type), falseAtom, falseAtom });
    f->m_nResult = result;
}

int32_t ZOREvtUtils_Result_get(EventObject* self, MethodEnv* env)
{
    return static_cast<int32_t>(slots<ZOREvtUtilsInstanceSlots>(env, self)->m_nResult);
}

// An event that is dispatched again is cloned first. This override builds the same class with the
// same type and result; the base clone would lose the result.
EventObject* ZOREvtUtils_clone(EventObject* self, MethodEnv* env)
{
    return objectOf<EventObject>(construct(env, ClassNumber::ZOREvtUtils,
        { get(env, api::Member::Event_type, self->toAtom()),
            Ai(env, slots<ZOREvtUtilsInstanceSlots>(env, self)->m_nResult) }));
}

// ---- ZORUtils ----

void ZORUtils_classInit(ClassClosure* self, MethodEnv* env)
{
    storeString(self, &classSlots<ZORUtilsClassSlots>(self)->EXTENSION_ID, newText(env, "com.brightlane.ne.ZORUtils"));
}

void ZORUtils_constructor(EventDispatcherObject* self, MethodEnv* env)
{
    ZORUtilsInstanceSlots* f = slots<ZORUtilsInstanceSlots>(env, self);
    // The context is null while the base constructor runs, so a method called that early raises a
    // TypeError in callContext.
    store(self, &f->context, nullObjectAtom);
    constructBase(env, self, {});
    Atom made = callStatic(env, api::Member::ExtensionContext_static_createExtensionContext,
        textAtom(env, "com.brightlane.ne.ZORUtils"), nullStringAtom);
    // The answer is stored before it is checked: when no context could be created the slot holds
    // null and construction ends with a TypeError, before a listener is added.
    storeCoerced(self, &f->context, made);
    if (isNothing(made))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    // The context reports back through "status" events, which reach OnStatusEvent bound to this
    // object. The last argument asks for a strong reference, so the context keeps the listener
    // alive.
    call(env, api::Member::EventDispatcher_addEventListener, made, textAtom(env, "status"),
        boundMethod(env, self, nullObjectAtom, Member::ZORUtils_OnStatusEvent), falseAtom, Ai(env, 0), falseAtom);
}

void ZORUtils_ErrorMsg(EventDispatcherObject* self, String* title, String* message, int32_t count, String* button1,
    String* button2, MethodEnv* env)
{
    // Returns nothing about the user's choice: that arrives later as an "EVT_ALERT_CLOSED" status,
    // whose level becomes the event's result.
    callContext(env, self, "ErrorMsg", { A(title), A(message), Ai(env, count), A(button1), A(button2) });
}

void ZORUtils_SetFolderDoNotBackUp(EventDispatcherObject* self, String* path, MethodEnv* env)
{
    callContext(env, self, "SetFolderDoNotBackUp", { A(path) });
}

void ZORUtils_IsDocumentsFolderSafe(EventDispatcherObject* self, MethodEnv* env)
{
    callContext(env, self, "IsDocumentsFolderSafe", {});
}

int32_t ZORUtils_GetNetworkStatus(EventDispatcherObject* self, MethodEnv* env)
{
    Atom result = callContext(env, self, "GetNetworkStatus", {});
    // Only an integer atom is taken as a status; null, text or a fractional number gives 0.
    return mvmplus::atomIsInteger(result) ? static_cast<int32_t>(toNumber(result)) : 0;
}

void ZORUtils_PostBackground(EventDispatcherObject* self, String* url, String* data, MethodEnv* env)
{
    // The extension function takes the data before the URL, the reverse of this method's own
    // parameters.
    callContext(env, self, "PostBackground", { A(data), A(url) });
}

void ZORUtils_OnStatusEvent(EventDispatcherObject* self, generated::StatusEventObject* event, MethodEnv* env)
{
    Atom status = A(reinterpret_cast<BaseObject*>(event));
    if (isNothing(status))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    // The code decides how the level is read: as a number for the first two codes, as the text
    // "true" for the third. Thus level "2" with "EVT_ALERT_CLOSED" gives result 2, and "true" with
    // "EVT_DOCUMENTS_SAFE_RESULT" gives 1, while another text or null there gives 0. A status with
    // a different code ends here without an event.
    std::u16string code = units(textOrNull(env, get(env, api::Member::StatusEvent_code, status)));
    Atom level = get(env, api::Member::StatusEvent_level, status);
    int32_t result = 0;
    if (code == u"EVT_ALERT_CLOSED" || code == u"EVT_BACKUP_ATTR_RESULT")
        result = toInt32(toNumber(level));
    else if (code == u"EVT_DOCUMENTS_SAFE_RESULT")
        result = !isNothing(level) && textOf(env, level) == u"true" ? 1 : 0;
    else
        return;
    // The status code itself becomes the event's type, so listeners register with the ZOREvtUtils
    // constants.
    tapestry::course::dispatch(
        env, self->toAtom(), construct(env, ClassNumber::ZOREvtUtils, { textAtom(env, code), Ai(env, result) }));
}

} // namespace mvmplus::courseplayer::compiled
