#pragma once

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/triggers/EngineBodies.h"

#include <string>

// What the stage object's bodies share: the record's members read with their defaults, the
// object's handlers bound once, trigger events dispatched on the object and the debug trace.
namespace tapestry::stageobjects {

namespace rt = tapestry::triggers;
using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::MethodEnv;

inline bool present(Atom value) { return !rt::isNothing(value); }

inline Atom memberOf(MethodEnv* env, Atom object, const char* name)
{
    return mvmplus::atomIsObject(object) ? rt::optionalMember(env, object, name) : mvmplus::undefinedAtom;
}
inline double numberOf(Atom value, double fallback = 0)
{
    return rt::isNothing(value) ? fallback : rt::toNumber(value);
}
inline int32_t intOf(Atom value, int32_t fallback = 0)
{
    return rt::isNothing(value) ? fallback : mvmplus::atomToInt32(value);
}
inline bool boolOf(Atom value) { return !rt::isNothing(value) && mvmplus::atomToBoolean(value); }
inline std::u16string textOf(MethodEnv* env, Atom value) { return rt::isNothing(value) ? u"" : rt::textOf(env, value); }

inline Atom record(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_dataStageObject"); }
inline int32_t intField(MethodEnv* env, BaseObject* self, const char* name)
{
    return intOf(rt::field(env, self, name));
}
inline double numberField(MethodEnv* env, BaseObject* self, const char* name)
{
    return numberOf(rt::field(env, self, name));
}
inline bool boolField(MethodEnv* env, BaseObject* self, const char* name) { return boolOf(rt::field(env, self, name)); }
inline void setInt(MethodEnv* env, BaseObject* self, const char* name, int32_t value)
{
    rt::setField(env, self, name, rt::Ai(env, value));
}
inline void setNumber(MethodEnv* env, BaseObject* self, const char* name, double value)
{
    rt::setField(env, self, name, rt::num(env, value));
}
inline void setBool(MethodEnv* env, BaseObject* self, const char* name, bool value)
{
    rt::setField(env, self, name, rt::A(value));
}

// The object's public handler `name` as one callable, made once, so that adding and removing it
// meet the same function.
Atom objectHandler(MethodEnv* env, BaseObject* self, const char* name);
void listenOn(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler);
void stopListening(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler);

// A trigger event of `type` from the object, with the event information (or none), dispatched on it.
void dispatchAction(MethodEnv* env, BaseObject* self, const char* type, Atom info = mvmplus::nullObjectAtom);
// A debug trace line followed by the object's absolute id.
void traceWithId(MethodEnv* env, BaseObject* self, const char16_t* text);

Atom utilsClass(MethodEnv* env);
// The display parent, or null.
Atom displayParent(MethodEnv* env, BaseObject* self);
void offsetToHome(MethodEnv* env, BaseObject* self);
double xmlVersion(MethodEnv* env);
// The stage object at a place of a display container, or null when it is another kind of display
// object.
Atom stageChildAt(MethodEnv* env, Atom container, int32_t index);
// Where a stage object goes among a container's children by depth: after the children of its depth
// and before the first deeper one; a display child that is not a stage object ends the scan and is
// counted.
int32_t depthPosition(MethodEnv* env, Atom object, Atom container);

} // namespace tapestry::stageobjects
