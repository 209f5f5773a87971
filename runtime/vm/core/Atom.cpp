/*
 * Stores atoms in heap slots and makes number atoms. Storing and releasing keep the reference
 * counts of counted atoms in step with the slots that hold them, and storing also tells the
 * collector about pointers it must trace. The makers prefer the inline integer form and box a
 * double where that does not fit.
 */
#include "runtime/vm/core/Atom.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/core/MvmCore.h"

#include <cmath>

namespace mvmplus {

namespace {

tbgc::RCObject* countedObject(Atom atom) { return static_cast<tbgc::RCObject*>(atomPointer(atom)); }

__attribute__((no_sanitize("vptr"))) void countAndTrap(tbgc::GC* gc, const void* container, Atom atom)
{
    if (atomIsCounted(atom))
        countedObject(atom)->incrementRef();
    if (atomIsCollectedPointer(atom))
        gc->writeBarrier(container);
}

} // namespace

// A release may reach an object finalized earlier in the same sweep (its count word is then 0,
// which the count operations ignore), hence no vptr check.
__attribute__((no_sanitize("vptr"))) void atomStoreBarrier(tbgc::GC* gc, const void* container, Atom* slot, Atom atom)
{
    Atom old = *slot;
    if (atomIsCounted(old))
        countedObject(old)->decrementRef();
    countAndTrap(gc, container, atom);
    *slot = atom;
}

// Does not look at what the slot held, so it is for slots without a counted reference; a count
// held there would not be dropped.
void atomInitSlot(tbgc::GC* gc, const void* container, Atom* slot, Atom atom)
{
    countAndTrap(gc, container, atom);
    *slot = atom;
}

__attribute__((no_sanitize("vptr"))) void atomReleaseSlot(Atom* slot)
{
    // The slot is emptied before the count drops, so it no longer names the object by the time its
    // reference is given up.
    Atom old = *slot;
    *slot = 0;
    if (atomIsCounted(old))
        countedObject(old)->decrementRef();
}

void atomReleaseRange(Atom* slots, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        atomReleaseSlot(&slots[i]);
}

void atomReleaseRangeToNull(Atom* slots, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        atomReleaseSlot(&slots[i]);
        slots[i] = nullObjectAtom;
    }
}

// ---- makers ----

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
    // NaN fails both comparisons and is boxed. 3.0 becomes an integer atom and 3.5 stays a double.
    // Negative zero is boxed too, because an integer atom would lose its sign.
    if (value >= kAtomIntegerMin && value <= kAtomIntegerMax) {
        auto integer = static_cast<int32_t>(value);
        if (integer == value && !(integer == 0 && std::signbit(value)))
            return integerAtom(integer);
    }
    return allocDoubleAtom(core, value);
}

} // namespace mvmplus
