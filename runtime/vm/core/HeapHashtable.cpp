/*
 * Puts DynamicPropertyTable inside collected objects and adds tables that hold keys, values or
 * both weakly. The weak tables turn pointer atoms into weak reference atoms on the way in, and
 * reads turn them back into atoms of the object or undefined. Because the table compares key words
 * only, finding a weak key relies on gcGetWeakRef giving the same reference for the same object
 * each time. An entry whose object died stays in the table until a growing put, an enumeration
 * step or a get that tests for it removes it.
 */
#include "runtime/vm/core/HeapHashtable.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/Namespace.h"

namespace mvmplus {

namespace {

constexpr uint32_t kTableFlags = tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced;

// A weak reference held in a table: its address with the double tag.
Atom weakRefAtom(Atom atom) { return reinterpret_cast<uintptr_t>(tbgc::gcGetWeakRef(atomPointer(atom))) | kAtomDouble; }

// Tag 7 holds double boxes and weak references alike; the collector tells them apart.
tbgc::GCWeakRef* asWeakRef(Atom atom)
{
    // The comparison with the tag mask rejects a bare tag with no address, such as the word 7,
    // before isWeakRef examines the memory behind it.
    if (atomKind(atom) != kAtomDouble || atom <= kAtomTagMask || !tbgc::GC::isWeakRef(atomPointer(atom)))
        return nullptr;
    return static_cast<tbgc::GCWeakRef*>(atomPointer(atom));
}

bool isDeadWeakRef(Atom atom)
{
    tbgc::GCWeakRef* ref = asWeakRef(atom);
    // A strong atom gives a null ref and so is never dead; only a weak reference whose object is
    // gone is.
    return ref && !ref->get();
}

bool keyIsDead(Atom key, Atom) { return isDeadWeakRef(key); }
bool valueIsDead(Atom, Atom value) { return isDeadWeakRef(value); }
bool keyOrValueIsDead(Atom key, Atom value) { return isDeadWeakRef(key) || isDeadWeakRef(value); }

// The atom of a weakly held object: counted objects are strings, namespaces or script objects;
// anything else is a double box.
Atom atomOfReferent(void* referent)
{
    // This test must come before the casts: a double box is not an RCObject, so dynamic_cast must
    // not be tried on it.
    if (!tbgc::GCBlockHeader::of(referent)->isRC)
        return reinterpret_cast<uintptr_t>(referent) | kAtomDouble;
    auto* counted = static_cast<tbgc::RCObject*>(referent);
    if (auto* string = dynamic_cast<String*>(counted))
        return stringAtom(string);
    if (auto* ns = dynamic_cast<Namespace*>(counted))
        return namespaceAtom(ns);
    return reinterpret_cast<uintptr_t>(referent) | kAtomObject;
}

// A key or value read back: weak references become their object's atom, or undefined once it is gone.
Atom resolve(Atom atom)
{
    tbgc::GCWeakRef* ref = asWeakRef(atom);
    if (!ref)
        return atom;
    void* referent = ref->get();
    return referent ? atomOfReferent(referent) : undefinedAtom;
}

// Atoms without a collected pointer, such as integers, have nothing to refer to weakly and stay as
// they are; an object key becomes its weak reference's address with tag 7.
Atom weakKey(Atom key) { return atomIsCollectedPointer(key) ? weakRefAtom(key) : key; }

} // namespace

// ---- the plain holder ----

DynamicTableHolder* DynamicTableHolder::create(tbgc::GC* gc, uint32_t capacity)
{
    return new (gc, kTableFlags) DynamicTableHolder(gc, capacity);
}

// The array is made here because put needs an initialised table.
DynamicTableHolder::DynamicTableHolder(tbgc::GC* gc, uint32_t capacity) { m_table.init(gc, capacity); }

DynamicTableHolder::~DynamicTableHolder() { m_table.destroy(); }

bool DynamicTableHolder::gcTrace(tbgc::GC* gc, size_t)
{
    m_table.gcTrace(gc);
    // False reports that one call did all the tracing, so the cursor is not needed.
    return false;
}

// ---- HeapHashtable ----

HeapHashtable* HeapHashtable::create(tbgc::GC* gc, uint32_t capacity)
{
    return new (gc, kTableFlags) HeapHashtable(gc, capacity);
}

uint32_t HeapHashtable::nextIndex(uint32_t index) { return m_table.nextIndex(index); }

void HeapHashtable::put(Atom key, Atom value, Toplevel* toplevel) { m_table.put(key, value, toplevel); }

Atom HeapHashtable::get(Atom key) { return m_table.get(key); }

Atom HeapHashtable::remove(Atom key) { return m_table.remove(key); }

bool HeapHashtable::contains(Atom key) { return m_table.contains(key); }

uint64_t HeapHashtable::bytesUsed() const { return sizeof(*this) + m_table.bytesUsed(); }

// Resolving in the base class serves the weak tables too; a plain table's double box shares tag 7
// but is no weak reference, so it comes back unchanged.
Atom HeapHashtable::keyAt(uint32_t index) { return resolve(m_table.keyAt(index)); }

Atom HeapHashtable::valueAt(uint32_t index) { return resolve(m_table.valueAt(index)); }

// ---- weak keys ----

WeakKeyHeapHashtable* WeakKeyHeapHashtable::create(tbgc::GC* gc, uint32_t capacity)
{
    return new (gc, kTableFlags) WeakKeyHeapHashtable(gc, capacity);
}

uint32_t WeakKeyHeapHashtable::nextIndex(uint32_t index) { return m_table.nextIndex(index, keyIsDead); }

void WeakKeyHeapHashtable::put(Atom key, Atom value, Toplevel* toplevel)
{
    // The test lets the table drop dead keys before it grows, so they do not add to the new
    // capacity.
    m_table.put(weakKey(key), value, toplevel, keyIsDead);
}

Atom WeakKeyHeapHashtable::get(Atom key) { return m_table.get(weakKey(key)); }

Atom WeakKeyHeapHashtable::remove(Atom key) { return m_table.remove(weakKey(key)); }

bool WeakKeyHeapHashtable::contains(Atom key) { return m_table.contains(weakKey(key)); }

// ---- weak values ----

WeakValueHeapHashtable* WeakValueHeapHashtable::create(tbgc::GC* gc, uint32_t capacity)
{
    return new (gc, kTableFlags) WeakValueHeapHashtable(gc, capacity);
}

void WeakValueHeapHashtable::put(Atom key, Atom value, Toplevel* toplevel)
{
    // The test is for counted atoms, not all pointers as in weakKey: a number's box may have no
    // other holder, and a weak reference would let the stored value vanish.
    m_table.put(key, atomIsCounted(value) ? weakRefAtom(value) : value, toplevel, valueIsDead);
}

Atom WeakValueHeapHashtable::get(Atom key)
{
    Atom value = m_table.get(key);
    Atom resolved = resolve(value);
    // Undefined after resolving but not before means the object died, so the entry goes. A stored
    // undefined, or an absent key, is undefined both times and nothing is removed.
    if (resolved == undefinedAtom && value != undefinedAtom)
        m_table.remove(key);
    return resolved;
}

Atom WeakValueHeapHashtable::remove(Atom key) { return resolve(m_table.remove(key)); }

// ---- weak keys and values ----

WeakKeyValueHeapHashtable* WeakKeyValueHeapHashtable::create(tbgc::GC* gc, uint32_t capacity)
{
    return new (gc, kTableFlags) WeakKeyValueHeapHashtable(gc, capacity);
}

uint32_t WeakKeyValueHeapHashtable::nextIndex(uint32_t index) { return m_table.nextIndex(index, keyOrValueIsDead); }

void WeakKeyValueHeapHashtable::put(Atom key, Atom value, Toplevel* toplevel)
{
    m_table.put(weakKey(key), atomIsCounted(value) ? weakRefAtom(value) : value, toplevel, keyOrValueIsDead);
}

Atom WeakKeyValueHeapHashtable::get(Atom key)
{
    // The translated key serves both the lookup and the removal below; the raw key would not match
    // the stored word.
    Atom weak = weakKey(key);
    Atom value = m_table.get(weak);
    Atom resolved = resolve(value);
    if (resolved == undefinedAtom && value != undefinedAtom)
        m_table.remove(weak);
    return resolved;
}

// The key is made weak to find the entry, then the removed value is resolved, so a caller never
// sees a weak reference atom.
Atom WeakKeyValueHeapHashtable::remove(Atom key) { return resolve(m_table.remove(weakKey(key))); }

// Looks at the key alone, so an entry whose value died still counts as present until something
// drops it.
bool WeakKeyValueHeapHashtable::contains(Atom key) { return m_table.contains(weakKey(key)); }

} // namespace mvmplus
