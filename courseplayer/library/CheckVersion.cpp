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

#include "generated/api/ApiLibrary/Ids/Capabilities.h"
#include "generated/api/ApiLibrary/Ids/URLLoader.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/api/ApiLibrary/Slots/URLLoader.h"
#include "generated/builtin/BuiltinLibrary/Ids/JSON.h"
#include "generated/courseplayer/library/Slots/iosCheckVersion.h"
#include <cmath>

#ifndef TAPESTRY_STORE_LOOKUP_HOST
#define TAPESTRY_STORE_LOOKUP_HOST ""
#endif
#ifndef TAPESTRY_STORE_APP_ID
#define TAPESTRY_STORE_APP_ID "0"
#endif

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::triggers::trace;
namespace course = tapestry::course;

namespace checkVersion {

// Pairs an event type with the method that handles it. CheckForUpdates and DestroyLoader both walk
// kListeners, so what is added to a loader is exactly what is later taken off; a new event needs
// only a new entry here.
struct Listener {
    const char* type;
    const mvmplus::MethodRef<LibraryTag, 1, 1>* method;
};
constexpr Listener kListeners[] = { { "ioError", &Member::iosCheckVersion_HandleLoadError },
    { "complete", &Member::iosCheckVersion_HandleLoadComplete },
    { "httpStatus", &Member::iosCheckVersion_HandleLoadStatus } };

// Reads text as parseFloat does, so "2.3.1" gives 2.3. Anything that is not text is read as the
// word "null", which gives NaN, and a comparison with NaN is false.
double leadingNumber(MethodEnv* env, Atom text)
{
    return isText(text) ? parseFloatOf(env, atomToString(env->core(), text)) : parseFloatOf(env, newText(env, "null"));
}

} // namespace checkVersion
using namespace checkVersion;

void iosCheckVersion_classInit(ClassClosure* self, MethodEnv* env)
{
    std::string host = TAPESTRY_STORE_LOOKUP_HOST;
    // An empty host must leave the whole address empty, not just the host part, because
    // CheckForUpdates tests APP_URL for emptiness to see whether the check is off. With a host and
    // the default identifier the address ends in "/lookup?id=0".
    std::string url = host.empty() ? std::string() : "https://" + host + "/lookup?id=" + TAPESTRY_STORE_APP_ID;
    storeString(self, &classSlots<iosCheckVersionClassSlots>(self)->APP_URL, newText(env, url.c_str()));
}

// Prepares the state only; no request is made until CheckForUpdates. The version to beat comes
// from the local store, and from currentVersion when the store has none that starts with a number.
void iosCheckVersion_constructor(BaseObject* self, Atom player, String* currentVersion, MethodEnv* env)
{
    iosCheckVersionInstanceSlots* f = slots<iosCheckVersionInstanceSlots>(env, self);
    storeCoerced(self, &f->m_oPlayer, player);
    storeCoerced(self, &f->m_strCurrentVersion, A(currentVersion));
    store(self, &f->m_urlLoader, nullObjectAtom);
    f->m_bLoading = false;
    Atom store = callStatic(env, Member::qxIOSLocalStorage_static_GetLocalStorage, textAtom(env, "versioncheck"));
    storeCoerced(self, &f->m_oLocalSettings, store);
    Atom stored = call(env, Member::qxIOSLocalStorage_GetValue, store, textAtom(env, "ignoreversion"));
    // A value that is not text becomes null here, which leadingNumber turns into NaN, so a first
    // run without a stored value falls back to currentVersion through the same test as unreadable
    // text.
    Atom version = isText(stored) ? stored : nullObjectAtom;
    if (std::isnan(leadingNumber(env, version)))
        version = A(currentVersion);
    storeCoerced(self, &f->m_strIgnoreVersion, version);
}

// Starts at most one lookup at a time: m_bLoading is set here and cleared by DestroyLoader, and a
// call in between returns at once.
void iosCheckVersion_CheckForUpdates(BaseObject* self, MethodEnv* env)
{
    iosCheckVersionInstanceSlots* f = slots<iosCheckVersionInstanceSlots>(env, self);
    if (f->m_bLoading)
        return;
    Atom url = A(statics<iosCheckVersionClassSlots>(env)->APP_URL);
    if (isNothing(url) || textOf(env, url).empty())
        return;
    f->m_bLoading = true;
    Atom request = construct(env, api::Type::URLRequest, url);
    Atom loader = construct(env, api::Type::URLLoader);
    // The loader is kept in the slot because DestroyLoader later finds it there to remove the
    // listeners.
    storeCoerced(self, &f->m_urlLoader, loader);
    for (const Listener& entry : kListeners)
        course::listen(env, loader, entry.type, boundMethod(env, self, nullObjectAtom, *entry.method));
    // Loading starts last, once all the listeners are on, so no event of the request can come
    // before its handler.
    call(env, api::Member::URLLoader_load, loader, request);
}

// Takes the version of the first entry of "results" in the JSON answer. The work runs inside
// attempt, so an answer of another shape ends in the trace below.
void iosCheckVersion_HandleLoadComplete(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    iosCheckVersionInstanceSlots* f = slots<iosCheckVersionInstanceSlots>(env, self);
    bool parsed = course::attempt(env, [&] {
        Atom data = slotsOf<api::URLLoaderInstanceSlots>(env, A(f->m_urlLoader))->data;
        Atom answer = callStatic(env, builtin::Member::JSON_static_parse, A(atomToString(env->core(), data)));
        Atom first = dynamicProperty(env, dynamicProperty(env, answer, "results"), "0");
        Atom version = A(atomToString(env->core(), dynamicProperty(env, first, "version")));
        // The comparison is strict. With "2.1" remembered, an answer of "2.3" is announced and
        // remembered; the next "2.3" is not greater than itself and stays silent. A version
        // without a leading number is NaN and announces nothing.
        if (leadingNumber(env, version) > leadingNumber(env, A(f->m_strIgnoreVersion))) {
            // The new version is remembered and saved before the announcement is built, so the
            // record does not depend on what the announcement does.
            storeCoerced(self, &f->m_strIgnoreVersion, version);
            Atom store = A(f->m_oLocalSettings);
            call(env, Member::qxIOSLocalStorage_SetValue, store, textAtom(env, "ignoreversion"), version);
            call(env, Member::qxIOSLocalStorage_SaveNow, store);
            // Constructing the object is the whole announcement here; the result is not kept.
            construct(env, Type::iosError, f->m_oPlayer, Ai(env, 7), textAtom(env, ""));
        }
        call(env, Member::iosCheckVersion_DestroyLoader, self->toAtom());
    });
    if (!parsed)
        trace(env, u"VERSION PARSE ERROR");
}

// A failed request announces nothing and leaves the remembered version alone; DestroyLoader clears
// m_bLoading, so a later CheckForUpdates can try again.
void iosCheckVersion_HandleLoadError(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    trace(env, u"LOAD ERROR");
    call(env, Member::iosCheckVersion_DestroyLoader, self->toAtom());
}

void iosCheckVersion_HandleLoadStatus(BaseObject*, tapestry::EventObject*, MethodEnv*) { }

// Ends a lookup: takes the handlers off the loader, if there is one, and clears m_bLoading, which
// lets CheckForUpdates start the next.
void iosCheckVersion_DestroyLoader(BaseObject* self, MethodEnv* env)
{
    iosCheckVersionInstanceSlots* f = slots<iosCheckVersionInstanceSlots>(env, self);
    Atom loader = A(f->m_urlLoader);
    if (!isNothing(loader))
        for (const Listener& entry : kListeners)
            course::unlisten(env, loader, entry.type, boundMethod(env, self, nullObjectAtom, *entry.method));
    f->m_bLoading = false;
}

} // namespace mvmplus::courseplayer::compiled
