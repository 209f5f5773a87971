#pragma once

#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxSpriteBase.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/engine/Slots/qxSpriteBase.h"
#include "runtime/vm/base/Atom.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace mvmplus {
class BaseObject;
class ClassClosure;
class MethodEnv;
class String;
} // namespace mvmplus

namespace tapestry::engine {

// What the display base's bodies share: typed access to the two classes' own fields from any
// method (also one of a subclass) and the debug trace line.

// Not an object (null, undefined or a value of a primitive type).
inline bool isNothing(mvmplus::Atom value)
{
    return !mvmplus::atomIsObject(value) || mvmplus::atomIsNullOrUndefined(value);
}

mvmplus::courseplayer::qxSpriteInstanceSlots* spriteFields(mvmplus::BaseObject* self, mvmplus::MethodEnv* env);
mvmplus::courseplayer::qxSpriteBaseInstanceSlots* spriteBaseFields(mvmplus::BaseObject* self, mvmplus::MethodEnv* env);

// qxUtils.debug_trace(text), the text given as UTF-8.
void debugTrace(mvmplus::MethodEnv* env, const char* text);
std::string utf8(mvmplus::String* text);

// ---- for the rooms above that still reach members by entry or by name (the kit's typed access
// replaces them) ----
// The receiver's own method at `dispatchId` (instance side), with the arguments.
mvmplus::Atom callVirtual(mvmplus::MethodEnv* env, mvmplus::Atom receiver, uint32_t dispatchId,
    std::initializer_list<mvmplus::Atom> args = {});
// The definition at `dispatchId` of the base class of the class whose method `env` runs.
mvmplus::Atom callBase(mvmplus::MethodEnv* env, mvmplus::BaseObject* self, uint32_t dispatchId,
    std::initializer_list<mvmplus::Atom> args = {});
// Late-bound public property access and calls, the running method's frame linked.
mvmplus::Atom getPublic(mvmplus::MethodEnv* env, mvmplus::Atom receiver, const char* name);
void setPublic(mvmplus::MethodEnv* env, mvmplus::Atom receiver, const char* name, mvmplus::Atom value);
mvmplus::Atom callPublic(
    mvmplus::MethodEnv* env, mvmplus::Atom receiver, const char* name, std::initializer_list<mvmplus::Atom> args = {});
// A class of the course player library by number.
mvmplus::ClassClosure* courseClass(mvmplus::MethodEnv* env, uint32_t number);
// The platform API library's class of that number.
mvmplus::ClassClosure* apiClass(mvmplus::MethodEnv* env, uint32_t number);

} // namespace tapestry::engine
