#pragma once

#include "runtime/vm/base/BigInteger.h"

#include <cstdint>

namespace mvmplus {

// Produces the decimal digits of a positive finite double one at a time, in exact integer
// arithmetic (free-format printing with the initial estimate and termination tests of Burger and
// Dybvig). In free-format mode the digits are the shortest that read back to the same double; in
// precision mode the margins are 10^minPrecision times narrower, so the digits go on that many places
// further through the exact expansion before they end. The value is 0.d1 d2 d3 ... x 10^k.
//
// Every value is split into a 53-bit mantissa f (bit 52 set) and an exponent e with value = f x 2^e,
// subnormals included: their margins are those of the normalised mantissa, narrower than their true
// spacing, so they print longer than the shortest text.
//
// The remainder, scale and margins are 128-bit integers when every value of the run stays well
// inside 128 bits (values of ordinary magnitude), else big integers; both give the same digits.
class DoubleDigitGenerator {
public:
    DoubleDigitGenerator(double value, bool precisionMode, int32_t minPrecision);

    // The decimal exponent k; read it right after construction.
    int32_t k() const { return m_k; }
    // The next digit 0 to 9, or -1 once the digits have ended.
    int nextDigit();

private:
    template <typename Integer> struct Values {
        Integer r; // remainder
        Integer s; // scale
        Integer mPlus; // upper margin
        Integer mMinus; // lower margin; unused while both margins are equal
    };

    template <typename Integer>
    bool setUp(Values<Integer>&, uint64_t f, int32_t e, bool precisionMode, int32_t minPrecision);
    template <typename Integer> bool scaleRemainderAndMargins(Values<Integer>&, int32_t powerOfTen);
    template <typename Integer> int nextDigit(Values<Integer>&);

    Values<unsigned __int128> m_wide;
    Values<BigInteger> m_big;
    int32_t m_k;
    bool m_useWide;
    bool m_marginsEqual;
    bool m_lowOk;
    bool m_highOk;
    bool m_finished = false;
};

} // namespace mvmplus
