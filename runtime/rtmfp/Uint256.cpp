/*
 * Implements arithmetic modulo 2^256 on eight 32-bit words. Addition and negation are the
 * primitives: subtraction is built on them, and the two ring tests on subtraction. Carries travel
 * from word 7 up to word 0, while comparison and halving start at word 0, the most significant.
 */
#include "runtime/rtmfp/Uint256.h"

#include <cmath>

namespace tapestry {

void Uint256::assign(const Uint256& other)
{
    for (int i = 0; i < 8; ++i)
        m_words[i] = other.m_words[i];
}

void Uint256::fromBytes(const uint8_t* bytes)
{
    for (int i = 0; i < 8; ++i)
        m_words[i] = static_cast<uint32_t>(bytes[4 * i]) << 24 | static_cast<uint32_t>(bytes[4 * i + 1]) << 16
            | static_cast<uint32_t>(bytes[4 * i + 2]) << 8 | bytes[4 * i + 3];
}

void Uint256::toBytes(uint8_t* out) const
{
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = static_cast<uint8_t>(m_words[i] >> 24);
        out[4 * i + 1] = static_cast<uint8_t>(m_words[i] >> 16);
        out[4 * i + 2] = static_cast<uint8_t>(m_words[i] >> 8);
        out[4 * i + 3] = static_cast<uint8_t>(m_words[i]);
    }
}

void Uint256::add(const Uint256& a, const Uint256& b, Uint256& out)
{
    uint64_t carry = 0;
    for (int i = 7; i >= 0; --i) {
        // At most 2 x (2^32 - 1) + 1, so the sum fits in 64 bits and the carry is 0 or 1. The
        // carry out of word 0 is dropped, which gives the modulo.
        uint64_t sum = static_cast<uint64_t>(a.m_words[i]) + b.m_words[i] + carry;
        out.m_words[i] = static_cast<uint32_t>(sum);
        carry = sum >> 32;
    }
}

void Uint256::negate(const Uint256& a, Uint256& out)
{
    // Two's complement: invert, then add one. Zero and 2^255 are their own negation.
    uint64_t carry = 1;
    for (int i = 7; i >= 0; --i) {
        uint64_t sum = static_cast<uint64_t>(~a.m_words[i]) + carry;
        out.m_words[i] = static_cast<uint32_t>(sum);
        carry = sum >> 32;
    }
}

void Uint256::subtract(const Uint256& a, const Uint256& b, Uint256& out)
{
    // The temporary keeps a intact when out is the same object, since add still has to read it.
    Uint256 negated;
    negate(b, negated);
    add(a, negated, out);
}

void Uint256::halve(const Uint256& a, Uint256& out)
{
    uint32_t carry = 0;
    for (int i = 0; i < 8; ++i) {
        uint32_t w = a.m_words[i];
        out.m_words[i] = (w >> 1) | carry;
        // The low bit becomes the top bit of the next word; the last one falls off, so 3 halves to
        // 1.
        carry = w << 31;
    }
}

bool Uint256::less(const Uint256& a, const Uint256& b)
{
    for (int i = 0; i < 8; ++i)
        if (a.m_words[i] != b.m_words[i])
            return a.m_words[i] < b.m_words[i];
    return false;
}

bool Uint256::equals(const Uint256& a, const Uint256& b)
{
    for (int i = 0; i < 8; ++i)
        if (a.m_words[i] != b.m_words[i])
            return false;
    return true;
}

bool Uint256::isZero(const Uint256& a)
{
    for (uint32_t w : a.m_words)
        if (w)
            return false;
    return true;
}

void Uint256::ringDistance(const Uint256& a, const Uint256& b, Uint256& out)
{
    Uint256 d;
    subtract(a, b, d);
    // A top bit set means the other way around is no longer. For a = 1, b = 3, d is 2^256 - 2 and
    // its negation is 2.
    if (d.m_words[0] & 0x80000000u)
        negate(d, out);
    else
        out.assign(d);
}

bool Uint256::withinArc(const Uint256& start, const Uint256& end, const Uint256& x)
{
    Uint256 offset, span;
    // Measuring from start removes the wrap: start = 2^256 - 2, end = 3, x = 1 give offset 3 and
    // span 5, so x is inside.
    subtract(x, start, offset);
    subtract(end, start, span);
    return !less(span, offset);
}

double Uint256::toFraction(const Uint256& a)
{
    double f = 0.0;
    for (int i = 7; i >= 0; --i)
        f = (f + a.m_words[i]) * 0x1p-32;
    return f;
}

void Uint256::fromFraction(double f, Uint256& out)
{
    // Written as a negation so that NaN also ends up as zero.
    if (!(f > 0.0)) {
        out.setZero();
        return;
    }
    if (f >= 1.0) {
        out.setMax();
        return;
    }
    for (int i = 0; i < 8; ++i) {
        // Each pass lifts the next 32 bits above the binary point; 0.75 gives 0xC0000000, then
        // zeros.
        double scaled = f * 0x1p32;
        double w = std::floor(scaled);
        out.m_words[i] = static_cast<uint32_t>(w);
        f = scaled - w;
    }
}

void Uint256::setZero()
{
    for (uint32_t& w : m_words)
        w = 0;
}

void Uint256::setOne()
{
    setZero();
    m_words[7] = 1;
}

void Uint256::setHalf()
{
    setZero();
    m_words[0] = 0x80000000u;
}

void Uint256::setMax()
{
    for (uint32_t& w : m_words)
        w = 0xFFFFFFFFu;
}

} // namespace tapestry
