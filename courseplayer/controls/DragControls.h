#pragma once

#include "courseplayer/engine/objects/StageObjectSupport.h"

#include <cmath>

// What the drag path and the dial share: their handlers bound once, their listeners, the value
// arithmetic and the one way the bound variable is written.
namespace tapestry::controls {

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::MethodEnv;

constexpr double kDegreeMultiplier = 0.01745329;
inline const char* const kVariableChangedEvent = "qx_evt_var_changed";

inline double fieldNumber(MethodEnv* env, BaseObject* self, const char* name)
{
    return stageobjects::numberField(env, self, name);
}
inline void setFieldNumber(MethodEnv* env, BaseObject* self, const char* name, double value)
{
    stageobjects::setNumber(env, self, name, value);
}
// The stage object the control drives, and the course variable bound to it (or null).
inline Atom controlTarget(MethodEnv* env, BaseObject* self) { return triggers::field(env, self, "m_oTarget"); }
inline Atom boundVariable(MethodEnv* env, BaseObject* self) { return triggers::field(env, self, "m_oVariable"); }
inline double controlValue(MethodEnv* env, BaseObject* self)
{
    return triggers::toNumber(triggers::getProperty(env, self->toAtom(), "Value"));
}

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

// The control's public handler `name`, made once and kept in its `m_oHandlers`.
Atom controlHandler(MethodEnv* env, BaseObject* self, const char* name);
void controlListen(
    MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler, bool weak = false);
void controlUnlisten(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler);

// Writes `value` into the bound variable unless the variable already holds a loosely equal value:
// the control stops listening to the variable, sets it, has it tell its listeners and listens
// again, so it never hears its own write while every other listener does.
void writeBoundVariable(MethodEnv* env, BaseObject* self, Atom variable, Atom value);

// The bound variable set to the control's value (nothing without one).
void writeControlValue(MethodEnv* env, BaseObject* self);
// The end of a drag: the control's listener removed, its last move applied with `update` at the
// point (when given, forced), and "ondragpathmouseend" dispatched on the stage object it drives.
void stopControlDrag(MethodEnv* env, BaseObject* self, Atom point, const char* update);

// A Point of the geometry package.
Atom newPoint(MethodEnv* env, double x, double y);

} // namespace tapestry::controls
