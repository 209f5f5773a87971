#pragma once

#include <optional>
#include <string_view>

// The easing equations of the animation engine: the nine families of the classic easing equations,
// each with an ease-in, an ease-out and an ease-in-out, taking the elapsed time t, the start value
// b, the change c and the duration d. The course data names the families and directions with its
// own keys ("exponetial", "quadradic", "easein" ...).
namespace tapestry::animation {

// Degrees to radians, as the whole animation engine turns them (never pi/180 computed).
inline constexpr double DEGREE_MULTIPLIER = 0.01745329;

enum class EasingFamily { Bounce, Circular, Cubic, Exponential, Linear, Quadratic, Quartic, Quintic, Sine };
enum class EasingDirection { In, Out, InOut };

// The family a course-data name selects, letter for letter; nothing for any other name.
std::optional<EasingFamily> easingFamilyNamed(std::u16string_view name);
// The direction "easein", "easeout" or "easeinout" selects; nothing for any other name.
std::optional<EasingDirection> easingDirectionNamed(std::u16string_view name);

double ease(EasingFamily family, EasingDirection direction, double t, double b, double c, double d);

} // namespace tapestry::animation
