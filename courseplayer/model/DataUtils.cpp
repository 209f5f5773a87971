// qdDataUtils: the engine's static searches over the data model's vectors. A source that is not a
// vector gives null (the filters) or an empty vector (the action collectors); the results are new
// vectors in source order. A null item where a field is read is TypeError 1009 (1010 for
// undefined), an item without the field the VM's ReferenceError 1069.

#include "courseplayer/model/DataReading.h"
#include "generated/courseplayer/model/Ids/qdAction.h"
#include "generated/courseplayer/model/Ids/qdActionLink.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/model/Ids/qdEvent.h"
#include "generated/courseplayer/model/Ids/qdObjText.h"
#include "generated/courseplayer/model/Slots/qdActionLink.h"
#include "generated/courseplayer/model/Slots/qdActionList.h"
#include "generated/courseplayer/model/Slots/qdDataUtils.h"
#include "generated/courseplayer/model/Slots/qdEvent.h"
#include "generated/courseplayer/model/qdDataUtils.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotPropertyAccess.h"

#include <iterator>

namespace mvmplus::courseplayer::compiled {

namespace model = tapestry::model;

void script_qdDataUtils_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qdDataUtils });
}

// Nothing is set up per instance: the functions below take the class closure and not an object,
// and the only state of the class they use is the static list TEXT_PROPERTIES.
void qdDataUtils_constructor(BaseObject*, MethodEnv*) { }

namespace {

// The stage object fields that a text-object copy takes over.
constexpr const char* kTextProperties[] = { "alpha", "yoffset", "depth", "colors", "shapemaskid", "rotation", "data",
    "rotatexpos", "background", "resume", "xscale", "variables", "id", "yscale", "rotateypos", "mask", "tabenabled",
    "scrolling", "shufflelock", "dragdrop", "states", "animations", "xpos", "actiongroups", "xoffset", "events", "ypos",
    "width", "nodeName", "height", "usehandcursor", "tabindex" };

TypedVectorObject* vectorOf(Atom source)
{
    // Both tests come before the pointer is taken out of the atom. The dynamic_cast then turns an
    // object of another kind, such as a plain Array, into null, so callers need a single null test
    // for everything that is not a vector.
    if (!atomIsObject(source) || atomIsNullOrUndefined(source))
        return nullptr;
    return dynamic_cast<TypedVectorObject*>(atomObject(source));
}

// The public field `name` of `item`, the name the caller gives (the engine's searches name the
// attribute they compare): TypeError 1009 / 1010 for null / undefined, ReferenceError 1069 for an
// item of a class without it.
Atom namedField(MethodFrame* frame, Atom item, String* name)
{
    MvmCore* core = frame->env()->core();
    // The name is interned before it goes into the key, since names are matched as interned
    // strings; a name built at run time would otherwise not be the same string as the field's. The
    // public namespace limits the lookup to public fields.
    Multiname key(frame->env()->method()->pool()->publicNamespace(), core->internString(name));
    return aotGetProperty(frame, &key, item);
}

Atom filterByAttr(MethodFrame* frame, Atom source, String* attr, Atom value)
{
    TypedVectorObject* vector = vectorOf(source);
    if (!vector)
        return nullObjectAtom;
    // The result has the source's own element type. After filterByType that is the narrowed type,
    // so chained filters keep it.
    TypedVectorObject* result = vector->newThisType();
    MvmCore* core = frame->env()->core();
    // The length is taken once. Matches go to a separate vector, so the pushes never shift the
    // indexes being read.
    uint32_t count = vector->length();
    for (uint32_t i = 0; i < count; ++i) {
        Atom item = vector->getAt(i);
        // The comparison answers with an atom, so it is tested against trueAtom and not used as a
        // condition. Every item's field is read, even after a match, so one null item anywhere
        // fails the whole search. With ids "a", "b", "a" and the value "a", items 0 and 2 are
        // pushed.
        if (atomsEqual(core, namedField(frame, item, attr), value) == trueAtom)
            result->push(&item, 1);
    }
    return result->toAtom();
}

Atom filterByType(MethodFrame* frame, Atom source, ClassClosure* type)
{
    TypedVectorObject* vector = vectorOf(source);
    if (!vector)
        return nullObjectAtom;
    // This test comes after the one on the source, so a null type raises the error only when there
    // is a vector to search; with no vector the answer is null whatever the type.
    if (!type)
        frame->env()->toplevel()->throwTypeError(kErrorNullObjectAccess);
    // Unlike filterByAttr, the new vector is typed by the class asked for and not by the source's
    // element type.
    TypedVectorObject* result = model::newVector(frame, type->toAtom(), 0);
    uint32_t count = vector->length();
    for (uint32_t i = 0; i < count; ++i) {
        Atom item = vector->getAt(i);
        // Null and undefined items are dropped here without an error, where filterByAttr would
        // throw on them.
        if (!atomIsNullOrUndefined(item) && type->isInstance(item))
            result->push(&item, 1);
    }
    return result->toAtom();
}

// The actions of the `holder` items of a vector (each one's `actions` list's `actions`), joined in
// order into a new Vector.<qdAction>; an item that is null or of another class is TypeError 1009.
template <class Holder>
BaseObject* collectActions(MethodFrame* frame, Atom source, uint32_t holder, BaseObject* Holder::*listField)
{
    // Made before the source is looked at, so a source that is no vector still yields an empty
    // vector and callers can loop over the result without a null test.
    TypedVectorObject* result = model::newVector(frame, model::classOf(frame, ClassNumber::qdAction)->toAtom(), 0);
    TypedVectorObject* vector = vectorOf(source);
    if (!vector)
        return result;
    ClassClosure* holderClass = model::classOf(frame, holder);
    uint32_t count = vector->length();
    for (uint32_t i = 0; i < count; ++i) {
        Atom item = vector->getAt(i);
        // The class must be checked before the slots are read, because the access below treats the
        // object's memory as a Holder. The number in holder and the template type therefore have
        // to name the same class.
        if (atomIsNullOrUndefined(item) || !holderClass->isInstance(item))
            frame->env()->toplevel()->throwTypeError(kErrorNullObjectAccess);
        BaseObject* list = tapestry::kit::slots<Holder>(frame->env(), atomObject(item))->*listField;
        // A holder without a list, or whose list has no vector, adds nothing and is no error; only
        // the holder itself must be there.
        if (!list)
            continue;
        BaseObject* actions = tapestry::kit::slots<qdActionListInstanceSlots>(frame->env(), list)->actions;
        TypedVectorObject* items = actions ? vectorOf(actions->toAtom()) : nullptr;
        if (!items)
            continue;
        uint32_t length = items->length();
        // Actions are copied as they stand, duplicates and nulls included. Two events with 2 and 1
        // actions give a vector of 3: the first event's at 0 and 1, the second's at 2.
        for (uint32_t k = 0; k < length; ++k) {
            Atom action = items->getAt(k);
            result->push(&action, 1);
        }
    }
    return result;
}

} // namespace

void qdDataUtils_classInit(ClassClosure* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    // The vector is created at its full length and then filled by index. The length comes from the
    // array, so a name added to kTextProperties needs no other change here.
    TypedVectorObject* names = model::newVector(&frame, env->toplevel()->builtinClass(kClassString)->toAtom(),
        static_cast<uint32_t>(std::size(kTextProperties)));
    for (uint32_t i = 0; i < std::size(kTextProperties); ++i)
        names->setAt(i, stringAtom(env->core()->internConstantString(kTextProperties[i])));
    model::storeObject(self, &model::classSlots<qdDataUtilsClassSlots>(self)->TEXT_PROPERTIES, names);
}

BaseObject* qdDataUtils_static_GetEventActions(ClassClosure*, Atom source, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    return collectActions(&frame, source, ClassNumber::qdEvent, &qdEventInstanceSlots::actions);
}

BaseObject* qdDataUtils_static_GetActionLinkActions(ClassClosure*, Atom source, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    // The class number and the member pointer go together: both must belong to the class that the
    // source's items have.
    return collectActions(&frame, source, ClassNumber::qdActionLink, &qdActionLinkInstanceSlots::actions);
}

// The value is an untyped atom here, while the other searches by attribute take a String.
Atom qdDataUtils_static_FilterVectorByAttr(ClassClosure*, Atom source, String* attr, Atom value, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    return filterByAttr(&frame, source, builtin::stringOf(env, attr ? stringAtom(attr) : nullStringAtom), value);
}

Atom qdDataUtils_static_GetInstanceByAttr(ClassClosure*, Atom source, String* attr, String* value, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    // The whole vector is filtered before the first match is taken, so an item after the match can
    // still raise an error.
    Atom found = filterByAttr(&frame, source, builtin::stringOf(env, attr ? stringAtom(attr) : nullStringAtom),
        value ? stringAtom(value) : nullStringAtom);
    TypedVectorObject* vector = vectorOf(found);
    // No vector and no match both end as null, so a caller cannot tell them apart.
    return vector && vector->length() ? vector->getAt(0) : nullObjectAtom;
}

Atom qdDataUtils_static_FilterVectorByType(ClassClosure*, Atom source, ClassClosure* type, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    return filterByType(&frame, source, type);
}

Atom qdDataUtils_static_FilterVectorByTypeWithAttr(
    ClassClosure*, Atom source, ClassClosure* type, String* attr, String* value, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    // The type filter has to run first: it removes nulls and items of other classes, so a field
    // that only this type has can be read without a ReferenceError. If the source is no vector,
    // the null passes through the second filter unchanged.
    Atom typed = filterByType(&frame, source, type);
    return filterByAttr(&frame, typed, builtin::stringOf(env, attr ? stringAtom(attr) : nullStringAtom),
        value ? stringAtom(value) : nullStringAtom);
}

Atom qdDataUtils_static_FilterVectorByNodeName(ClassClosure*, Atom source, String* name, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    return filterByAttr(
        &frame, source, env->core()->internConstantString("nodeName"), name ? stringAtom(name) : nullStringAtom);
}

// A qdObjText made without an element, with the fields of TEXT_PROPERTIES set from the object's;
// sub-objects are shared.
BaseObject* qdDataUtils_static_CreateTextObj(ClassClosure* self, BaseObject* object, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    ClassClosure* textClass = model::classOf(&frame, ClassNumber::qdObjText);
    // The single entry is the class itself; no XML element is handed to the constructor.
    Atom arguments[1] = { textClass->toAtom() };
    Atom copy = aotConstruct(&frame, textClass->toAtom(), 1, arguments);
    // A null object is not caught here. It becomes the null atom, and the first field read in the
    // loop raises the TypeError, after the copy was already constructed.
    Atom source = object ? object->toAtom() : nullObjectAtom;
    TypedVectorObject* names = vectorOf(model::classSlots<qdDataUtilsClassSlots>(self)->TEXT_PROPERTIES
            ? model::classSlots<qdDataUtilsClassSlots>(self)->TEXT_PROPERTIES->toAtom()
            : nullObjectAtom);
    // Without the list nothing is copied, and the new object is returned as its constructor left
    // it.
    uint32_t count = names ? names->length() : 0;
    MvmCore* core = env->core();
    for (uint32_t i = 0; i < count; ++i) {
        String* name = builtin::stringOf(env, names->getAt(i));
        Multiname key(env->method()->pool()->publicNamespace(), core->internString(name));
        // One key serves both sides, so "xpos" of the source becomes "xpos" of the copy, and both
        // classes need each listed field as a public one. An error part way leaves the function
        // without returning the copy.
        aotSetProperty(&frame, &key, copy, aotGetProperty(&frame, &key, source));
    }
    return atomObject(copy);
}

} // namespace mvmplus::courseplayer::compiled
