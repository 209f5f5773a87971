#pragma once

namespace mvmplus {

// Math.pow, also used to scale decimal mantissas by powers of ten. Integral exponents that fit in
// 32 bits use exact repeated squaring (falling back to the C library when a negative power
// underflows); other exponents follow the ECMAScript special cases and then the C library.
double mathPow(double x, double y);

} // namespace mvmplus
