#pragma once

#include "runtime/vm/builtins/DateTime.h"
#include "runtime/vm/core/BaseObject.h"

namespace mvmplus {

// An instance of Date: a script object holding one time value and no references of its own.
class DateObject : public BaseObject {
public:
    DateObject(VTable* vtable, BaseObject* delegate, double time);
    ~DateObject() override;

    // "<", the toString text of the value, ">@" and the object's atom in lowercase hexadecimal.
    void format(std::string& out) const override;

    DateTime m_date;
};

} // namespace mvmplus
