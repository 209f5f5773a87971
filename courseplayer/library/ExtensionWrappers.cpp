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

#include <cmath>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;

namespace {

// ToInt32 of a number.
int32_t toInt32(double value)
{
    if (!std::isfinite(value))
        return 0;
    double wrapped = std::fmod(std::trunc(value), 4294967296.0);
    if (wrapped < 0)
        wrapped += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(wrapped));
}

Atom context(MethodEnv* env, EventDispatcherObject* self) { return field(env, self, "context"); }

Atom callContext(MethodEnv* env, EventDispatcherObject* self, const char* name, std::initializer_list<Atom> arguments)
{
    std::vector<Atom> all { textAtom(env, name) };
    all.insert(all.end(), arguments.begin(), arguments.end());
    Atom target = context(env, self);
    if (isNothing(target))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    switch (all.size()) {
    case 1:
        return callMethod(env, target, "call", { all[0] });
    case 2:
        return callMethod(env, target, "call", { all[0], all[1] });
    case 3:
        return callMethod(env, target, "call", { all[0], all[1], all[2] });
    default:
        return callMethod(env, target, "call", { all[0], all[1], all[2], all[3], all[4], all[5] });
    }
}

} // namespace

// ---- IZORUtils, ZOREvtUtils ----

void IZORUtils_classInit(ClassClosure*, MethodEnv*) { }

void ZOREvtUtils_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstant(env, self, "EVT_ALERT_CLOSE", textAtom(env, "EVT_ALERT_CLOSED"));
    initConstant(env, self, "EVT_BACKUP_ATTR_RESULT", textAtom(env, "EVT_BACKUP_ATTR_RESULT"));
    initConstant(env, self, "EVT_DOCUMENTS_SAFE_RESULT", textAtom(env, "EVT_DOCUMENTS_SAFE_RESULT"));
    initConstant(env, self, "NETWORK_STATUS_NOT_CONNECTED", Ai(env, 0));
    initConstant(env, self, "NETWORK_STATUS_WIFI", Ai(env, 1));
    initConstant(env, self, "NETWORK_STATUS_CELLULAR", Ai(env, 2));
}

void ZOREvtUtils_constructor(EventObject* self, String* type, int32_t result, MethodEnv* env)
{
    setField(env, self, "m_nResult", Ai(env, 0));
    constructBase(env, self, { A(type), falseAtom, falseAtom });
    setField(env, self, "m_nResult", Ai(env, result));
}

int32_t ZOREvtUtils_Result_get(EventObject* self, MethodEnv* env)
{
    return static_cast<int32_t>(toNumber(field(env, self, "m_nResult")));
}

EventObject* ZOREvtUtils_clone(EventObject* self, MethodEnv* env)
{
    return objectOf<EventObject>(construct(
        env, ClassNumber::ZOREvtUtils, { getProperty(env, self->toAtom(), "type"), field(env, self, "m_nResult") }));
}

// ---- ZORUtils ----

void ZORUtils_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstant(env, self, "EXTENSION_ID", textAtom(env, "com.brightlane.ne.ZORUtils"));
}

void ZORUtils_constructor(EventDispatcherObject* self, MethodEnv* env)
{
    setField(env, self, "context", nullObjectAtom);
    constructBase(env, self, {});
    ClassClosure* contexts
        = static_cast<tapestry::PlayerToplevel*>(env->toplevel())->apiClass(api::ClassNumber::ExtensionContext);
    Atom made = callMethod(env, contexts->toAtom(), "createExtensionContext",
        { textAtom(env, "com.brightlane.ne.ZORUtils"), nullStringAtom });
    setField(env, self, "context", made);
    if (isNothing(made))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    callMethod(env, made, "addEventListener",
        { textAtom(env, "status"), tapestry::course::ownMethod(env, self, "OnStatusEvent"), falseAtom, Ai(env, 0),
            falseAtom });
}

void ZORUtils_ErrorMsg(EventDispatcherObject* self, String* title, String* message, int32_t count, String* button1,
    String* button2, MethodEnv* env)
{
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
    return mvmplus::atomIsInteger(result) ? static_cast<int32_t>(toNumber(result)) : 0;
}

void ZORUtils_PostBackground(EventDispatcherObject* self, String* url, String* data, MethodEnv* env)
{
    callContext(env, self, "PostBackground", { A(data), A(url) });
}

void ZORUtils_OnStatusEvent(EventDispatcherObject* self, generated::StatusEventObject* event, MethodEnv* env)
{
    Atom status = A(reinterpret_cast<BaseObject*>(event));
    if (isNothing(status))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    std::u16string code = textField(env, status, "code");
    Atom level = getProperty(env, status, "level");
    int32_t result = 0;
    if (code == u"EVT_ALERT_CLOSED" || code == u"EVT_BACKUP_ATTR_RESULT")
        result = toInt32(toNumber(level));
    else if (code == u"EVT_DOCUMENTS_SAFE_RESULT")
        result = !isNothing(level) && textOf(env, level) == u"true" ? 1 : 0;
    else
        return;
    tapestry::course::dispatch(
        env, self->toAtom(), construct(env, ClassNumber::ZOREvtUtils, { textAtom(env, code), Ai(env, result) }));
}

} // namespace mvmplus::courseplayer::compiled
