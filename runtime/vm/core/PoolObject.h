#pragma once

#include "runtime/foundation/containers/DataList.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/CodeBuffer.h"
#include "runtime/vm/core/MultinameTable.h"
#include "runtime/vm/core/Namespace.h"

#include <cstdint>

namespace mvmplus {

struct AotInfoRecord;
class Domain;
class MethodInfo;
class Multiname;
class MvmCore;
class String;
class Toplevel;
class Traits;

// A fixed-length array of collected pointers or atoms held by a pool: a collected block that only
// the pool points to. Nothing destroys it explicitly (the collector reclaims it with the pool), so
// nothing runs on it when pool and block die in the same sweep. Counted objects kept here are
// made permanent first (the pool's namespaces), since the array does not count.
template <class T> class PoolArray {
public:
    void allocate(tbgc::GC* gc, const void* owner, uint32_t count)
    {
        void* block = gc->alloc(sizeof(T) * (count ? count : 1), tbgc::kGCContainsPointers | tbgc::kGCZero);
        gc->writeBarrier(owner);
        m_items = static_cast<T*>(block);
        m_count = count;
    }
    T get(uint32_t i) const { return i < m_count ? m_items[i] : T(); }
    // The block holds the items; its own words are scanned by the collector.
    void gcTrace(tbgc::GC* gc) const { gc->markObject(m_items); }
    void set(uint32_t i, T value)
    {
        tbgc::gcStorePointer(tbgc::GCObject::gcOf(m_items), m_items, &m_items[i], reinterpret_cast<const void*>(value));
    }
    uint32_t length() const { return m_count; }

private:
    T* m_items = nullptr;
    uint32_t m_count = 0;
};

using TraitsTable = MultinameTable<CollectedValuePolicy<Traits>>;
using ScriptTable = MultinameTable<CollectedValuePolicy<MethodInfo>>;

// Constant kinds of default values.
enum ConstantKind : uint8_t {
    kConstantUtf8 = 1,
    kConstantInt = 3,
    kConstantUint = 4,
    kConstantPrivateNs = 5,
    kConstantDouble = 6,
    kConstantNamespace = 8,
    kConstantFalse = 10,
    kConstantTrue = 11,
    kConstantNull = 12,
    kConstantPackageNs = 22,
    kConstantPackageInternalNs = 23,
    kConstantProtectedNs = 24,
    kConstantExplicitNs = 25,
    kConstantStaticProtectedNs = 26,
};

// The parsed form of one ABC block: the constant pool, the methods, the class, script and
// instance types, and the name tables of the definitions it makes. Constant strings are made on
// first use from the block's bytes; multinames are kept as byte positions and decoded on demand.
// Made by the ABC reader (AbcReader.h), which fills the tables.
class PoolObject : public tbgc::GCVirtualObject {
public:
    // `position` is the first byte after the version; `api` the API version of the code.
    PoolObject(MvmCore* core, CodeBuffer* code, const uint8_t* position, int32_t api);
    ~PoolObject() override;

    // Pools are traced exactly: their constant, method, class and script arrays, their tables and
    // their single references.
    static void* operator new(size_t size, tbgc::GC* gc)
    {
        return tbgc::GCVirtualObject::operator new(size, gc, tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced);
    }
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    MvmCore* core() const { return m_core; }
    CodeBuffer* code() const { return m_code; }
    const uint8_t* abcStart() const { return m_abcStart; }
    const uint8_t* abcEnd() const { return m_abcStart + m_code->length(); }
    const uint8_t* position() const { return m_position; }
    Domain* domain() const { return m_domain; }
    int32_t apiVersion() const { return m_api; }
    uint32_t version() const { return m_version; }
    uint32_t verboseFlags() const { return m_verboseFlags; }
    bool mayHoldNatives() const { return m_mayHoldNatives; }
    AotInfoRecord* aotInfo() const { return m_aotInfo; }
    // Where the pool's method ids start in a numbering of all methods (-1 until one is given).
    int32_t baseMethodIndex() const { return m_baseMethodIndex; }
    // The public namespace of the pool's API version.
    Namespace* publicNamespace() const;

    // ---- counts ----
    uint32_t intCount() const { return m_intCount; }
    uint32_t uintCount() const { return m_uintCount; }
    uint32_t doubleCount() const { return m_doubleCount; }
    uint32_t stringCount() const { return m_stringCount; }
    uint32_t namespaceCount() const { return m_namespaceCount; }
    uint32_t namespaceSetCount() const { return m_namespaceSetCount; }
    uint32_t multinameCount() const { return m_multinameCount; }
    uint32_t metadataCount() const { return m_metadataCount; }
    uint32_t methodCount() const { return m_methods.length(); }
    uint32_t classCount() const { return m_classes.length(); }
    uint32_t scriptCount() const { return m_scripts.length(); }

    // ---- constants ----
    int32_t intAt(uint32_t i) const { return m_ints.get(i); }
    uint32_t uintAt(uint32_t i) const { return m_uints.get(i); }
    double doubleAt(uint32_t i) const;
    // Namespace i (null for index 0), namespace set i.
    Namespace* namespaceAt(uint32_t i) const { return m_namespaces.get(i); }
    NamespaceSet* namespaceSetAt(uint32_t i) const { return m_namespaceSets.get(i); }
    // The String of constant string i: made (interned and permanent) on first use. i must be below
    // the string count; index 0 is the empty string.
    String* getString(uint32_t i);
    // Makes every constant string stop pointing into the block's bytes (before they are released).
    void detachConstantStrings();

    // ---- multinames ----
    // Decodes the multiname entry at a byte position.
    void parseMultiname(const uint8_t* position, Multiname& out);
    void parseMultiname(uint32_t index, Multiname& out) { parseMultiname(multinamePosition(index), out); }
    const uint8_t* multinamePosition(uint32_t index) const { return m_abcStart + m_multinamePositions.get(index); }
    // Multiname i as a qualified name; 1032 for an index out of range, 1033 for any other form.
    // Without a toplevel, false instead of raising.
    bool resolveQName(uint32_t index, Multiname& out, Toplevel* toplevel);
    // The Traits named by multiname i (null for index 0: any type). Raises 1032, 1014, 1008 and
    // (unless allowVoid) 1022; without a toplevel, null for what would raise.
    Traits* resolveTypeName(uint32_t index, Toplevel* toplevel, bool allowVoid = false);
    // The same for a position in the block holding a multiname index.
    Traits* resolveTypeName(const uint8_t*& position, Toplevel* toplevel, bool allowVoid = false);
    // The instance traits of Vector.<parameter>: the builtin specialisations for int, uint, Number
    // and any type (null), else a type made once per domain and registered there.
    Traits* resolveVectorInstanceTraits(Traits* parameter, Toplevel* toplevel);
    // The decoded multinames, made once.
    void precomputeMultinames();
    const Multiname* precomputedMultiname(uint32_t index) const;

    // ---- values and names ----
    // The atom of a constant used as a default value of the type (null: any type); 1032 for an
    // index out of range, 1102 for a value the type does not take (1107 without a type). Without a
    // toplevel the checks give undefined.
    Atom getDefaultValue(Toplevel* toplevel, uint32_t index, uint8_t kind, Traits* type);
    // The name of method i, or null (only when the core keeps method names).
    String* getMethodName(uint32_t methodId);
    // A metadata index list at the position names metadata called `name` (interned).
    bool hasMetadataName(const uint8_t* position, const String* name);
    const uint8_t* metadataPosition(uint32_t i) const { return m_metadataPositions.get(i); }

    // ---- methods and types ----
    MethodInfo* getMethodInfo(uint32_t methodId) const { return m_methods.get(methodId); }
    Traits* getClassTraits(uint32_t classIndex) const { return m_classes.get(classIndex); }
    Traits* getScriptTraits(uint32_t scriptIndex) const { return m_scripts.get(scriptIndex); }
    // The instance traits of class i (the class traits' instance side), or null.
    Traits* getInstanceTraits(uint32_t classIndex) const;

    // The name tables of the definition registry (Domain.h).
    TraitsTable* privateNamedTraits() const { return m_privateNamedTraits; }
    TraitsTable* traitsCache() const { return m_traitsCache; }
    ScriptTable* privateNamedScripts() const { return m_privateNamedScripts; }
    ScriptTable* scriptsCache() const { return m_scriptsCache; }

private:
    friend class AbcReader;
    class ConstantStrings;
    class PrecomputedMultinames;

    bool isInStringRange(uintptr_t entry) const
    {
        return entry >= reinterpret_cast<uintptr_t>(m_stringStart) && entry < reinterpret_cast<uintptr_t>(m_stringEnd);
    }
    // The constant string table of the reader: count entries, entry 0 the empty string.
    void createConstantStrings(uint32_t count);
    void setStringPosition(uint32_t i, const uint8_t* position);
    void clearConstantStrings();
    Traits* resolveParameterizedType(Traits* base, uint32_t parameterIndex, Toplevel* toplevel, const Multiname& name);

    MvmCore* m_core;
    DataList<int32_t> m_ints;
    DataList<uint32_t> m_uints;
    PoolArray<Atom> m_doubles;
    PoolArray<Namespace*> m_namespaces;
    PoolArray<NamespaceSet*> m_namespaceSets;
    PoolArray<Atom> m_intAtoms;
    PoolArray<Atom> m_uintAtoms;
    DataList<uint32_t> m_multinamePositions;
    UnmanagedPointerList<const uint8_t> m_metadataPositions;
    tbgc::GCPointer<Domain> m_domain;
    uint32_t m_metadataCount = 0;
    uint32_t m_multinameCount = 0;
    uint32_t m_intCount = 0;
    uint32_t m_uintCount = 0;
    uint32_t m_doubleCount = 0;
    uint32_t m_stringCount = 0;
    uint32_t m_namespaceCount = 0;
    uint32_t m_namespaceSetCount = 0;
    tbgc::GCPointer<PrecomputedMultinames> m_precomputed;
    uint32_t m_version = 0;
    tbgc::GCMember<TraitsTable> m_privateNamedTraits;
    tbgc::GCMember<TraitsTable> m_traitsCache;
    tbgc::GCMember<ScriptTable> m_privateNamedScripts;
    tbgc::GCMember<ScriptTable> m_scriptsCache;
    tbgc::GCMember<CodeBuffer> m_code;
    const uint8_t* m_abcStart;
    const uint8_t* m_position;
    const uint8_t* m_stringStart = nullptr;
    const uint8_t* m_stringEnd = nullptr;
    tbgc::GCPointer<ConstantStrings> m_strings;
    PoolArray<Traits*> m_classes;
    PoolArray<Traits*> m_scripts;
    PoolArray<MethodInfo*> m_methods;
    DataList<int32_t> m_methodNames;
    int32_t m_api;
    int32_t m_baseMethodIndex = -1;
    uint32_t m_verboseFlags = 0;
    bool m_mayHoldNatives = false;
    AotInfoRecord* m_aotInfo = nullptr;
};

} // namespace mvmplus
