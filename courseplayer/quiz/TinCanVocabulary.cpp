// The vocabulary of the xAPI statements: the course's activity definitions read from its
// "tincan.xml" (ids made with the launch's course id are translated back to the file's), the verbs
// and the object types, each in the form of the configuration's xAPI version.

#include "courseplayer/library/LoaderSupport.h"
#include "courseplayer/library/ScreenSupport.h"
#include "courseplayer/quiz/QuizSupport.h"
#include "generated/courseplayer/model/Ids/qdTincan.h"
#include "generated/courseplayer/quiz/Slots/qxTinCanObjectType.h"
#include "generated/courseplayer/quiz/Slots/qxTinCanVerbs.h"
#include "generated/courseplayer/quiz/qxTinCanDefinitions.h"
#include "generated/courseplayer/quiz/qxTinCanObjectType.h"
#include "generated/courseplayer/quiz/qxTinCanVerbs.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include "generated/api/ApiLibrary/Ids/TextFormat.h"
#include "generated/courseplayer/library/Ids/iosLessonData.h"
#include "generated/courseplayer/library/Ids/qxDataLoader.h"
#include "generated/courseplayer/library/Ids/qxILoader.h"
#include "generated/courseplayer/model/Ids/qdActivity.h"
#include "generated/courseplayer/quiz/Ids/qxTinCanDefinitions.h"
#include "generated/courseplayer/quiz/Ids/qxTinCanObjectType.h"
#include "generated/courseplayer/quiz/Ids/qxTinCanVerbs.h"
#include "generated/courseplayer/quiz/Slots/qxTinCanDefinitions.h"
#include <string>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::quiz;
using tapestry::kit::courseClass;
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

double dataVersion(MethodEnv* env) { return statics<qxUtilsClassSlots>(env)->XMLVersion; }

} // namespace

// ---- qxTinCanDefinitions ----

void qxTinCanDefinitions_classInit(ClassClosure*, MethodEnv*) { }

void qxTinCanDefinitions_constructor(BaseObject* self, String* courseId, MethodEnv* env)
{
    qxTinCanDefinitionsInstanceSlots* f = slots<qxTinCanDefinitionsInstanceSlots>(env, self);
    constructBase(env, self, {});
    storeCoerced(self, &f->m_strCourseId, givenText(env, courseId));
    storeCoerced(self, &f->m_strUpdatedCourseId, givenText(env, courseId));
    call(env, Member::qxTinCanDefinitions_LoadTinCanXML, self->toAtom());
}

void qxTinCanDefinitions_LoadTinCanXML(BaseObject* self, MethodEnv* env)
{
    Atom loader = construct(env, Type::qxDataLoader, textAtom(env, "tincan.xml"), textAtom(env, "xml"),
        classOf(env, Type::qdTincan)->toAtom(), trueAtom);
    storeCoerced(self, &slots<qxTinCanDefinitionsInstanceSlots>(env, self)->m_oContentLoader, loader);
    tapestry::course::listen(env, loader, kLoadComplete,
        boundMethod(env, self, nullObjectAtom, Member::qxTinCanDefinitions_OnContentLoadComplete));
    call(env, Member::qxILoader_Load, loader);
}

void qxTinCanDefinitions_OnContentLoadComplete(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    qxTinCanDefinitionsInstanceSlots* f = slots<qxTinCanDefinitionsInstanceSlots>(env, self);
    Atom loader = f->m_oContentLoader;
    if (isNothing(loader))
        return;
    tapestry::course::unlisten(env, loader, kLoadComplete,
        boundMethod(env, self, nullObjectAtom, Member::qxTinCanDefinitions_OnContentLoadComplete));
    if (mvmplus::atomToBoolean(get(env, Member::qxILoader_LoadSuccess, loader)))
        storeCoerced(self, &f->m_dataTinCan, get(env, Member::qxILoader_Data, loader));
    call(env, Member::qxDataLoader_Destroy, loader);
    store(self, &f->m_oContentLoader, nullObjectAtom);
}

void qxTinCanDefinitions_UpdateCourseId(BaseObject* self, String* courseId, MethodEnv* env)
{
    storeCoerced(
        self, &slots<qxTinCanDefinitionsInstanceSlots>(env, self)->m_strUpdatedCourseId, givenText(env, courseId));
}

Atom qxTinCanDefinitions_FindActivityById(BaseObject* self, String* idText, MethodEnv* env)
{
    qxTinCanDefinitionsInstanceSlots* f = slots<qxTinCanDefinitionsInstanceSlots>(env, self);
    std::u16string id = idText ? units(idText) : std::u16string();
    std::u16string course = units(f->m_strCourseId);
    std::u16string updated = units(f->m_strUpdatedCourseId);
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
    Atom data = f->m_dataTinCan;
    if (isNothing(data))
        return nullObjectAtom;
    Atom activities = dynamicProperty(env, data, "activities");
    Atom list = isNothing(activities) ? nullObjectAtom : dynamicProperty(env, activities, "activities");
    if (isNothing(list))
        return nullObjectAtom;
    for (uint32_t i = 0; i < lengthOf(env, list); ++i) {
        Atom activity = itemOf(env, list, i);
        if (!isNothing(activity) && textOf(env, dynamicProperty(env, activity, "id")) == id)
            return activity;
    }
    return nullObjectAtom;
}

Atom qxTinCanDefinitions_GetTinCanObjectById(BaseObject* self, Atom id, MethodEnv* env)
{
    Atom object = newPlainObject(env);
    if (dataVersion(env) >= 3.5) {
        Atom activity
            = call(env, Member::qxTinCanDefinitions_FindActivityById, self->toAtom(), textAtom(env, textOf(env, id)));
        if (!isNothing(activity))
            object = call(env, Member::qdActivity_GetJSONObject, activity);
    }
    setDynamicProperty(env, object, "id", id);
    return object;
}

// ---- qxTinCanVerbs ----

void qxTinCanVerbs_classInit(ClassClosure* self, MethodEnv* env)
{
    using S = qxTinCanVerbsClassSlots;
    const std::pair<String * S::*, const char*> verbs[] = { { &S::VERB_COMPLETED, "completed" },
        { &S::VERB_PASSED, "passed" }, { &S::VERB_FAILED, "failed" }, { &S::VERB_ATTEMPTED, "attempted" },
        { &S::VERB_EXPERIENCED, "experienced" }, { &S::VERB_ANSWERED, "answered" } };
    S* statics = classSlots<S>(self);
    for (const auto& [slot, name] : verbs)
        storeString(self, &(statics->*slot), newText(env, name));
}

void qxTinCanVerbs_constructor(BaseObject* self, double version, MethodEnv* env)
{
    constructBase(env, self, {});
    auto* s = instanceSlots<qxTinCanVerbsInstanceSlots>(self, env);
    const std::pair<String**, const char*> ids[] = { { &s->VERB_ID_COMPLETED, "completed" },
        { &s->VERB_ID_PASSED, "passed" }, { &s->VERB_ID_FAILED, "failed" }, { &s->VERB_ID_ATTEMPTED, "attempted" },
        { &s->VERB_ID_EXPERIENCED, "experienced" }, { &s->VERB_ID_ANSWERED, "answered" } };
    for (const auto& [slot, name] : ids)
        storeString(self, slot, newText(env, ("http://adlnet.gov/expapi/verbs/" + std::string(name)).c_str()));
    s->m_nVersion = version;
}

Atom qxTinCanVerbs_GetVerb(BaseObject* self, String* nameText, MethodEnv* env)
{
    Atom name = givenText(env, nameText);
    if (slots<qxTinCanVerbsInstanceSlots>(env, self)->m_nVersion < 1)
        return name;
    Atom verb = newPlainObject(env);
    std::u16string wanted = textOf(env, name);
    using S = qxTinCanVerbsInstanceSlots;
    const std::pair<const char16_t*, String * S::*> verbs[]
        = { { u"answered", &S::VERB_ID_ANSWERED }, { u"attempted", &S::VERB_ID_ATTEMPTED },
              { u"completed", &S::VERB_ID_COMPLETED }, { u"experienced", &S::VERB_ID_EXPERIENCED },
              { u"failed", &S::VERB_ID_FAILED }, { u"passed", &S::VERB_ID_PASSED } };
    for (const auto& [verbName, constant] : verbs) {
        if (wanted == verbName) {
            setDynamicProperty(env, verb, "id", A(slots<S>(env, self)->*constant));
            Atom display = newPlainObject(env);
            setDynamicProperty(env, display, "en-US", name);
            setDynamicProperty(env, verb, "display", display);
            break;
        }
    }
    return verb;
}

// ---- qxTinCanObjectType ----

void qxTinCanObjectType_classInit(ClassClosure* self, MethodEnv* env)
{
    storeString(self, &classSlots<qxTinCanObjectTypeClassSlots>(self)->OBJECT_COURSE, newText(env, "Course"));
}

void qxTinCanObjectType_constructor(BaseObject* self, double version, MethodEnv* env)
{
    constructBase(env, self, {});
    auto* s = instanceSlots<qxTinCanObjectTypeInstanceSlots>(self, env);
    storeString(self, &s->OBJECT_TYPE_COURSE, newText(env, "http://adlnet.gov/expapi/activities/course"));
    s->m_nVersion = version;
}

String* qxTinCanObjectType_GetObjectType(BaseObject* self, String* name, MethodEnv* env)
{
    qxTinCanObjectTypeInstanceSlots* f = slots<qxTinCanObjectTypeInstanceSlots>(env, self);
    std::u16string text = name ? units(name) : std::u16string();
    if (f->m_nVersion >= 1 && text == u"Course")
        return newText(env, units(f->OBJECT_TYPE_COURSE));
    return newText(env, text);
}

} // namespace mvmplus::courseplayer::compiled
