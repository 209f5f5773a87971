// Stand-ins of the course's xAPI reporting as the player's root uses it. The configuration takes the
// launch parameters (an endpoint must be an https URL: any other is refused as an empty one is),
// keeps them as a list of URL-encoded pairs, and stores that list under the course path for this
// process; a launch that would replace the endpoint stored for a path asks first
// (`ConfirmReplaceEndpoint`, no by default), and "no" keeps the stored list. The client keeps the
// resume state that a request for it brings.

#include "courseplayer/library/LibraryScripts.h"
#include "courseplayer/model/DataReading.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxTinCan.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxTinCanConfig.h"
#include "generated/courseplayer/CoursePlayerLibrary/quiz/Slots/qxTinCan.h"
#include "generated/courseplayer/CoursePlayerLibrary/quiz/qxTinCan.h"
#include "generated/courseplayer/CoursePlayerLibrary/quiz/qxTinCanConfig.h"
#include "generated/courseplayer/CoursePlayerLibraryScripts.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::library;

namespace {

const char* kPackage = "com.brightlane.qx.v3_0.tincan";

Atom configClass(MethodEnv* env) { return definition(env, kPackage, "qxTinCanConfig"); }

std::u16string encoded(MethodEnv* env, const std::u16string& text)
{
    return textOf(env, callFunction(env, definition(env, "", "encodeURIComponent"), { textAtom(env, text) }));
}

std::u16string decoded(MethodEnv* env, const std::u16string& text)
{
    return textOf(env, callFunction(env, definition(env, "", "decodeURIComponent"), { textAtom(env, text) }));
}

bool isHttps(const std::u16string& url)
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

std::u16string storeKey(MethodEnv* env, String* path)
{
    std::u16string key = path ? units(path) : std::u16string();
    (void)env;
    if (key.empty() || key.back() != u'/')
        key.push_back(u'/');
    return key;
}

Atom store(MethodEnv* env)
{
    Atom cls = configClass(env);
    Atom map = getProperty(env, cls, "m_oStore");
    if (isNothing(map)) {
        map = newPlainObject(env);
        setProperty(env, cls, "m_oStore", map);
    }
    return map;
}

// The endpoint of a stored list of pairs ("" without one).
std::u16string storedEndpoint(MethodEnv* env, const std::u16string& list)
{
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(u'&', start);
        std::u16string pair = list.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        if (startsWith(pair, u"endpoint="))
            return decoded(env, pair.substr(9));
        if (end == std::u16string::npos)
            break;
        start = end + 1;
    }
    return u"";
}

} // namespace

void script_qxTinCanStandIns_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxTinCanConfig, ClassNumber::qxTinCan });
}

void qxTinCanConfig_classInit(ClassClosure* self, MethodEnv* env)
{
    setProperty(env, self->toAtom(), "ConfirmReplaceEndpoint", mvmplus::nullObjectAtom);
    setProperty(env, self->toAtom(), "m_oStore", mvmplus::nullObjectAtom);
}

void qxTinCanConfig_constructor(BaseObject* self, String* activityId, String* version, MethodEnv* env)
{
    // Slots hold what the constructor stores.
    for (const char* name : { "EndPoint", "Auth", "Actor", "Registration", "Grouping", "ContentEndPoint",
             "ContentToken", "m_strActivityPrefix" })
        setField(env, self, name, textAtom(env, ""));
    setField(env, self, "m_strActivityId", A(activityId ? activityId : newText(env, "")));
    bool noVersion = !version || units(version).empty();
    setField(env, self, "Version", num(env, noVersion ? 0 : parseFloatOf(env, version)));
    setField(env, self, "Custom", newPlainObject(env));
    setField(env, self, "Params", newArray(env));
}

String* qxTinCanConfig_ActivityId_get(BaseObject* self, MethodEnv* env)
{
    return newText(
        env, textField(env, self->toAtom(), "m_strActivityPrefix") + textField(env, self->toAtom(), "m_strActivityId"));
}

void qxTinCanConfig_ActivityId_set(BaseObject* self, String* value, MethodEnv* env)
{
    setField(env, self, "m_strActivityId", A(value ? value : newText(env, "")));
}

bool qxTinCanConfig_SetParam(BaseObject* self, String* nameText, String* valueText, MethodEnv* env)
{
    std::u16string name = nameText ? units(nameText) : std::u16string();
    std::u16string value = valueText ? units(valueText) : std::u16string();
    push(env, field(env, self, "Params"), textAtom(env, encoded(env, name) + u"=" + encoded(env, value)));
    Atom v = textAtom(env, value);
    if (name == u"endpoint") {
        if (!isHttps(value))
            return false;
        setField(env, self, "EndPoint", v);
    } else if (name == u"auth") {
        setField(env, self, "Auth", v);
    } else if (name == u"actor") {
        setField(env, self, "Actor", v);
    } else if (name == u"registration") {
        setField(env, self, "Registration", v);
        setField(env, self, "HasRegistration", trueAtom);
    } else if (name == u"activity_id") {
        if (!value.empty()) {
            setField(env, self, "m_strActivityId", v);
            setField(env, self, "m_strActivityPrefix", textAtom(env, ""));
        }
    } else if (name == u"grouping") {
        setField(env, self, "Grouping", v);
    } else if (name == u"content_endpoint") {
        setField(env, self, "ContentEndPoint", v);
    } else if (name == u"content_token") {
        setField(env, self, "ContentToken", v);
    } else if (name == u"zqsupport") {
        setField(env, self, "ZQSupport", A(value == u"true"));
    } else if (name != u"Accept-Language" && name != u"activity_platform" && name != u"projectid") {
        setPublicMember(env, field(env, self, "Custom"), newText(env, name), v);
    }
    return true;
}

void qxTinCanConfig_StoreConfig(BaseObject* self, String* path, MethodEnv* env)
{
    Atom params = field(env, self, "Params");
    std::u16string list;
    for (uint32_t i = 0; i < lengthOf(env, params); ++i) {
        if (i)
            list.push_back(u'&');
        list += textOf(env, itemOf(env, params, i));
    }
    String* key = newText(env, storeKey(env, path));
    Atom map = store(env);
    if (hasPublicMember(env, map, key)) {
        std::u16string before = storedEndpoint(env, textOf(env, getPublicMember(env, map, key)));
        std::u16string now = textField(env, self->toAtom(), "EndPoint");
        if (!before.empty() && before != now) {
            Atom ask = getProperty(env, configClass(env), "ConfirmReplaceEndpoint");
            bool replace = !isNothing(ask)
                && mvmplus::atomToBoolean(callFunction(env, ask, { textAtom(env, before), textAtom(env, now) }));
            if (!replace) {
                trace(env, u"WARNING: Kept the stored reporting endpoint " + before);
                return;
            }
        }
    }
    setPublicMember(env, map, key, textAtom(env, list));
}

void qxTinCanConfig_RetrieveConfig(BaseObject* self, String* path, MethodEnv* env)
{
    String* key = newText(env, storeKey(env, path));
    Atom map = store(env);
    if (!hasPublicMember(env, map, key)) {
        trace(env, u"FAILED TO RETRIEVE CONFIG");
        return;
    }
    std::u16string list = textOf(env, getPublicMember(env, map, key));
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(u'&', start);
        std::u16string pair = list.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        size_t eq = pair.find(u'=');
        if (eq != std::u16string::npos && eq > 0)
            callMethod(env, self->toAtom(), "SetParam",
                { textAtom(env, decoded(env, pair.substr(0, eq))), textAtom(env, decoded(env, pair.substr(eq + 1))) });
        if (end == std::u16string::npos)
            break;
        start = end + 1;
    }
}

void qxTinCanConfig_LoadTinCanDefinitions(BaseObject* self, MethodEnv* env)
{
    setField(env, self, "DefinitionsLoaded", trueAtom);
}

void qxTinCan_classInit(ClassClosure* self, MethodEnv* env)
{
    auto* s = tapestry::model::classSlots<qxTinCanClassSlots>(self);
    tapestry::model::storeString(self, &s->EVENT_TINCAN_RESUME_READY, newText(env, "evt_tincan_resume_data"));
}

void qxTinCan_constructor(tapestry::EventDispatcherObject* self, Atom player, Atom config, MethodEnv* env)
{
    constructBase(env, self, {});
    setField(env, self, "Player", player);
    setField(env, self, "Config", config);
    setField(env, self, "ResumeData", textAtom(env, ""));
}

void qxTinCan_SetActionHandler(tapestry::EventDispatcherObject* self, Atom handler, MethodEnv* env)
{
    setField(env, self, "ActionHandler", handler);
}

void qxTinCan_GetResumeData(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    setField(env, self, "ResumeRequested", trueAtom);
}

void qxTinCan_DestroyOnComplete(tapestry::EventDispatcherObject* self, MethodEnv* env)
{
    setField(env, self, "DestroyRequested", trueAtom);
}

void qxTinCan_NotifyCourseStarted(tapestry::EventDispatcherObject* self, bool resumed, MethodEnv* env)
{
    setField(env, self, "CourseStarted", trueAtom);
    setField(env, self, "StartedResumed", booleanAtom(resumed));
}

} // namespace mvmplus::courseplayer::compiled
