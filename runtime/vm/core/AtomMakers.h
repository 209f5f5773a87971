#pragma once

#include "runtime/vm/base/Atom.h"

namespace mvmplus {

class MvmCore;

// Integers that fit 29 bits become integer atoms; every other number is a new 8-byte box of the
// core's collector (never counted).

// A new boxed double, whatever the value.
Atom allocDoubleAtom(MvmCore* core, double value);
Atom intAtom(MvmCore* core, int32_t value);
Atom uintAtom(MvmCore* core, uint32_t value);
// An integer atom for integral values that fit (never for -0); NaN and the infinities are boxed.
Atom numberAtom(MvmCore* core, double value);

} // namespace mvmplus
