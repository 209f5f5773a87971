/*
 * Builds everything the VM needs to know about a type from its ABC description: subtype tests,
 * name-to-binding tables, the slot layout of instances, method dispatch tables, metadata positions
 * and slot defaults. newTraits only places a type in the subtype structures; resolveSignatures
 * later resolves its base and interfaces first and then runs resolveOne, which builds bindings,
 * sizes the instance, checks overrides and records which slot words hold references. Binding and
 * metadata tables hang on weak references, so they can vanish and are rebuilt from the ABC on
 * demand. For that reason each walk of the trait list must number slots and methods in the same
 * way. Destroying and tracing instances rely on the sizes and the bitmap that resolution leaves
 * behind.
 */
#include "runtime/vm/core/Traits.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/base/AbcBytes.h"
#include "runtime/vm/base/VerboseSwitches.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/DynamicPropertyTable.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/RandomEvictionCache.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace mvmplus {

namespace {

// The unit of the slot bitmap and the alignment of reference slots. Sizes and offsets follow the
// pointer width, so the worked numbers in the comments below assume 8.
constexpr uint32_t kWordSize = sizeof(uintptr_t);
// Own slot bytes up to this size keep their reference bits in the tagged word itself (bits 2 and
// up, one per pointer-sized word).
constexpr uint32_t kInlineBitmapWords = sizeof(uintptr_t) * 8 - 2;

// The mask works only for an alignment that is a power of two. alignUp(36, 8) is (36 + 7) & ~7 =
// 40, and a value already aligned stays as it is.
uint32_t alignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Indexed by the numeric value of TraitsPosKind in format(), so the entries must stay in the order
// of the enumerators.
const char* const kPosKindNames[] = {
#define MVMPLUS_TRAITS_POS_KIND_NAME(kind, name) name,
    MVMPLUS_FOR_EACH_TRAITS_POS_KIND(MVMPLUS_TRAITS_POS_KIND_NAME)
#undef MVMPLUS_TRAITS_POS_KIND_NAME
};

// One trait of a trait list as read from the (already checked) ABC.
struct TraitRecord {
    uint32_t nameIndex = 0;
    uint8_t kind = 0;
    uint8_t attributes = 0;
    // For slots, constants and classes this is the stated slot id, counted from 1, with 0 meaning
    // that none is stated. Methods and accessors carry an id too, but the builder does not use it:
    // their dispatch ids come from the bindings.
    uint32_t id = 0;
    uint32_t typeIndex = 0;
    uint32_t valueIndex = 0;
    uint8_t valueKind = 0;
    uint32_t methodOrClass = 0;
    // Points at the metadata count, not at the first entry, and stays null for a trait without
    // metadata.
    const uint8_t* metadata = nullptr;
};

// Reads one trait and leaves p on the first byte of the next. The traits have no length field, so
// reading one field too many or too few here would garble all that follow in the list.
void readTrait(const uint8_t*& p, TraitRecord& out)
{
    // Callers reuse one record for a whole list; without the reset a method would keep the type,
    // value or metadata of the trait before it.
    out = TraitRecord();
    out.nameIndex = readU30(p);
    uint8_t kindByte = *p++;
    // The low four bits are the kind and the high four the attributes: 0x41 gives kind 1 and
    // attributes 0x40. The attributes are not shifted down, so they compare directly with the
    // kTraitAttr masks.
    out.kind = kindByte & 0x0f;
    out.attributes = kindByte & 0xf0;
    switch (out.kind) {
    case kTraitSlot:
    case kTraitConst:
        out.id = readU30(p);
        out.typeIndex = readU30(p);
        out.valueIndex = readU30(p);
        // The value kind byte exists in the ABC only when the value index is not zero.
        if (out.valueIndex)
            out.valueKind = *p++;
        break;
    case kTraitMethod:
    case kTraitGetter:
    case kTraitSetter:
        out.id = readU30(p);
        out.methodOrClass = readU30(p);
        break;
    case kTraitClass:
        out.id = readU30(p);
        out.methodOrClass = readU30(p);
        break;
    default:
        break;
    }
    if (out.attributes & kTraitAttrMetadata) {
        out.metadata = p;
        uint32_t count = readU30(p);
        // The entries are skipped rather than read, since only their position is kept for later.
        skipU30(p, count);
    }
}

// A class trait takes a slot as well, the one that holds the class object, so it counts in slot
// numbering along with variables and constants.
bool isSlotTrait(uint8_t kind) { return kind == kTraitSlot || kind == kTraitConst || kind == kTraitClass; }

// Chooses the representation of a slot from its type. A null type means untyped and is stored as
// an atom, like Object. Layout and bitmap code depend on the numeric order of the results: the
// reference storages lie below kSlotInt and not above kSlotObject.
SlotStorage storageOf(const Traits* type)
{
    if (!type)
        return kSlotAtom;
    switch (type->builtinType()) {
    case BuiltinType::Object:
    case BuiltinType::Void:
    case BuiltinType::Any:
        return kSlotAtom;
    case BuiltinType::String:
        return kSlotString;
    case BuiltinType::Namespace:
        return kSlotNamespace;
    case BuiltinType::Int:
        return kSlotInt;
    case BuiltinType::Uint:
        return kSlotUint;
    case BuiltinType::Boolean:
        return kSlotBoolean;
    case BuiltinType::Number:
        return kSlotNumber;
    default:
        return kSlotObject;
    }
}

// The default value's bits are not all zero in a slot of the type.
bool defaultNeedsInitializer(const Traits* type, Atom value)
{
    switch (type ? type->builtinType() : BuiltinType::Any) {
    case BuiltinType::Any:
    case BuiltinType::Object:
        return value != 0;
    case BuiltinType::Boolean:
        return value != falseAtom;
    case BuiltinType::Int:
    case BuiltinType::Uint:
        // The number is compared by value, so zero counts as zero however the atom encodes it.
        return !(atomIsNumber(value) && atomNumberValue(value) == 0);
    case BuiltinType::Number: {
        if (!atomIsNumber(value))
            return true;
        double number = atomNumberValue(value);
        // Negative zero equals zero but has its sign bit set, so a zero-filled slot would turn it
        // into positive zero. It therefore needs an initialiser.
        return !(number == 0 && !std::signbit(number));
    }
    default:
        return !atomIsNull(value);
    }
}

// The types whose receivers signaturesCompatible does not treat as interchangeable merely because
// one derives from the other. String and Namespace are not among them.
bool isPrimitiveForCompatibility(const Traits* type, const BuiltinTraits& builtins)
{
    return type == builtins.booleanTraits || type == builtins.intTraits || type == builtins.numberTraits
        || type == builtins.objectTraits || type == builtins.uintTraits || type == builtins.voidTraits;
}

} // namespace

// Picks the one namespace under which a trait is entered in a binding table. Only a versioned
// public name with two or more namespaces is changed; anything else keeps its first namespace.
// Code that looks a trait up again by its ABC name must go through here too, or it would search
// under another namespace than the one used for entry.
Namespace* bindingNamespace(MvmCore* core, const Multiname& name)
{
    Namespace* first = name.getNamespace(0);
    if (!first || first->kind() != Namespace::kPublic || !core->isVersionedUri(first->uri())
        || name.namespaceCount() < 2)
        return first;
    // The lowest compatible version wins: if the namespaces map to 5, 3 and 4, the name is bound
    // under 3. Null entries of the set are passed over.
    int32_t lowest = MvmCore::compatibleApiVersion(first->apiVersion());
    for (uint32_t i = 1; i < name.namespaceCount(); ++i) {
        if (Namespace* ns = name.getNamespace(i))
            lowest = std::min(lowest, MvmCore::compatibleApiVersion(ns->apiVersion()));
    }
    // The comparison is with the first namespace's own version, not its compatible one, so a new
    // namespace is interned as well when the mapping alone changed the number.
    if (lowest == first->apiVersion())
        return first;
    return core->internNamespace(Namespace::create(core->gc(), first->prefix(), first->uri(), first->kind(), lowest));
}

// ---- construction ----

Traits::Traits(MvmCore* core, PoolObject* pool, Traits* base, uint16_t nativeSize, uint16_t slotOffset,
    const uint8_t* position, TraitsPosKind kind)
    : m_core(core)
    , m_base(base)
    , m_pool(pool)
    , m_position(position)
    , m_nativeSize(nativeSize)
    , m_slotOffset(slotOffset)
    , m_posKind(kind)
{
    // A provisional size; resolveOne replaces it once the slots and the dynamic table are laid
    // out.
    m_totalSize = nativeSize;
}

// The common way to make a traits. It is ready for subtype tests but not resolved: no names, no
// flags of the type, and no slot layout or methods yet.
Traits* Traits::newTraits(MvmCore* core, PoolObject* pool, Traits* base, uint16_t nativeSize, uint16_t slotOffset,
    const uint8_t* position, TraitsPosKind kind)
{
    Traits* traits = new (core->gc()) Traits(core, pool, base, nativeSize, slotOffset, position, kind);
    // The shared empty weak reference stands for "not built yet", which lets the getters call
    // getAs without a null test.
    traits->m_bindings = core->gc()->emptyWeakRef();
    traits->m_metadata = core->gc()->emptyWeakRef();
    traits->placeInPrimaryEntries();
    traits->buildInterfaceList();
    return traits;
}

// The type of a catch scope, which holds just the caught variable. It has no base and is resolved
// on the spot, so it is usable when it is returned, and errors in the type are raised through the
// given toplevel.
Traits* Traits::newCatchTraits(
    Toplevel* toplevel, PoolObject* pool, const uint8_t* position, String* name, Namespace* ns)
{
    MvmCore* core = pool->core();
    Traits* traits = newTraits(core, pool, nullptr, sizeof(BaseObject), 0, position, TraitsPosKind::Catch);
    // The names must be set before resolving, because buildCatch binds the variable under the name
    // and namespace of the traits itself.
    traits->setNames(ns, name);
    traits->setFlag(kFinal);
    traits->resolveSignatures(toplevel);
    return traits;
}

// Makes an instantiation for an element type with this traits as the template: sizes, position,
// flags and creation procedure are copied, while the base is the caller's choice. The kind Rt
// makes traitListPosition return null, so the template's trait list is not read again for the new
// type.
Traits* Traits::newParameterizedTraits(Traits* elementType, String* name, Namespace* ns, Traits* base)
{
    Traits* traits = newTraits(m_core, m_pool, base, m_nativeSize, m_slotOffset, m_position, TraitsPosKind::Rt);
    traits->m_elementType = elementType;
    traits->setNames(ns, name);
    traits->setFlag(kDynamic, isDynamic());
    traits->setFlag(kFinal, isFinal());
    traits->m_flags |= m_flags & (kNativeFlag0 | kNativeFlag1 | kNativeFlag2);
    traits->m_creationProcedure = m_creationProcedure;
    return traits;
}

// Pairs of absolute slot index and value, holding just the defaults that a zero-filled slot does
// not already express.
struct Traits::SlotDefaults {
    std::vector<std::pair<uint32_t, Atom>> entries;
};

Traits::~Traits()
{
    // The defaults are allocated with plain new, outside the collected heap, so they must be freed
    // by hand here.
    delete m_slotDefaults;
    m_slotDefaults = nullptr;
    m_bindings = m_metadata = nullptr;
    m_interfaces = nullptr;
    m_secondaryHit = nullptr;
}

void Traits::setNames(Namespace* ns, String* name)
{
    m_ns = ns;
    m_name = name;
}

void Traits::setNativeFlags(const uint8_t flags[3])
{
    setFlag(kNativeFlag0, flags[0] != 0);
    setFlag(kNativeFlag1, flags[1] != 0);
    setFlag(kNativeFlag2, flags[2] != 0);
}

// Gives the type its place in the fixed-size table of ancestors, where a subtype test is a single
// comparison. The base's entries are copied and the type adds itself one further down: under a
// base at position 2 it lands at 3, with 0 to 2 naming its ancestors. Interfaces without a base,
// and types too deep for the table, use the secondary path, that is the interface list.
void Traits::placeInPrimaryEntries()
{
    tbgc::GC* gc = m_core->gc();
    Traits* base = m_base;
    if (base) {
        for (uint32_t i = 0; i < kPrimaryCount; ++i)
            tbgc::gcStorePointer(gc, this, &m_primary[i], base->m_primary[i]);
        // Once the base fills the last entry, or has itself been pushed out of the table, no
        // position is left for this type or for what derives from it.
        if (base->usesSecondaryPath() || base->m_primary[kPrimaryCount - 1] == base) {
            m_primaryPosition = kSecondaryPosition;
            return;
        }
        m_primaryPosition = static_cast<uint8_t>(base->m_primaryPosition + 1);
    } else if (m_posKind == TraitsPosKind::Interface) {
        m_primaryPosition = kSecondaryPosition;
        return;
    } else {
        m_primaryPosition = 0;
    }
    // Reached only with a real position; the branches that choose the secondary path have
    // returned, since kSecondaryPosition is no index into the table.
    tbgc::gcStorePointer(gc, this, &m_primary[m_primaryPosition], this);
}

// The list is stored as a raw pointer, so the barrier has to tell the collector that this object
// changed; otherwise a list stored into an already marked traits could be missed.
void Traits::setInterfaceList(Traits** list)
{
    m_core->gc()->writeBarrier(this);
    m_interfaces = list;
}

namespace {

Traits** newInterfaceList(tbgc::GC* gc, const std::vector<Traits*>& entries)
{
    auto* list = static_cast<Traits**>(gc->alloc(sizeof(Traits*) * (entries.size() + 1), tbgc::kGCContainsPointers));
    for (size_t i = 0; i < entries.size(); ++i)
        tbgc::gcStorePointer(gc, list, &list[i], entries[i]);
    return list;
}

// The interfaces named by an instance description.
void readDeclaredInterfaces(PoolObject* pool, const uint8_t* position, std::vector<Traits*>& out)
{
    const uint8_t* p = position;
    // Steps over the name and the base name of the instance description. Flag 0x08 says that a
    // protected namespace index follows, which must be skipped before the interface count.
    skipU30(p, 2);
    uint8_t flags = *p++;
    if (flags & 0x08)
        skipU30(p);
    uint32_t count = readU30(p);
    for (uint32_t i = 0; i < count; ++i) {
        // A name that resolves to nothing, or to a class, is dropped without an error here.
        Traits* traits = pool->resolveTypeName(readU30(p), nullptr);
        if (traits && traits->isInterface())
            out.push_back(traits);
    }
}

} // namespace

// Collects the interfaces this type adds to its base, including those that the interfaces extend,
// and stores the list that isSecondarySubtype searches. A type that adds none shares the list of
// its base instead of copying it.
void Traits::buildInterfaceList()
{
    tbgc::GC* gc = m_core->gc();
    Traits* base = m_base;
    std::vector<Traits*> added;
    if (isInstanceType() && m_pool && m_position) {
        std::vector<Traits*> stack;
        readDeclaredInterfaces(m_pool, m_position, stack);
        // The vector serves as a stack, so entries are pushed in reverse to be taken in
        // declaration order. If a type declares A and B and A extends C, the result is A, C, B.
        std::reverse(stack.begin(), stack.end());
        while (!stack.empty()) {
            Traits* candidate = stack.back();
            stack.pop_back();
            // Skipping what is already in the list handles interfaces reached by several paths and
            // also ends the walk should interfaces name each other in a circle.
            if (std::find(added.begin(), added.end(), candidate) != added.end())
                continue;
            // What the base already implements arrives with the base's own list, so adding it here
            // would only duplicate it.
            if (base && base->isSubtypeOf(candidate))
                continue;
            added.push_back(candidate);
            std::vector<Traits*> more;
            if (candidate->m_pool && candidate->m_position)
                readDeclaredInterfaces(candidate->m_pool, candidate->m_position, more);
            for (auto it = more.rbegin(); it != more.rend(); ++it)
                stack.push_back(*it);
        }
    }
    // A base outside the ancestor table can be found by its subtypes only through the list. The
    // base's own tests do not need the entry, since they compare the target with this, so it is
    // added when the first subtype comes along.
    bool baseNeedsItself = base && base->usesSecondaryPath() && base->m_interfaces[0] != base;
    if (!added.empty()) {
        // Set only when this type adds interfaces of its own. The bindings builder uses the flag
        // to decide whether interface names need aliases.
        m_flags |= kHasInterfaces;
        std::vector<Traits*> entries;
        if (base) {
            for (Traits* const* entry = base->m_interfaces; *entry; ++entry)
                entries.push_back(*entry);
        }
        entries.insert(entries.end(), added.begin(), added.end());
        if (baseNeedsItself)
            entries.push_back(base);
        setInterfaceList(newInterfaceList(gc, entries));
        return;
    }
    if (!base) {
        setInterfaceList(static_cast<Traits**>(m_core->emptyInterfaces()));
        return;
    }
    // The base is put at the front of its own list, which this type then shares. The test of entry
    // 0 above sees it there next time, so further subtypes neither add it again nor allocate a new
    // list.
    if (baseNeedsItself) {
        std::vector<Traits*> entries { base };
        for (Traits* const* entry = base->m_interfaces; *entry; ++entry)
            entries.push_back(*entry);
        base->setInterfaceList(newInterfaceList(gc, entries));
    }
    setInterfaceList(base->m_interfaces);
}

// The slow subtype test, for targets without a place in the ancestor table. The last hit and the
// last miss are remembered, so repeated questions about one target skip the search.
bool Traits::isSecondarySubtype(const Traits* target) const
{
    if (m_secondaryHit == target)
        return true;
    // The miss is stored XORed with kNoMiss and must be decoded the same way here; this line and
    // the store at the end of the method belong together.
    if ((m_secondaryMiss ^ kNoMiss) == reinterpret_cast<uintptr_t>(target))
        return false;
    // The type itself need not be in its own list, so it is compared apart, and before the miss is
    // recorded. A type can thus never be remembered as failing the test against itself.
    if (target == this)
        return true;
    for (Traits* const* entry = m_interfaces; entry && *entry; ++entry) {
        if (*entry == target) {
            m_secondaryHit = target;
            return true;
        }
    }
    m_secondaryMiss = reinterpret_cast<uintptr_t>(target) ^ kNoMiss;
    return false;
}

// ---- the trait list ----

const uint8_t* Traits::traitListPosition() const
{
    // A type without a pool or a position has no ABC behind it. Callers take null as "no traits of
    // its own", which is not an error.
    if (!m_pool || !m_position)
        return nullptr;
    const uint8_t* p = m_position;
    switch (m_posKind) {
    case TraitsPosKind::Instance:
    case TraitsPosKind::Interface: {
        skipU30(p, 2);
        uint8_t flags = *p++;
        if (flags & 0x08)
            skipU30(p);
        uint32_t count = readU30(p);
        // Skips the interface names and one more index, the instance initialiser. With two
        // interfaces three values are passed, and p then stands on the trait count.
        skipU30(p, count + 1);
        return p;
    }
    case TraitsPosKind::Class:
    case TraitsPosKind::Script:
        skipU30(p);
        return p;
    // An activation's position is the trait list itself, with nothing in front of it.
    case TraitsPosKind::Activation:
        return p;
    default:
        return nullptr;
    }
}

// Tells whether the slot ids stated in the ABC may be used. Ids count across the whole inheritance
// chain, so they hold only if each ancestor that adds slots comes from the same pool. Ancestors
// that add none do not matter. When the answer is no, slots are numbered in order after the
// inherited ones.
bool Traits::slotsAreHonoured(TraitsBindings* base) const
{
    for (TraitsBindings* b = base; b; b = b->base()) {
        uint32_t below = b->base() ? b->base()->slotCount() : 0;
        if (b->slotCount() > below && b->owner()->pool() != m_pool)
            return false;
    }
    return true;
}

// ---- bindings ----

TraitsBindings::TraitsBindings(
    Traits* owner, TraitsBindings* base, BindingTable* map, uint32_t slotCount, uint32_t methodCount, bool withArrays)
    : m_owner(owner)
    , m_base(base)
    , m_map(map)
    , m_slotCount(slotCount)
    , m_methodCount(methodCount)
    , m_hasArrays(withArrays)
{
}

// Allocates the object together with its slot and method arrays in one block. A slot takes two
// words and a method one, so 3 slots and 5 methods need 11 extra words. Without arrays there is no
// room behind the object, and setSlot and setMethod must not be called.
TraitsBindings* TraitsBindings::create(
    Traits* owner, TraitsBindings* base, BindingTable* map, uint32_t slotCount, uint32_t methodCount, bool withArrays)
{
    tbgc::GC* gc = owner->core()->gc();
    size_t words = withArrays ? size_t(slotCount) * 2 + methodCount : 0;
    void* memory = GCVirtualObject::operator new(
        sizeof(TraitsBindings) + sizeof(uintptr_t) * words, gc, tbgc::kGCContainsPointers);
    return ::new (memory) TraitsBindings(owner, base, map, slotCount, methodCount, withArrays);
}

void TraitsBindings::setSlot(uint32_t i, Traits* type, uint32_t offset, SlotStorage storage)
{
    SlotEntry& entry = slots()[i];
    tbgc::gcStorePointer(tbgc::GCObject::gcOf(this), this, &entry.type, type);
    // The low three bits hold the storage and the rest the offset: offset 24 with storage value 5
    // is kept as 24 * 8 + 5 = 197. The storage values must therefore stay below 8.
    entry.offsetAndStorage = (offset << 3) | storage;
}

void TraitsBindings::setMethod(uint32_t dispatchId, MethodInfo* method)
{
    tbgc::gcStorePointer(tbgc::GCObject::gcOf(this), this, &methods()[dispatchId], method);
}

// Each table holds the names entered for its own type, so the search climbs from the type to its
// bases and the nearest one wins. A member redefined in a subtype thereby hides the inherited one.
Binding TraitsBindings::find(String* name, const Namespace* ns) const
{
    for (const TraitsBindings* b = this; b; b = b->m_base) {
        if (Binding found = b->m_map->get(name, ns))
            return found;
    }
    return kBindNone;
}

Binding TraitsBindings::findByNamespaceSet(String* name, const NamespaceSet* set) const
{
    for (const TraitsBindings* b = this; b; b = b->m_base) {
        Binding found = b->m_map->getByNamespaceSet(name, set);
        if (found && found != BindingTable::ambiguous())
            return found;
    }
    return kBindNone;
}

Binding TraitsBindings::findByMultiname(const Multiname& name) const
{
    for (const TraitsBindings* b = this; b; b = b->m_base) {
        Binding found = b->m_map->get(name);
        if (found && found != BindingTable::ambiguous())
            return found;
    }
    return kBindNone;
}

Binding TraitsBindings::findByName(String* name) const
{
    for (const TraitsBindings* b = this; b; b = b->m_base) {
        Binding found = 0;
        Namespace* ns = nullptr;
        if (b->m_map->getFirst(name, found, ns))
            return found;
    }
    return kBindNone;
}

// Builds one type's bindings: the trait list walked once for the map and counts, and with slots
// once more for the layout.
class TraitsBuilder {
public:
    TraitsBuilder(Traits* traits, Toplevel* toplevel, bool includeSlots)
        : m_traits(traits)
        , m_toplevel(toplevel)
        , m_includeSlots(includeSlots)
        , m_core(traits->core())
        , m_pool(traits->pool())
    {
    }

    // Returns bindings whose slot and method counts include all inherited ones. With a null
    // toplevel no checks of this class raise errors: a faulty trait is skipped or bound as far as
    // possible, which suits rebuilding for a type that was checked before.
    TraitsBindings* build();

private:
    TraitsBindings* buildCatch();
    void bindTrait(const TraitRecord& trait, uint32_t traitCount);
    Binding baseBindingFor(String* name, Namespace* ns) const;
    Binding protectedCopyFor(String* name, Namespace* ns) const;
    void checkOverride(const TraitRecord& trait, Binding existing, const Multiname& name);
    [[noreturn]] void illegalOverride(const Multiname& name);
    void layOutSlots(TraitsBindings* bindings);
    void addInterfaceAliases(TraitsBindings* bindings, Traits* interfaceType);
    uint32_t slotIndexOf(const TraitRecord& trait, uint32_t traitCount, uint32_t& nextSlot) const;
    bool readName(uint32_t index, Multiname& name) const { return m_pool->resolveQName(index, name, nullptr); }

    Traits* m_traits;
    Toplevel* m_toplevel;
    bool m_includeSlots;
    MvmCore* m_core;
    PoolObject* m_pool;
    TraitsBindings* m_base = nullptr;
    BindingTable* m_map = nullptr;
    // Indices below these two counts belong to the base; the type's own slots and new methods
    // start at them.
    uint32_t m_baseSlots = 0;
    uint32_t m_baseMethods = 0;
    uint32_t m_slotCount = 0;
    uint32_t m_methodCount = 0;
    // The index the next slot trait without a usable id receives. It stays above every index
    // handed out so far.
    uint32_t m_nextSlot = 0;
    bool m_honoured = true;
};

// A catch type has one variable in slot 0, bound under the name of the traits, and neither base
// nor methods. Its position holds just the index of the variable's type name, not a trait list.
TraitsBindings* TraitsBuilder::buildCatch()
{
    BindingTable* map = BindingTable::create(m_core->gc(), 2);
    map->put(m_traits->name(), m_traits->ns(), makeBinding(kBindVar, 0));
    TraitsBindings* bindings = TraitsBindings::create(m_traits, nullptr, map, 1, 0, m_includeSlots);
    if (m_includeSlots) {
        const uint8_t* p = m_traits->position();
        Traits* type = m_pool->resolveTypeName(readU30(p), nullptr);
        SlotStorage storage = storageOf(type);
        // Numbers and reference storages take 8 bytes, the remaining storages 4. The area is then
        // rounded up to whole words, so with 8-byte words even an int takes 8.
        uint32_t size = storage == kSlotNumber || storage < kSlotInt ? 8 : 4;
        bindings->setSlot(0, type, m_traits->nativeSize(), storage);
        bindings->m_slotAreaSize = alignUp(size, kWordSize);
        bindings->m_slotAreaEnd = m_traits->nativeSize() + bindings->m_slotAreaSize;
    }
    return bindings;
}

// Looks a name up in the base as this type sees it. Each class has its own protected namespace, so
// a protected member of the base is stored under a different namespace; it is found only after
// swapping this type's namespace for the base's.
Binding TraitsBuilder::baseBindingFor(String* name, Namespace* ns) const
{
    if (!m_base)
        return kBindNone;
    Traits* base = m_traits->base();
    if (ns && ns == m_traits->protectedNamespace() && base && base->protectedNamespace())
        ns = base->protectedNamespace();
    return m_base->find(name, ns);
}

// The base's binding that this type also holds under its own protected namespace (entered for
// every base binding in the base's protected namespace): a trait named there meets it as a binding
// of this type, not of the base.
Binding TraitsBuilder::protectedCopyFor(String* name, Namespace* ns) const
{
    Traits* base = m_traits->base();
    if (!m_base || !ns || ns != m_traits->protectedNamespace() || !base || !base->protectedNamespace())
        return kBindNone;
    return m_base->find(name, base->protectedNamespace());
}

// Needs a toplevel, as the error is thrown through it; callers test for one first. The text is
// also printed for verbose runs and when verification failures abort.
void TraitsBuilder::illegalOverride(const Multiname& name)
{
    std::string member = name.format();
    if (m_core->isVerbose(kVerboseTraits) || m_core->abortOnVerifyFailure()) {
        std::string line = "illegal override in " + m_traits->printName() + ": " + member + "\n";
        platformPrint(line.c_str());
    }
    m_toplevel->throwVerifyError(kErrorIllegalOverride, member, m_traits->printName());
}

// Demands that the override attribute is present exactly when something is overridden. A getter
// over a base that has only a setter is allowed but replaces nothing, so it must not carry the
// attribute; over a base getter it must. A method can replace only a method, an accessor only an
// accessor, and an inherited slot nothing at all.
void TraitsBuilder::checkOverride(const TraitRecord& trait, Binding existing, const Multiname& name)
{
    uint32_t kind = bindingKind(existing);
    bool allowed;
    bool needsOverride;
    switch (kind) {
    case kBindNone:
        allowed = true;
        needsOverride = false;
        break;
    case kBindMethod:
        allowed = trait.kind == kTraitMethod;
        needsOverride = true;
        break;
    case kBindGet:
    case kBindSet:
    case kBindGetSet:
        allowed = trait.kind == kTraitGetter || trait.kind == kTraitSetter;
        needsOverride = trait.kind == kTraitGetter ? (kind == kBindGet || kind == kBindGetSet)
                                                   : (kind == kBindSet || kind == kBindGetSet);
        break;
    default:
        allowed = false;
        needsOverride = false;
        break;
    }
    bool hasOverride = trait.attributes & kTraitAttrOverride;
    if ((!allowed || hasOverride != needsOverride) && m_toplevel)
        illegalOverride(name);
}

// Numbers one slot trait. Stated ids count from 1, so id 3 becomes index 2 and moves nextSlot to
// 3, which is what a following trait without an id gets. readSlotDefaults and generateMetadata
// repeat this rule and must change along with it, or defaults and metadata would land on the wrong
// slots.
uint32_t TraitsBuilder::slotIndexOf(const TraitRecord& trait, uint32_t traitCount, uint32_t& nextSlot) const
{
    (void)traitCount;
    uint32_t index = (m_honoured && trait.id) ? trait.id - 1 : nextSlot;
    nextSlot = std::max(nextSlot, index + 1);
    return index;
}

// Enters one trait in the type's own table and gives it its index: slots by id or order, methods
// and accessors by dispatch id. The types and method bodies are not looked at here; layOutSlots
// does that in its own walk, when the final counts are known.
void TraitsBuilder::bindTrait(const TraitRecord& trait, uint32_t traitCount)
{
    Multiname name;
    if (!readName(trait.nameIndex, name))
        return;
    Namespace* ns = bindingNamespace(m_core, name);
    String* localName = name.name();
    Binding own = m_map->get(localName, ns);

    if (isSlotTrait(trait.kind)) {
        if (m_honoured && trait.id > traitCount && m_toplevel)
            m_toplevel->throwVerifyError(kErrorCorruptAbcData);
        uint32_t index = slotIndexOf(trait, traitCount, m_nextSlot);
        if (m_toplevel) {
            // An index below the base's count would redefine an inherited slot, which would break
            // code that reads the slot by number.
            if (index < m_baseSlots)
                illegalOverride(name);
            if (own || protectedCopyFor(localName, ns))
                m_toplevel->throwVerifyError(kErrorCorruptAbcData);
            if (m_traits->isInterface())
                m_toplevel->throwVerifyError(kErrorMayContainOnlyMethods, m_traits->printName());
        }
        m_slotCount = std::max(m_slotCount, index + 1);
        // Only a plain slot trait is bound as a variable. A class trait is bound as a constant
        // like a const trait, so its slot is not open to ordinary writes.
        m_map->put(localName, ns, makeBinding(trait.kind == kTraitSlot ? kBindVar : kBindConst, index));
        return;
    }

    if (trait.kind == kTraitMethod) {
        if (own) {
            if (m_toplevel)
                m_toplevel->throwVerifyError(kErrorCorruptAbcData);
            return;
        }
        // An override must take over the dispatch id of the method it replaces, as callers
        // compiled against the base call by that id. With 10 inherited methods, overriding id 4
        // yields 4 again, while the first new method gets 10.
        Binding inherited = baseBindingFor(localName, ns);
        checkOverride(trait, inherited, name);
        uint32_t id;
        if (bindingKind(inherited) == kBindMethod) {
            id = bindingIndex(inherited);
        } else if (bindingKind(inherited) == kBindNone) {
            id = m_methodCount++;
        } else {
            if (m_toplevel)
                m_toplevel->throwVerifyError(kErrorCorruptAbcData);
            return;
        }
        m_map->put(localName, ns, makeBinding(kBindMethod, id));
        return;
    }

    if (trait.kind == kTraitGetter || trait.kind == kTraitSetter) {
        // The second half of a getter and setter pair finds the first one here and joins it. Only
        // when the type has no such binding yet does the base's come in, together with the
        // override check.
        Binding existing = own ? own : protectedCopyFor(localName, ns);
        if (!existing) {
            existing = baseBindingFor(localName, ns);
            checkOverride(trait, existing, name);
        }
        uint32_t kind = bindingKind(existing);
        if (kind == kBindNone) {
            uint32_t id = m_methodCount;
            // An accessor reserves two neighbouring ids, the getter's and, one higher, the
            // setter's, even if only one of them is declared. With 10 methods so far the getter
            // gets 10, the setter 11, and the count becomes 12.
            m_methodCount += 2;
            m_map->put(localName, ns, makeBinding(trait.kind == kTraitGetter ? kBindGet : kBindSet, id));
            return;
        }
        if (!isAccessorBinding(existing)) {
            if (m_toplevel)
                m_toplevel->throwVerifyError(kErrorCorruptAbcData);
            return;
        }
        // The kind grows when the other half appears. Where the inherited binding already has both
        // halves and only one is overridden, it stays complete, and the other half still leads to
        // the base's method.
        if ((trait.kind == kTraitGetter && kind == kBindSet) || (trait.kind == kTraitSetter && kind == kBindGet))
            kind = kBindGetSet;
        m_map->put(localName, ns, makeBinding(kind, bindingIndex(existing)));
    }
}

TraitsBindings* TraitsBuilder::build()
{
    if (m_traits->posKind() == TraitsPosKind::Catch)
        return buildCatch();
    Traits* base = m_traits->base();
    if (base) {
        // Asks the base for its bindings, which builds them if they have been collected, and so on
        // up the chain. The counts taken from them are where this type's own numbering starts.
        m_base = base->getTraitsBindings();
        m_baseSlots = m_base->slotCount();
        m_baseMethods = m_base->methodCount();
    }
    m_slotCount = m_nextSlot = m_baseSlots;
    m_methodCount = m_baseMethods;
    // A rebuild starts with the table size learned the first time, which spares it the growing; an
    // unknown size starts at 2.
    uint32_t capacity = m_traits->bindingCapacityLog() ? (1u << m_traits->bindingCapacityLog()) : 2;
    m_map = BindingTable::create(m_core->gc(), capacity);

    // Must be known before the first trait is bound, because slotIndexOf consults it for each
    // slot.
    m_honoured = m_traits->slotsAreHonoured(m_base);
    const uint8_t* list = m_traits->traitListPosition();
    uint32_t traitCount = 0;
    if (list) {
        const uint8_t* p = list;
        traitCount = readU30(p);
        TraitRecord trait;
        for (uint32_t i = 0; i < traitCount; ++i) {
            readTrait(p, trait);
            bindTrait(trait, traitCount);
        }
    }

    // The base's protected members are reachable under this class's protected namespace too. They
    // are entered after the class's own traits, which meet them as bindings of this class
    // (`protectedCopyFor`): a method there overrides the base's (its override checked against the
    // base's binding), an accessor joins the binding, and a slot is a second binding of the name.
    if (base && base->protectedNamespace() && m_traits->protectedNamespace()) {
        BindingTable* baseMap = m_base->map();
        for (uint32_t i = baseMap->nextOccupiedIndex(0); i; i = baseMap->nextOccupiedIndex(i)) {
            if (baseMap->namespaceAt(i) == base->protectedNamespace()
                && !m_map->get(baseMap->nameAt(i), m_traits->protectedNamespace()))
                m_map->put(baseMap->nameAt(i), m_traits->protectedNamespace(), baseMap->valueAt(i));
        }
    }

    TraitsBindings* bindings
        = TraitsBindings::create(m_traits, m_base, m_map, m_slotCount, m_methodCount, m_includeSlots);
    if (m_includeSlots) {
        // The inherited entries are copied before the type's own are laid out, so that layOutSlots
        // can overwrite the dispatch entries of overridden methods. In the other order the base's
        // methods would replace the overrides.
        if (m_base && m_base->hasArrays()) {
            for (uint32_t i = 0; i < m_baseSlots; ++i) {
                const SlotEntry& entry = m_base->slot(i);
                bindings->setSlot(i, entry.type, entry.offset(), entry.storage());
            }
            for (uint32_t i = 0; i < m_baseMethods; ++i)
                bindings->setMethod(i, m_base->method(i));
        }
        layOutSlots(bindings);
    }
    // Runs after the bindings object exists, because the aliases are looked up through it and so
    // through the bases too. The object shares m_map, and names entered now are visible in it at
    // once. Interfaces the base implements have their aliases in the base's table.
    if (!m_traits->isInterface() && m_traits->hasFlag(Traits::kHasInterfaces)) {
        for (Traits* const* entry = m_traits->interfaces(); *entry; ++entry) {
            if (!(base && base->isSubtypeOf(*entry)) && (*entry)->isInterface())
                addInterfaceAliases(bindings, *entry);
        }
    }
    // Remembers the smallest power of two that holds the entries, at least 2: five entries give 3,
    // for a table of 8.
    if (!m_traits->m_capacityLog) {
        uint8_t log = 1;
        while ((1u << log) < m_map->count())
            ++log;
        m_traits->m_capacityLog = log;
    }
    return bindings;
}

// Assigns offsets and types to the type's own slots and puts its methods at their dispatch ids.
// The base must be resolved by now, because its size decides where the new slots start.
void TraitsBuilder::layOutSlots(TraitsBindings* bindings)
{
    Traits* base = m_traits->base();
    uint32_t start = m_traits->slotOffset();
    // Slots of a subtype begin where the base's instance ends. If the base has a dynamic table,
    // they begin at the table's offset instead: in a subtype's instance the table moves behind the
    // new slots, so its old place is free.
    if (!start && base)
        start = base->dynamicTableOffset() ? base->dynamicTableOffset() : base->totalSize();
    // A type with a slot offset of its own has fixed the place of its slots; the others must not
    // put slots over their native fields.
    if (!m_traits->slotOffset())
        start = std::max<uint32_t>(start, m_traits->nativeSize());

    const uint8_t* list = m_traits->traitListPosition();
    std::vector<Traits*> types(m_slotCount - m_baseSlots, nullptr);
    std::vector<uint8_t> assigned(m_slotCount - m_baseSlots, 0);
    uint32_t plainCount = 0;
    uint32_t referenceCount = 0;
    uint32_t numberCount = 0;
    uint32_t traitCount = 0;
    if (list) {
        const uint8_t* p = list;
        traitCount = readU30(p);
        uint32_t nextSlot = m_baseSlots;
        TraitRecord trait;
        for (uint32_t i = 0; i < traitCount; ++i) {
            readTrait(p, trait);
            if (!isSlotTrait(trait.kind))
                continue;
            uint32_t index = slotIndexOf(trait, traitCount, nextSlot);
            // The same index may come up twice through stated ids. The first trait keeps the slot,
            // since a second one would upset the counts on which the offsets depend.
            if (index < m_baseSlots || index >= m_slotCount || assigned[index - m_baseSlots]) {
                if (m_toplevel)
                    m_toplevel->throwVerifyError(kErrorCorruptAbcData);
                continue;
            }
            Traits* type = trait.kind == kTraitClass ? m_pool->getClassTraits(trait.methodOrClass)
                                                     : m_pool->resolveTypeName(trait.typeIndex, m_toplevel);
            types[index - m_baseSlots] = type;
            assigned[index - m_baseSlots] = 1;
            SlotStorage storage = storageOf(type);
            if (storage == kSlotNumber)
                ++numberCount;
            else if (storage >= kSlotInt)
                ++plainCount;
            else
                ++referenceCount;
        }
    }
    // Stated ids can leave gaps. With ids 1 and 3, index 1 has no trait; it still gets an entry,
    // as an untyped atom slot, so that every index below the slot count has a valid offset and
    // type.
    for (size_t i = 0; i < assigned.size(); ++i) {
        if (!assigned[i]) {
            ++referenceCount;
            if (m_core->isVerbose(kVerboseTraits)) {
                std::string line = "WARNING: slot " + std::to_string(m_baseSlots + i + 1) + " on "
                    + m_traits->printName() + " not defined by compiler.  Using *\n";
                platformPrint(line.c_str());
            }
        }
    }

    // The slots are grouped into 4-byte values, references and 8-byte numbers, whatever their
    // order in the list. From offset 24, one int, two references and one Number give the int 24,
    // the references 32 and 40, the Number 48, and the end 56. Grouping leaves one gap at most
    // between the int and reference groups.
    uint32_t plainAt = start;
    uint32_t referenceAt = alignUp(start + 4 * plainCount, kWordSize);
    uint32_t numberAt = referenceAt + kWordSize * referenceCount;
    uint32_t plainEnd = start + 4 * plainCount;
    uint32_t referenceEnd = numberAt;
    uint32_t end = numberAt + 8 * numberCount;
    // Places the slots by index within their group, so the index of a slot and its position in
    // memory may run in different orders.
    for (size_t i = 0; i < types.size(); ++i) {
        SlotStorage storage = assigned[i] ? storageOf(types[i]) : kSlotAtom;
        uint32_t offset;
        if (storage == kSlotNumber) {
            offset = numberAt;
            numberAt += 8;
        } else if (storage >= kSlotInt) {
            offset = plainAt;
            plainAt += 4;
        } else {
            offset = referenceAt;
            referenceAt += kWordSize;
        }
        bindings->setSlot(static_cast<uint32_t>(m_baseSlots + i), types[i], offset, storage);
    }
    // Each group must end exactly where the next begins; a difference would mean that the counting
    // and placing loops classified some slot differently and that slots overlap.
    if ((plainAt != plainEnd || referenceAt != referenceEnd || numberAt != end) && m_toplevel)
        m_toplevel->throwVerifyError(kErrorCorruptAbcData);

    uint32_t own = alignUp(end - start, kWordSize);
    bindings->m_slotAreaSize = (m_base ? m_base->slotAreaSize() : 0) + own;
    bindings->m_slotAreaEnd = start + own;

    // Methods at their dispatch ids; an override must not replace a final method.
    if (!list)
        return;
    const uint8_t* p = list;
    traitCount = readU30(p);
    TraitRecord trait;
    for (uint32_t i = 0; i < traitCount; ++i) {
        readTrait(p, trait);
        if (trait.kind != kTraitMethod && trait.kind != kTraitGetter && trait.kind != kTraitSetter)
            continue;
        Multiname name;
        if (!readName(trait.nameIndex, name))
            continue;
        Binding binding = m_map->get(name.name(), bindingNamespace(m_core, name));
        if (!binding || (!isAccessorBinding(binding) && bindingKind(binding) != kBindMethod))
            continue;
        // The binding names the getter's id, and the setter sits one above it, as bindTrait
        // reserved them.
        uint32_t id = bindingIndex(binding) + (trait.kind == kTraitSetter ? 1 : 0);
        // Both indices come from the ABC or from bindings derived from it, so they are checked
        // before being used on the arrays. A trait that fails is left without a method entry.
        if (id >= m_methodCount || trait.methodOrClass >= m_pool->methodCount())
            continue;
        // Only ids below the base's count can replace something. This must be tested before
        // setMethod, because the entry copied from the base is lost afterwards.
        if (id < m_baseMethods) {
            MethodInfo* inherited = m_base->hasArrays() ? m_base->method(id) : nullptr;
            if (inherited && inherited->hasFlag(MethodInfo::kFinal) && m_toplevel) {
                if (m_core->isVerbose(kVerboseTraits)) {
                    std::string line = "illegal override of final ";
                    appendStringText(line, inherited->getMethodName());
                    line += " in " + m_traits->printName() + "\n";
                    platformPrint(line.c_str());
                }
                m_toplevel->throwVerifyError(kErrorIllegalOverride, name.format(), m_traits->printName());
            }
        }
        bindings->setMethod(id, m_pool->getMethodInfo(trait.methodOrClass));
    }
}

// Interface members are named in the interface's own namespaces, whereas a class may implement
// them as public members. Each interface name the class does not already have is entered as a
// second name for the public member of the same local name, with the same index, so calls through
// the interface reach the same method.
void TraitsBuilder::addInterfaceAliases(TraitsBindings* bindings, Traits* interfaceType)
{
    TraitsBindings* interfaceBindings = interfaceType->getTraitsBindings();
    BindingTable* map = interfaceBindings->map();
    Namespace* publicNs = m_pool ? m_pool->publicNamespace() : m_core->publicNamespace();
    for (uint32_t i = map->nextOccupiedIndex(0); i; i = map->nextOccupiedIndex(i)) {
        String* name = map->nameAt(i);
        Namespace* ns = map->namespaceAt(i);
        Binding wanted = map->valueAt(i);
        // A method can stand in only for a method and an accessor only for an accessor. Which
        // halves of an accessor are present is left to checkInterfaces.
        auto compatible = [&](Binding b) {
            return bindingKind(wanted) == kBindMethod ? bindingKind(b) == kBindMethod : isAccessorBinding(b);
        };
        if (compatible(bindings->find(name, ns)))
            continue;
        // When no fitting public member is found, the name simply stays unbound; checkInterfaces
        // then finds it missing and reports the type as invalid.
        Binding alias = bindings->find(name, publicNs);
        if (alias && compatible(alias))
            m_map->put(name, ns, alias);
    }
}

TraitsBindings* Traits::generateBindings(Toplevel* toplevel, bool includeSlots)
{
    if (m_core->isVerbose(kVerboseTraits)) {
        std::string line = "Generate TraitsBindings for " + printName() + "\n";
        platformPrint(line.c_str());
    }
    TraitsBindings* bindings = TraitsBuilder(this, toplevel, includeSlots).build();
    if (m_core->isVerbose(kVerboseTraits)) {
        std::string text = printName() + " bindings\n";
        BindingTable* map = bindings->map();
        for (uint32_t i = map->nextOccupiedIndex(0); i; i = map->nextOccupiedIndex(i)) {
            appendStringText(text, map->nameAt(i));
            text += ":" + std::to_string(map->valueAt(i)) + "\n";
        }
        text += printName() + " end bindings \n";
        platformPrint(text.c_str());
    }
    // The weak reference may be new: a traits already marked in this cycle must be scanned again,
    // or the reference is swept while the traits still points at it.
    tbgc::gcStoreWeakRef(m_core->gc(), this, &m_bindings, bindings);
    // The traits itself holds just a weak reference to the table, so the cache is told of each new
    // one.
    if (RandomEvictionCache* cache = m_core->bindingsCache())
        cache->add(bindings);
    return bindings;
}

// Produces names, counts and indices without slot or method arrays, so neither slot types nor the
// base's instance size are needed yet.
void Traits::resolveBindings(Toplevel* toplevel) { generateBindings(toplevel, false); }

// Returns the bindings, rebuilding them if they were collected. Before resolution a table without
// arrays is good enough; once the type is resolved, callers rely on offsets and methods, so an old
// table without arrays is replaced.
TraitsBindings* Traits::getTraitsBindings()
{
    if (TraitsBindings* bindings = m_bindings->getAs<TraitsBindings>()) {
        if (bindings->hasArrays() || !isResolved())
            return bindings;
    }
    // No toplevel is passed, so a rebuild raises none of the builder's own errors.
    return generateBindings(nullptr, isResolved());
}

// ---- metadata ----

TraitsMetadata::TraitsMetadata(
    TraitsMetadata* base, PoolObject* pool, uint32_t slotCount, uint32_t methodCount, const uint8_t* classMetadata)
    : m_base(base)
    , m_pool(pool)
    , m_slotCount(slotCount)
    , m_methodCount(methodCount)
    , m_classMetadata(classMetadata)
{
}

// The positions are stored behind the object, slots first and then methods: with 2 slots, dispatch
// id 1 is at index 3. The block is zeroed because a null position means that the type declares no
// metadata for that member.
TraitsMetadata* TraitsMetadata::create(tbgc::GC* gc, TraitsMetadata* base, PoolObject* pool, uint32_t slotCount,
    uint32_t methodCount, const uint8_t* classMetadata)
{
    size_t entries = size_t(slotCount) + methodCount;
    // The object's own size already includes the first position, hence one entry less; the test
    // keeps zero entries from wrapping around.
    void* memory = gc->alloc(sizeof(TraitsMetadata) + sizeof(uint8_t*) * (entries ? entries - 1 : 0),
        tbgc::kGCContainsPointers | tbgc::kGCZero);
    return ::new (memory) TraitsMetadata(base, pool, slotCount, methodCount, classMetadata);
}

const uint8_t* TraitsMetadata::slotMetadataPosition(uint32_t slot) const
{
    if (slot >= m_slotCount)
        return nullptr;
    if (const uint8_t* own = m_positions[slot])
        return own;
    // A member without metadata of its own answers with the base's. Base indices are a prefix of
    // this type's, so the same index serves, and one the base does not have ends in null there.
    return m_base ? m_base->slotMetadataPosition(slot) : nullptr;
}

const uint8_t* TraitsMetadata::methodMetadataPosition(uint32_t dispatchId) const
{
    if (dispatchId >= m_methodCount)
        return nullptr;
    if (const uint8_t* own = m_positions[m_slotCount + dispatchId])
        return own;
    return m_base ? m_base->methodMetadataPosition(dispatchId) : nullptr;
}

// Walks the trait list again and files each metadata position under the member's index. The slot
// numbering here must match the one used for the bindings, since nothing but the index ties the
// two tables together.
TraitsMetadata* Traits::generateMetadata()
{
    if (m_core->isVerbose(kVerboseTraits)) {
        std::string line = "Generate TraitsMetadata for " + printName() + "\n";
        platformPrint(line.c_str());
    }
    TraitsBindings* bindings = getTraitsBindings();
    TraitsMetadata* base = m_base ? m_base->getTraitsMetadata() : nullptr;
    TraitsMetadata* metadata = TraitsMetadata::create(
        m_core->gc(), base, m_pool, bindings->slotCount(), bindings->methodCount(), m_metadataPosition);
    if (const uint8_t* list = traitListPosition()) {
        const uint8_t* p = list;
        uint32_t traitCount = readU30(p);
        uint32_t nextSlot = bindings->base() ? bindings->base()->slotCount() : 0;
        bool honoured = slotsAreHonoured(bindings->base());
        TraitRecord trait;
        for (uint32_t i = 0; i < traitCount; ++i) {
            readTrait(p, trait);
            // Stands for "no member": it fails the range test below, so traits without an index
            // leave the table untouched.
            uint32_t index = UINT32_MAX;
            if (isSlotTrait(trait.kind)) {
                index = (honoured && trait.id) ? trait.id - 1 : nextSlot;
                nextSlot = std::max(nextSlot, index + 1);
            } else if (trait.kind >= kTraitMethod && trait.kind <= kTraitSetter) {
                Multiname name;
                if (!m_pool->resolveQName(trait.nameIndex, name, nullptr))
                    continue;
                // Only the type's own table is searched, because each trait walked here was
                // declared by this type and entered there.
                Binding b = bindings->map()->get(name.name(), bindingNamespace(m_core, name));
                if (b)
                    index = bindings->slotCount() + bindingIndex(b) + (trait.kind == kTraitSetter ? 1 : 0);
            }
            if (trait.metadata && index < bindings->slotCount() + bindings->methodCount())
                tbgc::gcStorePointer(m_core->gc(), metadata, &metadata->m_positions[index], trait.metadata);
        }
    }
    tbgc::gcStoreWeakRef(m_core->gc(), this, &m_metadata, metadata);
    if (RandomEvictionCache* cache = m_core->metadataCache())
        cache->add(metadata);
    return metadata;
}

TraitsMetadata* Traits::getTraitsMetadata()
{
    if (TraitsMetadata* metadata = m_metadata->getAs<TraitsMetadata>())
        return metadata;
    return generateMetadata();
}

// ---- resolution ----

namespace {

// Decides whether one method may take the dispatch entry of another. Return type, parameter count
// and optional count must be equal and so must each declared parameter type, compared by identity;
// only the receiver may differ. A mismatch is printed in every run, not just a verbose one. Both
// signatures must be resolved before the call.
bool signaturesCompatible(MvmCore* core, Traits* owner, MethodInfo* overriding, MethodInfo* overridden)
{
    // The usual case for an inherited method that is not overridden, where both tables hold the
    // same MethodInfo.
    if (overriding == overridden)
        return true;
    MethodSignature* over = overriding->getMethodSignature();
    MethodSignature* virt = overridden->getMethodSignature();
    const BuiltinTraits& builtins = core->builtinTraits();
    std::string headline;
    if (over->returnType() != virt->returnType()) {
        headline = "return types dont match\n";
    } else if (over->paramCount() != virt->paramCount() || over->optionalCount() != virt->optionalCount()) {
        headline = "param count mismatch\n   virt params=" + std::to_string(virt->paramCount()) + " optional="
            + std::to_string(virt->optionalCount()) + "\n   over params=" + std::to_string(over->paramCount())
            + " optional=" + std::to_string(over->optionalCount()) + "\n";
    } else {
        Traits* receiver = virt->paramType(0);
        // The receiver may be narrower in the overriding method, since it only ever runs on
        // instances of its owner.
        bool receiverOk = receiver && owner->isSubtypeOf(receiver);
        if (receiverOk && receiver != owner && isPrimitiveForCompatibility(receiver, builtins)
            && isPrimitiveForCompatibility(owner, builtins)) {
            // Between primitive types derivation is not enough. Object and void may stand for each
            // other, but with int as the owner and Object as the receiver the answer is no.
            bool bothLoose = (receiver == builtins.objectTraits || receiver == builtins.voidTraits)
                && (owner == builtins.objectTraits || owner == builtins.voidTraits);
            receiverOk = bothLoose;
        }
        // Covers an owner that is not counted as a subtype of Object and yet is no primitive. This
        // has a lasting effect: the overriding method is flagged as taking Object as its receiver.
        if (!receiverOk && receiver == builtins.objectTraits && !isPrimitiveForCompatibility(owner, builtins)) {
            receiverOk = true;
            overriding->setFlag(MethodInfo::kObjectReceiverAccepted);
        }
        if (!receiverOk) {
            headline = "param 0 incompatible\n";
        } else {
            // Parameter 0 is the receiver, handled above, so the declared ones run from 1 up to
            // and including the count.
            for (int32_t i = 1; i <= over->paramCount(); ++i) {
                if (over->paramType(i) != virt->paramType(i)) {
                    headline = "param " + std::to_string(i) + " incompatible\n";
                    break;
                }
            }
        }
    }
    if (headline.empty())
        return true;
    std::string text = headline + "   virt " + (virt->paramType(0) ? virt->paramType(0)->printName() : "*") + " ";
    appendStringText(text, overridden->getMethodName());
    text += "\n   over " + owner->printName() + " ";
    appendStringText(text, overriding->getMethodName());
    text += "\n";
    platformPrint(text.c_str());
    return false;
}

} // namespace

// Compares each inherited dispatch id with the entry now standing there. A base without arrays has
// no methods to compare and passes. It needs the type's method signatures, so resolveOne calls it
// after resolving them.
bool Traits::checkOverrides(Toplevel*, TraitsBindings* bindings)
{
    TraitsBindings* base = bindings->base();
    if (!base || !base->hasArrays())
        return true;
    for (uint32_t id = 0; id < base->methodCount(); ++id) {
        MethodInfo* method = bindings->method(id);
        MethodInfo* inherited = base->method(id);
        if (method && inherited && !signaturesCompatible(m_core, this, method, inherited))
            return false;
    }
    return true;
}

// Verifies that each member an interface asks for is bound in the type, with the right kind and a
// fitting signature. Interface names implemented by public members are found through the aliases
// that addInterfaceAliases entered.
bool Traits::checkInterfaces(TraitsBindings* bindings)
{
    for (Traits* const* entry = m_interfaces; entry && *entry; ++entry) {
        Traits* interfaceType = *entry;
        // The list can also hold classes, namely bases that had no place in the ancestor table.
        if (!interfaceType->isInterface())
            continue;
        // The interface's methods are compared below, so its dispatch array must exist, which
        // takes full resolution.
        interfaceType->resolveSignatures(nullptr);
        TraitsBindings* wanted = interfaceType->getTraitsBindings();
        BindingTable* map = wanted->map();
        for (uint32_t i = map->nextOccupiedIndex(0); i; i = map->nextOccupiedIndex(i)) {
            Binding need = map->valueAt(i);
            Binding have = bindings->find(map->nameAt(i), map->namespaceAt(i));
            uint32_t needKind = bindingKind(need);
            uint32_t haveKind = bindingKind(have);
            if (needKind == kBindMethod) {
                if (haveKind != kBindMethod)
                    return false;
                MethodInfo* method = bindings->method(bindingIndex(have));
                MethodInfo* declared = wanted->method(bindingIndex(need));
                if (method && declared && !signaturesCompatible(m_core, this, method, declared))
                    return false;
            } else if (isAccessorBinding(need)) {
                if (!isAccessorBinding(have))
                    return false;
                // Having an accessor is not enough: a type with only a setter does not satisfy an
                // interface that wants a getter, and the next test covers the reverse.
                if ((needKind == kBindGet || needKind == kBindGetSet) && haveKind == kBindSet)
                    return false;
                if ((needKind == kBindSet || needKind == kBindGetSet) && haveKind == kBindGet)
                    return false;
                if (needKind != kBindSet) {
                    MethodInfo* getter = bindings->method(bindingIndex(have));
                    MethodInfo* declared = wanted->method(bindingIndex(need));
                    if (getter && declared && !signaturesCompatible(m_core, this, getter, declared))
                        return false;
                }
            }
        }
    }
    return true;
}

// Records which words after the native part hold references, so instances can be traced and
// destroyed without reading the bindings. It needs the final total size and therefore runs after
// the dynamic table has been placed; the words of that table match no slot and stay 0.
void Traits::computeSlotBitmap(TraitsBindings* bindings)
{
    uint32_t ownBytes = m_totalSize > m_nativeSize ? m_totalSize - m_nativeSize : 0;
    uint32_t words = (ownBytes + kWordSize - 1) / kWordSize;
    std::vector<uint8_t> bits(words, 0);
    bool anyReference = false;
    if (bindings->hasArrays()) {
        for (uint32_t i = 0; i < bindings->slotCount(); ++i) {
            const SlotEntry& entry = bindings->slot(i);
            // Plain values and numbers are no references, and slots inside the native part are not
            // covered by the bitmap. For the latter the subtraction below would also wrap around.
            if (entry.storage() > kSlotObject || entry.offset() < m_nativeSize)
                continue;
            uint32_t word = (entry.offset() - m_nativeSize) / kWordSize;
            if (word < words) {
                bits[word] = 1;
                anyReference = true;
            }
        }
    }
    // Small types keep the bits in the word itself. Bit 0 marks this form, bit 1 says that there
    // are references, and word w is bit w + 2. With references in words 1 and 2 of 4 the value is
    // 1 + 2 + 8 + 16 = 27.
    if (words <= kInlineBitmapWords) {
        uintptr_t value = 1 | (anyReference ? 2 : 0);
        for (uint32_t w = 0; w < words; ++w) {
            if (bits[w])
                value |= uintptr_t(1) << (w + 2);
        }
        m_slotBitmap = value;
        return;
    }
    // A separate bit array: word 0 holds the has-references bit (bit 1), then one bit per word.
    uint32_t arrayWords = (words + 2 + kWordSize * 8 - 1) / (kWordSize * 8);
    // The array keeps the same shift by two, so 100 words need 102 bits, or two 64-bit words, and
    // word 70 is bit 8 of the second. Zeroed memory means that only set bits need writing.
    auto* array = static_cast<uintptr_t*>(m_core->gc()->alloc(sizeof(uintptr_t) * arrayWords, tbgc::kGCZero));
    if (anyReference)
        array[0] |= 2;
    for (uint32_t w = 0; w < words; ++w) {
        if (bits[w])
            array[(w + 2) / (kWordSize * 8)] |= uintptr_t(1) << ((w + 2) % (kWordSize * 8));
    }
    // The array is collected memory whose address is kept as a plain integer, so the store must be
    // announced. The address is aligned, which leaves bit 0 clear and tells it from the inline
    // form.
    m_core->gc()->writeBarrier(this);
    m_slotBitmap = reinterpret_cast<uintptr_t>(array);
}

bool Traits::slotWordHoldsReference(uint32_t word) const
{
    // The range test must come first, as shifting by the full width of the word or more is
    // undefined. The array form has no such test, so the caller must keep word inside the type's
    // own area.
    if (m_slotBitmap & 1)
        return word < kInlineBitmapWords && ((m_slotBitmap >> (word + 2)) & 1);
    const auto* array = reinterpret_cast<const uintptr_t*>(m_slotBitmap);
    uint32_t bit = word + 2;
    return (array[bit / (kWordSize * 8)] >> (bit % (kWordSize * 8))) & 1;
}

namespace {

bool bitmapHasReferences(uintptr_t bitmap)
{
    // Bit 1 has the same meaning in both forms, which lets tracing and destruction skip a type
    // without reference slots after one test.
    return (bitmap & 1) ? (bitmap & 2) : (reinterpret_cast<const uintptr_t*>(bitmap)[0] & 2);
}

} // namespace

// Collects the defaults that need storing and returns whether the result is final. False means
// that a named type did not resolve, so the list can be used now but must not be kept.
bool Traits::readSlotDefaults(SlotDefaults& out)
{
    const uint8_t* list = traitListPosition();
    if (!list)
        return true;
    TraitsBindings* bindings = getTraitsBindings();
    uint32_t baseSlots = bindings->base() ? bindings->base()->slotCount() : 0;
    bool honoured = slotsAreHonoured(bindings->base());
    const uint8_t* p = list;
    uint32_t traitCount = readU30(p);
    uint32_t nextSlot = baseSlots;
    TraitRecord trait;
    bool settled = true;
    for (uint32_t i = 0; i < traitCount; ++i) {
        readTrait(p, trait);
        if (!isSlotTrait(trait.kind))
            continue;
        uint32_t index = (honoured && trait.id) ? trait.id - 1 : nextSlot;
        nextSlot = std::max(nextSlot, index + 1);
        // A class slot has no declared value. The skip comes after the numbering, so that the slot
        // still uses up its index.
        if (trait.kind == kTraitClass)
            continue;
        Traits* type = m_pool->resolveTypeName(trait.typeIndex, nullptr);
        // A named type that does not resolve yet may resolve later and change the default.
        if (!type && trait.typeIndex)
            settled = false;
        Atom value = m_pool->getDefaultValue(nullptr, trait.valueIndex, trait.valueKind, type);
        if (defaultNeedsInitializer(type, value))
            out.entries.emplace_back(index, value);
    }
    return settled;
}

// Calls the visitor for each default that is not all zero bits, in the order of the trait list.
// The list is read on first use and kept from the first reading that is final; until then each
// call reads it afresh.
void Traits::initializeSlotDefaults(void (*visitor)(void* context, uint32_t slot, Atom value), void* context)
{
    // Every default is a constant the pool keeps (interned strings, its numbers and namespaces),
    // so the pairs stay valid as long as this traits' pool.
    const SlotDefaults* defaults = m_slotDefaults;
    std::unique_ptr<SlotDefaults> read;
    if (!defaults) {
        read = std::make_unique<SlotDefaults>();
        bool settled = readSlotDefaults(*read);
        defaults = read.get();
        // Hands the list over to the traits, whose destructor frees it. Otherwise it dies with the
        // local pointer at the end of the call, after the visitor loop has used it.
        if (settled)
            m_slotDefaults = read.release();
    }
    for (const auto& [slot, value] : defaults->entries)
        visitor(context, slot, value);
}

// Expects an instance whose slots are still zero, since defaults that equal zero are not visited
// and would not overwrite an older value.
void Traits::storeDeclaredValues(BaseObject* object)
{
    initializeSlotDefaults([](void* context, uint32_t slot,
                               Atom value) { static_cast<BaseObject*>(context)->coerceAndSetSlot(slot, value); },
        object);
}

// A type with no initialiser of its own still needs one if some default differs from zero bits. An
// int slot set to 0 does not cause it, one set to 5 does. An initialiser that is already there is
// kept.
void Traits::makeSyntheticInitializerIfNeeded(TraitsBindings*)
{
    if (m_init || !m_pool)
        return;
    bool needed = false;
    initializeSlotDefaults([](void* context, uint32_t, Atom) { *static_cast<bool*>(context) = true; }, &needed);
    if (needed)
        m_init = new (m_core->gc()) MethodInfo(m_pool, this);
}

// Resolves this one type; its base and interfaces must be done already. The order matters:
// bindings give the slot area, that gives the size, the size places the dynamic table, signatures
// come before the override checks, and the bitmap needs the final size.
void Traits::resolveOne(Toplevel* toplevel)
{
    // Drops a table made earlier without arrays or checks, so that what follows uses the one built
    // here.
    m_bindings = m_core->gc()->emptyWeakRef();
    TraitsBindings* bindings = generateBindings(toplevel, true);

    // Slot defaults are checked against their types here (1102) and need an initialiser when not zero.
    if (const uint8_t* list = traitListPosition(); list && toplevel) {
        const uint8_t* p = list;
        uint32_t traitCount = readU30(p);
        TraitRecord trait;
        for (uint32_t i = 0; i < traitCount; ++i) {
            readTrait(p, trait);
            if (trait.kind == kTraitSlot || trait.kind == kTraitConst)
                m_pool->getDefaultValue(
                    toplevel, trait.valueIndex, trait.valueKind, m_pool->resolveTypeName(trait.typeIndex, toplevel));
        }
    }
    makeSyntheticInitializerIfNeeded(bindings);

    switch (m_posKind) {
    case TraitsPosKind::Singleton:
    case TraitsPosKind::Rt:
        m_totalSize = m_nativeSize;
        break;
    default:
        // With a slot offset of its own, the type's slots lie inside the native size, which is
        // then the whole size. Otherwise the instance reaches to the end of the slots: a native
        // size of 24 and a slot area ending at 56 give 56.
        m_totalSize = m_slotOffset ? m_nativeSize : std::max<uint32_t>(m_nativeSize, bindings->slotAreaEnd());
        break;
    }
    Traits* base = m_base;
    // A base counts only if it has a base itself, so a type directly under the root does not get a
    // table merely because the root has one; it must be dynamic for that.
    bool baseHasTable = base && base->m_base && base->m_dynamicTableOffset;
    bool isXml = m_builtinType == BuiltinType::XML || m_builtinType == BuiltinType::XMLList;
    if (isDynamic() || (baseHasTable && !isXml)) {
        // The table inline, or a pointer to the table kept apart.
        m_dynamicTableOffset = alignUp(m_totalSize, kWordSize);
        m_totalSize = m_dynamicTableOffset + (usesIndirectTable() ? kWordSize : sizeof(DynamicPropertyTable));
    }

    // Covers inherited entries as well as the type's own, as the checks below compare the
    // signatures of both.
    for (uint32_t id = 0; id < bindings->methodCount(); ++id) {
        if (MethodInfo* method = bindings->method(id))
            method->resolveSignature(toplevel);
    }
    if (m_init)
        m_init->resolveSignature(toplevel);

    if (!checkOverrides(toplevel, bindings) || (!isInterface() && !checkInterfaces(bindings))) {
        if (m_core->abortOnVerifyFailure())
            platformPrint("ILLEGAL OVERRIDE\n");
        if (toplevel)
            toplevel->throwVerifyError(kErrorIllegalOverride, printName(), printName());
    }

    computeSlotBitmap(bindings);
    // Set only at the very end. An error thrown earlier leaves the type unresolved, so a later
    // call starts over instead of using half-built data.
    m_flags |= kResolved;
    if (m_core->isVerbose(kVerboseTraits)) {
        std::string line = "Resolved " + format() + "\n";
        platformPrint(line.c_str());
    }
}

// The entry point of resolution, harmless to repeat. Base and interfaces go first, since layout
// needs the base's size and the checks need the signatures of both.
void Traits::resolveSignatures(Toplevel* toplevel)
{
    if (isResolved())
        return;
    if (Traits* base = m_base)
        base->resolveSignatures(toplevel);
    for (Traits* const* entry = m_interfaces; entry && *entry; ++entry) {
        if (*entry != this)
            (*entry)->resolveSignatures(toplevel);
    }
    // Asked again because resolving the base or an interface can lead back to this type and finish
    // it in the meantime.
    if (!isResolved())
        resolveOne(toplevel);
}

// ---- slots of instances ----

void Traits::destroyInstance(BaseObject* object) const
{
    // Releases what the instance's slots refer to and clears the slot area. It relies on the
    // bitmap, so the type must be resolved.
    auto* bytes = reinterpret_cast<uint8_t*>(object);
    // The slots end where the dynamic table begins; the table is not touched here and has to be
    // taken down elsewhere.
    uint32_t end = m_dynamicTableOffset ? m_dynamicTableOffset : m_totalSize;
    if (end <= m_nativeSize)
        return;
    if (bitmapHasReferences(m_slotBitmap)) {
        for (uint32_t word = 0; m_nativeSize + word * kWordSize < end; ++word) {
            if (!slotWordHoldsReference(word))
                continue;
            // Atom slots hold tagged atoms; typed slots untagged counted pointers.
            auto* slot = reinterpret_cast<Atom*>(bytes + m_nativeSize + word * kWordSize);
            if (*slot & kAtomTagMask)
                atomReleaseSlot(slot);
            else
                tbgc::gcReleaseSlot(slot);
        }
    }
    // Clears plain values too, so nothing read from the slots afterwards shows an old pointer or
    // number.
    std::memset(bytes + m_nativeSize, 0, end - m_nativeSize);
}

// Marks what the instance's slots refer to, walking the same words as destroyInstance but changing
// nothing. The native part and the dynamic table lie outside its range.
void Traits::traceSlots(tbgc::GC* gc, const BaseObject* object) const
{
    if (!bitmapHasReferences(m_slotBitmap))
        return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(object);
    uint32_t end = m_dynamicTableOffset ? m_dynamicTableOffset : m_totalSize;
    for (uint32_t word = 0; m_nativeSize + word * kWordSize < end; ++word) {
        if (!slotWordHoldsReference(word))
            continue;
        Atom value = *reinterpret_cast<const Atom*>(bytes + m_nativeSize + word * kWordSize);
        // Typed slots hold untagged pointers; atom slots tagged ones, of which only those that
        // point somewhere are marked (an integer or boolean atom is no address).
        if (value & kAtomTagMask)
            gc->markAtom(value);
        else
            gc->markObject(reinterpret_cast<const void*>(value));
    }
}

// ---- names ----

std::string Traits::printName() const
{
    // A traits can be printed before setNames has run, for instance while it is being made; the
    // address then tells it apart in the log.
    if (!m_name) {
        char text[32];
        std::snprintf(text, sizeof(text), "Traits@%p", static_cast<const void*>(this));
        return text;
    }
    return Multiname::formatQName(m_ns.get(), m_name.get());
}

std::string Traits::format() const
{
    std::string text;
    if (m_ns)
        text += m_ns->print();
    text += "::";
    appendStringText(text, m_name.get());
    text += ", type:";
    text += kPosKindNames[static_cast<uint8_t>(m_posKind)];
    char domain[48];
    std::snprintf(domain, sizeof(domain), ",domain:@%p",
        m_pool ? static_cast<const void*>(m_pool->domain()) : static_cast<const void*>(nullptr));
    text += domain;
    return text;
}

// The printed name without a trailing "$", so "Foo$" becomes "Foo". The interned string is kept,
// which means that names set after the first call would no longer show.
String* Traits::displayName()
{
    if (m_displayName)
        return m_displayName;
    std::string text = printName();
    if (!text.empty() && text.back() == '$')
        text.pop_back();
    m_displayName = m_core->internStringUTF8(text.data(), static_cast<int32_t>(text.size()));
    return m_displayName;
}

// Builds the name of the vector type with this element type, such as "Vector.<String>". For a
// private type the index of its namespace goes in front of the name, so that equally named private
// types of one pool get different vector names.
String* Traits::vectorTypeName()
{
    std::string text = "Vector.<";
    if (m_ns && m_ns->kind() == Namespace::kPrivate)
        text += "_PrivateNS_" + std::to_string(namespaceIndex());
    appendStringText(text, displayName());
    text += ">";
    return m_core->internStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

// Finds the namespace in the pool by identity, not by comparing its text. The search starts at 1
// because entry 0 of an ABC namespace table is reserved, and -1 stands for a type without pool or
// namespace as well as for one not found.
int32_t Traits::namespaceIndex() const
{
    if (!m_pool || !m_ns)
        return -1;
    for (uint32_t i = 1; i < m_pool->namespaceCount(); ++i) {
        if (m_pool->namespaceAt(i) == m_ns)
            return static_cast<int32_t>(i);
    }
    return -1;
}

} // namespace mvmplus
