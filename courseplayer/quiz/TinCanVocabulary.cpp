// The vocabulary of the xAPI statements: the course's activity definitions read from its
// "tincan.xml" (ids made with the launch's course id are translated back to the file's), the verbs
// and the object types, each in the form of the configuration's xAPI version.

#include "courseplayer/library/LoaderSupport.h"
#include "courseplayer/library/ScreenSupport.h"
#include "courseplayer/model/DataReading.h"
#include "courseplayer/quiz/QuizSupport.h"
#include "generated/courseplayer/quiz/Slots/qxTinCanObjectType.h"
#include "generated/courseplayer/quiz/Slots/qxTinCanVerbs.h"
#include "generated/courseplayer/quiz/qxTinCanDefinitions.h"
#include "generated/courseplayer/quiz/qxTinCanObjectType.h"
#include "generated/courseplayer/quiz/qxTinCanVerbs.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::quiz;
using tapestry::triggers::courseClass;
namespace N = ClassNumber;

namespace {

const char* kLoadComplete = "evt_load_complete";

Atom givenText(MethodEnv* env, String* text) { return text ? A(text) : textAtom(env, ""); }

std::u16string withoutClosingSlash(std::u16string text)
{
    if (!text.empty() && text.back() == u'/')
        text.pop_back();
    return text;
}

double dataVersion(MethodEnv* env)
{
    return toNumber(getProperty(env, courseClass(env, N::qxUtils)->toAtom(), "XMLVersion"));
}

} // namespace

// ---- qxTinCanDefinitions ----

void qxTinCanDefinitions_classInit(ClassClosure*, MethodEnv*) { }

void qxTinCanDefinitions_constructor(BaseObject* self, String* courseId, MethodEnv* env)
{
    constructBase(env, self, {});
    setField(env, self, "m_strCourseId", givenText(env, courseId));
    setField(env, self, "m_strUpdatedCourseId", givenText(env, courseId));
    callMethod(env, self->toAtom(), "LoadTinCanXML");
}

void qxTinCanDefinitions_LoadTinCanXML(BaseObject* self, MethodEnv* env)
{
    Atom loader = tapestry::libscreen::make(env, "com.brightlane.qx.v3_0.loaders", "qxDataLoader",
        { textAtom(env, "tincan.xml"), textAtom(env, "xml"),
            definition(env, "com.brightlane.qx.v3_0.data.tincan", "qdTincan"), trueAtom });
    setField(env, self, "m_oContentLoader", loader);
    tapestry::course::listen(
        env, loader, kLoadComplete, tapestry::course::ownMethod(env, self, "OnContentLoadComplete"));
    callMethod(env, loader, "Load");
}

void qxTinCanDefinitions_OnContentLoadComplete(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = field(env, self, "m_oContentLoader");
    if (isNothing(loader))
        return;
    tapestry::course::unlisten(
        env, loader, kLoadComplete, tapestry::course::ownMethod(env, self, "OnContentLoadComplete"));
    if (mvmplus::atomToBoolean(getProperty(env, loader, "LoadSuccess")))
        setField(env, self, "m_dataTinCan", getProperty(env, loader, "Data"));
    callMethod(env, loader, "Destroy");
    setField(env, self, "m_oContentLoader", nullObjectAtom);
}

void qxTinCanDefinitions_UpdateCourseId(BaseObject* self, String* courseId, MethodEnv* env)
{
    setField(env, self, "m_strUpdatedCourseId", givenText(env, courseId));
}

Atom qxTinCanDefinitions_FindActivityById(BaseObject* self, String* idText, MethodEnv* env)
{
    std::u16string id = idText ? units(idText) : std::u16string();
    std::u16string course = textField(env, self->toAtom(), "m_strCourseId");
    std::u16string updated = textField(env, self->toAtom(), "m_strUpdatedCourseId");
    if (course != updated) {
        if (id == updated) {
            id = course;
        } else {
            // The leading part as long as the launch's id is replaced, not compared.
            std::u16string from = withoutClosingSlash(updated);
            std::u16string to = withoutClosingSlash(course);
            id = to + id.substr(std::min(from.size(), id.size()));
        }
    }
    Atom data = field(env, self, "m_dataTinCan");
    if (isNothing(data))
        return nullObjectAtom;
    Atom activities = getProperty(env, data, "activities");
    Atom list = isNothing(activities) ? nullObjectAtom : getProperty(env, activities, "activities");
    if (isNothing(list))
        return nullObjectAtom;
    for (uint32_t i = 0; i < lengthOf(env, list); ++i) {
        Atom activity = itemOf(env, list, i);
        if (!isNothing(activity) && textOf(env, getProperty(env, activity, "id")) == id)
            return activity;
    }
    return nullObjectAtom;
}

Atom qxTinCanDefinitions_GetTinCanObjectById(BaseObject* self, Atom id, MethodEnv* env)
{
    Atom object = newPlainObject(env);
    if (dataVersion(env) >= 3.5) {
        Atom activity = callMethod(env, self->toAtom(), "FindActivityById", { textAtom(env, textOf(env, id)) });
        if (!isNothing(activity))
            object = callMethod(env, activity, "GetJSONObject");
    }
    setProperty(env, object, "id", id);
    return object;
}

// ---- qxTinCanVerbs ----

void qxTinCanVerbs_classInit(ClassClosure* self, MethodEnv* env)
{
    for (const char* name : { "completed", "passed", "failed", "attempted", "experienced", "answered" }) {
        std::string constant = "VERB_" + std::string(name);
        for (char& c : constant)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        tapestry::triggers::initConstant(env, self, constant.c_str(), textAtom(env, name));
    }
}

void qxTinCanVerbs_constructor(BaseObject* self, double version, MethodEnv* env)
{
    constructBase(env, self, {});
    auto* s = tapestry::model::instanceSlots<qxTinCanVerbsInstanceSlots>(self, env);
    const std::pair<String**, const char*> ids[] = { { &s->VERB_ID_COMPLETED, "completed" },
        { &s->VERB_ID_PASSED, "passed" }, { &s->VERB_ID_FAILED, "failed" }, { &s->VERB_ID_ATTEMPTED, "attempted" },
        { &s->VERB_ID_EXPERIENCED, "experienced" }, { &s->VERB_ID_ANSWERED, "answered" } };
    for (const auto& [slot, name] : ids)
        tapestry::model::storeString(
            self, slot, newText(env, ("http://adlnet.gov/expapi/verbs/" + std::string(name)).c_str()));
    s->m_nVersion = version;
}

Atom qxTinCanVerbs_GetVerb(BaseObject* self, String* nameText, MethodEnv* env)
{
    Atom name = givenText(env, nameText);
    if (toNumber(field(env, self, "m_nVersion")) < 1)
        return name;
    Atom verb = newPlainObject(env);
    std::u16string wanted = textOf(env, name);
    const std::pair<const char16_t*, const char*> verbs[] = { { u"answered", "VERB_ID_ANSWERED" },
        { u"attempted", "VERB_ID_ATTEMPTED" }, { u"completed", "VERB_ID_COMPLETED" },
        { u"experienced", "VERB_ID_EXPERIENCED" }, { u"failed", "VERB_ID_FAILED" }, { u"passed", "VERB_ID_PASSED" } };
    for (const auto& [verbName, constant] : verbs) {
        if (wanted == verbName) {
            setProperty(env, verb, "id", field(env, self, constant));
            Atom display = newPlainObject(env);
            setProperty(env, display, "en-US", name);
            setProperty(env, verb, "display", display);
            break;
        }
    }
    return verb;
}

// ---- qxTinCanObjectType ----

void qxTinCanObjectType_classInit(ClassClosure* self, MethodEnv* env)
{
    tapestry::triggers::initConstant(env, self, "OBJECT_COURSE", textAtom(env, "Course"));
}

void qxTinCanObjectType_constructor(BaseObject* self, double version, MethodEnv* env)
{
    constructBase(env, self, {});
    auto* s = tapestry::model::instanceSlots<qxTinCanObjectTypeInstanceSlots>(self, env);
    tapestry::model::storeString(
        self, &s->OBJECT_TYPE_COURSE, newText(env, "http://adlnet.gov/expapi/activities/course"));
    s->m_nVersion = version;
}

String* qxTinCanObjectType_GetObjectType(BaseObject* self, String* name, MethodEnv* env)
{
    std::u16string text = name ? units(name) : std::u16string();
    if (toNumber(field(env, self, "m_nVersion")) >= 1 && text == u"Course")
        return newText(env, textField(env, self->toAtom(), "OBJECT_TYPE_COURSE"));
    return newText(env, text);
}

} // namespace mvmplus::courseplayer::compiled
