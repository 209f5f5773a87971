// The easing equations, written as the published equations are: each one a closed form of t/d,
// with the exponential family's exact ends and the bounce family's ease-in mirrored from its
// ease-out.

#include "courseplayer/animation/tweens/Easing.h"

#include <cmath>

namespace tapestry::animation {

namespace {

// Computes eased values from elapsed time t, start b, change c and duration d. ease picks one of
// three functions by direction, and each of those switches on the family; the two name lookups
// turn course-data keys into the enums that ease takes. The curves run from b at t = 0 to b + c at
// t = d, up to rounding. Nothing here clamps t or checks d, so d must not be 0 and t should stay
// within 0 and d.
constexpr double kPi = 3.14159265358979323846;

// Four arcs of one parabola, each shifted in time and raised so that it meets its neighbour at the
// full change. The dips reach 0.75, 0.9375 and 0.984375 of c. For t/d = 0.5 the second arc gives
// 7.5625 * 0.04545^2 + 0.75, about 0.766.
double bounceOut(double t, double b, double c, double d)
{
    t /= d;
    if (t < 1 / 2.75)
        return c * (7.5625 * t * t) + b;
    if (t < 2 / 2.75) {
        t -= 1.5 / 2.75;
        return c * (7.5625 * t * t + 0.75) + b;
    }
    if (t < 2.5 / 2.75) {
        t -= 2.25 / 2.75;
        return c * (7.5625 * t * t + 0.9375) + b;
    }
    t -= 2.625 / 2.75;
    return c * (7.5625 * t * t + 0.984375) + b;
}
// Plays bounceOut backwards in time and upside down. It passes 0 as the inner start so that b is
// added once, here.
double bounceIn(double t, double b, double c, double d) { return c - bounceOut(d - t, 0, c, d) + b; }

double easeIn(EasingFamily family, double t, double b, double c, double d)
{
    switch (family) {
    case EasingFamily::Bounce:
        return bounceIn(t, b, c, d);
    case EasingFamily::Circular:
        t /= d;
        return -c * (std::sqrt(1 - t * t) - 1) + b;
    case EasingFamily::Cubic:
        t /= d;
        return c * t * t * t + b;
    case EasingFamily::Exponential:
        // 2^-10 is about 0.001, not 0, so without the test the curve would start slightly off b.
        return t == 0 ? b : c * std::pow(2, 10 * (t / d - 1)) + b;
    case EasingFamily::Linear:
        return c * t / d + b;
    case EasingFamily::Quadratic:
        t /= d;
        return c * t * t + b;
    case EasingFamily::Quartic:
        t /= d;
        return c * t * t * t * t + b;
    case EasingFamily::Quintic:
        t /= d;
        return c * t * t * t * t * t + b;
    case EasingFamily::Sine:
        return -c * std::cos(t / d * (kPi / 2)) + c + b;
    }
    return b;
}

double easeOut(EasingFamily family, double t, double b, double c, double d)
{
    switch (family) {
    case EasingFamily::Bounce:
        return bounceOut(t, b, c, d);
    case EasingFamily::Circular:
        t = t / d - 1;
        return c * std::sqrt(1 - t * t) + b;
    case EasingFamily::Cubic:
        t = t / d - 1;
        return c * (t * t * t + 1) + b;
    case EasingFamily::Exponential:
        // The same gap sits at the far end here, so t == d returns the exact end value.
        return t == d ? b + c : c * (-std::pow(2, -10 * t / d) + 1) + b;
    case EasingFamily::Linear:
        return c * t / d + b;
    case EasingFamily::Quadratic:
        t /= d;
        return -c * t * (t - 2) + b;
    case EasingFamily::Quartic:
        t = t / d - 1;
        // An even power of the negative t - 1 is positive, so the sign is turned outside: halfway
        // gives -(0.0625 - 1) = 0.9375 of c. The odd powers need no such turn.
        return -c * (t * t * t * t - 1) + b;
    case EasingFamily::Quintic:
        t = t / d - 1;
        return c * (t * t * t * t * t + 1) + b;
    case EasingFamily::Sine:
        return c * std::sin(t / d * (kPi / 2)) + b;
    }
    return b;
}

double easeInOut(EasingFamily family, double t, double b, double c, double d)
{
    switch (family) {
    case EasingFamily::Bounce:
        // The first half runs bounceIn at double speed and half height, the second bounceOut in
        // the same way from c / 2 upwards; both give b + c / 2 at the middle.
        if (t < d / 2)
            return bounceIn(t * 2, 0, c, d) * 0.5 + b;
        return bounceOut(t * 2 - d, 0, c, d) * 0.5 + c * 0.5 + b;
    case EasingFamily::Circular:
        // Dividing by half the duration makes t run from 0 to 2, with the halves meeting at 1. The
        // later families that divide this way follow the same scheme.
        t /= d / 2;
        if (t < 1)
            return -c / 2 * (std::sqrt(1 - t * t) - 1) + b;
        t -= 2;
        return c / 2 * (std::sqrt(1 - t * t) + 1) + b;
    case EasingFamily::Cubic:
        t /= d / 2;
        if (t < 1)
            return c / 2 * t * t * t + b;
        t -= 2;
        return c / 2 * (t * t * t + 2) + b;
    case EasingFamily::Exponential:
        // Both exact ends must be tested before t is rescaled, as t == d compares raw times.
        if (t == 0)
            return b;
        if (t == d)
            return b + c;
        t /= d / 2;
        if (t < 1)
            return c / 2 * std::pow(2, 10 * (t - 1)) + b;
        t -= 1;
        return c / 2 * (-std::pow(2, -10 * t) + 2) + b;
    case EasingFamily::Linear:
        return c * t / d + b;
    case EasingFamily::Quadratic:
        t /= d / 2;
        if (t < 1)
            return c / 2 * t * t + b;
        // Shifted by 1 rather than 2 because the formula uses t * (t - 2). At three quarters of
        // the time t becomes 0.5 and the result 0.875 of c.
        t -= 1;
        return -c / 2 * (t * (t - 2) - 1) + b;
    case EasingFamily::Quartic:
        t /= d / 2;
        if (t < 1)
            return c / 2 * t * t * t * t + b;
        t -= 2;
        return -c / 2 * (t * t * t * t - 2) + b;
    case EasingFamily::Quintic:
        t /= d / 2;
        if (t < 1)
            return c / 2 * t * t * t * t * t + b;
        t -= 2;
        return c / 2 * (t * t * t * t * t + 2) + b;
    case EasingFamily::Sine:
        return -c / 2 * (std::cos(kPi * t / d) - 1) + b;
    }
    return b;
}

} // namespace

std::optional<EasingFamily> easingFamilyNamed(std::u16string_view name)
{
    struct Entry {
        std::u16string_view name;
        EasingFamily family;
    };
    // The keys must match the course data letter for letter, "exponetial" and "quadradic"
    // included; a respelled key would no longer be found.
    static constexpr Entry table[] = { { u"bounce", EasingFamily::Bounce }, { u"circular", EasingFamily::Circular },
        { u"cubic", EasingFamily::Cubic }, { u"exponetial", EasingFamily::Exponential },
        { u"linear", EasingFamily::Linear }, { u"quadradic", EasingFamily::Quadratic },
        { u"quartic", EasingFamily::Quartic }, { u"quintic", EasingFamily::Quintic }, { u"sine", EasingFamily::Sine } };
    for (const Entry& entry : table)
        if (entry.name == name)
            return entry.family;
    return std::nullopt;
}

std::optional<EasingDirection> easingDirectionNamed(std::u16string_view name)
{
    if (name == u"easein")
        return EasingDirection::In;
    if (name == u"easeout")
        return EasingDirection::Out;
    if (name == u"easeinout")
        return EasingDirection::InOut;
    return std::nullopt;
}

// Falls through to b, meaning no movement, if direction holds none of the listed values.
double ease(EasingFamily family, EasingDirection direction, double t, double b, double c, double d)
{
    switch (direction) {
    case EasingDirection::In:
        return easeIn(family, t, b, c, d);
    case EasingDirection::Out:
        return easeOut(family, t, b, c, d);
    case EasingDirection::InOut:
        return easeInOut(family, t, b, c, d);
    }
    return b;
}

} // namespace tapestry::animation
