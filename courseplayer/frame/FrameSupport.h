#pragma once

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/model/DataReading.h"
#include "courseplayer/triggers/EngineBodies.h"

#include <initializer_list>
#include <string>
#include <string_view>

// What the frame's compiled bodies share: the engine's late-bound helpers, event construction and
// dispatch, and the frame's own handlers bound once per object.
namespace tapestry::frame {

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::MethodEnv;
using mvmplus::String;

// new (package::name)(arguments...) of any library in the domain.
Atom makeOf(MethodEnv* env, const char* package, const char* name, std::initializer_list<Atom> arguments = {});
// Dispatches a new event of the class (package::name) and type on the target, not bubbling and
// not cancelable.
void dispatchNew(MethodEnv* env, Atom target, const char* package, const char* name, const char* type);
// The object's method `name` of the class with number `classNumber` (its declared name, so that a
// protected one is found), bound once and kept in the object's handler cache `cache`.
Atom ownHandler(MethodEnv* env, BaseObject* self, Atom cache, uint32_t classNumber, const char* name);
// The frame's trace: qxUtils.debug_trace(text).
void frameTrace(MethodEnv* env, std::u16string_view text);
Atom text(MethodEnv* env, std::u16string_view units);

} // namespace tapestry::frame
