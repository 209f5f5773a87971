#pragma once

#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/MethodEnv.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace mvmplus {
class Namespace;
class String;
} // namespace mvmplus

// Values of the course player's compiled bodies: texts as UTF-16 units, numbers, the VM's own
// operators, and atoms of typed values and back. Every failure is a script error raised in the
// running method's toplevel.
namespace tapestry::kit {

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::MethodEnv;
using mvmplus::String;

// ---- texts ----
std::u16string units(String* text);
// The text form (ToString) of a value as units; null for no text (null or undefined) is "null".
std::u16string textOf(MethodEnv* env, Atom value);
// The same, but empty for null or undefined (as a missing text reads).
std::u16string textOrEmpty(MethodEnv* env, Atom value);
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

// The texts before and after the first (or last) "."; the second is empty without a ".".
struct Split {
    std::u16string head;
    std::u16string rest;
    bool dotted = false;
};
Split splitFirst(const std::u16string& text);
Split splitLast(const std::u16string& text);
inline bool startsWith(const std::u16string& text, const char16_t* prefix) { return text.rfind(prefix, 0) == 0; }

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

// ---- atoms of typed values and back ----
inline Atom A(const BaseObject* object) { return object ? object->toAtom() : mvmplus::nullObjectAtom; }
inline Atom A(String* text) { return text ? mvmplus::stringAtom(text) : mvmplus::nullStringAtom; }
inline Atom A(bool value) { return mvmplus::booleanAtom(value); }
inline Atom A(mvmplus::Namespace* ns) { return reinterpret_cast<uintptr_t>(ns) | mvmplus::kAtomNamespace; }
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

} // namespace tapestry::kit
