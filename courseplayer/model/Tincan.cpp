// The JSON forms of the xAPI activity definitions, built anew on every call: an activity's object
// with its definition, a language map of one entry, an interaction component and the correct
// response pattern (the parts of one pattern joined by RESPONSE_SEPERATOR, in an array of one
// string). A component without a description leaves "description" out, and an activity whose
// patterns element had no children leaves out "correctResponsesPattern", so one incomplete record
// does not cost the whole activity its JSON form.

#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/model/DataReading.h"
#include "generated/courseplayer/model/Ids/qdActivity.h"
#include "generated/courseplayer/model/Ids/qdChoiceComponent.h"
#include "generated/courseplayer/model/Ids/qdCorrectResponsePatterns.h"
#include "generated/courseplayer/model/Ids/qdLangString.h"
#include "generated/courseplayer/model/Slots/qdActivity.h"
#include "generated/courseplayer/model/Slots/qdChoiceComponent.h"
#include "generated/courseplayer/model/Slots/qdCorrectResponsePatterns.h"
#include "generated/courseplayer/model/Slots/qdLangString.h"
#include "generated/courseplayer/model/qdActivity.h"
#include "generated/courseplayer/model/qdChoiceComponent.h"
#include "generated/courseplayer/model/qdCorrectResponsePatterns.h"
#include "generated/courseplayer/model/qdLangString.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotArrays.h"
#include "runtime/vm/support/AotPropertyAccess.h"

namespace mvmplus::courseplayer::compiled {

namespace model = tapestry::model;

namespace {

BaseObject* newObject(MethodFrame* frame)
{
    ClassClosure* objectClass = frame->env()->toplevel()->builtinClass(kClassObject);
    // Slot 0 holds the class itself and is not counted as an argument, hence the count of 0.
    Atom arguments[1] = { objectClass->toAtom() };
    return atomObject(objectClass->construct(0, arguments));
}

// An entry of a JSON form (a plain object whose keys the xAPI names).
void put(MethodEnv* env, BaseObject* object, const char* name, Atom value)
{
    tapestry::kit::setDynamicProperty(env, object->toAtom(), name, value);
}

// The JSON form of a record, by its own GetJSONObject.
template <class Method> Atom jsonOf(MethodFrame* frame, const Method& method, BaseObject* record)
{
    // The record is the receiver of the call, so callers test it for null before they come here.
    return tapestry::kit::call(frame->env(), method, record->toAtom());
}

// The JSON forms of the components of a vector, in an array; null without a vector.
Atom componentsOf(MethodFrame* frame, BaseObject* vector)
{
    if (!vector)
        return nullObjectAtom;
    // The array starts empty and grows as entries are set. Each component keeps its index, and an
    // empty vector gives an empty array, not null.
    ArrayObject* array = aotNewArray(frame, 0, nullptr);
    uint32_t count = vector->getLength();
    for (uint32_t i = 0; i < count; ++i) {
        Atom component = vector->getUintProperty(i);
        // A null entry is not skipped, as that would leave a hole in the array: it raises the
        // TypeError, which ends the JSON form of the whole activity.
        if (atomIsObject(component) && !atomIsNullOrUndefined(component))
            array->setUintProperty(i, jsonOf(frame, Member::qdChoiceComponent_GetJSONObject, atomObject(component)));
        else
            frame->env()->toplevel()->throwTypeError(kErrorNullObjectAccess);
    }
    return array->toAtom();
}

} // namespace

Atom qdLangString_GetJSONObject(BaseObject* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    auto* slots = model::instanceSlots<qdLangStringInstanceSlots>(self, env);
    BaseObject* object = newObject(&frame);
    // The key is data and not a fixed name, so it is interned and set through a Multiname instead
    // of put. With lang "en-US" and text "Yes" the result is {"en-US": "Yes"}.
    Multiname key(env->method()->pool()->publicNamespace(), env->core()->internString(slots->lang));
    aotSetProperty(&frame, &key, object->toAtom(), stringAtom(slots->text));
    return object->toAtom();
}

Atom qdChoiceComponent_GetJSONObject(BaseObject* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    auto* slots = model::instanceSlots<qdChoiceComponentInstanceSlots>(self, env);
    BaseObject* object = newObject(&frame);
    // The id is written without a test, unlike the description, so the key is present in every
    // component.
    put(env, object, "id", stringAtom(slots->id));
    if (slots->description)
        put(env, object, "description", jsonOf(&frame, Member::qdLangString_GetJSONObject, slots->description));
    return object->toAtom();
}

Atom qdCorrectResponsePatterns_GetJSONObject(BaseObject* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    MvmCore* core = env->core();
    auto* slots = model::instanceSlots<qdCorrectResponsePatternsInstanceSlots>(self, env);
    String* constant = tapestry::kit::statics<qdCorrectResponsePatternsClassSlots>(env)->RESPONSE_SEPERATOR;
    String* separator = builtin::stringOf(env, constant ? stringAtom(constant) : nullStringAtom);
    // Starting from the empty string means that a missing or empty vector gives an array holding
    // one empty string, not an empty array. The activity below therefore tests for the vector
    // before it calls this method.
    String* pattern = core->emptyString();
    if (BaseObject* parts = slots->correctresponsepatterns) {
        uint32_t count = parts->getLength();
        for (uint32_t i = 0; i < count; ++i) {
            // The separator goes in front of every part but the first, so none trails at the end:
            // parts a, b and c with separator S give aSbSc.
            if (i > 0)
                pattern = core->concatStringsOrNull(pattern, separator);
            pattern = core->concatStringsOrNull(pattern, builtin::stringOf(env, parts->getUintProperty(i)));
        }
    }
    // In xAPI each string of this array is one complete correct answer. The parts belong to a
    // single answer, so they must stay in one string; separate entries would read as alternatives.
    Atom only[1] = { stringAtom(pattern) };
    return aotNewArray(&frame, 1, only)->toAtom();
}

Atom qdActivity_GetJSONObject(BaseObject* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    auto* slots = model::instanceSlots<qdActivityInstanceSlots>(self, env);
    BaseObject* result = newObject(&frame);
    BaseObject* definition = newObject(&frame);
    put(env, result, "id", stringAtom(slots->id));
    put(env, result, "objectType", stringAtom(env->core()->internConstantString("Activity")));
    // The definition is attached while still empty. The result holds a reference to the same
    // object, so the entries put into it below appear in the result too.
    put(env, result, "definition", definition->toAtom());
    if (slots->name)
        put(env, definition, "name", jsonOf(&frame, Member::qdLangString_GetJSONObject, slots->name));
    if (slots->description)
        put(env, definition, "description", jsonOf(&frame, Member::qdLangString_GetJSONObject, slots->description));
    // Written even when name and description are left out, so a definition has at least this key.
    put(env, definition, "type", stringAtom(slots->type));
    // Null and empty are treated alike, and the key is left out: xAPI allows only its listed
    // interaction names here, and an empty string is none of them.
    if (slots->interactionType && slots->interactionType->length() > 0)
        put(env, definition, "interactionType", stringAtom(slots->interactionType));
    if (BaseObject* patterns = slots->correctResponsePatterns) {
        // The test looks at the vector inside the record, not just at the record. A vector that
        // exists but is empty passes it and gives one empty pattern.
        if (model::baseSlots<qdCorrectResponsePatternsInstanceSlots>(
                &frame, patterns, ClassNumber::qdCorrectResponsePatterns)
                ->correctresponsepatterns)
            put(env, definition, "correctResponsesPattern",
                jsonOf(&frame, Member::qdCorrectResponsePatterns_GetJSONObject, patterns));
    }
    // Pairs each xAPI key with the activity's vector for it, so a further component list needs
    // just one more entry here.
    struct Components {
        const char* name;
        BaseObject* vector;
    } components[] = { { "choices", slots->choices }, { "scale", slots->scale }, { "source", slots->source },
        { "target", slots->target }, { "steps", slots->steps } };
    for (const Components& list : components) {
        // Only a null vector leaves its key out; an empty one is written as an empty array. An
        // activity with choices alone gets "choices" and none of the other four keys.
        if (list.vector)
            put(env, definition, list.name, componentsOf(&frame, list.vector));
    }
    return result->toAtom();
}

} // namespace mvmplus::courseplayer::compiled
