#pragma once

#include "courseplayer/kit/Values.h"

#include <cstdint>
#include <initializer_list>

namespace mvmplus {
class ClassClosure;
class MethodFrame;
} // namespace mvmplus

// Classes and new objects: the course player library's classes by number, the definitions of the
// domain by name, type tests, arrays and plain objects, the base constructor and class constants.
namespace tapestry::kit {

using mvmplus::ClassClosure;

// The class object of class number `number` of the running method's library (the course player
// library in its bodies).
ClassClosure* courseClass(MethodEnv* env, uint32_t number);
ClassClosure* classOf(mvmplus::MethodFrame* frame, uint32_t number);
// new C(arguments...) for class number `number` of the course player library.
Atom construct(MethodEnv* env, uint32_t number, std::initializer_list<Atom> arguments = {});
Atom constructClass(MethodEnv* env, ClassClosure* cls, std::initializer_list<Atom> arguments = {});
bool isInstanceOf(MethodEnv* env, Atom value, uint32_t number);
// The value as a result typed with a course class takes it: null for null or undefined, the object
// when it is of the class, otherwise TypeError 1034.
BaseObject* coerceToCourseClass(MethodEnv* env, Atom value, uint32_t number);

// The public definition `name` of a package (a class of any library of the domain, found by name).
Atom definition(MethodEnv* env, const char* package, const char* name);
// The same, or undefined when no library of the domain defines it.
Atom definitionIfAny(MethodEnv* env, const char* package, const char* name);
// The object when it implements the interface (or is of the class) `name` of the package, else null
// (also when no library of the domain defines it): the kinds of the rooms above are found by name.
Atom typedAs(MethodEnv* env, Atom object, const char* package, const char* name);

Atom newArray(MethodEnv* env);
Atom newPlainObject(MethodEnv* env);
void push(MethodEnv* env, Atom array, Atom value);
uint32_t lengthOf(MethodEnv* env, Atom listOrVector);
Atom itemOf(MethodEnv* env, Atom listOrVector, uint32_t index);

// The base class's constructor of the class declaring the running method, on `self`.
void constructBase(MethodEnv* env, BaseObject* self, std::initializer_list<Atom> arguments);
// Initialises a class constant (only a class initialiser may).
void initConstant(MethodEnv* env, ClassClosure* cls, const char* name, Atom value);

} // namespace tapestry::kit
