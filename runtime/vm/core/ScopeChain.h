#pragma once

#include "runtime/foundation/memory/GCObject.h"
#include "runtime/vm/base/Atom.h"

#include <cstdint>
#include <string>

namespace mvmplus {

class Namespace;
class PoolEnv;
class Traits;
class VTable;

// The type of one scope entry as the verifier's frame state records it: its traits (null for an
// untyped scope) and whether a "with" statement pushed it.
struct ScopeValueType {
    Traits* traits = nullptr;
    bool isWith = false;
};

// The static shape of a captured scope: the traits whose methods run in it and the type of every
// scope entry, outermost first. Entries 0 .. heldCount-1 describe the scopes a ScopeChain built on
// this shape holds values for; when entryCount is heldCount + 1, the last entry is the extra one (a
// type that follows the held scopes, such as the class or instance a scope is made for, with no
// value of its own). Each entry word is a Traits pointer with bit 0 set for a with-scope. Shapes are
// immutable and shared by every traits, method and chain that has them.
class ScopeTypeChain final : public tbgc::GCVirtualObject {
public:
    static constexpr uintptr_t kWithBit = 1;

    // outer's held entries, then one per scope value (with its with bit), then `append`, then
    // `extra` (not held). The outer's own extra entry is not inherited.
    static ScopeTypeChain* build(tbgc::GC* gc, Traits* declaringTraits, const ScopeTypeChain* outer,
        const ScopeValueType* values, uint32_t valueCount, Traits* append, Traits* extra);
    // The same with plain entry types, of which the last withCount are with-scopes.
    static ScopeTypeChain* buildFromTypes(tbgc::GC* gc, Traits* declaringTraits, const ScopeTypeChain* outer,
        Traits* const* types, uint32_t count, uint32_t withCount, Traits* append, Traits* extra);
    // From a zero-terminated list of entry words (flags included): the last word is the extra entry.
    static ScopeTypeChain* buildFromList(tbgc::GC* gc, Traits* declaringTraits, const uintptr_t* entries);
    // The chain itself when it is declared for `traits`, else a copy declared for it.
    static const ScopeTypeChain* redeclare(const ScopeTypeChain* chain, tbgc::GC* gc, Traits* traits);
    // The same object (both null included), or equal counts, declaring traits and entry words.
    static bool sameShape(const ScopeTypeChain* a, const ScopeTypeChain* b);

    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    int32_t heldCount() const { return m_heldCount; }
    int32_t entryCount() const { return m_entryCount; }
    Traits* declaringTraits() const { return m_declaringTraits; }
    uintptr_t entryWord(int32_t i) const { return m_entries[i]; }
    Traits* entryTraits(int32_t i) const { return reinterpret_cast<Traits*>(m_entries[i] & ~kWithBit); }
    bool isWithEntry(int32_t i) const { return m_entries[i] & kWithBit; }

    // "[" the entries' type names (with "w:" before with-scopes) "]" for verbose traces.
    std::string format() const;

private:
    static ScopeTypeChain* allocate(tbgc::GC* gc, int32_t heldCount, int32_t entryCount, Traits* declaringTraits);
    ScopeTypeChain(int32_t heldCount, int32_t entryCount, Traits* declaringTraits);
    void setEntry(tbgc::GC* gc, int32_t i, uintptr_t word);

    int32_t m_heldCount;
    int32_t m_entryCount;
    Traits* m_declaringTraits;
    uintptr_t m_entries[1];
};

// The captured scope of a method environment at run time: the values of the held scopes of its
// shape (outermost first; in chains captured from script code value 0 is the script's global
// object), the VTable of the objects whose methods run in it (its Toplevel comes from there), the
// block environment of the code and the default XML namespace. Values are counted atoms.
class ScopeChain final : public tbgc::GCVirtualObject {
public:
    // A chain of the shape holding the outer chain's values (as many as the outer's shape holds);
    // the others stay 0 until storeValue fills them.
    static ScopeChain* newChain(tbgc::GC* gc, VTable* vtable, PoolEnv* abcEnv, const ScopeTypeChain* typeChain,
        const ScopeChain* outer, Namespace* defaultNamespace);

    ~ScopeChain() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // Sets held value `index` (0 <= index < size()).
    void storeValue(int32_t index, Atom value);
    // This chain when the VTable and block environment are its own (a given shape is then ignored);
    // else a chain with them, the given shape (or this shape redeclared for the VTable's traits), the
    // same default namespace and copies of the first values.
    ScopeChain* retarget(tbgc::GC* gc, VTable* vtable, PoolEnv* abcEnv, const ScopeTypeChain* typeChain);

    VTable* vtable() const { return m_vtable; }
    PoolEnv* abcEnv() const { return m_abcEnv; }
    const ScopeTypeChain* typeChain() const { return m_typeChain; }
    Namespace* defaultNamespace() const { return m_defaultNamespace; }
    int32_t size() const { return m_valueCount; }
    Atom value(int32_t index) const { return m_values[index]; }

private:
    ScopeChain(VTable* vtable, PoolEnv* abcEnv, const ScopeTypeChain* typeChain);

    VTable* m_vtable;
    PoolEnv* m_abcEnv;
    const ScopeTypeChain* m_typeChain;
    Namespace* m_defaultNamespace = nullptr;
    // The shape's held count, kept here so that the destructor never reads the shape, which may
    // be finalized in the same sweep.
    int32_t m_valueCount;
    Atom m_values[1];
};

} // namespace mvmplus
