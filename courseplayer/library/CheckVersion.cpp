// iosCheckVersion: asks the application store's lookup service for the store's current version of
// the app and announces each newer one once: the newest version announced is kept in the store
// "versioncheck" under "ignoreversion", and versions compare as the numbers parseFloat reads.
// The lookup's host and the app's store identifier are settings of the build; without a host the
// check is off (APP_URL empty) and CheckForUpdates starts nothing.

#include "courseplayer/library/LoaderSupport.h"

#include "generated/courseplayer/library/Ids/iosCheckVersion.h"
#include "generated/courseplayer/library/Ids/iosError.h"
#include "generated/courseplayer/library/Ids/qxIOSLocalStorage.h"
#include "generated/courseplayer/library/iosCheckVersion.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/core/AtomConversions.h"

#include <cmath>

#ifndef TAPESTRY_STORE_LOOKUP_HOST
#define TAPESTRY_STORE_LOOKUP_HOST ""
#endif
#ifndef TAPESTRY_STORE_APP_ID
#define TAPESTRY_STORE_APP_ID "0"
#endif

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;
namespace course = tapestry::course;

namespace checkVersion {

struct Listener {
    const char* type;
    const char* method;
};
constexpr Listener kListeners[]
    = { { "ioError", "HandleLoadError" }, { "complete", "HandleLoadComplete" }, { "httpStatus", "HandleLoadStatus" } };

double leadingNumber(MethodEnv* env, Atom text)
{
    return isText(text) ? parseFloatOf(env, atomToString(env->core(), text)) : parseFloatOf(env, newText(env, "null"));
}

} // namespace checkVersion
using namespace checkVersion;

void iosCheckVersion_classInit(ClassClosure* self, MethodEnv* env)
{
    std::string host = TAPESTRY_STORE_LOOKUP_HOST;
    std::string url = host.empty() ? std::string() : "https://" + host + "/lookup?id=" + TAPESTRY_STORE_APP_ID;
    setProperty(env, self->toAtom(), "APP_URL", textAtom(env, url.c_str()));
}

void iosCheckVersion_constructor(BaseObject* self, Atom player, String* currentVersion, MethodEnv* env)
{
    setField(env, self, "m_oPlayer", player);
    setField(env, self, "m_strCurrentVersion", A(currentVersion));
    setField(env, self, "m_urlLoader", nullObjectAtom);
    setField(env, self, "m_bLoading", falseAtom);
    Atom store = callMethod(env, courseClass(env, ClassNumber::qxIOSLocalStorage)->toAtom(), "GetLocalStorage",
        { textAtom(env, "versioncheck") });
    setField(env, self, "m_oLocalSettings", store);
    Atom stored = callMethod(env, store, "GetValue", { textAtom(env, "ignoreversion") });
    Atom version = isText(stored) ? stored : nullObjectAtom;
    if (std::isnan(leadingNumber(env, version)))
        version = A(currentVersion);
    setField(env, self, "m_strIgnoreVersion", version);
}

void iosCheckVersion_CheckForUpdates(BaseObject* self, MethodEnv* env)
{
    if (flag(env, self->toAtom(), "m_bLoading"))
        return;
    Atom url = getProperty(env, courseClass(env, ClassNumber::iosCheckVersion)->toAtom(), "APP_URL");
    if (isNothing(url) || textOf(env, url).empty())
        return;
    setField(env, self, "m_bLoading", trueAtom);
    Atom request = constructClass(
        env, static_cast<ClassClosure*>(atomObject(definition(env, "lumen.net", "URLRequest"))), { url });
    Atom loader
        = constructClass(env, static_cast<ClassClosure*>(atomObject(definition(env, "lumen.net", "URLLoader"))));
    setField(env, self, "m_urlLoader", loader);
    for (const Listener& entry : kListeners)
        course::listen(env, loader, entry.type, course::ownMethod(env, self, entry.method));
    callMethod(env, loader, "load", { request });
}

void iosCheckVersion_HandleLoadComplete(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    bool parsed = course::attempt(env, [&] {
        Atom data = getProperty(env, field(env, self, "m_urlLoader"), "data");
        Atom answer = callMethod(env, definition(env, "", "JSON"), "parse", { A(atomToString(env->core(), data)) });
        Atom first = getPublicMember(env, getProperty(env, answer, "results"), newText(env, "0"));
        Atom version = A(atomToString(env->core(), getProperty(env, first, "version")));
        if (leadingNumber(env, version) > leadingNumber(env, field(env, self, "m_strIgnoreVersion"))) {
            setField(env, self, "m_strIgnoreVersion", version);
            Atom store = field(env, self, "m_oLocalSettings");
            callMethod(env, store, "SetValue", { textAtom(env, "ignoreversion"), version });
            callMethod(env, store, "SaveNow");
            constructClass(env, courseClass(env, ClassNumber::iosError),
                { field(env, self, "m_oPlayer"), Ai(env, 7), textAtom(env, "") });
        }
        callMethod(env, self->toAtom(), "DestroyLoader");
    });
    if (!parsed)
        trace(env, u"VERSION PARSE ERROR");
}

void iosCheckVersion_HandleLoadError(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    trace(env, u"LOAD ERROR");
    callMethod(env, self->toAtom(), "DestroyLoader");
}

void iosCheckVersion_HandleLoadStatus(BaseObject*, tapestry::EventObject*, MethodEnv*) { }

void iosCheckVersion_DestroyLoader(BaseObject* self, MethodEnv* env)
{
    Atom loader = field(env, self, "m_urlLoader");
    if (!isNothing(loader))
        for (const Listener& entry : kListeners)
            course::unlisten(env, loader, entry.type, course::ownMethod(env, self, entry.method));
    setField(env, self, "m_bLoading", falseAtom);
}

} // namespace mvmplus::courseplayer::compiled
