// Arrays: "length" kept in step with the elements, the element operations of the natives, member
// iteration and the search for the member that holds a value.
#include "runtime/classic/ChangeTracking.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/PropertyRecord.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/GC.h"

#include <algorithm>

namespace tapestry {

namespace {

// Objects of shared-object data, and objects with a listener list, report element changes.
bool reports(const ScriptObject* object)
{
    return object->kind() == ScriptObject::kSharedObjectData || object->auxData().listenerList;
}

// The member goes; a shared object's data reports the removal itself (deleteMember), an observed
// object reports it first.
void reportOrDelete(ScriptObject* object, StringRep16* name)
{
    ClassicState& state = object->player()->classic();
    if (object->kind() != ScriptObject::kSharedObjectData && reports(object) && state.sharedObjectReport)
        state.sharedObjectReport(object, name);
    object->deleteMember(name);
}

// Integer atoms directly, number blocks truncated, every other value 0.
int32_t slotInteger(ScriptAtom value)
{
    ScriptAtom plain = value.unboxed();
    if (plain.tag() == ScriptAtom::kInteger)
        return plain.integerValue();
    if (plain.tag() == ScriptAtom::kNumber)
        return numberToInt32(plain.numberValue());
    return 0;
}

} // namespace

// Changes "length" in a fixed order: create the member if allowed, call its watcher, delete the
// elements cut off, report the change, then store the number. Without a "length" member and
// without createIfMissing nothing happens.
void ScriptObject::setLength(int32_t length, bool createIfMissing)
{
    if (!m_player)
        return;
    ClassicState& state = m_player->classic();
    // The store and the watcher below can run script that lets go of this object. The weak
    // reference is checked after each of them, before a member is touched again.
    tbgc::GCWeakRef* alive = tbgc::gcGetWeakRef(this);
    MemberSlot* slot = findMember(state.name.length);
    if (!slot) {
        if (!createIfMissing)
            return;
        ScriptAtom made;
        made.setInt(length, *m_player);
        SetMember(this, state.name.length, made, kDontEnum | kDontDelete);
        if (!alive->get())
            return;
        // The member made now is in step like any other: its watcher hears of the length once more
        // below (the store above called it first).
        slot = findMember(state.name.length);
        if (!slot)
            return;
    }
    int32_t old = slotInteger(slot->value);
    // The watcher is called even when the length stays the same; the comparison that ends the call
    // comes after it.
    if (PropertyRecord* record = findPropertyRecord(state.name.length)) {
        ScriptAtom value;
        value.setInt(length, *m_player);
        callWatcher(this, record, slot, &value, false, state.name.length);
        if (!alive->get())
            return;
    }
    // A member created above already holds the new length, so that case usually ends here.
    if (length == old)
        return;
    // Going from 5 to 2 deletes the elements 2, 3 and 4. A negative length starts at 0, so no
    // negative index is turned into a name. Objects of other kinds keep their elements.
    if (length < old && m_kind == kArray) {
        for (int32_t i = std::max(length, 0); i < old; ++i)
            reportOrDelete(this, indexName(i));
    }
    if (reports(this) && state.sharedObjectReport)
        state.sharedObjectReport(this, state.name.length);
    // Looked up again because the watcher, the deletions and the report may have moved the slots,
    // leaving the earlier pointer stale.
    slot = findMember(state.name.length);
    if (!slot)
        return;
    ScriptAtom value;
    value.setInt(length, *m_player);
    slot->value.storeWithBarrier(gc(), m_slots, value);
}

// Converts whatever "length" holds to an integer; a missing member gives 0. The conversion can run
// script, so if the object does not survive it the answer is 0 as well.
int32_t ScriptObject::getLength()
{
    if (!m_player)
        return 0;
    MemberSlot* slot = findMember(m_player->classic().name.length);
    if (!slot)
        return 0;
    tbgc::GCWeakRef* alive = tbgc::gcGetWeakRef(this);
    ScriptAtom value = slot->value;
    int32_t length = toInt32(*m_player, value);
    return alive->get() ? length : 0;
}

int32_t ScriptObject::getLengthAsIndex()
{
    if (!m_player)
        return 0;
    MemberSlot* slot = findMember(m_player->classic().name.length);
    if (!slot)
        return 0;
    // An integer is returned directly, without a conversion that could run script. Other values
    // are converted and then limited by toArrayIndex.
    if (slot->value.kind() == ScriptAtom::kInteger)
        return static_cast<int32_t>(slot->value.toNumber());
    ScriptAtom value = slot->value;
    return toArrayIndex(toInt32(*m_player, value));
}

// Stores at the index equal to the current length, so the order of calls is the order of the
// elements. Observers hear of the name before the value is stored.
void ScriptObject::appendElement(ScriptAtom value, uint16_t flags)
{
    if (!m_player)
        return;
    int32_t n = getLength();
    StringRep16* name = indexName(n);
    if (reports(this) && m_player->classic().sharedObjectReport)
        m_player->classic().sharedObjectReport(this, name);
    SetMember(this, name, value, flags);
    // For the array kind "length" is not set here but left to the store; other objects need it
    // written explicitly, or the next append would hit the same index.
    if (m_kind != kArray)
        setLength(n + 1, true);
}

// Leaves the output untouched when there is nothing to read, so callers start with a default atom.
void ScriptObject::getElement(int32_t index, ScriptAtom* out)
{
    if (!m_player || index < 0 || index >= getLength())
        return;
    if (MemberSlot* slot = findMember(indexName(index)))
        *out = slot->value;
}

// Removes the old member before the store. A caller that still needs the old value must hold a
// reference to it first. "length" is not updated here.
MemberSlot* ScriptObject::setElement(int32_t index, ScriptAtom value)
{
    if (!m_player)
        return nullptr;
    StringRep16* name = indexName(index);
    reportOrDelete(this, name);
    return SetMember(this, name, value, 0);
}

// On an empty object the output keeps its value. For kinds other than arrays the last member goes
// but "length" stays as it was.
void ScriptObject::popElement(ScriptAtom* out)
{
    if (!m_player)
        return;
    int32_t n = getLength();
    if (n == 0)
        return;
    StringRep16* name = indexName(n - 1);
    if (MemberSlot* slot = findMember(name))
        *out = slot->value;
    // The popped value stays alive on the caller's stack while its member goes.
    reportOrDelete(this, name);
    if (m_kind == kArray)
        setLength(n - 1, true);
}

// Copies one element to another index and leaves the source member in place; shiftElements
// overwrites it later or cuts it off. A missing source moves as a default atom.
void ScriptObject::moveElement(int32_t from, int32_t to)
{
    StringRep16* fromName = indexName(from);
    StringRep16* toName = indexName(to);
    MemberSlot* source = findMemberExact(fromName);
    // Unboxed: the element does not take its old member's binding along.
    ScriptAtom value = source ? source->value.unboxed() : ScriptAtom();
    // The short way needs a name index, a free slot and no display object behind this one.
    bool fastObject = m_index && m_used < m_capacity && !getDisplayObject();
    if (fastObject) {
        int32_t found = m_index->find(m_slots, toName, true);
        if (found >= 0 && !(slotAttributes((*m_slots)[static_cast<uint32_t>(found)]) & kDontDelete)) {
            if (slotAttributes((*m_slots)[static_cast<uint32_t>(found)]) & kHasPropertyRecord)
                removeProperty(toName);
            // The replaced element leaves change tracking, the moved one is held once more.
            if (isTrackedForSharing(this)) {
                MemberSlot& replaced = (*m_slots)[static_cast<uint32_t>(found)];
                if (!(slotAttributes(replaced) & kDontEnum))
                    unlinkMemberValue(this, replaced.value);
            }
            // The element goes into the next unused slot instead of the old one, so in slot order
            // it comes last, as it would after a deletion and a new store.
            uint32_t number = m_used++;
            MemberSlot& fresh = (*m_slots)[number];
            fresh = {};
            setSlotName(gc(), m_slots, fresh, toName);
            fresh.value.storeWithBarrier(gc(), m_slots, value);
            // The old entry leaves the index while its slot still carries the name, and before the
            // new slot with the same name is entered. The old slot is cleared last.
            m_index->remove(m_slots, toName, true);
            m_index->insert(gc(), m_slots, static_cast<int32_t>(number), true);
            clearSlot((*m_slots)[static_cast<uint32_t>(found)]);
            if (isTrackedForSharing(this))
                linkMemberValue(this, value);
            return;
        }
    }
    // An object that met the conditions above gets here when the target is missing or may not be
    // deleted, and then the store alone deals with it.
    if (!fastObject)
        deleteMember(toName);
    SetMember(this, toName, value, 0);
}

// Moves all elements by count places, down when negative and up when positive, and returns the
// resulting length. Only arrays get a new "length"; for other kinds the old one is returned. An
// object the script may not access gives 0.
int32_t ScriptObject::shiftElements(int32_t count)
{
    if (!m_player || !m_player->canScriptAccess(this))
        return 0;
    int32_t n = getLength();
    if (count == 0 || n == 0)
        return n;
    ClassicState& state = m_player->classic();
    if (count < 0) {
        if (reports(this) && state.sharedObjectReport) {
            for (int32_t i = 0; i < -count; ++i)
                state.sharedObjectReport(this, indexName(i));
        }
        // Goes upwards so that no element is overwritten before it has moved. With 3 elements and
        // -1, 1 goes to 0 and 2 to 1, and setLength(2) then deletes the leftover 2. If the shift
        // covers the whole array there is nothing to move and setLength deletes everything.
        if (-count < n) {
            for (int32_t i = 0; i < n + count; ++i)
                moveElement(i - count, i);
        }
        if (m_kind != kArray)
            return n;
        int32_t length = std::max(n + count, 0);
        setLength(length, true);
        return length;
    }
    // Goes downwards for the same reason: with 3 elements and a count of 2, 2 goes to 4, 1 to 3
    // and 0 to 2. The places 0 and 1 are then reset, and the length becomes 5.
    for (int32_t i = n - 1; i >= 0; --i)
        moveElement(i, i + count);
    for (int32_t i = 0; i < count; ++i)
        setElement(i, ScriptAtom());
    if (m_kind != kArray)
        return n;
    setLength(n + count, true);
    return n + count;
}

// Finds the first match in slot order, comparing without boxes on either side. The name is handed
// out as an uncounted atom; without a match the output is left alone.
bool ScriptObject::findNameOfValue(ScriptAtom value, ScriptAtom* outName)
{
    MemberIterator members(this, false);
    ScriptAtom wanted = value.unboxed();
    while (MemberSlot* slot = members.next()) {
        if (slot->value.unboxed() == wanted) {
            outName->copyRaw(ScriptAtom::fromPointer(slotName(*slot), ScriptAtom::kKind5));
            return true;
        }
    }
    return false;
}

// Remembers the slots and their generation, so that next can tell when the table has changed. The
// positions are 64-bit and signed because a backward walk ends at -1: a capacity of 8 runs from 7
// down to 0.
MemberIterator::MemberIterator(ScriptObject* object, bool backwards)
    : m_object(object)
    , m_slots(object->slots())
    , m_generation(object->slotGeneration())
    , m_next(backwards ? static_cast<int64_t>(object->slotCapacity()) - 1 : 0)
    , m_end(backwards ? -1 : static_cast<int64_t>(object->slotCapacity()))
    , m_step(backwards ? -1 : 1)
{
}

// Skips slots without a name. A null result means either the end or a changed table, and the
// caller cannot tell which.
MemberSlot* MemberIterator::next()
{
    while (m_next != m_end) {
        // Slots grown or compacted by a store end the iteration.
        if (m_object->slots() != m_slots || m_object->slotGeneration() != m_generation)
            return nullptr;
        MemberSlot* slot = m_object->slotAt(static_cast<uint32_t>(m_next));
        m_next += m_step;
        if (slotName(*slot))
            return slot;
    }
    return nullptr;
}

// Copies the enumerable members of init: names of display properties go to the display object, the
// rest become members of its script peer.
void copyInitObject(ClassicPlayer& player, void* displayObject, ScriptObject* init)
{
    if (!displayObject || !init)
        return;
    ScriptObject* peer = clipPeerOf(player, displayObject, true);
    tbgc::GCWeakRef* initAlive = tbgc::gcGetWeakRef(init);
    MemberIterator members(init, false);
    while (MemberSlot* slot = members.next()) {
        if (slotAttributes(*slot) & kDontEnum)
            continue;
        // Name and value are copied out before the store, which may run script and change the
        // slot.
        StringRep16* name = slotName(*slot);
        ScriptAtom value = slot->value;
        int32_t property = propertyIndexOfName(player, name);
        if (property >= 0)
            player.setDisplayProperty(displayObject, property, value);
        else
            SetMember(peer, name, value, 0);
        // Must come before the next step of the iteration, which reads from init.
        if (!initAlive->get())
            break;
    }
}

void applyInitObject(ClassicPlayer& player, void* displayObject)
{
    if (!displayObject)
        return;
    copyInitObject(player, displayObject, player.clipInitObject(displayObject));
    // Cleared after the copy, so the same init object is not applied a second time.
    player.clearClipInitObject(displayObject);
}

} // namespace tapestry
