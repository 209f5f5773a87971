#pragma once

#include <limits>

namespace mvmplus {

// Infinity and NaN as the number tests write them in their tables of cases.
inline constexpr double inf = std::numeric_limits<double>::infinity();
inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();

} // namespace mvmplus
