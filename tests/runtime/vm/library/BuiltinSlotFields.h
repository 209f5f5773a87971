#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mvmplus::builtin {

// One field of a generated slot struct: the class, the side, the slot's name and the field's
// offset in the struct.
struct BuiltinSlotField {
    uint32_t classNumber;
    bool classSide;
    const char* name;
    size_t offset;
};

// A sample of every kind of slot on both sides (BuiltinLibraryRecordsTest.cpp).
std::vector<BuiltinSlotField> builtinSlotFields();

} // namespace mvmplus::builtin
