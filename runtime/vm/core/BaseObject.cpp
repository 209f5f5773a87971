#include "runtime/vm/core/BaseObject.h"

#include <cctype>
#include <charconv>

namespace mvmplus {

void BaseObject::format(std::string& out) const
{
    // Types carry no names yet: every object prints as one of an unnamed type.
    out += "{}@";
    char digits[2 * sizeof(uintptr_t)];
    char* end = std::to_chars(digits, digits + sizeof digits, reinterpret_cast<uintptr_t>(this), 16).ptr;
    for (char* digit = digits; digit < end; ++digit)
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(*digit)));
}

} // namespace mvmplus
