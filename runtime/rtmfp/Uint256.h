#pragma once

#include "runtime/rtmfp/RefCountedObject.h"

#include <cstdint>

namespace tapestry {

// An unsigned 256-bit integer with arithmetic modulo 2^256: a position on the group overlay's ring.
// Eight 32-bit words, the most significant first; the byte form is big-endian. Results go to an
// output argument, which may be one of the inputs.
class Uint256 : public RefCountedObject {
public:
    Uint256() = default;
    Uint256(const Uint256& other)
        : RefCountedObject()
    {
        assign(other);
    }

    void assign(const Uint256& other);
    void fromBytes(const uint8_t* bytes32);
    void toBytes(uint8_t* out32) const;
    uint32_t word(int i) const { return m_words[i]; }

    static void add(const Uint256& a, const Uint256& b, Uint256& out);
    static void negate(const Uint256& a, Uint256& out);
    static void subtract(const Uint256& a, const Uint256& b, Uint256& out);
    static void halve(const Uint256& a, Uint256& out);
    static bool less(const Uint256& a, const Uint256& b);
    static bool equals(const Uint256& a, const Uint256& b);
    static bool notEquals(const Uint256& a, const Uint256& b) { return !equals(a, b); }
    static bool isZero(const Uint256& a);
    // The shorter way around the ring between a and b, at most 2^255.
    static void ringDistance(const Uint256& a, const Uint256& b, Uint256& out);
    // x lies on the arc running upward from start to end, both included.
    static bool withinArc(const Uint256& start, const Uint256& end, const Uint256& x);
    // a / 2^256 in [0, 1).
    static double toFraction(const Uint256& a);
    // floor(f x 2^256) in double precision; 0 for f <= 0, 2^256 - 1 for f >= 1.
    static void fromFraction(double f, Uint256& out);

    void setZero();
    void setOne();
    void setHalf();
    void setMax();

private:
    uint32_t m_words[8] = {};
};

} // namespace tapestry
