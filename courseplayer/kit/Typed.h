#pragma once

#include "courseplayer/kit/Libraries.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/MemberRef.h"

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace mvmplus {
class BaseObject;
class ClassClosure;
class MethodEnv;
class PoolObject;
} // namespace mvmplus

// Calls, getters and setters of known classes through the typed references that libgen writes
// beside each class's ids (`Member::C_m`, `Type::C` in the class's Ids header; the platform API
// library's and the builtin library's the same way):
//
//   call(env, Member::qxSprite_Redraw, panel)                  a method, through the receiver's table
//   callWithFrame(env, Member::qxSprite_Redraw, panel)         the same, the body's frame linked first
//   call(env, api::Member::Graphics_lineTo, g, x, y)           a class of the platform API
//   get(env, Member::wgISlide_AbsoluteId, slide)               an interface member
//   callStatic(env, Member::qxArt_static_DrawRoundFillRect, g, ...)  a static method
//   callSuper(env, Member::qxSprite_Redraw, self)              the base class's definition
//   getSuper(env, api::Member::DisplayObject_x, self)          the base class's accessor
//   get(env, Member::qxDebugText_Text, t), set(env, Member::qxDebugText_Text, t, text)
//   construct(env, api::Type::Sprite), isA(env, x, Type::wgISlide)
//
// The argument count is checked by the compiler. At run time a receiver of the class (or of a
// subclass, or implementing the interface) is served by its own method table, so an override
// answers; any other receiver is served by the member's name, exactly as a by-name call would be:
// the same error for a receiver without the member (null: TypeError 1009), never another class's
// entry.
namespace tapestry::kit {

using mvmplus::Atom;
using mvmplus::MethodEnv;

namespace detail {

// What the checked dispatch needs of a reference.
struct Target {
    uint32_t classNumber;
    uint32_t dispatchId;
    uint32_t methodId;
    const char* name;
    mvmplus::MemberSide side;
    bool isPublic;
};

// argv[0] is the receiver, argv[1 .. argc] the arguments.
Atom callChecked(MethodEnv* env, mvmplus::PoolObject* pool, const Target& target, int32_t argc, Atom* argv);
Atom callCheckedInFrame(MethodEnv* env, mvmplus::PoolObject* pool, const Target& target, int32_t argc, Atom* argv);
Atom getChecked(MethodEnv* env, mvmplus::PoolObject* pool, const Target& target, Atom receiver);
Atom getCheckedInFrame(MethodEnv* env, mvmplus::PoolObject* pool, const Target& target, Atom receiver);
void setChecked(MethodEnv* env, mvmplus::PoolObject* pool, const Target& target, Atom receiver, Atom value);
void setCheckedInFrame(MethodEnv* env, mvmplus::PoolObject* pool, const Target& target, Atom receiver, Atom value);
Atom getIfAnyChecked(MethodEnv* env, mvmplus::PoolObject* pool, const Target& target, Atom receiver);
bool answersChecked(MethodEnv* env, mvmplus::PoolObject* pool, const Target& target, Atom receiver);
// The base class's definition at `dispatchId` of the running method's class, on `self`.
Atom callBaseEntry(MethodEnv* env, mvmplus::BaseObject* self, uint32_t dispatchId, int32_t argc, Atom* argv);
// The static method at `dispatchId` of the class object, with argv[0] the class object.
Atom callOnClass(mvmplus::ClassClosure* cls, uint32_t dispatchId, int32_t argc, Atom* argv);
Atom constructWith(mvmplus::ClassClosure* cls, int32_t argc, Atom* argv);
bool isSubtype(Atom value, mvmplus::Traits* traits);
// The public member `name` of the value when it has one, else undefined.

// The arguments of a typed call are atoms, as many as the method takes (the compiler refuses the
// call otherwise).
template <class... Args> constexpr bool allAtoms = (std::is_same_v<Args, Atom> && ...);
template <uint32_t Min, uint32_t Max, class... Args>
constexpr bool takes = allAtoms<Args...> && sizeof...(Args) >= Min && sizeof...(Args) <= Max;

template <class L, uint32_t Min, uint32_t Max> Target targetOf(const mvmplus::MethodRef<L, Min, Max>& method)
{
    return { method.classNumber, method.dispatchId, method.methodId, method.name, method.side, method.isPublic };
}
// A property's getter, as a target.
template <class L, bool Writable> Target getterOf(const mvmplus::PropertyRef<L, true, Writable>& property)
{
    return { property.classNumber, property.getterDispatchId, property.getterId, property.name, property.side,
        property.isPublic };
}

} // namespace detail

// receiver.m(arguments...) for a method of an instance or an interface.
template <class L, uint32_t Min, uint32_t Max, class... Args>
requires(detail::takes<Min, Max, Args...>) Atom
    call(MethodEnv* env, const mvmplus::MethodRef<L, Min, Max>& method, Atom receiver, Args... arguments)
{
    Atom argv[] = { receiver, arguments... };
    return detail::callChecked(
        env, libraryPool<L>(env), detail::targetOf(method), static_cast<int32_t>(sizeof...(Args)), argv);
}

// The same call as the running body makes it through its own method table: the body's frame is
// linked first, so that the callee sees the body's code context (its domain and security context),
// as a call by method-table entry (callVirtual) does; a by-name call (callMethod) links none.
template <class L, uint32_t Min, uint32_t Max, class... Args>
requires(detail::takes<Min, Max, Args...>) Atom
    callWithFrame(MethodEnv* env, const mvmplus::MethodRef<L, Min, Max>& method, Atom receiver, Args... arguments)
{
    Atom argv[] = { receiver, arguments... };
    return detail::callCheckedInFrame(
        env, libraryPool<L>(env), detail::targetOf(method), static_cast<int32_t>(sizeof...(Args)), argv);
}

// C.m(arguments...) for a static method.
template <class L, uint32_t Min, uint32_t Max, class... Args>
requires(detail::takes<Min, Max, Args...>) Atom
    callStatic(MethodEnv* env, const mvmplus::MethodRef<L, Min, Max>& method, Args... arguments)
{
    mvmplus::ClassClosure* cls = classObject<L>(env, method.classNumber);
    Atom argv[] = { Atom(0), arguments... };
    return detail::callOnClass(cls, method.dispatchId, static_cast<int32_t>(sizeof...(Args)), argv);
}

// super.m(arguments...): the definition of the base class of the class whose method `env` runs,
// on `self` (no override of it is used).
template <class L, uint32_t Min, uint32_t Max, class... Args>
requires(detail::takes<Min, Max, Args...>) Atom callSuper(
    MethodEnv* env, const mvmplus::MethodRef<L, Min, Max>& method, mvmplus::BaseObject* self, Args... arguments)
{
    Atom argv[] = { Atom(0), arguments... };
    return detail::callBaseEntry(env, self, method.dispatchId, static_cast<int32_t>(sizeof...(Args)), argv);
}

// receiver.p, through the getter (the receiver's override).
template <class L, bool Writable>
Atom get(MethodEnv* env, const mvmplus::PropertyRef<L, true, Writable>& property, Atom receiver)
{
    return detail::getChecked(env, libraryPool<L>(env), detail::getterOf(property), receiver);
}

// The same read as the running body makes it through its own method table: the body's frame is
// linked first, as callWithFrame links it.
template <class L, bool Writable>
Atom getWithFrame(MethodEnv* env, const mvmplus::PropertyRef<L, true, Writable>& property, Atom receiver)
{
    return detail::getCheckedInFrame(env, libraryPool<L>(env), detail::getterOf(property), receiver);
}

// receiver.p when the receiver has the property, undefined otherwise: a receiver of the property's
// class through its getter (the receiver's override), another object by the property's name when it
// has a member of that name, anything else (no object, or an object without it) undefined. For a
// value of one of several kinds (an event whose type may come with another class).
template <class L, bool Writable>
Atom getIfAny(MethodEnv* env, const mvmplus::PropertyRef<L, true, Writable>& property, Atom receiver)
{
    return detail::getIfAnyChecked(env, libraryPool<L>(env), detail::getterOf(property), receiver);
}

// receiver.p = value, through the setter (the receiver's override).
template <class L, bool Readable>
void set(MethodEnv* env, const mvmplus::PropertyRef<L, Readable, true>& property, Atom receiver, Atom value)
{
    detail::setChecked(env, libraryPool<L>(env),
        { property.classNumber, property.setterDispatchId, property.setterId, property.name, property.side,
            property.isPublic },
        receiver, value);
}

// The same write with the body's frame linked first, as callWithFrame links it.
template <class L, bool Readable>
void setWithFrame(MethodEnv* env, const mvmplus::PropertyRef<L, Readable, true>& property, Atom receiver, Atom value)
{
    detail::setCheckedInFrame(env, libraryPool<L>(env),
        { property.classNumber, property.setterDispatchId, property.setterId, property.name, property.side,
            property.isPublic },
        receiver, value);
}

// super.p and super.p = value: the base class's accessor of the class whose method `env` runs, on
// `self` (no override of it is used).
template <class L, bool Writable>
Atom getSuper(MethodEnv* env, const mvmplus::PropertyRef<L, true, Writable>& property, mvmplus::BaseObject* self)
{
    Atom argv[] = { Atom(0) };
    return detail::callBaseEntry(env, self, property.getterDispatchId, 0, argv);
}
template <class L, bool Readable>
void setSuper(
    MethodEnv* env, const mvmplus::PropertyRef<L, Readable, true>& property, mvmplus::BaseObject* self, Atom value)
{
    Atom argv[] = { Atom(0), value };
    detail::callBaseEntry(env, self, property.setterDispatchId, 1, argv);
}

// C.p and C.p = value for a static property.
template <class L, bool Writable>
Atom getStatic(MethodEnv* env, const mvmplus::PropertyRef<L, true, Writable>& property)
{
    Atom argv[] = { Atom(0) };
    return detail::callOnClass(classObject<L>(env, property.classNumber), property.getterDispatchId, 0, argv);
}
template <class L, bool Readable>
void setStatic(MethodEnv* env, const mvmplus::PropertyRef<L, Readable, true>& property, Atom value)
{
    Atom argv[] = { Atom(0), value };
    detail::callOnClass(classObject<L>(env, property.classNumber), property.setterDispatchId, 1, argv);
}

// The class object of a class.
template <class L> mvmplus::ClassClosure* classOf(MethodEnv* env, const mvmplus::ClassRef<L>& cls)
{
    return classObject<L>(env, cls.number);
}

// new C(arguments...).
template <class L, class... Args>
requires(detail::allAtoms<Args...>) Atom construct(MethodEnv* env, const mvmplus::ClassRef<L>& cls, Args... arguments)
{
    Atom argv[] = { Atom(0), arguments... };
    return detail::constructWith(classObject<L>(env, cls.number), static_cast<int32_t>(sizeof...(Args)), argv);
}

// Whether a call of the method would find it on the receiver: an object of the method's class
// answers a public method; any other receiver answers when it has a public member of that name (a
// plain stand-in with a function of that name does), as a by-name test of the member would say.
template <class L, uint32_t Min, uint32_t Max>
bool answers(MethodEnv* env, const mvmplus::MethodRef<L, Min, Max>& method, Atom receiver)
{
    return detail::answersChecked(env, libraryPool<L>(env), detail::targetOf(method), receiver);
}

// The same for a readable property: `answers(env, p, x) ? get(env, p, x) : undefinedAtom` reads a
// member that another receiver may lack, as an optional read by name does.
template <class L, bool Writable>
bool answers(MethodEnv* env, const mvmplus::PropertyRef<L, true, Writable>& property, Atom receiver)
{
    return detail::answersChecked(env, libraryPool<L>(env), detail::getterOf(property), receiver);
}

// Whether the value is an object of the class (or of a subclass), or implements the interface.
template <class L> bool isA(MethodEnv* env, Atom value, const mvmplus::ClassRef<L>& cls)
{
    return detail::isSubtype(value, instanceTraitsOf<L>(env, cls.number));
}

} // namespace tapestry::kit
