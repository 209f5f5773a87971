// The xAPI launch configuration. A launch hands it its parameters one by one; it keeps every one as
// an encoded pair (the stored form) and answers the client's questions: the URLs, the request
// headers, the actor in the form of the xAPI version, the activity ids and the content endpoint.
// The stored form is one writeUTF text in the encrypted local store, under the course path with a
// closing "/". Endpoints must be https URLs; the authorization text is never traced.

#include "courseplayer/library/LoaderSupport.h"
#include "courseplayer/quiz/JsonText.h"
#include "courseplayer/quiz/QuizSupport.h"
#include "generated/api/ApiLibrary/Ids/EncryptedLocalStore.h"
#include "generated/courseplayer/quiz/Ids/qxTinCanConfig.h"
#include "generated/courseplayer/quiz/Ids/qxTinCanDefinitions.h"
#include "generated/courseplayer/quiz/Ids/qxTinCanObjectType.h"
#include "generated/courseplayer/quiz/Ids/qxTinCanVerbs.h"
#include "generated/courseplayer/quiz/Scripts.h"
#include "generated/courseplayer/quiz/qxTinCanConfig.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/UriCoding.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"

#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/courseplayer/library/Ids/iosLessonData.h"
#include "generated/courseplayer/quiz/Slots/qxTinCanConfig.h"
#include <string>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::quiz;
using tapestry::kit::constructClass;
using tapestry::kit::courseClass;
namespace N = ClassNumber;

namespace {

// A null String reads as empty units, so callers can compare and append without a null test of
// their own.
std::u16string unitsOr(String* text) { return text ? units(text) : std::u16string(); }

// Same rule for values about to be stored: null becomes "". The text slots are later read with
// units() without a null check, so every write to them has to keep them non-null.
Atom textOr(MethodEnv* env, String* text) { return text ? A(text) : textAtom(env, ""); }

// encodeURIComponent of a text (a lone surrogate, which no launch URL can carry, encodes as nothing).
std::u16string encoded(MethodEnv* env, const std::u16string& text)
{
    // Escaping turns "&" into "%26" and "=" into "%3D". SetParam relies on this: the separators it
    // adds itself are then the only bare ones in the stored list, and forEachStoredPair can split
    // on them.
    String* out = encodeUriText(env->core(), newText(env, text), true);
    return out ? units(out) : std::u16string();
}

// decodeURIComponent of a text; false for a malformed escape.
bool decodes(MethodEnv* env, const std::u16string& text, std::u16string& out)
{
    String* plain = decodeUriText(env->core(), newText(env, text), true);
    if (!plain)
        return false;
    // The output is written only on success; after a malformed escape the caller's text is as it
    // was.
    out = units(plain);
    return true;
}

// An https URL with something after the scheme (the scheme in any case).
bool isHttpsUrl(const std::u16string& url)
{
    static const std::u16string prefix = u"https://";
    if (url.size() <= prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char16_t c = url[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

std::u16string storeKey(String* key)
{
    // Writing and reading both build their key here, so "course" and "course/" name the same item.
    // A null or empty key becomes "/". Changing this form would leave items already stored out of
    // reach.
    std::u16string text = unitsOr(key);
    if (text.empty() || text.back() != u'/')
        text.push_back(u'/');
    return text;
}

double version(MethodEnv* env, BaseObject* self) { return slots<qxTinCanConfigInstanceSlots>(env, self)->m_nVersion; }

// The stored parameter text of a key, when the store has an item for it.
bool storedParams(MethodEnv* env, String* key, std::u16string& out)
{
    std::u16string message;
    // Declared outside the lambda because the return below needs it: the store can answer without
    // error and still have no item. Callers get the same false for a missing item and for a failed
    // read, and the failure message is dropped.
    Atom item = nullObjectAtom;
    bool read = storeCall(
        env,
        [&] {
            item = callStatic(env, api::Member::EncryptedLocalStore_static_getItem, textAtom(env, storeKey(key)));
            if (!isNothing(item))
                out = textOf(env, call(env, builtin::Member::ByteArray_readUTF, item));
        },
        message);
    return read && !isNothing(item);
}

// Splits a stored text into its name and value pairs, decoded; a damaged pair (an escape that does
// not decode) is skipped.
template <typename F> void forEachStoredPair(MethodEnv* env, const std::u16string& list, F&& each)
{
    // For "a=1&b=2" the first "&" is at 3, giving the pair "a=1" and a new start of 4; the second
    // search finds none, so the rest is taken and the loop breaks. An empty list never enters the
    // loop, and a closing "&" ends it without an extra empty pair.
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(u'&', start);
        std::u16string pair = list.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        // Without "=" the position is npos, so the whole pair becomes the name and the value is
        // empty.
        size_t eq = pair.find(u'=');
        std::u16string name = pair.substr(0, eq);
        std::u16string value = eq == std::u16string::npos ? std::u16string() : pair.substr(eq + 1);
        // Only the text up to a second bare "=" counts: "a=b=c" yields the value "b". Pairs
        // written by SetParam never get cut here, since an "=" inside their value is stored as
        // "%3D".
        size_t next = value.find(u'=');
        if (next != std::u16string::npos)
            value.resize(next);
        std::u16string plainName;
        std::u16string plainValue;
        if (decodes(env, name, plainName) && decodes(env, value, plainValue))
            each(plainName, plainValue);
        if (end == std::u16string::npos)
            break;
        start = end + 1;
    }
}

// Has no value until LoadTinCanDefinitions has run, which is why SetParam tests the result before
// calling it.
Atom definitions(MethodEnv* env, BaseObject* self)
{
    return A(slots<qxTinCanConfigInstanceSlots>(env, self)->m_oTinCanDefinitions);
}

} // namespace

void script_qxTinCanConfig_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(
        self, env, { N::qxTinCanConfig, N::qxTinCanDefinitions, N::qxTinCanVerbs, N::qxTinCanObjectType });
}

void qxTinCanConfig_classInit(ClassClosure* self, MethodEnv* env)
{
    // The constructor puts the same literal into each instance's m_strUriPrefix, and FormatUri
    // reads that slot, so a change here alone does not alter the URIs.
    storeString(self, &classSlots<qxTinCanConfigClassSlots>(self)->URI_PREFIX, newText(env, "http://"));
}

void qxTinCanConfig_constructor(BaseObject* self, String* activityId, String* versionText, MethodEnv* env)
{
    qxTinCanConfigInstanceSlots* f = slots<qxTinCanConfigInstanceSlots>(env, self);
    constructBase(env, self, {});
    // The texts start as "" rather than null because the getters and FormatUri take their units
    // directly.
    storeString(self, &f->m_strEndPoint, newText(env, ""));
    storeString(self, &f->m_strAuth, newText(env, ""));
    storeString(self, &f->m_strActorString, newText(env, ""));
    storeString(self, &f->m_strRegistration, newText(env, ""));
    storeString(self, &f->m_strGrouping, newText(env, ""));
    storeString(self, &f->m_strContentEndPoint, newText(env, ""));
    storeString(self, &f->m_strContentToken, newText(env, ""));
    storeString(self, &f->m_strTitle, newText(env, ""));
    storeString(self, &f->m_strDescription, newText(env, ""));
    // Completes an activity id that comes without a scheme. SetParam empties it once the launch
    // supplies an id of its own.
    storeString(self, &f->m_strUriPrefix, newText(env, "http://"));
    storeString(self, &f->m_strUrlDelim, newText(env, "/"));
    storeCoerced(self, &f->m_strActivityId, textOr(env, activityId));
    // This second copy is never changed afterwards. LoadTinCanDefinitions compares it with
    // m_strActivityId to see whether the launch replaced the id.
    storeCoerced(self, &f->m_strOriginalActivityId, textOr(env, activityId));
    store(self, &f->m_oCustomParams, newPlainObject(env));
    store(self, &f->m_arrParams, newArray(env));
    // The empty text reads as 0, as a number conversion reads it.
    f->m_nVersion = toNumber(textOr(env, versionText));
}

// Each getter hands out a fresh String and each setter turns null into "". A setter touches its
// slot alone: nothing is added to m_arrParams, so StoreConfig will not write the value, and
// setting ActivityId changes neither the URI prefix nor the definitions. Use SetParam for values
// that must survive in the store.
#define TAPESTRY_CONFIG_TEXT(Name, Field)                                                                              \
    String* qxTinCanConfig_##Name##_get(BaseObject* self, MethodEnv* env)                                              \
    {                                                                                                                  \
        return newText(env, units(slots<qxTinCanConfigInstanceSlots>(env, self)->Field));                              \
    }                                                                                                                  \
    void qxTinCanConfig_##Name##_set(BaseObject* self, String* value, MethodEnv* env)                                  \
    {                                                                                                                  \
        storeCoerced(self, &slots<qxTinCanConfigInstanceSlots>(env, self)->Field, textOr(env, value));                 \
    }
TAPESTRY_CONFIG_TEXT(EndPoint, m_strEndPoint)
TAPESTRY_CONFIG_TEXT(Auth, m_strAuth)
TAPESTRY_CONFIG_TEXT(Registration, m_strRegistration)
TAPESTRY_CONFIG_TEXT(ActivityId, m_strActivityId)
TAPESTRY_CONFIG_TEXT(Grouping, m_strGrouping)
TAPESTRY_CONFIG_TEXT(Title, m_strTitle)
TAPESTRY_CONFIG_TEXT(Description, m_strDescription)
#undef TAPESTRY_CONFIG_TEXT

Atom qxTinCanConfig_Actor_get(BaseObject* self, MethodEnv* env)
{
    // Filled by SetActorString alone. The "actor" parameter only keeps its text, so this has no
    // value until SetActorString runs, directly or through the Version setter.
    return slots<qxTinCanConfigInstanceSlots>(env, self)->m_jsonActorCondensed;
}

String* qxTinCanConfig_ContentToken_get(BaseObject* self, MethodEnv* env)
{
    return newText(env, units(slots<qxTinCanConfigInstanceSlots>(env, self)->m_strContentToken));
}

bool qxTinCanConfig_ZQSupport_get(BaseObject* self, MethodEnv* env)
{
    return atomToBoolean(A(slots<qxTinCanConfigInstanceSlots>(env, self)->m_bZQSupport != 0));
}

// Becomes true when a "registration" parameter arrives, even an empty one; the Registration setter
// leaves it alone. The client's state requests use it to decide whether to send the field.
bool qxTinCanConfig_HasRegistration_get(BaseObject* self, MethodEnv* env)
{
    return atomToBoolean(A(slots<qxTinCanConfigInstanceSlots>(env, self)->m_bHasRegistration != 0));
}

String* qxTinCanConfig_ContentEndPoint_get(BaseObject* self, MethodEnv* env)
{
    qxTinCanConfigInstanceSlots* f = slots<qxTinCanConfigInstanceSlots>(env, self);
    // A token without a content endpoint means the content lies under the record store endpoint:
    // one ending in "xapi/" gives "xapi/content/". This is plain joining, so the endpoint has to
    // bring its closing "/". The result is kept in the slot, so the endpoint must be set before
    // the first read.
    if (units(f->m_strContentEndPoint).empty() && !units(f->m_strContentToken).empty())
        storeString(self, &f->m_strContentEndPoint, newText(env, units(f->m_strEndPoint) + u"content/"));
    return newText(env, units(f->m_strContentEndPoint));
}

double qxTinCanConfig_Version_get(BaseObject* self, MethodEnv* env) { return version(env, self); }

void qxTinCanConfig_Version_set(BaseObject* self, double value, MethodEnv* env)
{
    qxTinCanConfigInstanceSlots* f = slots<qxTinCanConfigInstanceSlots>(env, self);
    // The version goes in first because SetActorString reads it to choose the actor's form. The
    // call then rebuilds that form from the kept text; its result is ignored, so an actor that
    // does not parse leaves the earlier one in place.
    f->m_nVersion = value;
    call(env, Member::qxTinCanConfig_SetActorString, self->toAtom(), A(f->m_strActorString));
}

bool qxTinCanConfig_SetParam(BaseObject* self, String* nameText, String* valueText, MethodEnv* env)
{
    qxTinCanConfigInstanceSlots* f = slots<qxTinCanConfigInstanceSlots>(env, self);
    std::u16string name = unitsOr(nameText);
    std::u16string value = unitsOr(valueText);
    // Recorded before any name is looked at, so ignored and refused parameters are in the list
    // too. Repeated names are appended, not replaced; on replay the later one overwrites the
    // earlier.
    push(env, A(f->m_arrParams), textAtom(env, encoded(env, name) + u"=" + encoded(env, value)));
    Atom v = textAtom(env, value);
    if (name == u"auth") {
        storeCoerced(self, &f->m_strAuth, v);
    } else if (name == u"grouping") {
        storeCoerced(self, &f->m_strGrouping, v);
    } else if (name == u"activity_id") {
        // An empty id is ignored, which keeps the constructor's id together with its prefix. A
        // given id counts as a complete URI, so the prefix is emptied; otherwise FormatUri would
        // put a second scheme in front.
        if (!value.empty()) {
            storeString(self, &f->m_strUriPrefix, newText(env, ""));
            storeCoerced(self, &f->m_strActivityId, v);
            // Definitions already built must follow the new id. If they are not built yet,
            // LoadTinCanDefinitions makes up for it by comparing the two ids.
            Atom defs = definitions(env, self);
            if (!isNothing(defs))
                call(env, Member::qxTinCanDefinitions_UpdateCourseId, defs, v);
        }
    } else if (name == u"actor") {
        // Only the text is kept here; parsing waits for SetActorString because the resulting form
        // depends on the version.
        storeCoerced(self, &f->m_strActorString, v);
    } else if (name == u"registration") {
        f->m_bHasRegistration = true;
        storeCoerced(self, &f->m_strRegistration, v);
    } else if (name == u"endpoint") {
        // Statements and the learner's credentials go there: only over TLS.
        if (!isHttpsUrl(value)) {
            trace(env,
                u"WARNING: The launch parameter endpoint is refused: the record store endpoint must be an https:// "
                u"address");
            // The slot is untouched, so an endpoint accepted earlier stays in force.
            return false;
        }
        storeCoerced(self, &f->m_strEndPoint, v);
    } else if (name == u"zqsupport") {
        // Only the exact text "true" turns it on; "TRUE" or "1" turns it off.
        f->m_bZQSupport = value == u"true";
    } else if (name == u"content_endpoint") {
        // The course's files come from there: only over TLS (none leaves the course's own server).
        if (!value.empty() && !isHttpsUrl(value)) {
            trace(env,
                u"WARNING: The launch parameter content_endpoint is refused: the content endpoint must be an https:// "
                u"address");
            return false;
        }
        // An empty value also arrives here and clears the slot, after which the getter may derive
        // the endpoint from the token.
        storeCoerced(self, &f->m_strContentEndPoint, v);
    } else if (name == u"content_token") {
        storeCoerced(self, &f->m_strContentToken, v);
    } else if (name != u"Accept-Language" && name != u"activity_platform" && name != u"tincan" && name != u"projectid"
        && name != u"download") {
        // Any name not handled above becomes a custom parameter, which GetHeaders and
        // GetCustomQueryString pass on. The five names in the condition are kept in the stored
        // list but sent by neither; add a name there to hold it back.
        setDynamicProperty(env, f->m_oCustomParams, newText(env, name), v);
    }
    return true;
}

// Parses the actor and fills both of its forms. The text itself is not kept: a later change of
// Version parses the "actor" parameter's text again, not the text given here.
bool qxTinCanConfig_SetActorString(BaseObject* self, String* actorText, MethodEnv* env)
{
    qxTinCanConfigInstanceSlots* f = slots<qxTinCanConfigInstanceSlots>(env, self);
    Atom actor = nullObjectAtom;
    ExceptionFrame guard(env->core());
    try {
        actor = decodeJsonText(env, actorText ? actorText : newText(env, ""), true);
        guard.endTryFrame();
    } catch (Exception*) {
        guard.beginCatchFrame();
        // Neither slot has been written yet, so both earlier forms survive a parse failure.
        return false;
    }
    storeCoerced(self, &f->m_jsonActorComplete, actor);
    // Below version 1 both slots hold the actor as parsed.
    Atom condensed = actor;
    if (version(env, self) >= 1) {
        condensed = newPlainObject(env);
        if (!isNothing(actor)) {
            for (Atom key : tapestry::kit::keysOf(env, actor)) {
                String* name = mvmplus::atomToString(env->core(), key);
                Atom value = dynamicProperty(env, actor, name);
                // Older actors list their values in arrays, while version 1 takes single ones:
                // "mbox":["a","b"] becomes "a". An empty array becomes undefined.
                if (ArrayObject::asArray(value))
                    value = lengthOf(env, value) ? itemOf(env, value, 0) : mvmplus::undefinedAtom;
                setDynamicProperty(env, condensed, name, value);
            }
        }
        // Runs after the arrays are reduced, so an account given as a one-element array is already
        // a plain object here.
        String* accountName = newText(env, "account");
        Atom account = dynamicProperty(env, condensed, accountName);
        if (!isNothing(account)) {
            Atom plain = newPlainObject(env);
            // The first name wins over the second, and "-" stands in when the account has neither,
            // so both members are present in the result. An account with accountServiceHomePage
            // "h" and accountName "n" becomes homePage "h" and name "n"; its other members are
            // dropped.
            auto pick = [&](const char* member, const char* first, const char* second) {
                Atom value = textAtom(env, "-");
                if (hasDynamicProperty(env, account, newText(env, first)))
                    value = dynamicProperty(env, account, newText(env, first));
                else if (hasDynamicProperty(env, account, newText(env, second)))
                    value = dynamicProperty(env, account, newText(env, second));
                setDynamicProperty(env, plain, newText(env, member), value);
            };
            pick("homePage", "homePage", "accountServiceHomePage");
            pick("name", "name", "accountName");
            setDynamicProperty(env, condensed, accountName, plain);
        }
    }
    storeCoerced(self, &f->m_jsonActorCondensed, condensed);
    return true;
}

// Returns [name, value] pairs, which the client's ConvertToPost turns into form fields. The bool
// argument is not used.
ArrayObject* qxTinCanConfig_GetHeaders(BaseObject* self, bool, MethodEnv* env)
{
    qxTinCanConfigInstanceSlots* f = slots<qxTinCanConfigInstanceSlots>(env, self);
    Atom headers = newArray(env);
    auto add = [&](Atom name, Atom value) {
        Atom pair = newArray(env);
        push(env, pair, name);
        push(env, pair, value);
        push(env, headers, pair);
    };
    bool modern = version(env, self) >= 1;
    add(textAtom(env, "Authorization"), A(f->m_strAuth));
    // Before version 1 the registration travels as a header; from version 1 on, the version header
    // below takes its place in this list.
    if (!modern)
        add(textAtom(env, "registration"), A(f->m_strRegistration));
    add(textAtom(env, "Content-Type"), textAtom(env, "application/json"));
    if (modern) {
        // The header's value depends on the static XMLVersion, not on this configuration's
        // version: 3 or more gives "1.0.1", less gives "1.0.0".
        double dataVersion = statics<qxUtilsClassSlots>(env)->XMLVersion;
        add(textAtom(env, "X-Experience-API-Version"), textAtom(env, dataVersion >= 3 ? "1.0.1" : "1.0.0"));
    }
    Atom custom = f->m_oCustomParams;
    for (Atom key : tapestry::kit::keysOf(env, custom))
        add(key, dynamicProperty(env, custom, mvmplus::atomToString(env->core(), key)));
    return static_cast<ArrayObject*>(atomObject(headers));
}

String* qxTinCanConfig_GetCustomQueryString(BaseObject* self, MethodEnv* env)
{
    Atom custom = slots<qxTinCanConfigInstanceSlots>(env, self)->m_oCustomParams;
    std::u16string out;
    for (Atom key : tapestry::kit::keysOf(env, custom)) {
        // Testing the text built so far avoids a leading "&": two parameters give "a=1&b=2", none
        // give an empty text. The caller has to add any "?".
        if (!out.empty())
            out.push_back(u'&');
        out += textOf(env, key) + u"="
            + textOf(env, dynamicProperty(env, custom, mvmplus::atomToString(env->core(), key)));
    }
    return newText(env, out);
}

String* qxTinCanConfig_GetEndPointURL(BaseObject* self, String* path, String* base, MethodEnv* env)
{
    // Read through the getter, not the slot, so that an endpoint derived from the token is found
    // as well. When there is one, base is ignored: path "a.mp3" with token "T" gives the content
    // endpoint followed by "a.mp3?content_token=T". Otherwise the result is base followed by path.
    std::u16string content = textOf(env, get(env, Member::qxTinCanConfig_ContentEndPoint, self->toAtom()));
    if (!content.empty())
        return newText(env,
            content + unitsOr(path) + u"?content_token="
                + units(slots<qxTinCanConfigInstanceSlots>(env, self)->m_strContentToken));
    return newText(env, unitsOr(base) + unitsOr(path));
}

String* qxTinCanConfig_FormatUri(BaseObject* self, Atom* parts, uint32_t count, MethodEnv* env)
{
    qxTinCanConfigInstanceSlots* f = slots<qxTinCanConfigInstanceSlots>(env, self);
    std::u16string id = units(f->m_strActivityId);
    // Before version 1 the parts replace the activity id and are joined by dots: "s1" and "q2"
    // give "s1.q2". The id is returned only when there are no parts.
    if (version(env, self) < 1) {
        if (count == 0)
            return newText(env, id);
        std::u16string joined;
        for (uint32_t i = 0; i < count; ++i) {
            if (i)
                joined.push_back(u'.');
            joined += textOf(env, parts[i]);
        }
        return newText(env, joined);
    }
    std::u16string uri = units(f->m_strUriPrefix) + id;
    if (count > 0) {
        // One closing "/" is dropped so that the parts do not follow a double slash: id "course/"
        // with "s1" and "q2" ends in "course/s1/q2". Without parts the id keeps its slash. The
        // client builds its keys for waiting statements and resume state from that form, so
        // changing it would leave kept items unfound.
        if (!uri.empty() && uri.back() == u'/')
            uri.pop_back();
        for (uint32_t i = 0; i < count; ++i)
            uri += u"/" + textOf(env, parts[i]);
    }
    return newText(env, uri);
}

void qxTinCanConfig_StoreConfig(BaseObject* self, String* key, MethodEnv* env)
{
    qxTinCanConfigInstanceSlots* f = slots<qxTinCanConfigInstanceSlots>(env, self);
    Atom params = A(f->m_arrParams);
    std::u16string list;
    // The entries were encoded by SetParam, so joining them with "&" is enough. writeUTF puts a
    // 16-bit length before the text, which limits the whole list to 65535 bytes.
    for (uint32_t i = 0; i < lengthOf(env, params); ++i) {
        if (i)
            list.push_back(u'&');
        list += textOf(env, itemOf(env, params, i));
    }
    std::u16string message;
    bool stored = storeCall(
        env,
        [&] {
            mvmplus::ByteArrayObject* bytes = tapestry::course::newByteArray(env);
            call(env, builtin::Member::ByteArray_writeUTF, bytes->toAtom(), textAtom(env, list));
            callStatic(env, api::Member::EncryptedLocalStore_static_setItem, textAtom(env, storeKey(key)),
                bytes->toAtom(), falseAtom);
        },
        message);
    // The failure is only traced; the caller gets no sign of it. The trace carries the store's
    // message and not the list, which may hold the authorization text.
    if (!stored)
        trace(env, u"ERROR: The reporting configuration cannot be stored: " + message);
}

void qxTinCanConfig_RetrieveConfig(BaseObject* self, String* key, MethodEnv* env)
{
    std::u16string list;
    if (!storedParams(env, key, list)) {
        trace(env, u"FAILED TO RETRIEVE CONFIG");
        return;
    }
    // Set only when an item was read; after a failure the configuration stays as it was.
    slots<qxTinCanConfigInstanceSlots>(env, self)->m_bInitialized = true;
    forEachStoredPair(env, list, [&](const std::u16string& name, const std::u16string& value) {
        // Replaying through SetParam repeats the endpoint checks and fills m_arrParams again, so a
        // later StoreConfig writes these pairs back. A refused pair does not stop the rest. The
        // actor is only text afterwards and still needs SetActorString or a Version change.
        call(env, Member::qxTinCanConfig_SetParam, self->toAtom(), textAtom(env, name), textAtom(env, value));
    });
}

// Looks up the endpoint without loading anything into a configuration. If the list names it more
// than once the last one counts; a missing or unreadable item gives an empty text.
String* qxTinCanConfig_StoredEndPoint(BaseObject*, String* key, MethodEnv* env)
{
    std::u16string list;
    std::u16string endpoint;
    if (storedParams(env, key, list))
        forEachStoredPair(env, list, [&](const std::u16string& name, const std::u16string& value) {
            if (name == u"endpoint")
                endpoint = value;
        });
    return newText(env, endpoint);
}

void qxTinCanConfig_LoadTinCanDefinitions(BaseObject* self, MethodEnv* env)
{
    qxTinCanConfigInstanceSlots* f = slots<qxTinCanConfigInstanceSlots>(env, self);
    std::u16string original = units(f->m_strOriginalActivityId);
    Atom defs = construct(env, Type::qxTinCanDefinitions, textAtom(env, u"http://" + original));
    storeCoerced(self, &f->m_oTinCanDefinitions, defs);
    std::u16string id = units(f->m_strActivityId);
    if (id != original)
        call(env, Member::qxTinCanDefinitions_UpdateCourseId, defs, textAtom(env, id));
}

Atom qxTinCanConfig_GetTinCanObjectById(BaseObject* self, String* id, MethodEnv* env)
{
    // Answers from what LoadTinCanDefinitions built, so that has to run first. A null id is looked
    // up as the empty text.
    return call(env, Member::qxTinCanDefinitions_GetTinCanObjectById, definitions(env, self), textOr(env, id));
}

} // namespace mvmplus::courseplayer::compiled
