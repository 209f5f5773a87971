#pragma once

#include "runtime/vm/base/Atom.h"

namespace mvmplus {
class Toplevel;
}

namespace tapestry {

// A value on its way to another worker, in a form that belongs to no collector: the receiving
// worker turns it into a value of its own toplevel. Deleting it releases what it holds.
class WorkerValue {
public:
    virtual ~WorkerValue() = default;
    virtual mvmplus::Atom materialize(mvmplus::Toplevel* toplevel) = 0;
};

} // namespace tapestry
