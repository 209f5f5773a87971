#pragma once

#include "runtime/foundation/memory/GCObject.h"
#include "runtime/vm/core/DynamicPropertyTable.h"

#include <cstdint>

namespace mvmplus {

class Toplevel;

// A collected object around a DynamicPropertyTable (no don't-enum support), for tables reached
// without virtual operations (the domain environment's script table). Its tracer marks the
// table's array; its destructor releases the table.
class DynamicTableHolder : public tbgc::GCVirtualObject {
public:
    // A holder whose table has room for `capacity` pairs (at least 2).
    static DynamicTableHolder* create(tbgc::GC* gc, uint32_t capacity = 2);
    ~DynamicTableHolder() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    DynamicPropertyTable& table() { return m_table; }
    const DynamicPropertyTable& table() const { return m_table; }

protected:
    DynamicTableHolder(tbgc::GC* gc, uint32_t capacity);

    DynamicPropertyTable m_table;
};

// A collected hash table of atoms: indirect dynamic property tables, the core's package names,
// dictionaries. Keys are any atoms but 0 and undefined; enumeration follows the table's order.
// The weak variants hold their keys or values through weak references tagged 7 (see below).
class HeapHashtable : public DynamicTableHolder {
public:
    static HeapHashtable* create(tbgc::GC* gc, uint32_t capacity = 2);

    // The index after `index` (0 = start), 0 at the end.
    virtual uint32_t nextIndex(uint32_t index);
    // Adds or replaces; growth past the table's limit raises through the toplevel.
    virtual void put(Atom key, Atom value, Toplevel* toplevel = nullptr);
    // The value, or undefined.
    virtual Atom get(Atom key);
    // Removes the key and answers its value, or undefined.
    virtual Atom remove(Atom key);
    virtual bool contains(Atom key);
    virtual bool weakKeys() const { return false; }
    virtual bool weakValues() const { return false; }
    // This object and its table's array.
    virtual uint64_t bytesUsed() const;

    // The key and value at an enumeration index as atoms again: a weakly held key or value whose
    // object is gone reads as undefined. Past the end: the null string atom and undefined.
    Atom keyAt(uint32_t index);
    Atom valueAt(uint32_t index);

protected:
    HeapHashtable(tbgc::GC* gc, uint32_t capacity)
        : DynamicTableHolder(gc, capacity)
    {
    }
};

// Keys that are pointers (objects, strings, namespaces, double boxes) are replaced by their weak
// references before every operation, so the table never keeps a key alive. Entries whose key died
// are removed before the table grows and when enumeration passes them.
class WeakKeyHeapHashtable final : public HeapHashtable {
public:
    static WeakKeyHeapHashtable* create(tbgc::GC* gc, uint32_t capacity = 2);

    uint32_t nextIndex(uint32_t index) override;
    void put(Atom key, Atom value, Toplevel* toplevel = nullptr) override;
    Atom get(Atom key) override;
    Atom remove(Atom key) override;
    bool contains(Atom key) override;
    bool weakKeys() const override { return true; }

private:
    using HeapHashtable::HeapHashtable;
};

// Values that are objects, strings or namespaces are held through their weak references; double
// boxes are held as they are. get and remove drop an entry whose value died and answer undefined.
// Entries whose value died are removed before the table grows.
class WeakValueHeapHashtable final : public HeapHashtable {
public:
    static WeakValueHeapHashtable* create(tbgc::GC* gc, uint32_t capacity = 2);

    void put(Atom key, Atom value, Toplevel* toplevel = nullptr) override;
    Atom get(Atom key) override;
    Atom remove(Atom key) override;
    bool weakValues() const override { return true; }

private:
    using HeapHashtable::HeapHashtable;
};

// Keys and values that are pointers are both held through their weak references: the method-closure
// table, whose values (the closures) hold their keys (the receivers), so that neither keeps the other
// alive through the table. get and remove answer undefined for an entry whose value died (and drop
// it); entries whose key or value died are removed before the table grows and when enumeration
// passes them.
class WeakKeyValueHeapHashtable final : public HeapHashtable {
public:
    static WeakKeyValueHeapHashtable* create(tbgc::GC* gc, uint32_t capacity = 2);

    uint32_t nextIndex(uint32_t index) override;
    void put(Atom key, Atom value, Toplevel* toplevel = nullptr) override;
    Atom get(Atom key) override;
    Atom remove(Atom key) override;
    bool contains(Atom key) override;
    bool weakKeys() const override { return true; }
    bool weakValues() const override { return true; }

private:
    using HeapHashtable::HeapHashtable;
};

} // namespace mvmplus
