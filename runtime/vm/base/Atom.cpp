/*
 * Keeps reference counts and the collector's write barrier in step with atoms held in memory
 * slots. Storing counts the new atom and traps the container; releasing drops the count and leaves
 * a harmless value behind. The two tests are separate, since not every atom needs both.
 */
#include "runtime/vm/base/Atom.h"

#include "runtime/foundation/memory/GC.h"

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

// The old content of the slot is neither read nor released, so this fits only a slot that holds no
// counted atom yet.
void atomInitSlot(tbgc::GC* gc, const void* container, Atom* slot, Atom atom)
{
    countAndTrap(gc, container, atom);
    *slot = atom;
}

__attribute__((no_sanitize("vptr"))) void atomCountStored(
    tbgc::GC* gc, const void* container, const Atom* atoms, uint32_t count)
{
    // All atoms share one container, so a single barrier after the loop covers them.
    bool collected = false;
    for (uint32_t i = 0; i < count; ++i) {
        Atom atom = atoms[i];
        if (atomIsCounted(atom))
            countedObject(atom)->incrementRef();
        collected |= atomIsCollectedPointer(atom);
    }
    if (collected)
        gc->writeBarrier(container);
}

__attribute__((no_sanitize("vptr"))) void atomReleaseSlot(Atom* slot)
{
    // The slot is cleared before the count drops, so code reached through the release cannot find
    // the old atom here.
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
        // Replaces the 0 left by atomReleaseSlot.
        slots[i] = nullObjectAtom;
    }
}

} // namespace mvmplus
