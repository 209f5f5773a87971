#pragma once

#include "generated/builtin/BuiltinLibrary/Slots/Date.h"
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

class DateObject;

// The class object of Date. Its prototype is an invalid Date. Constructing sets the new Date's time
// value before the constructor body runs; calling the class returns the current time as text.
class DateClass : public ClassClosure {
public:
    explicit DateClass(VTable* classVTable);

    // No argument: now. One: a string is parsed, anything else converted to a number (clipped).
    // Two or more: year, month, date, hours, minutes, seconds, ms in local time (not clipped).
    Atom construct(int32_t argc, Atom* argv) override;
    // The toString text of the current time; the arguments are ignored.
    Atom call(int32_t argc, Atom* argv) override;

    // A new Date of this class holding `time` as it is (the value readers restore).
    DateObject* newDate(double time);

    builtin::DateClassSlots m_slots;
};

} // namespace mvmplus
