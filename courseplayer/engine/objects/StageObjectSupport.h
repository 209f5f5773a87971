#pragma once

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
// The trigger engine's names of the kit, which the rooms above that include this header still use.
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxStageObject.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"

#include <string>

// What the stage object's bodies share: its own fields, the record's values read with their
// defaults, the object's handlers bound once, trigger events dispatched on the object and the
// debug trace.
namespace tapestry::stageobjects {

namespace kit = tapestry::kit;
using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::MethodEnv;

// The stage object's own fields (in an object of a subclass too).
inline mvmplus::courseplayer::qxStageObjectInstanceSlots* fields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<mvmplus::courseplayer::qxStageObjectInstanceSlots>(env, self);
}

inline bool present(Atom value) { return !kit::isNothing(value); }

inline double numberOf(Atom value, double fallback = 0)
{
    return kit::isNothing(value) ? fallback : kit::toNumber(value);
}
inline int32_t intOf(Atom value, int32_t fallback = 0)
{
    return kit::isNothing(value) ? fallback : mvmplus::atomToInt32(value);
}
inline bool boolOf(Atom value) { return !kit::isNothing(value) && mvmplus::atomToBoolean(value); }

// The object's data-model record.
inline Atom record(MethodEnv* env, BaseObject* self) { return fields(env, self)->m_dataStageObject; }

// The object's own handler as one callable, made once, so that adding and removing it meet the
// same function; listened to on a target and no longer.
// The object's handler cache (also of another object that keeps one under the same name).
inline Atom handlerCache(MethodEnv* env, BaseObject* self)
{
    return kit::fieldOf(
        env, self->toAtom(), TAPESTRY_SLOT(mvmplus::courseplayer::qxObjectSpriteInstanceSlots, m_oHandlers));
}
template <class Method> Atom objectHandler(MethodEnv* env, BaseObject* self, const Method& handler)
{
    return kit::boundMethod(env, self, handlerCache(env, self), handler);
}
template <class Method>
void listenOn(MethodEnv* env, BaseObject* self, Atom target, const char* type, const Method& handler)
{
    kit::call(env, mvmplus::courseplayer::Member::qxSprite_AddListener, self->toAtom(), target,
        kit::textAtom(env, type), objectHandler(env, self, handler), kit::Ai(env, 0));
}
template <class Method>
void stopListening(MethodEnv* env, BaseObject* self, Atom target, const char* type, const Method& handler)
{
    kit::call(env, mvmplus::courseplayer::Member::qxSprite_RemoveListener, self->toAtom(), target,
        kit::textAtom(env, type), objectHandler(env, self, handler));
}

// ---- for the rooms above that still reach the object's members by name (typed access replaces
// them: `fields`, the typed `listenOn`, `kit::fieldIfAny`) ----
namespace rt = tapestry::triggers;
inline Atom memberOf(MethodEnv* env, Atom object, const char* name)
{
    return mvmplus::atomIsObject(object) ? kit::optionalMember(env, object, name) : mvmplus::undefinedAtom;
}
inline std::u16string textOf(MethodEnv* env, Atom value) { return kit::textOrEmpty(env, value); }
inline int32_t intField(MethodEnv* env, BaseObject* self, const char* name)
{
    return intOf(kit::field(env, self, name));
}
inline double numberField(MethodEnv* env, BaseObject* self, const char* name)
{
    return numberOf(kit::field(env, self, name));
}
inline bool boolField(MethodEnv* env, BaseObject* self, const char* name)
{
    return boolOf(kit::field(env, self, name));
}
inline void setInt(MethodEnv* env, BaseObject* self, const char* name, int32_t value)
{
    kit::setField(env, self, name, kit::Ai(env, value));
}
inline void setNumber(MethodEnv* env, BaseObject* self, const char* name, double value)
{
    kit::setField(env, self, name, kit::num(env, value));
}
inline void setBool(MethodEnv* env, BaseObject* self, const char* name, bool value)
{
    kit::setField(env, self, name, kit::A(value));
}
// (A control keeps a handler cache of its own under the same name: the field is read by it.)
inline Atom objectHandler(MethodEnv* env, BaseObject* self, const char* name)
{
    return kit::boundMethod(env, self, handlerCache(env, self), name);
}
inline void listenOn(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler)
{
    kit::call(env, mvmplus::courseplayer::Member::qxSprite_AddListener, self->toAtom(), target,
        kit::textAtom(env, type), objectHandler(env, self, handler), kit::Ai(env, 0));
}
inline void stopListening(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler)
{
    kit::call(env, mvmplus::courseplayer::Member::qxSprite_RemoveListener, self->toAtom(), target,
        kit::textAtom(env, type), objectHandler(env, self, handler));
}
inline Atom utilsClass(MethodEnv* env)
{
    return kit::courseClass(env, mvmplus::courseplayer::ClassNumber::qxUtils)->toAtom();
}

// A trigger event of `type` from the object, with the event information (or none), dispatched on it.
void dispatchAction(MethodEnv* env, BaseObject* self, const char* type, Atom info = mvmplus::nullObjectAtom);
// A debug trace line followed by the object's absolute id.
void traceWithId(MethodEnv* env, BaseObject* self, const char16_t* text);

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
