#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace mvmplus {
class BaseObject;
class ClassClosure;
class MethodEnv;
class String;
} // namespace mvmplus

// What the engine's compiled bodies share. The engine's objects meet through the engine object
// contract, whose members are reached late-bound by their public names, so that a visual object
// and a non-visual one (and every override) answer alike; values convert and compare through the
// VM's own operators. Every failure is a script error raised in the running method's toplevel.
namespace tapestry::triggers {

using mvmplus::Atom;
using mvmplus::MethodEnv;
using mvmplus::String;

// ---- texts ----
std::u16string units(String* text);
// The text form (ToString) of a value as units; null for no text (null or undefined) is "null".
std::u16string textOf(MethodEnv* env, Atom value);
String* newText(MethodEnv* env, std::u16string_view units);
String* newText(MethodEnv* env, const char* ascii);
Atom textAtom(MethodEnv* env, std::u16string_view units);
Atom textAtom(MethodEnv* env, const char* ascii);
std::u16string u(const char* ascii);
bool isText(Atom value);
// A text escaped as an XML attribute value, as the builtin XML writes one ("&", "<", the double
// quote, tab, LF, CR and NUL as references; ">" kept), so that a reader gets the text back exactly.
std::u16string xmlAttributeText(MethodEnv* env, std::u16string_view text);
// Plain text as markup text (HTML text, XML content), so that it adds no markup of its own: "&",
// "<" and ">" as entities, and the double quote and the apostrophe where asked.
struct MarkupEscapes {
    bool quotes = true;
    bool apostrophes = false;
};
std::u16string markupEscaped(std::u16string_view text, MarkupEscapes escapes = {});
bool isNothing(Atom value); // null or undefined

// ---- numbers ----
Atom num(MethodEnv* env, double value);
double toNumber(Atom value);
double parseFloatOf(MethodEnv* env, String* text);
double parseIntOf(MethodEnv* env, String* text);
// The shortest round-trip decimal text of a number, as ToString writes it.
std::u16string numberText(MethodEnv* env, double value);

// ---- operators ----
bool looseEquals(MethodEnv* env, Atom a, Atom b);
// a < b by the abstract relational comparison; false when either side is NaN.
bool lessThan(Atom a, Atom b);
// a <= b by the abstract relational comparison (not b < a, NaN excluded).
bool lessOrEqual(Atom a, Atom b);

// ---- objects ----
Atom getProperty(MethodEnv* env, Atom object, const char* name);
void setProperty(MethodEnv* env, Atom object, const char* name, Atom value);
Atom callMethod(MethodEnv* env, Atom receiver, const char* name, std::initializer_list<Atom> arguments = {});
// The receiver's own method (or accessor) at entry `dispatchId` of its instance-side method table,
// with the arguments: an override is used, and a protected or private member needs no name.
Atom callVirtual(MethodEnv* env, Atom receiver, uint32_t dispatchId, std::initializer_list<Atom> arguments = {});
// The member `name` that class number `classNumber` of the course player library declares (a
// private or protected one too), read on `self`: a method comes bound to `self`.
Atom declaredMember(MethodEnv* env, mvmplus::BaseObject* self, uint32_t classNumber, const char* name);
// Calls a function value with a null receiver and no arguments (TypeError 1006 for a value that is
// not a function).
Atom callFunction(MethodEnv* env, Atom function);
Atom callFunction(MethodEnv* env, Atom function, std::initializer_list<Atom> arguments);
// The enumerable names of an object's dynamic properties, in enumeration order.
std::vector<Atom> keysOf(MethodEnv* env, Atom object);
// A member read only when the object has it (undefined otherwise), so that records of classes
// without the field read as absent.
Atom optionalMember(MethodEnv* env, Atom object, const char* name);
// Whether the object has a public member (field, accessor or method) of that name.
bool hasPublicMember(MethodEnv* env, Atom object, String* name);
Atom getPublicMember(MethodEnv* env, Atom object, String* name);
void setPublicMember(MethodEnv* env, Atom object, String* name, Atom value);
// new C(arguments...) for class number `number` of the course player library.
Atom construct(MethodEnv* env, uint32_t number, std::initializer_list<Atom> arguments = {});
Atom constructClass(MethodEnv* env, mvmplus::ClassClosure* cls, std::initializer_list<Atom> arguments = {});
bool isInstanceOf(MethodEnv* env, Atom value, uint32_t number);
// The value as a result typed with a course class takes it: null for null or undefined, the object
// when it is of the class, otherwise TypeError 1034.
mvmplus::BaseObject* coerceToCourseClass(MethodEnv* env, Atom value, uint32_t number);
// The public definition `name` of a package (a class of any library of the domain, found by name).
Atom definition(MethodEnv* env, const char* package, const char* name);
// The same, or undefined when no library of the domain defines it.
Atom definitionIfAny(MethodEnv* env, const char* package, const char* name);
// The object when it implements the interface (or is of the class) `name` of the package, else null
// (also when no library of the domain defines it): the kinds of the rooms above are found by name.
Atom typedAs(MethodEnv* env, Atom object, const char* package, const char* name);
mvmplus::ClassClosure* courseClass(MethodEnv* env, uint32_t number);
Atom newArray(MethodEnv* env);
Atom newPlainObject(MethodEnv* env);
void push(MethodEnv* env, Atom array, Atom value);
uint32_t lengthOf(MethodEnv* env, Atom listOrVector);
Atom itemOf(MethodEnv* env, Atom listOrVector, uint32_t index);
// The base class's constructor of the class declaring the running method, on `self`.
void constructBase(MethodEnv* env, mvmplus::BaseObject* self, std::initializer_list<Atom> arguments);

// Initialises a class constant (only a class initialiser may).
void initConstant(MethodEnv* env, mvmplus::ClassClosure* cls, const char* name, Atom value);

// ---- children ----
// A container's children by id (m_listChildren) enumerate in the map's hash order; the order they
// were added in is kept beside it (m_arrChildOrder) for the child list.
void noteChildAdded(MethodEnv* env, Atom owner, Atom child);
void noteChildRemoved(MethodEnv* env, Atom owner, Atom child);
// The children in the order they were added (each once, only those the map still holds under their id).
std::vector<Atom> childrenInOrder(MethodEnv* env, Atom owner);

// ---- display geometry ----
// A new Matrix: the transform matrices of `start` and of each ancestor above it, up to (not
// including) the first slide base, concatenated: it takes the object's coordinates into its slide's.
Atom matrixUpToSlide(MethodEnv* env, Atom start);

// ---- the debug trace ----
// qxUtils.debug_trace(message).
void trace(MethodEnv* env, std::u16string_view message);

} // namespace tapestry::triggers
