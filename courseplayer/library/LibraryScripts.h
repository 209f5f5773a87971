#pragma once

#include "courseplayer/triggers/EngineSupport.h"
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

// The trigger engine's helpers, which the stand-ins share.
using triggers::callFunction;
using triggers::callMethod;
using triggers::constructBase;
using triggers::definition;
using triggers::getProperty;
using triggers::getPublicMember;
using triggers::hasPublicMember;
using triggers::isNothing;
using triggers::itemOf;
using triggers::lengthOf;
using triggers::newArray;
using triggers::newPlainObject;
using triggers::newText;
using triggers::num;
using triggers::push;
using triggers::setProperty;
using triggers::setPublicMember;
using triggers::textAtom;
using triggers::textOf;
using triggers::trace;
using triggers::units;

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::ClassClosure;
using mvmplus::falseAtom;
using mvmplus::MethodEnv;
using mvmplus::nullObjectAtom;
using mvmplus::String;
using mvmplus::trueAtom;

inline Atom A(String* text) { return text ? mvmplus::stringAtom(text) : mvmplus::nullStringAtom; }
inline Atom A(bool value) { return mvmplus::booleanAtom(value); }
bool startsWith(const std::u16string& text, const char16_t* prefix);
double toNumberOf(Atom value);
// The leading decimal number of a text (NaN without one).
double parseFloatOf(MethodEnv* env, String* text);

Atom field(MethodEnv* env, const BaseObject* self, const char* name);
void setField(MethodEnv* env, const BaseObject* self, const char* name, Atom value);
std::u16string textField(MethodEnv* env, Atom object, const char* name);

} // namespace tapestry::library
