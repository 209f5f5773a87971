#include "runtime/classic/NumberToString.h"

#include "runtime/foundation/containers/CStringRoutines.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tapestry {

char* numberToString(double value)
{
    char text[32];
    if (std::isnan(value))
        return duplicateCString("NaN");
    if (std::isinf(value))
        return duplicateCString(value < 0 ? "-Infinity" : "Infinity");
    if (value == std::trunc(value) && value >= INT32_MIN && value <= UINT32_MAX)
        std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
    else
        std::snprintf(text, sizeof(text), "%.15g", value);
    return duplicateCString(text);
}

} // namespace tapestry
