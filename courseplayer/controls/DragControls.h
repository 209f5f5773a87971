#pragma once

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/MemberRef.h"

#include <cmath>
#include <cstdint>

namespace mvmplus {
class BaseObject;
class MethodEnv;
} // namespace mvmplus

// What the drag path and the dial share (and the controls that bind handlers the same way): their
// handlers bound once, their listeners, the value arithmetic and the one way the bound variable is
// written; and the stage objects' handlers, bound once and listened to through the sprite's listener
// bookkeeping.
namespace tapestry::controls {

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::MethodEnv;

constexpr double kDegreeMultiplier = 0.01745329;
inline const char* const kVariableChangedEvent = "qx_evt_var_changed";

// The script's Math.round: the nearest integer, halves toward positive infinity.
inline double roundHalfUp(double value) { return std::floor(value + 0.5); }
// The script's Math.min and Math.max: NaN when either is NaN.
inline double scriptMin(double a, double b) { return std::isnan(a) || std::isnan(b) ? NAN : (a < b ? a : b); }
inline double scriptMax(double a, double b) { return std::isnan(a) || std::isnan(b) ? NAN : (a > b ? a : b); }

// Whether a step (of value, length or rotation) is one: the course data gives 0 for a missing
// increment, and a step of 0, like NaN, means continuous (dividing by it would make every value NaN).
inline bool isStep(double step) { return std::isfinite(step) && step != 0; }

// A value snapped to its step from `start` (unless there is no step) and clamped to [low, high].
inline double adjustToStep(double value, double start, double increment, double low, double high)
{
    if (isStep(increment))
        value = start + roundHalfUp((value - start) / increment) * increment;
    return scriptMax(low, scriptMin(high, value));
}

// The control's handler cache (its `m_oHandlers`, given as its slot), made when it is first needed.
Atom handlerCache(MethodEnv* env, BaseObject* self, Atom* cache);
// The control's handler `method`, bound once and kept in its cache.
template <class L, uint32_t Min, uint32_t Max>
Atom controlHandler(MethodEnv* env, BaseObject* self, Atom* cache, const mvmplus::MethodRef<L, Min, Max>& method)
{
    return kit::boundMethod(env, self, handlerCache(env, self, cache), method);
}
// The handler listens to (or no longer to) `type` on the target; nothing for no target.
void controlListen(MethodEnv* env, Atom target, const char* type, Atom handler, bool weak = false);
void controlUnlisten(MethodEnv* env, Atom target, const char* type, Atom handler);

// A stage object's own handler `method`, bound once and kept in its handler cache (the object
// sprite's `m_oHandlers`), listened to on a target through the sprite's listener bookkeeping
// (`AddListener`, `RemoveListener`) and no longer.
template <class L, uint32_t Min, uint32_t Max>
Atom objectHandler(MethodEnv* env, BaseObject* self, const mvmplus::MethodRef<L, Min, Max>& method)
{
    return kit::boundMethod(
        env, self, kit::slots<mvmplus::courseplayer::qxObjectSpriteInstanceSlots>(env, self)->m_oHandlers, method);
}
template <class L, uint32_t Min, uint32_t Max>
void objectListen(
    MethodEnv* env, BaseObject* self, Atom target, const char* type, const mvmplus::MethodRef<L, Min, Max>& method)
{
    kit::call(env, mvmplus::courseplayer::Member::qxSprite_AddListener, self->toAtom(), target,
        kit::textAtom(env, type), objectHandler(env, self, method), kit::Ai(env, 0));
}
template <class L, uint32_t Min, uint32_t Max>
void objectUnlisten(
    MethodEnv* env, BaseObject* self, Atom target, const char* type, const mvmplus::MethodRef<L, Min, Max>& method)
{
    kit::call(env, mvmplus::courseplayer::Member::qxSprite_RemoveListener, self->toAtom(), target,
        kit::textAtom(env, type), objectHandler(env, self, method));
}

// Writes `value` into the bound variable unless the variable already holds a loosely equal value:
// the control stops listening to the variable (its handler `onChanged`), sets it, has it tell its
// listeners and listens again, so it never hears its own write while every other listener does.
void writeBoundVariable(MethodEnv* env, Atom variable, Atom value, Atom onChanged);

// The end of a drag on the stage object the control drives: "ondragpathmouseend" dispatched on it
// (nothing without one).
void dispatchDragEnd(MethodEnv* env, Atom owner);

// A Point of the geometry package.
Atom newPoint(MethodEnv* env, double x, double y);

} // namespace tapestry::controls
