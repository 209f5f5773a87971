#pragma once

#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/Atom.h"

namespace mvmplus {

// Atoms in the collector's stack memory for the life of the object (a local), zeroed at first:
// argument arrays and lists built in native code whose size is known only at run time. The
// collector sees them as it sees the thread's stack; a std::vector's heap memory it does not see,
// so a new object kept only there may be freed by the next allocation.
using StackAtoms = tbgc::GCStackArray<Atom>;

} // namespace mvmplus
