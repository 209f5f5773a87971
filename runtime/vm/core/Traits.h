#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/MultinameTable.h"
#include "runtime/vm/core/Namespace.h"

#include <cassert>
#include <cstdint>
#include <string>

namespace mvmplus {

class BaseObject;
class MethodInfo;
class Multiname;
class MvmCore;
class PoolObject;
class ScopeTypeChain;
class Toplevel;
class TraitsBindings;
class TraitsMetadata;

// The builtin type numbers that every type test uses.
enum class BuiltinType : uint8_t {
    Any = 0, // no traits
    Array = 1,
    Boolean = 2,
    Class = 3,
    Date = 4,
    Error = 5,
    Function = 6,
    Int = 7,
    Math = 8,
    MethodClosure = 9,
    Namespace = 10,
    Null = 11,
    Number = 12,
    Object = 13,
    QName = 14,
    RegExp = 15,
    String = 16,
    Uint = 17,
    Vector = 18,
    VectorDouble = 19,
    VectorInt = 20,
    VectorObject = 21,
    VectorUint = 22,
    Void = 23,
    XMLList = 24,
    XML = 25,
    Other = 26,
};

// What a Traits describes, and where its ABC position points, in value order from 0, each with the
// name descriptions give it. Instance and Interface: the instance description; Class: the class
// description; Script: the script description; Catch: the exception entry's type field; Activation:
// the method body's trait list; Singleton: no ABC data (null, void, types made by natives); Rt: a
// specialised Vector type.
#define MVMPLUS_FOR_EACH_TRAITS_POS_KIND(V)                                                                            \
    V(Instance, "instance")                                                                                            \
    V(Class, "class")                                                                                                  \
    V(Script, "script")                                                                                                \
    V(Catch, "catch")                                                                                                  \
    V(Activation, "activation")                                                                                        \
    V(Singleton, "singleton")                                                                                          \
    V(Rt, "rt")                                                                                                        \
    V(Interface, "interface")

enum class TraitsPosKind : uint8_t {
#define MVMPLUS_TRAITS_POS_KIND_ENUMERATOR(kind, name) kind,
    MVMPLUS_FOR_EACH_TRAITS_POS_KIND(MVMPLUS_TRAITS_POS_KIND_ENUMERATOR)
#undef MVMPLUS_TRAITS_POS_KIND_ENUMERATOR
};

// Binding words: the low three bits the kind, the rest an index (dispatch id or slot index). An
// accessor takes two dispatch ids, the getter's and (one above) the setter's.
using Binding = uintptr_t;
enum BindingKind : uint32_t {
    kBindNone = 0,
    kBindMethod = 1,
    kBindVar = 2,
    kBindConst = 3,
    kBindGet = 5,
    kBindSet = 6,
    kBindGetSet = 7,
};
constexpr uint32_t bindingKind(Binding b) { return static_cast<uint32_t>(b & 7); }
constexpr uint32_t bindingIndex(Binding b) { return static_cast<uint32_t>(b >> 3); }
constexpr Binding makeBinding(uint32_t kind, uint32_t index) { return (Binding(index) << 3) | kind; }
constexpr bool isSlotBinding(Binding b) { return bindingKind(b) == kBindVar || bindingKind(b) == kBindConst; }
constexpr bool isAccessorBinding(Binding b) { return bindingKind(b) >= kBindGet; }

// How a slot holds its value: references (0-3) and plain values (4-7).
enum SlotStorage : uint32_t {
    kSlotAtom = 0,
    kSlotString = 1,
    kSlotNamespace = 2,
    kSlotObject = 3,
    kSlotInt = 4,
    kSlotUint = 5,
    kSlotBoolean = 6,
    kSlotNumber = 7,
};

// One type of the VM: the instance side of a class, its class side, a script's global object, an
// activation, a catch scope, an interface, or a type made without ABC data. Knows its base, its
// interfaces, its names and its ABC position; once resolved, the layout of its slots. Its
// member map (TraitsBindings) and member metadata (TraitsMetadata) are built from the ABC on
// demand and held weakly.
class Traits : public tbgc::GCVirtualObject {
public:
    static constexpr uint32_t kPrimaryCount = 8;
    static constexpr uint8_t kSecondaryPosition = 0xff;

    // Flag bits.
    static constexpr uint16_t kDynamic = 1 << 0;
    static constexpr uint16_t kResolved = 1 << 1;
    static constexpr uint16_t kFinal = 1 << 2;
    static constexpr uint16_t kIndirectDynamicTable = 1 << 4;
    static constexpr uint16_t kNativeFlag0 = 1 << 5;
    static constexpr uint16_t kHasInterfaces = 1 << 6;
    static constexpr uint16_t kNativeFlag1 = 1 << 7;
    static constexpr uint16_t kNativeFlag2 = 1 << 8;

    // A new unresolved type. `pool` may be null for types without ABC data.
    static Traits* newTraits(MvmCore* core, PoolObject* pool, Traits* base, uint16_t nativeSize, uint16_t slotOffset,
        const uint8_t* position, TraitsPosKind kind);
    // A catch type: one variable slot named by (name, ns) of the exception's type; bound at once.
    static Traits* newCatchTraits(
        Toplevel* toplevel, PoolObject* pool, const uint8_t* position, String* name, Namespace* ns);
    // A specialised Vector type: a copy of this type's sizes and dynamic flag over another base.
    Traits* newParameterizedTraits(Traits* elementType, String* name, Namespace* ns, Traits* base);
    ~Traits() override;

    // ---- identity ----
    MvmCore* core() const { return m_core; }
    Traits* base() const { return m_base; }
    PoolObject* pool() const { return m_pool; }
    TraitsPosKind posKind() const { return m_posKind; }
    const uint8_t* position() const { return m_position; }
    BuiltinType builtinType() const { return m_builtinType; }
    void setBuiltinType(BuiltinType type) { m_builtinType = type; }
    String* name() const { return m_name; }
    Namespace* ns() const { return m_ns; }
    void setNames(Namespace* ns, String* name);
    Namespace* protectedNamespace() const { return m_protectedNamespace; }
    void setProtectedNamespace(Namespace* ns) { m_protectedNamespace = ns; }
    Traits* elementType() const { return m_elementType; }
    // The instance side of a class type.
    Traits* instanceTraits() const { return m_instanceTraits; }
    void setInstanceTraits(Traits* traits) { m_instanceTraits = traits; }
    MethodInfo* init() const { return m_init; }
    void setInit(MethodInfo* init) { m_init = init; }
    const uint8_t* metadataPosition() const { return m_metadataPosition; }
    void setMetadataPosition(const uint8_t* position) { m_metadataPosition = position; }
    // The class-object creation procedure (class traits only).
    void* creationProcedure() const { return m_creationProcedure; }
    void setCreationProcedure(void* procedure) { m_creationProcedure = procedure; }

    // ---- flags ----
    uint16_t flags() const { return m_flags; }
    bool hasFlag(uint16_t flag) const { return (m_flags & flag) != 0; }
    void setFlag(uint16_t flag, bool on = true) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
    bool isDynamic() const { return hasFlag(kDynamic); }
    bool isFinal() const { return hasFlag(kFinal); }
    bool isResolved() const { return hasFlag(kResolved); }
    bool isInterface() const { return m_posKind == TraitsPosKind::Interface; }
    bool isInstanceType() const { return m_posKind == TraitsPosKind::Instance || isInterface(); }
    bool usesIndirectTable() const { return hasFlag(kIndirectDynamicTable); }
    // The three flag bytes of a native class entry.
    void setNativeFlags(const uint8_t flags[3]);

    // ---- sizes ----
    uint16_t nativeSize() const { return m_nativeSize; }
    uint16_t slotOffset() const { return m_slotOffset; }
    uint32_t dynamicTableOffset() const { return m_dynamicTableOffset; }
    uint32_t totalSize() const { return m_totalSize; }

    // ---- subtype tests ----
    // This type is the target or derives from it or implements it (null target: any type).
    bool isSubtypeOf(const Traits* target) const
    {
        if (!target)
            return true;
        uint8_t position = target->m_primaryPosition;
        if (position != kSecondaryPosition)
            return m_primary[position] == target;
        return isSecondarySubtype(target);
    }
    // The interface-list search behind the subtype test, with its two caches.
    bool isSecondarySubtype(const Traits* target) const;
    bool usesSecondaryPath() const { return m_primaryPosition == kSecondaryPosition; }
    uint8_t primaryPosition() const { return m_primaryPosition; }
    Traits* primaryAt(uint32_t depth) const { return m_primary[depth]; }
    // The null-terminated interface list (every interface of the type).
    Traits* const* interfaces() const { return m_interfaces; }

    // ---- bindings ----
    // Generates the bindings once without slot layout, raising what the ABC gets wrong.
    void resolveBindings(Toplevel* toplevel);
    // The bindings, rebuilt (with slots when resolved) when the collector has taken them.
    TraitsBindings* getTraitsBindings();
    TraitsMetadata* getTraitsMetadata();
    // Resolves every unresolved supertype first, then this type: slot layout, sizes, signatures,
    // override and interface checks.
    void resolveSignatures(Toplevel* toplevel);

    // ---- slots ----
    // Calls the visitor with (slot index, default atom) for every slot whose default is not
    // all-zero bits.
    void initializeSlotDefaults(void (*visitor)(void* context, uint32_t slot, Atom value), void* context);
    // Stores the declared values of this traits' own slots into the object's slots, coerced to
    // their types (an initialiser's first step for its class's slots).
    void storeDeclaredValues(BaseObject* object);
    // Drops the references of an object's slots and clears them (the object's destructor).
    void destroyInstance(BaseObject* object) const;
    // Marks the objects the slots of an object refer to.
    void traceSlots(tbgc::GC* gc, const BaseObject* object) const;
    // The slot pointer bitmap: tagged inline bits or a separate bit array.
    uintptr_t slotPointerBitmap() const { return m_slotBitmap; }
    bool hasInlineSlotBitmap() const { return m_slotBitmap & 1; }
    // The 8-byte word i after the native size holds a reference.
    bool slotWordHoldsReference(uint32_t word) const;

    // ---- names ----
    // "ns::name, type:kind,domain:..." (verbose output).
    std::string format() const;
    // The qualified name, or "Traits@" and the address.
    std::string printName() const;
    // The name with one trailing "$" removed (cached).
    String* displayName();
    // The name of a specialised Vector type of this element type: "Vector.<" ... ">", interned.
    String* vectorTypeName();
    // Index of the namespace in the pool's namespace table, or -1.
    int32_t namespaceIndex() const;

    // ---- state kept for others ----
    // The shape of the scope the type's methods run in, recorded once (by linking or verification).
    const ScopeTypeChain* declaringScope() const { return m_declaringScope; }
    void setDeclaringScope(const ScopeTypeChain* scope) { m_declaringScope = scope; }
    uint8_t bindingCapacityLog() const { return m_capacityLog; }

private:
    friend class TraitsBindings;
    friend class TraitsBuilder;

    Traits(MvmCore* core, PoolObject* pool, Traits* base, uint16_t nativeSize, uint16_t slotOffset,
        const uint8_t* position, TraitsPosKind kind);
    void placeInPrimaryEntries();
    void buildInterfaceList();
    void setInterfaceList(Traits** list);
    // The position of the trait list in the ABC (null when the kind has none).
    const uint8_t* traitListPosition() const;
    TraitsBindings* generateBindings(Toplevel* toplevel, bool includeSlots);
    TraitsMetadata* generateMetadata();
    void resolveOne(Toplevel* toplevel);
    bool checkOverrides(Toplevel* toplevel, TraitsBindings* bindings);
    bool checkInterfaces(TraitsBindings* bindings);
    void computeSlotBitmap(TraitsBindings* bindings);
    bool slotsAreHonoured(TraitsBindings* base) const;
    void makeSyntheticInitializerIfNeeded(TraitsBindings* bindings);
    // The (slot, default) pairs of initializeSlotDefaults read from the trait list; false while a
    // slot's named type does not resolve yet (the pairs are then not kept).
    struct SlotDefaults;
    bool readSlotDefaults(SlotDefaults& out);

    MvmCore* m_core;
    tbgc::GCPointer<Traits> m_base;
    tbgc::GCPointer<Traits> m_elementType;
    // Subtype caches: written from const tests without the barrier; what they point at stays
    // reachable through the interface list.
    mutable const Traits* m_secondaryHit = nullptr;
    mutable uintptr_t m_secondaryMiss = kNoMiss;
    Traits* m_primary[kPrimaryCount] = {};
    Traits** m_interfaces = nullptr;
    tbgc::GCPointer<PoolObject> m_pool;
    tbgc::GCPointer<Traits> m_instanceTraits;
    tbgc::GCMember<Namespace> m_ns;
    tbgc::GCMember<String> m_name;
    tbgc::GCMember<Namespace> m_protectedNamespace;
    tbgc::GCPointer<MethodInfo> m_init;
    const uint8_t* m_position;
    const uint8_t* m_metadataPosition = nullptr;
    uintptr_t m_slotBitmap = 1;
    tbgc::GCWeakRef* m_bindings = nullptr;
    tbgc::GCWeakRef* m_metadata = nullptr;
    tbgc::GCPointer<const ScopeTypeChain> m_declaringScope;
    tbgc::GCMember<String> m_displayName;
    void* m_creationProcedure = nullptr;
    // Kept once every slot's type has resolved; the defaults are the pool's own constants.
    SlotDefaults* m_slotDefaults = nullptr;
    uint16_t m_nativeSize;
    uint16_t m_slotOffset;
    uint32_t m_dynamicTableOffset = 0;
    uint32_t m_totalSize = 0;
    BuiltinType m_builtinType = BuiltinType::Other;
    TraitsPosKind m_posKind;
    uint8_t m_capacityLog = 0;
    uint8_t m_primaryPosition = 0;
    uint16_t m_flags = 0;

    static constexpr uintptr_t kNoMiss = uintptr_t(1) << (sizeof(uintptr_t) * 8 - 1);
};

// The namespace a member is bound under: the first namespace of its name; for a public namespace
// of an API-versioned URI, the one of the lowest API version among the name's namespaces.
Namespace* bindingNamespace(MvmCore* core, const Multiname& name);

// One slot of a type's layout: its declared type and where and how it is held.
struct SlotEntry {
    Traits* type;
    uint32_t offsetAndStorage; // byte offset << 3 | SlotStorage

    uint32_t offset() const { return offsetAndStorage >> 3; }
    SlotStorage storage() const { return static_cast<SlotStorage>(offsetAndStorage & 7); }
};

// The member map of a type: (name, namespace) -> binding for this type's own members, chained to
// the base's, with the slot and method counts and, when laid out, the slot entries and the
// MethodInfo of every dispatch id.
class TraitsBindings : public tbgc::GCVirtualObject {
public:
    static TraitsBindings* create(Traits* owner, TraitsBindings* base, BindingTable* map, uint32_t slotCount,
        uint32_t methodCount, bool withArrays);

    Traits* owner() const { return m_owner; }
    TraitsBindings* base() const { return m_base; }
    BindingTable* map() const { return m_map; }
    uint32_t slotCount() const { return m_slotCount; }
    uint32_t methodCount() const { return m_methodCount; }
    uint32_t slotAreaSize() const { return m_slotAreaSize; }
    // The end offset of the laid-out slot areas (0 without arrays).
    uint32_t slotAreaEnd() const { return m_slotAreaEnd; }
    bool hasArrays() const { return m_hasArrays; }
    // The arrays exist only when hasArrays(): the bindings of a resolved type.
    const SlotEntry& slot(uint32_t i) const
    {
        assert(m_hasArrays && i < m_slotCount && "slot entries are read only from laid-out bindings");
        return slots()[i];
    }
    MethodInfo* method(uint32_t dispatchId) const
    {
        assert(m_hasArrays && dispatchId < m_methodCount && "methods are read only from laid-out bindings");
        return methods()[dispatchId];
    }

    // Own map first, then the base maps.
    Binding find(String* name, const Namespace* ns) const;
    Binding findByNamespaceSet(String* name, const NamespaceSet* set) const;
    // By multiname (a set searched as a set); kBindNone when absent.
    Binding findByMultiname(const Multiname& name) const;
    // The first binding of the name in any namespace.
    Binding findByName(String* name) const;

private:
    friend class Traits;
    friend class TraitsBuilder;
    TraitsBindings(Traits* owner, TraitsBindings* base, BindingTable* map, uint32_t slotCount, uint32_t methodCount,
        bool withArrays);
    SlotEntry* slots() const { return reinterpret_cast<SlotEntry*>(const_cast<uintptr_t*>(m_tail)); }
    MethodInfo** methods() const
    {
        return reinterpret_cast<MethodInfo**>(const_cast<uintptr_t*>(m_tail) + (m_hasArrays ? 2 * m_slotCount : 0));
    }
    void setSlot(uint32_t i, Traits* type, uint32_t offset, SlotStorage storage);
    void setMethod(uint32_t dispatchId, MethodInfo* method);

    tbgc::GCPointer<Traits> m_owner;
    tbgc::GCPointer<TraitsBindings> m_base;
    tbgc::GCMember<BindingTable> m_map;
    uint32_t m_slotCount;
    uint32_t m_methodCount;
    uint32_t m_slotAreaSize = 0;
    uint32_t m_slotAreaEnd = 0;
    bool m_hasArrays;
    uintptr_t m_tail[1];
};

// The metadata positions of a type's members: one ABC position per slot index and dispatch id
// (null = none), chained to the base's.
class TraitsMetadata : public tbgc::GCObject {
public:
    static TraitsMetadata* create(tbgc::GC* gc, TraitsMetadata* base, PoolObject* pool, uint32_t slotCount,
        uint32_t methodCount, const uint8_t* classMetadata);
    const uint8_t* slotMetadataPosition(uint32_t slot) const;
    const uint8_t* methodMetadataPosition(uint32_t dispatchId) const;
    const uint8_t* classMetadataPosition() const { return m_classMetadata; }

private:
    friend class Traits;
    TraitsMetadata(
        TraitsMetadata* base, PoolObject* pool, uint32_t slotCount, uint32_t methodCount, const uint8_t* classMetadata);

    tbgc::GCPointer<TraitsMetadata> m_base;
    tbgc::GCPointer<PoolObject> m_pool;
    uint32_t m_slotCount;
    uint32_t m_methodCount;
    const uint8_t* m_classMetadata;
    const uint8_t* m_positions[1];
};

} // namespace mvmplus
