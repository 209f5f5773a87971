#pragma once

#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/AtomMakers.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace mvmplus {
class BaseObject;
class ClassClosure;
class MethodEnv;
class String;
} // namespace mvmplus

// What the stand-ins of the course services share: texts as UTF-16 units, and late-bound access to
// public members, definitions and calls in the running method's toplevel.
namespace tapestry::library {

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::ClassClosure;
using mvmplus::falseAtom;
using mvmplus::MethodEnv;
using mvmplus::nullObjectAtom;
using mvmplus::String;
using mvmplus::trueAtom;

std::u16string units(String* text);
std::u16string textOf(MethodEnv* env, Atom value);
String* newText(MethodEnv* env, std::u16string_view text);
String* newText(MethodEnv* env, const char* ascii);
Atom textAtom(MethodEnv* env, std::u16string_view text);
Atom textAtom(MethodEnv* env, const char* ascii);
inline Atom A(String* text) { return text ? mvmplus::stringAtom(text) : mvmplus::nullStringAtom; }
inline Atom A(bool value) { return mvmplus::booleanAtom(value); }
bool isNothing(Atom value);
bool startsWith(const std::u16string& text, const char16_t* prefix);
Atom num(MethodEnv* env, double value);
double toNumberOf(Atom value);
// The leading decimal number of a text (NaN without one).
double parseFloatOf(MethodEnv* env, String* text);

Atom getProperty(MethodEnv* env, Atom object, const char* name);
void setProperty(MethodEnv* env, Atom object, const char* name, Atom value);
Atom field(MethodEnv* env, const BaseObject* self, const char* name);
void setField(MethodEnv* env, const BaseObject* self, const char* name, Atom value);
std::u16string textField(MethodEnv* env, Atom object, const char* name);
Atom callMethod(MethodEnv* env, Atom receiver, const char* name, std::initializer_list<Atom> arguments = {});
Atom callFunction(MethodEnv* env, Atom function, std::initializer_list<Atom> arguments);
bool hasPublicMember(MethodEnv* env, Atom object, String* name);
Atom getPublicMember(MethodEnv* env, Atom object, String* name);
void setPublicMember(MethodEnv* env, Atom object, String* name, Atom value);
Atom definition(MethodEnv* env, const char* package, const char* name);
Atom newArray(MethodEnv* env);
Atom newPlainObject(MethodEnv* env);
void push(MethodEnv* env, Atom array, Atom value);
uint32_t lengthOf(MethodEnv* env, Atom list);
Atom itemOf(MethodEnv* env, Atom list, uint32_t index);
void constructBase(MethodEnv* env, BaseObject* self, std::initializer_list<Atom> arguments);
// qxUtils.debug_trace(message).
void trace(MethodEnv* env, std::u16string_view message);

} // namespace tapestry::library
