// Math's class object with its random number generator, and Math's natives.

#include "runtime/vm/builtins/MathClass.h"

#include "generated/builtin/BuiltinLibrary/Math.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/platform/PerformanceCounter.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/base/MathPow.h"
#include "runtime/vm/builtins/MathNatives.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cmath>

namespace mvmplus {

// The state is the low 32 bits of the counter, so it can come out 0. next() then steps 0 to 0,
// returns the hash of 0 and seeds again on the following call.
void RandomGenerator::seed()
{
    m_state = static_cast<uint32_t>(tapestry::getPerformanceCounter());
    m_tapMask = 0x48000000;
    m_range = 0x7fffffff;
}

uint32_t RandomGenerator::next()
{
    if (!m_state)
        seed();
    // One step shifts right and, when the bit shifted out was 1, XORs in the taps: 4 becomes 2,
    // while 5 becomes 2 ^ 0x48000000 = 0x48000002. Every result fits in 31 bits, and from a
    // nonzero 31-bit state 0 is not reached. Only a wider starting state of 0x90000001 steps to 0,
    // and the next call then reseeds.
    m_state = (m_state & 1) ? (m_state >> 1) ^ m_tapMask : m_state >> 1;
    // The product wraps modulo 2^32 because it is unsigned. The hash is not fed back into m_state,
    // and the mask clears its sign bit, so the result stays within 31 bits.
    return static_cast<uint32_t>(tapestry::integerNoise(static_cast<int32_t>(m_state * 71u))) & m_range;
}

// For n <= 0 the generator does not advance. The test also has to come before the modulo, which
// would otherwise divide by 0 or by a negative n turned into a huge unsigned one.
uint32_t RandomGenerator::nextBelow(int32_t n) { return n <= 0 ? 0 : next() % static_cast<uint32_t>(n); }

// A 31-bit integer converts to double exactly, and the largest draw gives 1 - 2^-31, so 1 itself
// is not returned.
double RandomGenerator::nextDouble() { return next() * 0x1p-31; }

MathClass::MathClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
}

Atom MathClass::construct(int32_t, Atom*) { raisingToplevel(toplevel()).throwTypeError(kErrorMathNotAConstructor); }

Atom MathClass::call(int32_t, Atom*) { raisingToplevel(toplevel()).throwTypeError(kErrorMathNotAFunction); }

} // namespace mvmplus

namespace mvmplus::builtin::native {

namespace {

bool keepsFirstOfSignedZeros(ClassClosure* cls)
{
    return cls->core()->currentCompatibilityFlags() & kCompatibilityMinMaxKeepsFirstZero;
}

} // namespace

// Unlike Math_static_min, this form does not order the zeros: for (-0, +0) it gives +0 without the
// flag and -0 with it, where Math_static_min gives -0 either way.
double Math_static__min(MathClass* self, double x, double y)
{
    return mathMinPair(x, y, keepsFirstOfSignedZeros(self));
}
double Math_static__max(MathClass* self, double x, double y)
{
    return mathMaxPair(x, y, keepsFirstOfSignedZeros(self));
}
double Math_static_abs(MathClass*, double x) { return mathAbs(x); }
double Math_static_acos(MathClass*, double x) { return std::acos(x); }
double Math_static_asin(MathClass*, double x) { return std::asin(x); }
double Math_static_atan(MathClass*, double x) { return std::atan(x); }
double Math_static_ceil(MathClass*, double x) { return std::ceil(x); }
double Math_static_cos(MathClass*, double x) { return std::cos(x); }
double Math_static_exp(MathClass*, double x) { return std::exp(x); }
double Math_static_floor(MathClass*, double x) { return std::floor(x); }
double Math_static_log(MathClass*, double x) { return std::log(x); }
double Math_static_round(MathClass*, double x) { return mathRound(x); }
double Math_static_sin(MathClass*, double x) { return std::sin(x); }
double Math_static_sqrt(MathClass*, double x) { return std::sqrt(x); }
double Math_static_tan(MathClass*, double x) { return std::tan(x); }
double Math_static_atan2(MathClass*, double y, double x) { return std::atan2(y, x); }
double Math_static_pow(MathClass*, double x, double y) { return mathPow(x, y); }

double Math_static_max(MathClass*, double x, double y, Atom* rest, uint32_t restCount)
{
    return mathMax(x, y, rest, restCount);
}

double Math_static_min(MathClass*, double x, double y, Atom* rest, uint32_t restCount)
{
    return mathMin(x, y, rest, restCount);
}

double Math_static_random(MathClass* self) { return self->randomGenerator().nextDouble(); }

} // namespace mvmplus::builtin::native
