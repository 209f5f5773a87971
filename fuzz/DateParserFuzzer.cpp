// libFuzzer target: the reader of date texts (Date.parse and the one-string Date constructor), and
// the calendar fields and text forms of whatever value it reads. The input is taken both as UTF-16
// code units and as one byte per unit; nothing may crash, read outside the text or hang.
#include "runtime/vm/builtins/DateTime.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void useValue(double time)
{
    mvmplus::DateTime date(time);
    for (int32_t selector = 0; selector <= 18; ++selector)
        date.getDateProperty(selector);
    char16_t buffer[mvmplus::DateTime::kTextCapacity];
    int32_t length = 0;
    for (int32_t selector = 0; selector <= 6; ++selector)
        date.toString(buffer, selector, length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    std::vector<char16_t> bytes(data, data + size);
    useValue(mvmplus::parseDateString(bytes.data(), static_cast<int32_t>(bytes.size())));

    std::vector<char16_t> units(size / 2);
    if (!units.empty())
        std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
    useValue(mvmplus::parseDateString(units.data(), static_cast<int32_t>(units.size())));
    return 0;
}
