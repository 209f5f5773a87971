#pragma once

// What the differential tests of the fast digit paths share: the number of random cases and the
// digits 0.d1 d2 ... x 10^k they compare.

#include <cstdint>
#include <ostream>
#include <string>

namespace mvmplus::test {

// A million random cases in the normal build; the sanitizer build runs a twentieth of them.
#ifdef TAPESTRY_ASAN
constexpr int kDigitTestRandomCount = 50000;
#else
constexpr int kDigitTestRandomCount = 1000000;
#endif

struct DecimalDigits {
    std::string digits;
    int32_t k;
    bool operator==(const DecimalDigits&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const DecimalDigits& d)
{
    return out << "0." << d.digits << "e" << d.k;
}

} // namespace mvmplus::test
