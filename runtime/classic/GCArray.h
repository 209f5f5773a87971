#pragma once

#include "runtime/classic/ScriptAtom.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCObject.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace tapestry {

// A collected array of records: a header {entry count, owner (the collected object that holds it,
// or none)} followed by the entries, zero-filled. Entry types provide `static void trace(tbgc::GC*,
// Entry&)` and `static void clear(Entry&)`. Tracing is incremental, 500 entries a call, so a long
// array never holds the marker for long. The destructor runs the finalizer hook when one is set and
// clears the references of the first entry.
template <class Entry> class GCArray : public tbgc::GCVirtualObject {
public:
    static constexpr size_t kEntriesPerTrace = 500;
    using FinalizerHook = void (*)(GCArray*);

    // A count whose byte size does not fit 32 bits ends the process as too large.
    static GCArray* create(tbgc::GC* gc, uint32_t count, const void* owner = nullptr)
    {
        uint64_t bytes = uint64_t(count) * sizeof(Entry);
        if (bytes > UINT32_MAX - sizeof(GCArray))
            tbgc::abortTooLarge();
        void* memory = gc->allocExtra(sizeof(GCArray), static_cast<size_t>(bytes),
            tbgc::kGCZero | tbgc::kGCContainsPointers | tbgc::kGCFinalize | tbgc::kGCExactlyTraced);
        return ::new (memory) GCArray(count, owner);
    }

    ~GCArray() override
    {
        if (m_finalizer)
            m_finalizer(this);
        if (m_count)
            Entry::clear(entries()[0]);
    }

    uint32_t count() const { return m_count; }
    const void* owner() const { return m_owner; }
    Entry* entries() { return reinterpret_cast<Entry*>(this + 1); }
    Entry& operator[](uint32_t index) { return entries()[index]; }
    void setFinalizer(FinalizerHook hook) { m_finalizer = hook; }

    // Visits entries 500 * cursor to 500 * cursor + 499; true while entries remain after them.
    bool gcTrace(tbgc::GC* gc, size_t cursor) override
    {
        size_t first = cursor * kEntriesPerTrace;
        if (first >= m_count)
            return false;
        size_t end = first + kEntriesPerTrace < m_count ? first + kEntriesPerTrace : m_count;
        for (size_t i = first; i < end; ++i)
            Entry::trace(gc, entries()[i]);
        return end < m_count;
    }

private:
    GCArray(uint32_t count, const void* owner)
        : m_count(count)
        , m_owner(owner)
    {
    }

    uint32_t m_count;
    const void* m_owner;
    FinalizerHook m_finalizer = nullptr;
};

// An entry of an object's name table: the key object (1 marks a deleted entry) and the value word.
struct NameTableEntry {
    uintptr_t key;
    uintptr_t value;

    static void trace(tbgc::GC* gc, NameTableEntry& entry)
    {
        if (entry.key > 1)
            gc->markObject(reinterpret_cast<const void*>(entry.key));
        gc->markIfPointer(entry.value, false);
    }
    static void clear(NameTableEntry& entry) { entry = {}; }
};

// Marks an object's handle (a start address of a collected handle, or null) in place: its weak
// reference and its path, never the plain pointer back to its object, which the handle does not
// keep alive.
void markObjectHandle(tbgc::GC* gc, const void* handle);
// Marks a member's name word: an interned name, or (tag 4) its extended name record in place with
// the name it holds.
void markSlotName(tbgc::GC* gc, uintptr_t nameAndFlags);

// Marks what a value of the model points to: integers (tag 0) and the special values (tag 2) hold
// no pointer; a clip reference (tag 3) marks the handle it points to in place; the other tags
// point, below their three tag bits, at the start of their record.
inline void markScriptAtom(tbgc::GC* gc, ScriptAtom value)
{
    if (value.tag() == ScriptAtom::kInteger || value.tag() == ScriptAtom::kSpecial)
        return;
    if (value.tag() == ScriptAtom::kMovieClip)
        markObjectHandle(gc, reinterpret_cast<const void*>(value.bits() & ~uintptr_t(7)));
    else
        gc->markIfPointer(value.bits() & ~uintptr_t(7), false);
}

// An object's member slot: the value, a word and the name with its flags.
struct MemberSlot {
    ScriptAtom value;
    uintptr_t word;
    uintptr_t nameAndFlags;

    static void trace(tbgc::GC* gc, MemberSlot& slot)
    {
        markScriptAtom(gc, slot.value);
        markSlotName(gc, slot.nameAndFlags);
    }
    static void clear(MemberSlot& slot) { slot.value.release(); }
};

// An entry of a collected atom array (allocAtomArray): a plain atom, traced like a member's value;
// the array holds no counts.
struct AtomEntry {
    ScriptAtom value;

    static void trace(tbgc::GC* gc, AtomEntry& entry) { markScriptAtom(gc, entry.value); }
    static void clear(AtomEntry&) { }
};

// A collected record of a header and n 4-byte words (n 0 counts as 1): header + 4 * (n - 1) bytes;
// a size beyond 32 bits ends the process as too large.
void* allocGcRecordWithWords(size_t headerSize, tbgc::GC* gc, uint32_t words);

} // namespace tapestry
