#pragma once

#include "runtime/foundation/memory/GCObject.h"

#include <cstdint>

namespace mvmplus {

class Multiname;
class Namespace;
class NamespaceSet;
class String;

// The hash table keyed by (interned name, namespace) behind the bindings of a type and the name
// tables of pools and domains. Open addressing over a power-of-two capacity: the hash is bits
// 3-30 of the name's address; probing steps 7, 8, 9 ... Each entry keeps a version word: the
// lowest API version stored under its name and URI (shifted left by one), with bit 0 set when the
// name exists under more than one URI. A public (kind 0) query namespace matches an entry of the
// same URI and kind whose lowest version is not above the query's, so a name added at one API
// version is seen from that version on. Only grows. Values are words here; MultinameTable<Policy>
// gives them their type.
class MultinameTableBase : public tbgc::GCObject {
public:
    uint32_t count() const { return m_count; }
    uint32_t capacity() const;
    // The 1-based index of the next occupied entry after index (0 to start), 0 at the end.
    uint32_t nextOccupiedIndex(uint32_t index) const;
    String* nameAt(uint32_t index) const;
    Namespace* namespaceAt(uint32_t index) const;

    class Storage;

protected:
    MultinameTableBase(tbgc::GC* gc, uint32_t capacity, bool tracedValues);

    void putWord(String* name, Namespace* ns, uintptr_t value);
    uintptr_t getWord(String* name, const Namespace* ns, Namespace** found = nullptr) const;
    uintptr_t getWord(const Multiname& multiname, Namespace** found, uintptr_t ambiguous) const;
    uintptr_t getWordByNamespaceSet(
        String* name, const NamespaceSet* set, Namespace** found, uintptr_t ambiguous) const;
    bool getFirstWord(String* name, uintptr_t& value, Namespace*& ns) const;
    uintptr_t getWordByName(String* name, Namespace** found, uintptr_t ambiguous) const;
    uintptr_t valueWordAt(uint32_t index) const;

private:
    void grow();

    Storage* m_storage = nullptr;
    uint32_t m_count = 0;
};

// Binding words (plain values): the bindings of a type. The ambiguity marker is -1.
struct BindingValuePolicy {
    using Value = uintptr_t;
    static constexpr bool kTraced = false;
    static Value fromWord(uintptr_t word) { return word; }
    static uintptr_t toWord(Value value) { return value; }
    static Value ambiguous() { return ~uintptr_t(0); }
};

// Collected objects (named types, named scripts), stored with the write barrier. The ambiguity
// marker is the pointer value 1.
template <class T> struct CollectedValuePolicy {
    using Value = T*;
    static constexpr bool kTraced = true;
    static Value fromWord(uintptr_t word) { return reinterpret_cast<T*>(word); }
    static uintptr_t toWord(Value value) { return reinterpret_cast<uintptr_t>(value); }
    static Value ambiguous() { return reinterpret_cast<T*>(uintptr_t(1)); }
};

template <class Policy> class MultinameTable : public MultinameTableBase {
public:
    using Value = typename Policy::Value;

    // Capacity: the request rounded up to a power of two, at least 2.
    static MultinameTable* create(tbgc::GC* gc, uint32_t capacity) { return new (gc) MultinameTable(gc, capacity); }
    static Value ambiguous() { return Policy::ambiguous(); }

    // Replaces the value of a matching entry or adds one.
    void put(String* name, Namespace* ns, Value value) { putWord(name, ns, Policy::toWord(value)); }
    // The value under (name, namespace), or the empty value.
    Value get(String* name, const Namespace* ns) const { return Policy::fromWord(getWord(name, ns)); }
    // The value for a multiname (a namespace set is looked up as a set), and the namespace found.
    Value get(const Multiname& multiname, Namespace** found = nullptr) const
    {
        return Policy::fromWord(getWord(multiname, found, Policy::toWord(ambiguous())));
    }
    // The value under the name in the first matching namespace of the set; ambiguous() when
    // another namespace of the set holds a different value under the name; empty when none.
    Value getByNamespaceSet(String* name, const NamespaceSet* set, Namespace** found = nullptr) const
    {
        return Policy::fromWord(getWordByNamespaceSet(name, set, found, Policy::toWord(ambiguous())));
    }
    // The first entry with the name, in any namespace.
    bool getFirst(String* name, Value& value, Namespace*& ns) const
    {
        uintptr_t word = 0;
        bool found = getFirstWord(name, word, ns);
        value = Policy::fromWord(word);
        return found;
    }
    // The value under the name in any namespace; ambiguous() when the name holds different values
    // in several namespaces; empty when none.
    Value getByName(String* name, Namespace** found = nullptr) const
    {
        return Policy::fromWord(getWordByName(name, found, Policy::toWord(ambiguous())));
    }
    Value valueAt(uint32_t index) const { return Policy::fromWord(valueWordAt(index)); }

private:
    MultinameTable(tbgc::GC* gc, uint32_t capacity)
        : MultinameTableBase(gc, capacity, Policy::kTraced)
    {
    }
};

using BindingTable = MultinameTable<BindingValuePolicy>;

} // namespace mvmplus
