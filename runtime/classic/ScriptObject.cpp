/*
 * Stores the members of script objects and keeps them findable, counted and traced. A member is a
 * slot whose tagged word holds either its interned name or a record with the name and further
 * bits; objects append slots, look them up through a one-slot cache, a hash index or a short scan,
 * and compact or double the array when it is full. Rarely used fields sit in an auxiliary record
 * that is shared until first written. Handles refer weakly to an object and can find a clip again
 * by its path. Peers of display objects live in a table of the player's state, which holds one
 * counted reference to each until it is released.
 */
#include "runtime/classic/ScriptObject.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/PropertyRecord.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/SysAlloc.h"

#include <cstring>
#include <string>

namespace tapestry {

namespace {

// The record of objects made without a player; never written.
const AuxiliaryData s_playerlessAux;

// The low three bits of a slot's word are not address: bits 0 and 1 are the first two attributes,
// bit 2 says the pointer leads to a name record. Names and records must therefore be aligned to 8
// bytes.
constexpr uintptr_t kSlotBitsMask = 7;
constexpr uintptr_t kExtendedRecord = 4;
// Objects and their peers are traced exactly (ScriptObject::gcTrace).
constexpr uint32_t kObjectAllocFlags = tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced;

// Call it after a raw store into the container; it does something only while the collector is
// marking, and accepts a null collector or container.
void barrier(tbgc::GC* gc, const void* container)
{
    if (gc && container && gc->isMarking())
        gc->writeBarrier(container);
}

// The probe of the name tables: from the folded twin's address shifted right by 3, steps 7, 8, 9 ...
uint32_t probeStart(const StringRep16* name, uint32_t capacity)
{
    // A name without a twin stands for itself, so a name and its case variants start at the same
    // position. The mask needs a power-of-two capacity: address 0x1238 shifted is 0x247, which in
    // a table of 16 gives start 7, then 14, then 6 (14 + 8 = 22, masked).
    const StringRep16* twin = name->twin() ? name->twin() : name;
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(twin) >> 3) & (capacity - 1);
}

// Compares addresses, never characters, which works because names are interned. When case is
// ignored, two different names match only if both have the same non-null twin.
bool namesMatch(const StringRep16* a, const StringRep16* b, bool caseSensitive)
{
    if (a == b)
        return true;
    return !caseSensitive && a && b && a->twin() && a->twin() == b->twin();
}

// Rounds up to a power of two, as the probe masks require: 0 gives 2, 5 gives 8, 16 stays 16.
// Growth stops at 2^30, so a larger request gets that capacity.
uint32_t roundCapacity(uint32_t capacity)
{
    uint32_t result = 2;
    while (result < capacity && result < (1u << 30))
        result <<= 1;
    return result;
}

} // namespace

// ---- member slots ----

StringRep16* slotName(const MemberSlot& slot)
{
    // Null means a hole, whether the word itself is empty or its record has no name.
    uintptr_t word = slot.nameAndFlags & ~kSlotBitsMask;
    if (slot.nameAndFlags & kExtendedRecord)
        return word ? reinterpret_cast<MemberNameRecord*>(word)->name : nullptr;
    return reinterpret_cast<StringRep16*>(word);
}

namespace {

MemberNameRecord* recordOf(const MemberSlot& slot)
{
    return slot.nameAndFlags & kExtendedRecord ? reinterpret_cast<MemberNameRecord*>(slot.nameAndFlags & ~kSlotBitsMask)
                                               : nullptr;
}

// Moves a plain slot to the record form. The name is read before the word is overwritten, and the
// two low attribute bits stay in the word: a name with bit 0 set becomes the record's address plus
// 1 plus 4.
MemberNameRecord* ensureRecord(tbgc::GC* gc, const void* slots, MemberSlot& slot)
{
    if (MemberNameRecord* record = recordOf(slot))
        return record;
    auto* record = new (gc) MemberNameRecord();
    record->name = slotName(slot);
    slot.nameAndFlags = reinterpret_cast<uintptr_t>(record) | (slot.nameAndFlags & 3) | kExtendedRecord;
    barrier(gc, slots);
    return record;
}

} // namespace

// A plain word goes to the collector with its attribute bits still in it. For a record, the name
// is marked only if the word leads to the start of a collected block and marking that block in
// place reports true.
void markSlotName(tbgc::GC* gc, uintptr_t nameAndFlags)
{
    if (!(nameAndFlags & kExtendedRecord)) {
        gc->markIfPointer(nameAndFlags, false);
        return;
    }
    // A slot's extended record is its own: marked here, its flag and attribute bits are no words
    // the collector looks at.
    const auto* record = reinterpret_cast<const MemberNameRecord*>(nameAndFlags & ~kSlotBitsMask);
    if (record && gc->findObjectStart(record) == record && gc->markInPlace(record))
        gc->markObject(record->name);
}

void markObjectHandle(tbgc::GC* gc, const void* handle)
{
    // A value's word is taken only when it is the start of a collected block, as for any value.
    if (!handle || gc->findObjectStart(handle) != handle)
        return;
    const auto* own = static_cast<const ScriptObjectHandle*>(handle);
    if (gc->markInPlace(own)) {
        gc->markObject(own->weak);
        gc->markObject(own->path);
    }
}

// Joins the two places attributes are kept: bit 0 in the word and 0x0800 in the record read as
// 0x0801.
uint16_t slotAttributes(const MemberSlot& slot)
{
    uint16_t bits = static_cast<uint16_t>(slot.nameAndFlags & 3);
    if (MemberNameRecord* record = recordOf(slot))
        bits |= record->attributes;
    return bits;
}

// Only bits above the lowest two cost a record. For 0x0005, bit 0 goes into the word and 0x0004
// into a record made on demand.
void addSlotAttributes(tbgc::GC* gc, const void* slots, MemberSlot& slot, uint16_t bits)
{
    slot.nameAndFlags |= bits & 3;
    if (bits & ~3)
        ensureRecord(gc, slots, slot)->attributes |= static_cast<uint16_t>(bits & ~3);
}

// A record stays attached even when its last attribute is removed, since it also carries the name
// and the flags.
void removeSlotAttributes(MemberSlot& slot, uint16_t bits)
{
    slot.nameAndFlags &= ~uintptr_t(bits & 3);
    if (MemberNameRecord* record = recordOf(slot))
        record->attributes &= static_cast<uint16_t>(~(bits & ~3));
}

// Renames without losing attributes: a slot with a record changes the record's name, any other
// gets a new word with its two low bits carried over. The index is not updated here.
void setSlotName(tbgc::GC* gc, const void* slots, MemberSlot& slot, const StringRep16* name)
{
    if (MemberNameRecord* record = recordOf(slot)) {
        tbgc::gcStorePointer(gc, record, &record->name, name);
        return;
    }
    slot.nameAndFlags = reinterpret_cast<uintptr_t>(name) | (slot.nameAndFlags & 3);
    barrier(gc, slots);
}

uint8_t slotRecordFlags(const MemberSlot& slot)
{
    MemberNameRecord* record = recordOf(slot);
    return record ? record->flags : 0;
}

void setSlotRecordFlags(tbgc::GC* gc, const void* slots, MemberSlot& slot, uint8_t flags)
{
    // Clearing the flags of a slot without a record is already the present state, so no record is
    // allocated for it.
    if (!flags && !recordOf(slot))
        return;
    ensureRecord(gc, slots, slot)->flags = flags;
}

bool slotIsMarked(const MemberSlot& slot) { return slotRecordFlags(slot) & 1; }

bool slotIsSecondMarked(const MemberSlot& slot) { return slotRecordFlags(slot) & 2; }

void markSlot(tbgc::GC* gc, const void* slots, MemberSlot& slot)
{
    MemberNameRecord* record = ensureRecord(gc, slots, slot);
    record->flags = static_cast<uint8_t>(record->flags | 1);
}

// Zeroing the word drops name, attributes and record together. The slot stays inside the used
// range as a hole until compaction. Its index entry has to be removed first, because the index
// finds and rehashes entries through the slot's name.
void clearSlot(MemberSlot& slot)
{
    slot.value.release();
    slot.nameAndFlags = 0;
    slot.word = 0;
}

// ---- member index ----

MemberIndex* MemberIndex::create(tbgc::GC* gc, uint32_t capacity)
{
    // The entries are plain integers kept in a block of their own, and each must start at -1,
    // because 0 is a valid slot number.
    auto* index = new (gc) MemberIndex();
    index->capacity = roundCapacity(capacity);
    auto* entries = static_cast<int32_t*>(gc->alloc(sizeof(int32_t) * index->capacity, 0));
    for (uint32_t i = 0; i < index->capacity; ++i)
        entries[i] = -1;
    tbgc::gcStorePointer(gc, index, &index->entries, entries);
    return index;
}

// Returns the position of the matching entry, or of the first empty one if there is no match;
// deleted entries are stepped over. The growing step over a power-of-two table reaches every
// position, so the loop ends as long as one entry is -1, which the load limit in insert provides
// for.
uint32_t MemberIndex::probe(GCArray<MemberSlot>* slots, const StringRep16* name, bool caseSensitive) const
{
    uint32_t mask = capacity - 1;
    uint32_t i = probeStart(name, capacity);
    for (uint32_t step = 7;; ++step) {
        int32_t entry = entries[i];
        if (entry == -1)
            return i;
        if (entry >= 0 && namesMatch(slotName((*slots)[static_cast<uint32_t>(entry)]), name, caseSensitive))
            return i;
        i = (i + step) & mask;
    }
}

int32_t MemberIndex::find(GCArray<MemberSlot>* slots, const StringRep16* name, bool caseSensitive) const
{
    // The probe never stops at a deleted entry, so the result is a slot number or -1.
    return entries[probe(slots, name, caseSensitive)];
}

void MemberIndex::insert(tbgc::GC* gc, GCArray<MemberSlot>* slots, int32_t slotNumber, bool caseSensitive)
{
    // Keeps about a fifth of the entries empty. Deleted entries still count as used: with capacity
    // 16, the insert that finds 12 used rebuilds first. With fewer than 5 deleted the table
    // doubles; otherwise dropping the deleted ones makes enough room at the same size.
    if (used * 5 + 5 >= capacity * 4)
        rebuild(gc, slots, deleted < 5 ? capacity * 2 : capacity);
    uint32_t i = probe(slots, slotName((*slots)[static_cast<uint32_t>(slotNumber)]), caseSensitive);
    if (entries[i] == -1)
        ++used;
    // If the name already matched an entry, that entry now leads to the new slot and the used
    // count stays as it was.
    entries[i] = slotNumber;
}

bool MemberIndex::remove(GCArray<MemberSlot>* slots, const StringRep16* name, bool caseSensitive)
{
    uint32_t i = probe(slots, name, caseSensitive);
    if (entries[i] < 0)
        return false;
    // The entry becomes -2 and not -1, because an empty entry would end the probe for names placed
    // further along the same path. The used count is left alone for the same reason.
    entries[i] = -2;
    ++deleted;
    return true;
}

void MemberIndex::rebuild(tbgc::GC* gc, GCArray<MemberSlot>* slots, uint32_t newCapacity)
{
    // The old entries and capacity are kept aside because the probe below works on the members,
    // which must already describe the fresh table.
    int32_t* old = entries;
    uint32_t oldCapacity = capacity;
    capacity = roundCapacity(newCapacity);
    auto* fresh = static_cast<int32_t*>(gc->alloc(sizeof(int32_t) * capacity, 0));
    for (uint32_t i = 0; i < capacity; ++i)
        fresh[i] = -1;
    tbgc::gcStorePointer(gc, this, &entries, fresh);
    used = 0;
    deleted = 0;
    for (uint32_t i = 0; i < oldCapacity; ++i) {
        if (old[i] < 0)
            continue;
        // Matching by exact name keeps names that differ only in case as separate entries. Deleted
        // entries are not carried over, so the used count becomes the number of live ones.
        uint32_t at = probe(slots, slotName((*slots)[static_cast<uint32_t>(old[i])]), true);
        if (entries[at] == -1)
            ++used;
        entries[at] = old[i];
    }
}

// Needed when slot numbers have changed, since the old entries then lead to other slots. The
// capacity is kept unless insert finds it too small; holes are skipped because they have no name
// to probe with.
void MemberIndex::reindex(tbgc::GC* gc, GCArray<MemberSlot>* slots, uint32_t usedSlots, bool caseSensitive)
{
    for (uint32_t i = 0; i < capacity; ++i)
        entries[i] = -1;
    used = 0;
    deleted = 0;
    for (uint32_t i = 0; i < usedSlots; ++i) {
        if (slotName((*slots)[i]))
            insert(gc, slots, static_cast<int32_t>(i), caseSensitive);
    }
}

// ---- atom table ----

void AtomTable::init(tbgc::GC* gc, const void* holder, uint32_t initialCapacity)
{
    capacity = roundCapacity(initialCapacity);
    used = 0;
    deleted = 0;
    auto* fresh = GCArray<NameTableEntry>::create(gc, capacity, holder);
    // The finalizer only blanks the keys. Counted values are not released here; that takes a call
    // to releaseValues beforehand.
    fresh->setFinalizer([](GCArray<NameTableEntry>* array) {
        for (uint32_t i = 0; i < array->count(); ++i)
            (*array)[i].key = 0;
    });
    tbgc::gcStorePointer(gc, holder, &items, fresh);
}

// Works like the index probe, but the entries hold the keys themselves. Key 1 marks a deleted
// entry and must be ruled out before an entry is read as a name.
uint32_t AtomTable::probe(StringRep16* key, bool caseSensitive) const
{
    uint32_t mask = capacity - 1;
    uint32_t i = probeStart(key, capacity);
    for (uint32_t step = 7;; ++step) {
        uintptr_t entry = (*items)[i].key;
        if (entry == 0 || entry == reinterpret_cast<uintptr_t>(key))
            return i;
        if (!caseSensitive && entry != 1 && namesMatch(reinterpret_cast<StringRep16*>(entry), key, false))
            return i;
        i = (i + step) & mask;
    }
}

// Adds or overwrites. On a match both key and value are replaced, so when case is ignored the
// stored spelling becomes the newest one. The table does not touch the count of the value it
// replaces; that belongs to the caller.
bool AtomTable::insert(tbgc::GC* gc, const void* holder, StringRep16* key, uintptr_t value, bool caseSensitive)
{
    if (used * 5 + 5 >= capacity * 4)
        grow(gc, holder);
    uint32_t i = probe(key, caseSensitive);
    NameTableEntry& entry = (*items)[i];
    if (entry.key == 0)
        ++used;
    entry.key = reinterpret_cast<uintptr_t>(key);
    entry.value = value;
    barrier(gc, items);
    return true;
}

// Leaves the output untouched when it returns false, which includes a table never given its
// entries.
bool AtomTable::lookup(StringRep16* key, uintptr_t* out, bool caseSensitive) const
{
    if (!items)
        return false;
    const NameTableEntry& entry = (*items)[probe(key, caseSensitive)];
    if (!entry.key)
        return false;
    *out = entry.value;
    return true;
}

// Drops the value without releasing it, so a caller with counted values must fetch it first. The
// key becomes 1 to keep later entries on the same probe path reachable.
bool AtomTable::remove(StringRep16* key, bool caseSensitive)
{
    if (!items)
        return false;
    NameTableEntry& entry = (*items)[probe(key, caseSensitive)];
    if (!entry.key)
        return false;
    entry.key = 1;
    entry.value = 0;
    ++deleted;
    return true;
}

void AtomTable::grow(tbgc::GC* gc, const void* holder)
{
    // Saved first, because init replaces the entries, the capacity and both counters.
    GCArray<NameTableEntry>* old = items;
    uint32_t oldCapacity = capacity;
    init(gc, holder, deleted < 5 ? capacity * 2 : capacity);
    for (uint32_t i = 0; i < oldCapacity; ++i) {
        NameTableEntry entry = (*old)[i];
        // Skips empty (0) and deleted (1) keys. The live keys are distinct addresses, so the exact
        // probe gives each its own free entry.
        if (entry.key > 1) {
            NameTableEntry& target = (*items)[probe(reinterpret_cast<StringRep16*>(entry.key), true)];
            target = entry;
            ++used;
        }
    }
}

// The capacity and the array are kept, so the table can be filled again at once. Values of 0 are
// allowed and skipped.
void AtomTable::releaseValues()
{
    if (!items)
        return;
    for (uint32_t i = 0; i < capacity; ++i) {
        NameTableEntry& entry = (*items)[i];
        if (entry.key > 1 && entry.value)
            reinterpret_cast<tbgc::RCObject*>(entry.value)->decrementRef();
        entry = {};
    }
    used = 0;
    deleted = 0;
}

// Forgets the values without releasing them, unlike releaseValues.
void AtomTable::clear()
{
    if (!items)
        return;
    for (uint32_t i = 0; i < capacity; ++i)
        (*items)[i] = {};
    used = 0;
    deleted = 0;
}

// ---- handles ----

ScriptObject* ScriptObjectHandle::resolve(bool skipSecurity) const
{
    // The weak reference comes first; the path is tried only when the object has died, and may
    // then lead to a different object now at that path. Either way the target passes the access
    // check, unless the check is skipped or the target has no player.
    auto* target = weak ? weak->getAs<ScriptObject>() : nullptr;
    if (!target && resolveByPath && path && player)
        target = player->resolveClipPath(path);
    if (!target)
        return nullptr;
    if (!skipSecurity && target->player() && !target->player()->canScriptAccess(target))
        return nullptr;
    return target;
}

// ---- objects ----

ScriptObject::ScriptObject(ClassicPlayer* player, uint32_t capacity, uint8_t kind)
    : m_player(player)
    , m_aux(reinterpret_cast<uintptr_t>(player ? player->classic().defaultAux : &s_playerlessAux) | 1)
    , m_debuggerId(static_cast<int32_t>(reinterpret_cast<uintptr_t>(this)))
    , m_kind(kind)
{
    // Requests of 0 to 4 all give 4 slots; larger ones are taken exactly, as the slot array needs
    // no power of two.
    m_capacity = capacity < 5 ? 4 : capacity;
    tbgc::GC* collector = gc();
    tbgc::gcStorePointer(collector, this, &m_slots, GCArray<MemberSlot>::create(collector, m_capacity, this));
    // Objects expected to be large get their index at once. The others get one in appendSlot when
    // they reach their ninth slot.
    if (m_capacity >= 8 && !(player && player->classic().scriptAbort))
        tbgc::gcStorePointer(collector, this, &m_index, MemberIndex::create(collector, m_capacity));
    // Objects of content up to version 8 are reclaimed by tracing alone.
    if (player) {
        int32_t contextVersion = player->securityContextVersion();
        if (contextVersion > 0 && contextVersion <= 8)
            makeSticky();
    }
}

bool ScriptObject::gcTrace(tbgc::GC* gc, size_t)
{
    // The own auxiliary record has no tracer: its members are marked here, so that its integer
    // words and its native pointer keep nothing alive that they only look like.
    if (hasOwnAuxData()) {
        const auto* aux = reinterpret_cast<const AuxiliaryData*>(m_aux);
        if (gc->markInPlace(aux)) {
            gc->markObject(aux->propertyRecords);
            markScriptAtom(gc, aux->textFieldName);
            markObjectHandle(gc, aux->handle);
            markObjectHandle(gc, aux->secondHandle);
            // This field can also hold a plain integer, as methodIndex reads it, so it is offered
            // to the collector as a possible pointer only.
            gc->markIfPointer(reinterpret_cast<uintptr_t>(aux->nativeData), false);
            gc->markObject(aux->ownerLinks);
        }
    }
    gc->markObject(m_slots);
    gc->markObject(m_index);
    gc->markObject(m_protoLink);
    markObjectHandle(gc, m_parentHandle);
    markScriptAtom(gc, m_classNameCache);
    return false;
}

ScriptObject::~ScriptObject()
{
    // The shared record belongs to others and must not be torn down here, so only an own record is
    // considered.
    AuxiliaryData* aux = hasOwnAuxData() ? reinterpret_cast<AuxiliaryData*>(m_aux) : nullptr;
    if (aux && aux->releaseCallback) {
        NativeDataRelease release = aux->releaseCallback;
        // Cleared before the call, so that nothing reached from the callback finds it set and runs
        // it a second time.
        aux->releaseCallback = nullptr;
        if (m_player && !aux->playerGone) {
            // The native data is released in the object's own security context.
            m_player->classic().releasingObjects.erase(this);
            ClassicPlayer::ContextScope scope(*m_player, getSecurityContext());
            release(this, aux->nativeData);
        } else {
            release(this, aux->nativeData);
        }
    }
    if (aux) {
        if (aux->handle) {
            // The back pointer is plain and would dangle, so it is cleared along with the weak
            // reference. The handle may outlive the object, and its path is left in place so that
            // resolve can still find a clip.
            aux->handle->object = nullptr;
            aux->handle->weak = nullptr;
            aux->handle = nullptr;
        }
        if (aux->secondHandle) {
            aux->secondHandle->weak = nullptr;
            aux->secondHandle = nullptr;
        }
        // Both are sysAlloc memory that the collector does not manage, so they are freed by hand.
        tbgc::sysFree(aux->pathText);
        aux->pathText = nullptr;
        tbgc::sysFree(aux->listenerList);
        aux->listenerList = nullptr;
        aux->textFieldName.release();
    }
    m_debuggerId = 0;
    m_securityContext = nullptr;
    m_override = nullptr;
    if (m_slots) {
        for (uint32_t i = 0; i < m_used; ++i)
            (*m_slots)[i].value.release();
    }
    m_slots = nullptr;
    m_lastSlot = 0;
    m_used = 0;
    m_capacity = 0;
    m_flags = 0;
    m_kind = 0;
    m_classNameCache.release();
    m_index = nullptr;
    // Gives back the reference taken in setProtoLink.
    if (m_protoLink)
        m_protoLink->decrementRef();
    m_protoLink = nullptr;
    m_parentHandle = nullptr;
}

ScriptObject* ScriptObject::newScriptObject(ClassicPlayer& player, uint32_t capacity)
{
    auto* object = new (player.collector(), kObjectAllocFlags) ScriptObject(&player, capacity);
    // The constructor leaves both contexts null, so they are filled in here; the second one, when
    // not null, takes precedence in getSecurityContext.
    object->m_securityContext = player.currentSecurityContext();
    object->m_override = player.secondarySecurityContext();
    if (player.classic().debuggerReportsObjects)
        player.debuggerObjectCreated(object);
    return object;
}

ScriptObject* ScriptObject::newScriptArray(ClassicPlayer& player, uint32_t capacity)
{
    // The extra three slots leave room beside the elements for members such as "length", which is
    // stored next and takes one of them.
    ScriptObject* array = newScriptObject(player, capacity + 3);
    array->m_kind = kArray;
    SetMember(array, player.classic().name.length, ScriptAtom::fromBits(0), kDontEnum | kDontDelete);
    setObjectClassByName(player, array, "Array", false);
    return array;
}

ScriptObject* ScriptObject::create(tbgc::GC* gc, uint8_t kind)
{
    // Without a player the object uses the playerless record, compares names case-sensitively and
    // is not subject to access checks in findMember.
    return new (gc, kObjectAllocFlags) ScriptObject(nullptr, 0, kind);
}

void ScriptObject::setProtoLink(ScriptObject* proto)
{
    if (proto == m_protoLink)
        return;
    // The new prototype is counted before the old one is released, because the old one may hold
    // the last reference to it. Null is allowed and simply removes the link.
    if (proto)
        proto->incrementRef();
    ScriptObject* old = m_protoLink;
    tbgc::gcStorePointer(gc(), this, &m_protoLink, proto);
    if (old)
        old->decrementRef();
}

void ScriptObject::setParentHandle(ScriptObjectHandle* handle)
{
    tbgc::gcStorePointer(gc(), this, &m_parentHandle, handle);
}

MemberSlot* ScriptObject::findMember(const StringRep16* name) const
{
    if (!name || !m_slots)
        return nullptr;
    bool caseSensitive = true;
    if (m_player) {
        caseSensitive = m_player->namesAreCaseSensitive();
        // A denied object looks the same to the caller as one without the member.
        if (!m_player->canScriptAccess(this))
            return nullptr;
    }
    // A single comparison answers repeated lookups of the same name. The name is checked again
    // each time, so an outdated cached number does no harm. This const method reads the cache;
    // findMemberExact sets it.
    if (m_lastSlot < m_used && slotName((*m_slots)[m_lastSlot]) == name)
        return &(*m_slots)[m_lastSlot];
    if (m_index) {
        int32_t found = m_index->find(m_slots, name, caseSensitive);
        return found >= 0 ? &(*m_slots)[static_cast<uint32_t>(found)] : nullptr;
    }
    // Reached only by objects without an index, which appendSlot creates at the ninth slot, so the
    // scan stays short.
    for (uint32_t i = 0; i < m_used; ++i) {
        StringRep16* slot = slotName((*m_slots)[i]);
        if (slot && (slot == name || (!caseSensitive && slot->equalsIgnoringCase(name))))
            return &(*m_slots)[i];
    }
    return nullptr;
}

MemberSlot* ScriptObject::findMemberExact(const StringRep16* name)
{
    if (!name || !m_slots)
        return nullptr;
    if (m_lastSlot < m_used && slotName((*m_slots)[m_lastSlot]) == name)
        return &(*m_slots)[m_lastSlot];
    int32_t found = -1;
    if (m_index) {
        found = m_index->find(m_slots, name, true);
    } else {
        for (uint32_t i = 0; i < m_used && found < 0; ++i) {
            if (slotName((*m_slots)[i]) == name)
                found = static_cast<int32_t>(i);
        }
    }
    if (found < 0)
        return nullptr;
    m_lastSlot = static_cast<uint32_t>(found);
    return &(*m_slots)[m_lastSlot];
}

MemberSlot* ScriptObject::findMemberIgnoringCase(const char* name) const
{
    if (!m_player || !m_player->canScriptAccess(this))
        return nullptr;
    // Scans the slots in order even when there is an index, so the earliest spelling wins, also
    // for a player whose names are case-sensitive.
    StringRep16* interned = m_player->classic().intern(name);
    for (uint32_t i = 0; i < m_used; ++i) {
        StringRep16* slot = slotName((*m_slots)[i]);
        if (slot && slot->equalsIgnoringCase(interned))
            return &(*m_slots)[i];
    }
    return nullptr;
}

MemberSlot* ScriptObject::findMemberByName(const char* name) const
{
    return m_player ? findMember(m_player->classic().intern(name)) : nullptr;
}

MemberSlot* ScriptObject::findResolve() const
{
    return m_player ? findMember(m_player->classic().name.resolve) : nullptr;
}

// Slot pointers and numbers obtained before this call must not be used after it, since values move
// within the array or to a new one.
void ScriptObject::compactOrGrow()
{
    uint32_t live = 0;
    for (uint32_t i = 0; i < m_used; ++i)
        live += slotName((*m_slots)[i]) != nullptr;
    GCArray<MemberSlot>* target = m_slots;
    uint32_t capacity = m_capacity;
    // With capacity 8, 6 live slots (24 >= 24) double it to 16, while 5 (20 < 24) are only moved
    // together. Either way at least one slot is free afterwards.
    if (live * 4 >= m_capacity * 3) {
        capacity = m_capacity * 2;
        target = GCArray<MemberSlot>::create(gc(), capacity, this);
    }
    uint32_t to = 0;
    for (uint32_t from = 0; from < m_used; ++from) {
        MemberSlot& slot = (*m_slots)[from];
        if (!slotName(slot))
            continue;
        if (target != m_slots || to != from) {
            (*target)[to] = slot;
            // The bits were copied without counting, so the source is emptied; otherwise two slots
            // would own one reference.
            if (target == m_slots)
                slot = {};
        }
        ++to;
    }
    if (target != m_slots) {
        // The values moved with their references: the old array forgets them without releasing.
        for (uint32_t i = 0; i < m_used; ++i)
            (*m_slots)[i] = {};
        tbgc::gcStorePointer(gc(), this, &m_slots, target);
        m_capacity = capacity;
    }
    for (uint32_t i = to; i < m_used; ++i)
        (*m_slots)[i] = {};
    // Without holes every slot kept its number, even in a larger array, and the index is still
    // right.
    bool holesRemoved = to != m_used;
    m_used = to;
    ++m_slotGeneration;
    m_lastSlot = 0;
    if (holesRemoved && m_index)
        m_index->reindex(gc(), m_slots, m_used, true);
}

// Does not look for an existing member of that name; the caller has to do so first. The returned
// pointer is good until the next compaction or growth.
MemberSlot* ScriptObject::appendSlot(const StringRep16* name, uint16_t attributes)
{
    if (m_used >= m_capacity)
        compactOrGrow();
    // Taken after the possible compaction, which changes the used count.
    uint32_t number = m_used;
    MemberSlot& slot = (*m_slots)[number];
    slot = {};
    setSlotName(gc(), m_slots, slot, name);
    // kStoreReadOnly is an instruction to the storing function, not an attribute, so it is kept
    // out of the slot.
    addSlotAttributes(gc(), m_slots, slot, static_cast<uint16_t>(attributes & ~kStoreReadOnly));
    bool caseSensitive = !m_player || m_player->namesAreCaseSensitive();
    // Must come before the index is built, because reindex covers the used range and would
    // otherwise miss the new slot.
    ++m_used;
    if (m_index) {
        // An object at its ninth slot without an index gets one of 16 entries filled from all
        // slots; one that has an index only adds the new number.
        m_index->insert(gc(), m_slots, static_cast<int32_t>(number), caseSensitive);
    } else if (number >= 8) {
        tbgc::gcStorePointer(gc(), this, &m_index, MemberIndex::create(gc(), 16));
        m_index->reindex(gc(), m_slots, m_used, caseSensitive);
    }
    return &slot;
}

// ---- auxiliary record ----

const AuxiliaryData& ScriptObject::auxData() const
{
    // Bit 0 of the word is set while the record is the shared one, so it is masked off before use.
    // The result is for reading only.
    return *reinterpret_cast<const AuxiliaryData*>(m_aux & ~uintptr_t(1));
}

AuxiliaryData* ScriptObject::ensureAuxData()
{
    // The new record starts from its default values, not from a copy of the shared one. Storing
    // the plain pointer clears bit 0, which marks the record as the object's own.
    if (m_aux & 1) {
        auto* aux = new (gc()) AuxiliaryData();
        tbgc::gcStorePointer(gc(), this, &m_aux, aux);
    }
    return reinterpret_cast<AuxiliaryData*>(m_aux);
}

void ScriptObject::setNativeData(void* data)
{
    // Comparing first avoids allocating a record just to store what the shared one already says;
    // the other setters do the same. There is no write barrier here, so collected data goes
    // through setNativeObject.
    if (auxData().nativeData != data)
        ensureAuxData()->nativeData = data;
}

void ScriptObject::setNativeObject(void* collected)
{
    if (auxData().nativeData == collected)
        return;
    AuxiliaryData* aux = ensureAuxData();
    tbgc::gcStorePointer(gc(), aux, &aux->nativeData, collected);
}

void ScriptObject::setNativeFunction(NativeRoutine routine)
{
    if (auxData().nativeFunction != routine)
        ensureAuxData()->nativeFunction = routine;
}

// Keeps the player's set of objects with a callback in step with the field. Once the player is
// gone the set is no longer touched.
void ScriptObject::setNativeDataRelease(NativeDataRelease callback)
{
    if (auxData().releaseCallback == callback)
        return;
    ensureAuxData()->releaseCallback = callback;
    if (m_player && !auxData().playerGone) {
        if (callback)
            m_player->classic().releasingObjects.insert(this);
        else
            m_player->classic().releasingObjects.erase(this);
    }
}

void ScriptObject::setClassWord(int32_t word)
{
    if (auxData().classWord != word)
        ensureAuxData()->classWord = word;
}

void ScriptObject::setSoundWord(int32_t word)
{
    // Silently ignored for objects that are not of the sound kind.
    if (m_kind == kSound && auxData().soundWord != word)
        ensureAuxData()->soundWord = word;
}

void ScriptObject::setPropertyRecords(PropertyRecordHolder* holder)
{
    if (auxData().propertyRecords == holder)
        return;
    AuxiliaryData* aux = ensureAuxData();
    tbgc::gcStorePointer(gc(), aux, &aux->propertyRecords, holder);
}

void ScriptObject::setTextFieldName(ScriptAtom name)
{
    if (auxData().textFieldName == name)
        return;
    AuxiliaryData* aux = ensureAuxData();
    aux->textFieldName.storeWithBarrier(gc(), aux, name);
}

void ScriptObject::setPathText(const char* text)
{
    const char* kept = auxData().pathText;
    // An equal text keeps the present copy. Otherwise the record owns its own duplicate, which is
    // freed on replacement or when the object dies; null removes the text.
    if (kept == text || (kept && text && !std::strcmp(kept, text)))
        return;
    AuxiliaryData* aux = ensureAuxData();
    tbgc::sysFree(aux->pathText);
    aux->pathText = text ? duplicateCString(text) : nullptr;
}

// Asking for the address already gives the object its own record, even if no list is ever stored.
void** ScriptObject::listenerListOf() { return &ensureAuxData()->listenerList; }

// Builds a handle without attaching it; the callers store it in the auxiliary record. Only an
// object with a display object and a player gets a path, so for others resolve gives null once
// they have died.
ScriptObjectHandle* ScriptObject::newHandle(bool withBackPointer)
{
    auto* handle = new (gc()) ScriptObjectHandle();
    tbgc::gcStorePointer(gc(), handle, &handle->weak, tbgc::gcGetWeakRef(this));
    if (withBackPointer)
        tbgc::gcStorePointer(gc(), handle, &handle->object, this);
    handle->resolveByPath = 1;
    handle->player = m_player;
    if (void* displayObject = getDisplayObject(); displayObject && m_player) {
        std::string path = m_player->clipTargetPath(displayObject, '.');
        if (!path.empty()) {
            // One byte more than the length, so that the copy includes the terminating zero.
            auto* text = static_cast<char*>(tbgc::gcAlloc(gc(), path.size() + 1));
            std::memcpy(text, path.c_str(), path.size() + 1);
            tbgc::gcStorePointer(gc(), handle, &handle->path, text);
        }
    }
    return handle;
}

ScriptObjectHandle* ScriptObject::getHandle()
{
    // An object keeps one such handle for its whole life, so every caller gets the same pointer.
    if (ScriptObjectHandle* handle = auxData().handle)
        return handle;
    ScriptObjectHandle* handle = newHandle(true);
    AuxiliaryData* aux = ensureAuxData();
    tbgc::gcStorePointer(gc(), aux, &aux->handle, handle);
    return handle;
}

// ---- clip peers ----

ClipScriptObject::ClipScriptObject(ClassicPlayer* player, void* displayObject)
    : ScriptObject(player, 4)
    , m_displayObject(displayObject)
{
}

bool ClipScriptObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    ScriptObject::gcTrace(gc, cursor);
    // The display object belongs to the player, which may or may not keep it in this collector.
    gc->markIfPointer(reinterpret_cast<uintptr_t>(m_displayObject), false);
    return false;
}

ClipScriptObject::~ClipScriptObject()
{
    // Only a peer still attached is in its player's table (the state detaches all when it goes).
    if (m_displayObject && player())
        player()->classic().clipPeers.erase(m_displayObject);
    m_displayObject = nullptr;
}

ClipScriptObject* clipPeerOf(ClassicPlayer& player, void* displayObject, bool create)
{
    if (!displayObject)
        return nullptr;
    ClassicState& state = player.classic();
    if (auto found = state.clipPeers.find(displayObject); found != state.clipPeers.end())
        return found->second;
    if (!create)
        return nullptr;
    auto* peer = new (player.collector(), kObjectAllocFlags) ClipScriptObject(&player, displayObject);
    peer->setInheritedSecurityContext(player.clipSecurityContext(displayObject));
    // This is the table's own reference; it keeps the peer alive without script references until
    // releaseClipPeer drops it.
    peer->incrementRef();
    state.clipPeers.emplace(displayObject, peer);
    return peer;
}

void releaseClipPeer(ClassicPlayer& player, const void* displayObject)
{
    ClassicState& state = player.classic();
    auto found = state.clipPeers.find(displayObject);
    if (found == state.clipPeers.end())
        return;
    ClipScriptObject* peer = found->second;
    // Removed from the table and detached before the callback runs, so a lookup made from there no
    // longer finds this peer, and its destructor does not try to erase the entry again.
    state.clipPeers.erase(found);
    peer->detach();
    // What a peer's native data holds is its display object's (a video's attached stream): it goes
    // with the display object.
    if (const AuxiliaryData& aux = peer->auxData(); peer->hasOwnAuxData() && aux.nativeData && aux.releaseCallback) {
        // Callback and data are copied out and both fields cleared before the call. The destructor
        // then finds no callback and cannot release the same data twice.
        NativeDataRelease release = aux.releaseCallback;
        void* data = aux.nativeData;
        peer->setNativeDataRelease(nullptr);
        peer->setNativeData(nullptr);
        release(peer, data);
    }
    // Must stay last: it may drop the final reference and destroy the peer. If scripts still hold
    // references, the peer lives on without a display object.
    peer->decrementRef();
}

ScriptObjectHandle* ScriptObject::getSecondHandle()
{
    if (ScriptObjectHandle* handle = auxData().secondHandle)
        return handle;
    // Of the same kind as the own handle (a clip peer's finds its clip again by path), without the
    // pointer back to the object.
    ScriptObjectHandle* handle = newHandle(false);
    AuxiliaryData* aux = ensureAuxData();
    tbgc::gcStorePointer(gc(), aux, &aux->secondHandle, handle);
    return handle;
}

// Requires an object made with a player, whose state holds the cache.
StringRep16* ScriptObject::indexName(int32_t index) const { return m_player->classic().indexName(index); }

} // namespace tapestry
