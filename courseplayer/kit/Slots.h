#pragma once

#include "courseplayer/kit/Libraries.h"
#include "courseplayer/kit/Values.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MemberRef.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace mvmplus {
class BaseObject;
class ClassClosure;
class MethodEnv;
class MethodFrame;
class String;
class Traits;
} // namespace mvmplus

// Fields through the slot structs that libgen writes for every class (`CInstanceSlots`,
// `CClassSlots` in the class's Slots header): each struct knows its first slot, and the class's
// ids header names its class (`classOfSlots`), so a field is read where the VM keeps it, with no
// name and no lookup:
//
//   slots<qxSpriteInstanceSlots>(env, self)->m_nWidth      own fields, or a base class's
//   slotsOf<qxFillInstanceSlots>(env, fill)->m_nColor       another object of a known class
//   optionalSlotsOf<qdFillInstanceSlots>(env, record)        the same, or null for another value
//   statics<qxUtilsClassSlots>(env)->DebugWnd               a class's static fields
//
// Stores of collected references go through storeString, storeObject and storeAtom (the
// collector's barrier and counts).
namespace tapestry::kit {

// The byte offset of slot `slot` in the objects of a type.
size_t slotOffset(mvmplus::Traits* traits, uint32_t slot);
// Raises the error an access to a field of `object` as an object of the type gets when it is not
// one: TypeError 1009 for null, 1010 for undefined, 1034 for another value.
[[noreturn]] void refuseSlotAccess(mvmplus::MethodEnv* env, mvmplus::Atom object, mvmplus::Traits* traits);

// The slots of S's class in `self`, an object of that class or a subclass (the running method's
// receiver, whose class the VM has checked): a base's slots keep their places in a subclass.
template <class S> S* slots(mvmplus::MethodEnv*, mvmplus::BaseObject* self)
{
    return reinterpret_cast<S*>(reinterpret_cast<char*>(self) + slotOffset(self->traits(), S::kFirstSlot));
}

// The slots of S's class in another object, which must be of that class (or a subclass): anything
// else raises the VM's error (refuseSlotAccess).
template <class S> S* slotsOf(mvmplus::MethodEnv* env, mvmplus::Atom object)
{
    constexpr auto cls = classOfSlots(static_cast<const S*>(nullptr));
    mvmplus::Traits* traits = instanceTraitsOf<LibraryOf<decltype(cls)>>(env, cls.number);
    if (!mvmplus::atomIsObject(object) || mvmplus::atomIsNullOrUndefined(object)
        || !mvmplus::atomObject(object)->traits()->isSubtypeOf(traits)) [[unlikely]]
        refuseSlotAccess(env, object, traits);
    mvmplus::BaseObject* other = mvmplus::atomObject(object);
    return reinterpret_cast<S*>(reinterpret_cast<char*>(other) + slotOffset(other->traits(), S::kFirstSlot));
}

// The slots of S's class in `object` when it is an object of that class (or a subclass), else null
// (for another value, null or undefined too): a field read only when the object has it, as a record
// of another class reads as absent.
template <class S> S* optionalSlotsOf(mvmplus::MethodEnv* env, mvmplus::Atom object)
{
    constexpr auto cls = classOfSlots(static_cast<const S*>(nullptr));
    mvmplus::Traits* traits = instanceTraitsOf<LibraryOf<decltype(cls)>>(env, cls.number);
    if (!mvmplus::atomIsObject(object) || mvmplus::atomIsNullOrUndefined(object)
        || !mvmplus::atomObject(object)->traits()->isSubtypeOf(traits))
        return nullptr;
    mvmplus::BaseObject* other = mvmplus::atomObject(object);
    return reinterpret_cast<S*>(reinterpret_cast<char*>(other) + slotOffset(other->traits(), S::kFirstSlot));
}

// A field of `object` read only when it is an object of S's class, as an atom: undefined for another
// value, as a record of another class reads by name. A Boolean field is read with optionalFlag.
template <class S, class T> mvmplus::Atom optionalField(mvmplus::MethodEnv* env, mvmplus::Atom object, T S::*field)
{
    static_assert(!std::is_same_v<T, uint32_t>, "a Boolean or uint field: optionalFlag or optionalSlotsOf");
    S* s = optionalSlotsOf<S>(env, object);
    if (!s)
        return mvmplus::undefinedAtom;
    if constexpr (std::is_same_v<T, mvmplus::Atom>)
        return s->*field;
    else if constexpr (std::is_same_v<T, int32_t>)
        return Ai(env, s->*field);
    else if constexpr (std::is_same_v<T, double>)
        return num(env, s->*field);
    else
        return A(s->*field);
}
// A Boolean field of `object` when it is an object of S's class, else false.
template <class S> bool optionalFlag(mvmplus::MethodEnv* env, mvmplus::Atom object, uint32_t S::*field)
{
    S* s = optionalSlotsOf<S>(env, object);
    return s && s->*field;
}

// The static slots of S's class (a `CClassSlots`), in its class object.
template <class S> S* statics(mvmplus::MethodEnv* env)
{
    constexpr auto cls = classOfSlots(static_cast<const S*>(nullptr));
    mvmplus::ClassClosure* object = classObject<LibraryOf<decltype(cls)>>(env, cls.number);
    return reinterpret_cast<S*>(reinterpret_cast<char*>(object) + slotOffset(object->traits(), S::kFirstSlot));
}

// ---- slot areas by the running method ----
// The own instance slots of the class whose method `env` runs, in `self`, and the own class slots
// of a class object.
char* instanceSlotArea(mvmplus::BaseObject* self, mvmplus::MethodEnv* env);
char* classSlotArea(mvmplus::ClassClosure* cls);
template <class Slots> Slots* instanceSlots(mvmplus::BaseObject* self, mvmplus::MethodEnv* env)
{
    return reinterpret_cast<Slots*>(instanceSlotArea(self, env));
}
template <class Slots> Slots* classSlots(mvmplus::ClassClosure* cls)
{
    return reinterpret_cast<Slots*>(classSlotArea(cls));
}
// The own instance slots of class number `number` (a base of the receiver's class) in `self`, for a
// method of a subclass that reads its base's fields.
char* baseSlotArea(mvmplus::MethodFrame* frame, mvmplus::BaseObject* self, uint32_t number);
template <class Slots> Slots* baseSlots(mvmplus::MethodFrame* frame, mvmplus::BaseObject* self, uint32_t number)
{
    return reinterpret_cast<Slots*>(baseSlotArea(frame, self, number));
}

// ---- stores ----
// Stores of collected references into slots (counted, with the collector's barrier).
void storeString(mvmplus::BaseObject* owner, mvmplus::String** slot, mvmplus::String* value);
void storeObject(mvmplus::BaseObject* owner, void* slot, mvmplus::BaseObject* value);
void storeAtom(mvmplus::BaseObject* owner, mvmplus::Atom* slot, mvmplus::Atom value);
// A value of any type stored as a store by name stores it: coerced to the slot's declared type
// (ToInt32, ToNumber, ToBoolean, a text by ToString, null for undefined in a typed slot; TypeError 1034
// for an object of another class). `slot` is a field of one of the owner's slot structs.
void storeCoerced(mvmplus::BaseObject* owner, void* slot, mvmplus::Atom value);
// The value of a slot as a read by name gives it (an int as an integer atom, a Boolean, a text).
// `slot` is a field of one of the owner's slot structs.
mvmplus::Atom slotValue(mvmplus::BaseObject* owner, const void* slot);
// What a slot typed Object keeps of a value stored into it, as the VM coerces it: undefined becomes
// null (an untyped slot, `*`, keeps undefined).
inline mvmplus::Atom objectSlotValue(mvmplus::Atom value)
{
    return mvmplus::atomIsUndefined(value) ? mvmplus::nullObjectAtom : value;
}
// The same by the slot's type: an atom, a text, or an object given as its atom (null for null).
inline void store(mvmplus::BaseObject* owner, mvmplus::Atom* slot, mvmplus::Atom value)
{
    storeAtom(owner, slot, value);
}
inline void store(mvmplus::BaseObject* owner, mvmplus::String** slot, mvmplus::String* value)
{
    storeString(owner, slot, value);
}
template <class T>
requires(!std::is_same_v<T, mvmplus::String>) void store(mvmplus::BaseObject* owner, T** slot, mvmplus::Atom object)
{
    storeObject(owner, slot, mvmplus::atomIsObject(object) ? mvmplus::atomObject(object) : nullptr);
}

// ---- a field of an object of the class, or the property of another value ----
// For values that are objects of the class or other objects made alike (a course record, or a plain
// object a host or a test makes in its place): the field `field` through S's slot when `object` is
// of S's class (or a subclass), read as the VM reads the slot; for any other value its public
// property `name` (the field's declared name), as a read by name gets it (TypeError 1009 for null,
// 1010 for undefined). A value that is always of the class reads `slotsOf` instead.
mvmplus::Atom publicPropertyOf(mvmplus::MethodEnv* env, mvmplus::Atom object, const char* name);
// A slot struct's field with its declared name, as fieldOf takes them (the struct's fields carry
// the declared names): fieldOf(env, record, TAPESTRY_SLOT(qdTweenBaseInstanceSlots, duration)).
#define TAPESTRY_SLOT(Slots, field) &Slots::field, #field
template <class S, class T>
mvmplus::Atom fieldOf(mvmplus::MethodEnv* env, mvmplus::Atom object, T S::*field, const char* name)
{
    constexpr auto cls = classOfSlots(static_cast<const S*>(nullptr));
    mvmplus::Traits* traits = instanceTraitsOf<LibraryOf<decltype(cls)>>(env, cls.number);
    if (!mvmplus::atomIsObject(object) || mvmplus::atomIsNullOrUndefined(object)
        || !mvmplus::atomObject(object)->traits()->isSubtypeOf(traits))
        return publicPropertyOf(env, object, name);
    mvmplus::BaseObject* other = mvmplus::atomObject(object);
    S* own = reinterpret_cast<S*>(reinterpret_cast<char*>(other) + slotOffset(other->traits(), S::kFirstSlot));
    return slotValue(other, &(own->*field));
}

// The same for a value that may lack the field: an object of the class reads its slot, another
// object its public property of the field's name when it has one, anything else (no object, or an
// object without it) is undefined, so that a record of another kind reads as absent.
mvmplus::Atom publicPropertyIfAny(mvmplus::MethodEnv* env, mvmplus::Atom object, const char* name);
template <class S, class T>
mvmplus::Atom fieldIfAny(mvmplus::MethodEnv* env, mvmplus::Atom object, T S::*field, const char* name)
{
    constexpr auto cls = classOfSlots(static_cast<const S*>(nullptr));
    mvmplus::Traits* traits = instanceTraitsOf<LibraryOf<decltype(cls)>>(env, cls.number);
    if (!mvmplus::atomIsObject(object) || !mvmplus::atomObject(object)->traits()->isSubtypeOf(traits))
        return publicPropertyIfAny(env, object, name);
    mvmplus::BaseObject* other = mvmplus::atomObject(object);
    S* own = reinterpret_cast<S*>(reinterpret_cast<char*>(other) + slotOffset(other->traits(), S::kFirstSlot));
    return slotValue(other, &(own->*field));
}

// The same for a write: the slot of an object of S's class (the value coerced as the VM stores it,
// with its TypeError for a value of another type), and the public property `name` of any other
// value, as a write by name sets it.
void setPublicPropertyOf(mvmplus::MethodEnv* env, mvmplus::Atom object, const char* name, mvmplus::Atom value);
template <class S, class T>
void setFieldOf(mvmplus::MethodEnv* env, mvmplus::Atom object, T S::*field, const char* name, mvmplus::Atom value)
{
    constexpr auto cls = classOfSlots(static_cast<const S*>(nullptr));
    mvmplus::Traits* traits = instanceTraitsOf<LibraryOf<decltype(cls)>>(env, cls.number);
    if (!mvmplus::atomIsObject(object) || mvmplus::atomIsNullOrUndefined(object)
        || !mvmplus::atomObject(object)->traits()->isSubtypeOf(traits)) {
        setPublicPropertyOf(env, object, name, value);
        return;
    }
    mvmplus::BaseObject* other = mvmplus::atomObject(object);
    S* own = reinterpret_cast<S*>(reinterpret_cast<char*>(other) + slotOffset(other->traits(), S::kFirstSlot));
    storeCoerced(other, &(own->*field), value);
}

} // namespace tapestry::kit
