#pragma once

#include "courseplayer/triggers/EngineSupport.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"

// Shorthands of the engine's compiled bodies: atoms of typed values and back, and the public
// fields of engine objects by name.
namespace tapestry::triggers {

using mvmplus::ArrayObject;
using mvmplus::BaseObject;
using mvmplus::ClassClosure;
using mvmplus::FunctionObject;

inline Atom A(const BaseObject* object) { return object ? object->toAtom() : mvmplus::nullObjectAtom; }
inline Atom A(String* text) { return text ? mvmplus::stringAtom(text) : mvmplus::nullStringAtom; }
inline Atom A(bool value) { return mvmplus::booleanAtom(value); }
// A pointer to a type this file cannot see as an object would otherwise become a Boolean.
Atom A(const void*) = delete;
inline Atom Ai(MethodEnv* env, int32_t value) { return mvmplus::intAtom(env->core(), value); }

template <class T> T* objectOf(Atom value)
{
    return mvmplus::atomIsObject(value) ? static_cast<T*>(mvmplus::atomObject(value)) : nullptr;
}
inline String* textOrNull(MethodEnv* env, Atom value)
{
    if (mvmplus::atomIsNullOrUndefined(value))
        return nullptr;
    return mvmplus::atomIsString(value) ? mvmplus::atomString(value) : mvmplus::atomToString(env->core(), value);
}

inline Atom field(MethodEnv* env, const BaseObject* self, const char* name)
{
    return getProperty(env, self->toAtom(), name);
}
inline void setField(MethodEnv* env, const BaseObject* self, const char* name, Atom value)
{
    setProperty(env, self->toAtom(), name, value);
}
inline bool flag(MethodEnv* env, Atom object, const char* name)
{
    return mvmplus::atomToBoolean(getProperty(env, object, name));
}
inline std::u16string textField(MethodEnv* env, Atom object, const char* name)
{
    Atom value = getProperty(env, object, name);
    return isNothing(value) ? std::u16string() : textOf(env, value);
}
// The texts before and after the first (or last) "."; the second is empty without a ".".
struct Split {
    std::u16string head;
    std::u16string rest;
    bool dotted = false;
};
inline Split splitFirst(const std::u16string& text)
{
    size_t dot = text.find(u'.');
    if (dot == std::u16string::npos)
        return { text, u"", false };
    return { text.substr(0, dot), text.substr(dot + 1), true };
}
inline Split splitLast(const std::u16string& text)
{
    size_t dot = text.rfind(u'.');
    if (dot == std::u16string::npos)
        return { u"", text, false };
    return { text.substr(0, dot), text.substr(dot + 1), true };
}
inline bool startsWith(const std::u16string& text, const char16_t* prefix) { return text.rfind(prefix, 0) == 0; }

} // namespace tapestry::triggers
