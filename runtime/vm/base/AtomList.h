/*
 * Adapts the generic ListImpl to atoms. AtomListHelper supplies the steps that differ for atoms:
 * storing over an old value, filling a fresh slot, releasing and marking. AtomList inherits the
 * implementation privately and republishes a chosen set of its operations, so element changes made
 * through it keep to the helper's reference counting.
 */
#pragma once

#include "runtime/foundation/containers/ListImpl.h"
#include "runtime/vm/base/Atom.h"

namespace mvmplus {

// Atoms in collected storage: set, insert and splice go through the atom store barrier; add,
// addAll, insertValues and the constructor initialise slots; dropped atoms are released and their
// slots read as the null atom.
struct AtomListHelper {
    static constexpr bool kTraced = true;
    using Item = Atom;
    static Item toItem(Atom atom) { return atom; }
    static Atom fromItem(Item item) { return item; }
    static void store(tbgc::GC* gc, void* container, Item* slot, Item value)
    {
        atomStoreBarrier(gc, container, slot, value);
    }
    static void initStore(tbgc::GC* gc, void* container, Item* slot, Item value)
    {
        // For fresh slots only: a counted atom already in the slot would be overwritten without
        // losing its reference, and its count would stay too high.
        atomInitSlot(gc, container, slot, value);
    }
    static void release(Item* slot) { atomReleaseRangeToNull(slot, 1); }
    static void mark(tbgc::GC* gc, Item item) { gc->markAtom(item); }
};

class AtomList : private ListImpl<Atom, AtomListHelper> {
    using Impl = ListImpl<Atom, AtomListHelper>;

public:
    explicit AtomList(tbgc::GC* gc, uint32_t capacity = 0, const Atom* initial = nullptr)
        : Impl(gc, capacity, initial)
    {
    }
    // A wrapper rather than a using-declaration: the base is private, so only code inside this
    // class may convert another AtomList to the Impl that the base method takes.
    void addAll(const AtomList& other) { Impl::addAll(other); }
    void splice(uint32_t index, uint32_t insertCount, uint32_t deleteCount, const Atom* values)
    {
        Impl::splice(index, insertCount, deleteCount, values);
    }
    void splice(uint32_t index, uint32_t insertCount, uint32_t deleteCount, const AtomList& other, uint32_t otherIndex)
    {
        Impl::splice(index, insertCount, deleteCount, other, otherIndex);
    }
    using Impl::abandon;
    using Impl::add;
    using Impl::capacity;
    using Impl::clear;
    using Impl::destroy;
    using Impl::ensureCapacity;
    using Impl::gcTrace;
    using Impl::get;
    using Impl::hasNoStorage;
    using Impl::insert;
    using Impl::insertValues;
    using Impl::items;
    using Impl::length;
    using Impl::removeAt;
    using Impl::removeLast;
    using Impl::reverse;
    using Impl::set;
    using Impl::setCapacity;
    using Impl::setLength;
};

} // namespace mvmplus
