// Change tracking of shared-object data: the owner links of the objects reachable from a data
// object, and the passing of a change up to the data objects.
#include "runtime/classic/ChangeTracking.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/GCArray.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/GC.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tapestry {

namespace {

using OwnerLinks = GCArray<OwnerLinkEntry>;

// The floor matters for the first link, when doubling a count of 0 would ask for an array of no
// entries; the capacities then run 4, 8, 16.
constexpr uint32_t kFirstLinkCapacity = 4;

// Plain objects and arrays are followed; functions, display objects' peers and objects of every
// other kind are not.
ScriptObject* followed(ScriptAtom value)
{
    ScriptObject* object = objectOf(value.unboxed());
    if (!object || !object->player() || object->isFunction() || object->getDisplayObject())
        return nullptr;
    // A shared-object data object is neither of the two kinds, so a walk over held values stops at
    // it and gives it no owner links.
    const uint8_t kind = object->kind();
    return kind == ScriptObject::kPlainObject || kind == ScriptObject::kArray ? object : nullptr;
}

// Linking, unlinking and passing a change up all use this one test, so that they agree on which
// members hold a value.
bool countsAsHolder(const MemberSlot& slot) { return slotName(slot) && !(slotAttributes(slot) & kDontEnum); }

ScriptObject* ownerAt(OwnerLinks* links, uint32_t i)
{
    // Null stands both for an emptied entry and for a weak reference whose owner is gone; callers
    // treat the two alike.
    tbgc::GCWeakRef* owner = (*links)[i].owner;
    return owner ? owner->getAs<ScriptObject>() : nullptr;
}

// Drops the links whose owner died; answers the live count.
uint32_t compactLinks(ScriptObject* object)
{
    if (!object->hasOwnAuxData() || !object->auxData().ownerLinks)
        return 0;
    AuxiliaryData* aux = object->ensureAuxData();
    OwnerLinks* links = aux->ownerLinks;
    uint32_t kept = 0;
    // The live entries slide down in order: with owners A, dead, B the entry of B moves to index 1
    // and the count becomes 2.
    for (uint32_t i = 0; i < aux->ownerLinkCount; ++i) {
        if (!ownerAt(links, i))
            continue;
        if (kept != i)
            tbgc::gcStorePointer(object->gc(), links, &(*links)[kept].owner, (*links)[i].owner);
        ++kept;
    }
    // The tail is emptied so that no entry past the count still refers to an owner that was moved
    // down or dropped.
    for (uint32_t i = kept; i < aux->ownerLinkCount; ++i)
        tbgc::gcStorePointer(object->gc(), links, &(*links)[i].owner, nullptr);
    aux->ownerLinkCount = kept;
    return kept;
}

// Links are not merged: an owner that holds the object in two members gets two entries, and each
// removal takes one of them.
void addLink(ScriptObject* object, ScriptObject* owner)
{
    tbgc::GC* gc = object->gc();
    // Compacting first makes the count the index of the first free entry, and lets the room of
    // dead owners be used again before the array grows.
    uint32_t count = compactLinks(object);
    AuxiliaryData* aux = object->ensureAuxData();
    if (!aux->ownerLinks || count == aux->ownerLinks->count()) {
        OwnerLinks* grown = OwnerLinks::create(gc, std::max(kFirstLinkCapacity, count * 2), object);
        // The weak references themselves are carried over, and the new array is complete before
        // the object's data points to it.
        for (uint32_t i = 0; i < count; ++i)
            tbgc::gcStorePointer(gc, grown, &(*grown)[i].owner, (*aux->ownerLinks)[i].owner);
        tbgc::gcStorePointer(gc, aux, &aux->ownerLinks, grown);
    }
    tbgc::gcStoreWeakRef(gc, aux->ownerLinks, &(*aux->ownerLinks)[count].owner, owner);
    aux->ownerLinkCount = count + 1;
}

// Takes one link to the owner away; true when the object then has none.
bool removeLink(ScriptObject* object, ScriptObject* owner)
{
    if (!object->hasOwnAuxData() || !object->auxData().ownerLinks)
        return false;
    AuxiliaryData* aux = object->ensureAuxData();
    OwnerLinks* links = aux->ownerLinks;
    for (uint32_t i = 0; i < aux->ownerLinkCount; ++i) {
        if (ownerAt(links, i) != owner)
            continue;
        tbgc::gcStorePointer(object->gc(), links, &(*links)[i].owner, nullptr);
        // The answer covers live links only, since compacting also drops dead owners. With two
        // links to the same owner, the first removal answers false and the second true.
        return compactLinks(object) == 0;
    }
    // No link to this owner was found, so the walk must not go on to the object's members.
    return false;
}

// The visitor runs while the slots are being read, so it should only collect values and leave the
// object's members alone.
template <class Visit> void forEachHeldValue(ScriptObject* object, Visit&& visit)
{
    for (uint32_t i = 0; i < object->usedSlots(); ++i) {
        const MemberSlot& slot = *object->slotAt(i);
        if (countsAsHolder(slot))
            visit(slot.value.unboxed());
    }
}

// From a value the owner holds: `step` (holder, object) links or unlinks the object and answers
// whether the values the object holds follow. A worklist rather than recursion: a deep structure must
// not exhaust the stack.
template <class Step> void walkHeldValues(ScriptObject* owner, ScriptAtom value, Step&& step)
{
    std::vector<std::pair<ScriptObject*, ScriptObject*>> work;
    if (ScriptObject* first = followed(value))
        work.emplace_back(owner, first);
    while (!work.empty()) {
        ScriptObject* holder = work.back().first;
        ScriptObject* object = work.back().second;
        work.pop_back();
        if (!step(holder, object))
            continue;
        // One entry is queued for each holding member, so a child held twice by the same object is
        // linked or unlinked twice.
        forEachHeldValue(object, [&work, object](ScriptAtom held) {
            if (ScriptObject* child = followed(held))
                work.emplace_back(object, child);
        });
    }
}

} // namespace

bool isTrackedForSharing(const ScriptObject* object)
{
    // This reads the stored count, which may include owners that died since the last compaction;
    // ownerLinkCount leaves those out.
    return object
        && (object->kind() == ScriptObject::kSharedObjectData
            || (object->hasOwnAuxData() && object->auxData().ownerLinkCount));
}

uint32_t ownerLinkCount(const ScriptObject* object)
{
    if (!object || !object->hasOwnAuxData() || !object->auxData().ownerLinks)
        return 0;
    uint32_t live = 0;
    for (uint32_t i = 0; i < object->auxData().ownerLinkCount; ++i)
        live += ownerAt(object->auxData().ownerLinks, i) ? 1 : 0;
    return live;
}

void linkMemberValue(ScriptObject* owner, ScriptAtom value)
{
    walkHeldValues(owner, value, [](ScriptObject* holder, ScriptObject* object) {
        // This must be read before the link is added, or every object would seem linked already
        // and its members would never be followed. It also ends cycles: if data holds A, A holds B
        // and B holds A, then A is linked to data, B to A and A to B, and there the walk stops.
        const bool wasLinked = compactLinks(object) > 0;
        addLink(object, holder);
        return !wasLinked;
    });
}

void unlinkMemberValue(ScriptObject* owner, ScriptAtom value)
{
    // The walk goes below an object only when its last link went; one still held elsewhere keeps
    // the links of its members.
    walkHeldValues(owner, value, [](ScriptObject* holder, ScriptObject* object) { return removeLink(object, holder); });
}

void untrackMembers(ScriptObject* owner)
{
    if (!owner)
        return;
    // The values are copied out before any unlinking starts. A value held by two members is listed
    // twice and so loses both of its links.
    std::vector<ScriptAtom> held;
    forEachHeldValue(owner, [&held](ScriptAtom value) { held.push_back(value); });
    for (ScriptAtom value : held)
        unlinkMemberValue(owner, value);
}

void passChangeToOwners(ScriptObject* object)
{
    if (!object || !object->player() || !ownerLinkCount(object))
        return;
    ClassicState& state = object->player()->classic();
    std::vector<std::pair<ScriptObject*, StringRep16*>> reports;
    // The object that changed counts as seen from the start, so a cycle leading back to it ends
    // there.
    std::unordered_set<ScriptObject*> seen { object };
    std::vector<ScriptObject*> work { object };
    while (!work.empty()) {
        ScriptObject* changed = work.back();
        work.pop_back();
        if (!changed->hasOwnAuxData() || !changed->auxData().ownerLinks)
            continue;
        const AuxiliaryData& aux = changed->auxData();
        for (uint32_t i = 0; i < aux.ownerLinkCount; ++i) {
            ScriptObject* owner = ownerAt(aux.ownerLinks, i);
            // An owner holding the object in members a and b has two links to it; the slot scan
            // for the first link finds both members, and the second link is skipped here.
            if (!owner || !seen.insert(owner).second)
                continue;
            // Each member that holds the object changed with it.
            bool holds = false;
            for (uint32_t s = 0; s < owner->usedSlots(); ++s) {
                const MemberSlot& slot = *owner->slotAt(s);
                if (!countsAsHolder(slot) || objectOf(slot.value.unboxed()) != changed)
                    continue;
                holds = true;
                if (owner->kind() == ScriptObject::kSharedObjectData)
                    reports.emplace_back(owner, slotName(slot));
            }
            // A link alone does not pass the change on: a visible member of the owner must hold
            // the object at this moment.
            if (holds)
                work.push_back(owner);
        }
    }
    // Reported once the walk is over: the report reads the data, which may allocate.
    if (!state.sharedObjectReport)
        return;
    for (auto [data, name] : reports)
        state.sharedObjectReport(data, name);
}

} // namespace tapestry
