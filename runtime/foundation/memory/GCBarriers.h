#pragma once

#include <cstdint>

namespace tbgc {

class GC;

// The write barriers that find the collector from the slot, for field wrappers (GCMember.h) that
// do not need the collector's class. GC.h adds gcStorePointer, for a known container.

// The container is found from the slot (which should lie inside a collected object).
void gcStorePointerAt(void* slot, const void* value);
// Counted stores: the barrier, release of the old value, the store, retain of the new value.
// Values below 8 are not counted; the result is the value with its low three bits cleared.
uintptr_t gcStoreCountedRef(GC* gc, const void* container, void* slot, uintptr_t value);
uintptr_t gcStoreCountedRefAt(void* slot, uintptr_t value);
// Releases the slot's counted reference and stores null.
void gcReleaseSlot(void* slot);

} // namespace tbgc
