/*
 * Turns C++ numbers into atoms, choosing the tagged integer where it fits and a
 * collector-allocated box otherwise.
 */
#include "runtime/vm/core/AtomMakers.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/core/MvmCore.h"

#include <cmath>

namespace mvmplus {

Atom allocDoubleAtom(MvmCore* core, double value)
{
    auto* box = static_cast<double*>(core->gc()->alloc(sizeof(double), 0));
    *box = value;
    return reinterpret_cast<uintptr_t>(box) | kAtomDouble;
}

Atom intAtom(MvmCore* core, int32_t value)
{
    return fitsIntegerAtom(value) ? integerAtom(value) : allocDoubleAtom(core, value);
}

Atom uintAtom(MvmCore* core, uint32_t value)
{
    return value <= uint32_t(kAtomIntegerMax) ? integerAtom(static_cast<int32_t>(value)) : allocDoubleAtom(core, value);
}

Atom numberAtom(MvmCore* core, double value)
{
    // NaN fails both comparisons, so the cast below sees just values in range.
    if (value >= kAtomIntegerMin && value <= kAtomIntegerMax) {
        auto integer = static_cast<int32_t>(value);
        // 2.5 truncates to 2 and is boxed; -0.0 equals 0, so its sign bit must be tested.
        if (integer == value && !(integer == 0 && std::signbit(value)))
            return integerAtom(integer);
    }
    return allocDoubleAtom(core, value);
}

} // namespace mvmplus
