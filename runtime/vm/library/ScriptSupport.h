#pragma once

#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/Multiname.h"

#include <cstdint>
#include <initializer_list>

namespace mvmplus {
class BaseObject;
class ClassClosure;
class MethodEnv;
class MethodFrame;
class MvmCore;
class String;
class Traits;
} // namespace mvmplus

namespace mvmplus::builtin {

// Helpers the compiled bodies of the builtin library share.

// The public name of `text` (interned) in the pool of the method that `env` runs.
Multiname publicName(MethodEnv* env, const char* text);
// String(value) in the method that `env` runs: null and undefined give "null" and "undefined".
String* stringOf(MethodEnv* env, Atom value);

// The qualified name of a member that `traits` declares under a name unique among its members
// (whatever its namespace: public, protected, private, package-internal or versioned).
Multiname declaredName(MvmCore* core, Traits* traits, const char* text);

// ---- what the compiled bodies of the libraries on top of the platform's do ----
// A late-bound call of the receiver's public method `name`, in a frame of the calling method: the
// public namespace is that of the calling library's API version, whatever code called the method.
Atom callPublicMethod(MethodEnv* env, Atom receiver, const char* name, std::initializer_list<Atom> arguments);
// The member `name` that the calling method's class declares (its private fields and methods), read
// from or written into `self`.
Atom getOwnMember(MethodEnv* env, BaseObject* self, const char* name);
void setOwnMember(MethodEnv* env, BaseObject* self, const char* name, Atom value);

// Stores the string `value` as the property `name` of the class's prototype with an ordinary
// property store; a null or undefined prototype raises TypeError 1009 or 1010.
void setPrototypeString(MethodFrame* frame, BaseObject* cls, const char* name, const char* value);

// ---- what script initialisers do (StartupScripts.cpp; the libraries loaded on top of this one too) ----
// The class object defined under a class's name, read through the script that defines it (which
// runs first when it has not yet); null when the definition holds no object.
ClassClosure* readClass(MethodFrame* frame, Traits* instanceTraits);
// Creates class `classNumber` of the running script's pool on its bases (each read afresh from its
// definition) and initialises its definition in `global`.
ClassClosure* defineClass(MethodFrame* frame, BaseObject* global, uint32_t classNumber);
// The shape of most script initialisers: the script's classes in order, nothing else.
void defineClasses(Atom self, MethodEnv* env, std::initializer_list<uint32_t> classNumbers);

// ---- what class initialisers do (ClassInitSupport.cpp) ----
// Initialises the class constant `length` through the initialise-property operation, which only
// the class initialiser may use on a constant.
void initClassLength(MethodFrame* frame, BaseObject* cls, int32_t length);
// The class's prototype, read through its `prototype` property; TypeError 1009 or 1010 when it is
// null or undefined.
Atom readPrototype(MethodFrame* frame, BaseObject* cls);
// Stores one new function of method `methodId` (a function expression of the class initialiser,
// closing over the class object) on the prototype under each of `names`, with ordinary stores.
void setPrototypeFunction(
    MethodFrame* frame, BaseObject* cls, Atom prototype, uint32_t methodId, std::initializer_list<const char*> names);
// Object._dontEnumPrototype(prototype): what every class initialiser that fills a prototype ends
// with, so that its functions stay out of for-in loops.
void dontEnumPrototype(MethodFrame* frame, Atom prototype);
// Error.throwError(the builtin error class `errorClass`, id, texts...), which raises the error with
// the message of `id`, its %1, %2 ... replaced by the texts.
void raiseThroughThrowError(
    MethodFrame* frame, uint32_t errorClass, uint32_t id, std::initializer_list<const char*> texts);
// An ordinary store of `value` into the public property `name` of `receiver`.
void setPublicProperty(MethodFrame* frame, Atom receiver, const char* name, Atom value);

} // namespace mvmplus::builtin
