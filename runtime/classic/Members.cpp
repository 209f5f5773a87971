// Member assignment, reading and deletion along prototype chains, with watches and getter/setter
// properties.
#include "runtime/classic/ChangeTracking.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ParseIntRadix.h"
#include "runtime/classic/PropertyRecord.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/classic/VariablePath.h"
#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/memory/GC.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace tapestry {

namespace {

// Slots are named by position so that a store that moves the slots array can find them again.
struct SlotRef {
    ScriptObject* object = nullptr;
    uint32_t number = 0;
    // Looks the slot up afresh on each call, so the pointer is good just until something moves the
    // slots again. The number is not checked against the used slots here; holdsMember does that.
    MemberSlot* get() const { return object ? object->slotAt(number) : nullptr; }
};

// The number is the distance from the object's first slot, so the slot has to lie in the object's
// current array. A null slot gives an empty reference.
SlotRef refOf(ScriptObject* object, MemberSlot* slot)
{
    if (!slot)
        return {};
    return { object, static_cast<uint32_t>(slot - object->slotAt(0)) };
}

// Whether the slot a reference names is still one of the object's used slots, holding the member.
bool holdsMember(ScriptObject* object, const SlotRef& ref, const StringRep16* name)
{
    // The range test comes before the slot is read. Names are compared by pointer, so the name has
    // to be the very string taken from the slot earlier.
    return name && ref.number < object->usedSlots() && slotName(*ref.get()) == name;
}

// Decides by the attribute gates whether a reader at version v sees the member. The first three
// gates count just for the reader that ignores case, the last three for both. For example
// kHiddenUpTo8 hides a member at 8 and shows it at 9, and kHiddenFrom6 hides it at 6 from the
// case-ignoring reader alone.
bool hiddenOnRead(uint16_t attributes, int32_t v, bool caseSensitiveReader)
{
    if (!(attributes & kVersionGates))
        return false;
    if (!caseSensitiveReader) {
        if ((attributes & kHiddenFrom6) && v >= 6)
            return true;
        if ((attributes & kHiddenUpTo5) && v <= 5)
            return true;
        if ((attributes & kHiddenUpTo6) && v <= 6)
            return true;
    }
    return ((attributes & kHiddenUpTo7) && v <= 7) || ((attributes & kHiddenUpTo8) && v <= 8)
        || ((attributes & kHiddenUpTo9) && v <= 9);
}

// Notes that a script function of the record is running: a flag below version 7, a nesting count
// from 7 on. Callers pair on and off around the call and hold a reference to the record meanwhile.
// The count never drops below zero.
void markRecord(ClassicPlayer& player, PropertyRecord* record, bool on)
{
    if (player.contentVersion() < 7)
        record->busy = on ? 1 : 0;
    else if (on)
        ++record->depth;
    else if (record->depth)
        --record->depth;
}

// Calls a getter with this = self and no arguments; its popped result into out.
void callGetter(ClassicPlayer& player, ScriptObject* self, PropertyRecord* record, ScriptAtom* out)
{
    // The getter may delete its own property, which drops the table's reference. This one keeps
    // the record valid for the second markRecord.
    record->incrementRef();
    markRecord(player, record, true);
    callFunctionAndRunActions(player, self, nullptr, nullptr, 0, false, objectOf(record->getter));
    markRecord(player, record, false);
    record->decrementRef();
    *out = player.classic().stack.pop();
}

// The table is made on first use, so an object without watches or properties carries none.
PropertyRecordHolder* ensureHolder(ScriptObject* object)
{
    if (PropertyRecordHolder* holder = object->auxData().propertyRecords)
        return holder;
    auto* holder = new (object->gc()) PropertyRecordHolder();
    holder->table.init(object->gc(), holder, 16);
    object->setPropertyRecords(holder);
    return holder;
}

} // namespace

// Runs the watch callback and replaces the value by its result, so the callback decides what is
// stored. The value stays as it is when there is no callable callback or the record does not allow
// a call at the moment.
void callWatcher(
    ScriptObject* object, PropertyRecord* record, MemberSlot* slot, ScriptAtom* value, bool lookOld, StringRep16* name)
{
    ClassicPlayer* player = object->player();
    if (!player || !record->mayCall() || !isCallable(record->watchCallback))
        return;
    ClassicState& state = player->classic();
    ScriptAtom old = slot ? slot->value : ScriptAtom();
    // lookOld is set when the store has just created the member, whose slot is still undefined.
    // The callback then gets as old value what the member showed until now: the first slot of that
    // name on the prototype chain.
    if (lookOld && old.isUndefined()) {
        ScriptObject* proto = object->getProto();
        for (int32_t walked = 0; proto; proto = proto->getProto()) {
            if (++walked > kMaxPrototypes) {
                state.prototypeOverflow = true;
                break;
            }
            if (MemberSlot* found = proto->findMember(name)) {
                old = found->value;
                break;
            }
        }
    }
    // Arguments are pushed last to first: the callback receives the name, the old value, the new
    // value and the watch's own data.
    state.stack.push(record->watchData);
    state.stack.push(*value);
    state.stack.push(old);
    state.stack.push(ScriptAtom::fromPointer(name, ScriptAtom::kKind5));
    // The callback may call unwatch on this very member, so the record is held across the call.
    record->incrementRef();
    markRecord(*player, record, true);
    callFunctionAndRunActions(*player, object, nullptr, nullptr, 4, false, objectOf(record->watchCallback));
    markRecord(*player, record, false);
    record->decrementRef();
    *value = state.stack.pop();
}

namespace {

// A chain walk that met its limit: the debugger hears of it (warning 3) and the player keeps the flag.
void reachPrototypeLimit(ClassicPlayer& player)
{
    player.scriptWarning(3);
    player.classic().prototypeOverflow = true;
}

bool startsWithOn(const StringRep16* name)
{
    return name->length() >= 2 && foldUnit(name->chars()[0]) == u'o' && foldUnit(name->chars()[1]) == u'n';
}

// Follows the raw prototype links, so version gates do not matter here, and gives up at the limit
// without a warning. A null object answers false.
bool chainHasEvents(ScriptObject* object)
{
    for (int32_t walked = 0; object && walked <= kMaxPrototypes; ++walked, object = object->protoLink()) {
        if (object->eventMask())
            return true;
    }
    return false;
}

// When names are case-sensitive just the pointers are compared, so both names have to be interned
// strings.
bool sameName(ClassicPlayer& player, const StringRep16* a, const StringRep16* b)
{
    return a == b || (!player.namesAreCaseSensitive() && a->equalsIgnoringCase(b));
}

// The variable path text fields bind to for a member of a clip peer ("_level0/a:name"); empty for
// other objects.
std::string clipVariablePath(ClassicPlayer& player, ScriptObject* object, StringRep16* name)
{
    void* displayObject = object->getDisplayObject();
    TimelinePath base;
    if (!displayObject || !player.timelinePath(displayObject, &base))
        return {};
    PathRules rules;
    rules.contentVersion = player.currentMovieVersion();
    rules.version4 = player.runningCodeVersion() < 5;
    return variablePathText(base, name->utf8(), rules);
}

// Binds a clip member to the text-field variable of its path when a field is registered under it;
// the binding name, or null.
StringRep16* bindToTextField(ClassicPlayer& player, ScriptObject* object, MemberSlot* slot, StringRep16* name)
{
    // A value already in a holder is not bound a second time.
    if (slot->value.tag() == ScriptAtom::kHolder)
        return nullptr;
    std::string path = clipVariablePath(player, object, name);
    if (path.empty() || !player.isTextFieldVariable(path.c_str()))
        return nullptr;
    // The path is interned because its pointer serves as the key of changedVariables, in SetMember
    // as well as in deleteMember.
    StringRep16* binding = player.classic().intern(path.c_str());
    slot->value.attachInObject(
        object->gc(), object->slots(), player, ScriptAtom::fromPointer(binding, ScriptAtom::kKind5));
    return binding;
}

} // namespace

bool isCallable(ScriptAtom atom)
{
    ScriptObject* object = objectOf(atom);
    return object && object->isFunction();
}

// Answers the event's bit number in an object's event mask, or -1 for a name that is no clip
// event. The order of the names is therefore fixed: "onload" is bit 0, "onpress" bit 10. Letter
// case is ignored by folding the name's units against the lower-case table.
int32_t clipEventIndex(const StringRep16* name)
{
    static const char* const kNames[] = { "onload", "onenterframe", "onunload", "onmousemove", "onmousedown",
        "onmouseup", "onkeydown", "onkeyup", "ondata", "oninitialize", "onpress", "onrelease", "onreleaseoutside",
        "onrollover", "onrollout", "ondragover", "ondragout", "", "onconstruct" };
    for (int32_t i = 0; i < 19; ++i) {
        // Entry 17 is an empty placeholder that keeps "onconstruct" at 18. It is skipped, since an
        // empty text would match an empty name.
        if (i == 17)
            continue;
        const char* text = kNames[i];
        int32_t k = 0;
        for (; text[k] && k < name->length(); ++k) {
            if (foldUnit(name->chars()[k]) != static_cast<char16_t>(text[k]))
                break;
        }
        // Both have to end together, so "onrelease" does not match "onreleaseoutside", nor the
        // other way round.
        if (!text[k] && k == name->length())
            return i;
    }
    return -1;
}

// Reads the prototype from the "__proto__" member and applies that slot's version gates, unlike
// protoLink(), which answers the bare link. Without a player, a slot or an object value the chain
// ends here.
ScriptObject* ScriptObject::getProto()
{
    if (!m_player)
        return nullptr;
    MemberSlot* slot = findMember(m_player->classic().name.proto);
    if (!slot)
        return nullptr;
    ScriptObject* proto = objectOf(slot->value);
    if (!proto)
        return nullptr;
    uint16_t gates = slotAttributes(*slot) & (kHiddenUpTo5 | kHiddenUpTo6 | kHiddenUpTo7 | kHiddenUpTo8 | kHiddenUpTo9);
    if (gates) {
        int32_t v = m_player->contentVersion();
        // Up to version 5 any of the gates hides the link; from 6 to 9 each version looks at the
        // gate of its own number.
        bool hidden = v <= 5 || (v == 6 && (gates & kHiddenUpTo6)) || (v == 7 && (gates & kHiddenUpTo7))
            || (v == 8 && (gates & kHiddenUpTo8)) || (v == 9 && (gates & kHiddenUpTo9));
        if (hidden)
            return nullptr;
    }
    return proto;
}

// The record comes back without an added reference. A caller that runs script before it is done
// with the record has to take one, because script can remove the entry.
PropertyRecord* ScriptObject::findPropertyRecord(const StringRep16* name) const
{
    PropertyRecordHolder* holder = auxData().propertyRecords;
    uintptr_t value = 0;
    if (!holder || !m_player
        || !holder->table.lookup(const_cast<StringRep16*>(name), &value, m_player->namesAreCaseSensitive()))
        return nullptr;
    return reinterpret_cast<PropertyRecord*>(value);
}

// The binding to a text field hangs on the old value and would go with it, so it is read before
// the store and attached to the new value after it.
void ScriptObject::assignKeepingBinding(MemberSlot* slot, ScriptAtom value)
{
    ScriptAtom binding = slot->value.getAttachment();
    slot->value.storeWithBarrier(gc(), m_slots, value);
    if (binding.tag() == ScriptAtom::kKind5 && m_player)
        slot->value.attachInObject(gc(), m_slots, *m_player, binding);
}

namespace {

// An array's length before a store: set by a store to "length", grown by one to an index past it
// (a name that reads as an index counts as one up to version 6).
void keepArrayLength(
    ClassicPlayer& player, ClassicState& state, ScriptObject* object, StringRep16* name, ScriptAtom value)
{
    bool isLength = sameName(player, name, state.name.length);
    int32_t index = 0;
    bool indexed = name->hasIndexValue();
    // A name that carries an index grows the array: storing to 7 in an array of length 3 sets the
    // length to 8, while storing to 2 changes nothing.
    if (indexed) {
        index = name->indexValue();
    } else if (!isLength && player.contentVersion() <= 6) {
        indexed = parseIntRadix(name->utf8(), &index, 10, false);
    }
    if (isLength) {
        object->setLength(toInt32(player, value), false);
    } else if (indexed && index >= object->getLength()) {
        object->setLength(index + 1, true);
    }
}

// The hidden-up-to flags a store at content version v clears (those the store's flags keep aside).
uint16_t hiddenFlagsCleared(int32_t v, uint16_t flags)
{
    // Collects the gates version by version: a store at 8 clears kHiddenUpTo8 and kHiddenUpTo9 but
    // leaves kHiddenUpTo7, so the member stays hidden from version 7. Gates the caller passes in
    // its own flags are not cleared.
    uint16_t clear = 0;
    if (v <= 5)
        clear |= kHiddenUpTo5 | kHiddenUpTo6;
    if (v <= 7)
        clear |= kHiddenUpTo7;
    if (v <= 8)
        clear |= kHiddenUpTo8;
    if (v <= 9)
        clear |= kHiddenUpTo9;
    return static_cast<uint16_t>(clear & ~flags);
}

// A store to __proto__ relinks the object, to __resolve marks it, and to an event handler's name
// (on...) adds the event to its mask.
void noteSpecialMember(
    ClassicPlayer& player, ClassicState& state, ScriptObject* object, StringRep16* name, ScriptAtom value)
{
    if (sameName(player, name, state.name.proto)) {
        ScriptObject* proto = objectOf(value);
        // The link used by event and case-sensitive walks follows the member here. A value that is
        // no object clears it.
        object->setProtoLink(proto);
        if (chainHasEvents(proto))
            state.clipEventsPresent = true;
    } else if (sameName(player, name, state.name.resolve)) {
        // Only an object value sets the flag, and a later store of something else does not clear
        // it; deleteMember does.
        if (objectOf(value))
            object->addFlags(ScriptObject::kHasResolve);
    } else if (startsWithOn(name)) {
        int32_t event = clipEventIndex(name);
        if (event >= 0) {
            // The value is not looked at, so storing undefined under "onPress" sets bit 10 as
            // well. clipEventsPresent is raised here and not lowered when the member is deleted.
            object->setEventMask(object->eventMask() | (1u << event));
            state.clipEventsPresent = true;
        }
    }
}

} // namespace

// Stores a member in steps whose order matters: array length, slot search, read-only check,
// inherited property, watch and setter calls, then the plain store and its notices. Script can run
// before the plain store, so object and slot are checked again after such calls. Null means the
// store was refused, or the object or member was gone afterwards. For an inherited property the
// answer is the prototype's slot, not one of the object's own.
MemberSlot* SetMember(ScriptObject* object, StringRep16* name, ScriptAtom value, uint16_t flags)
{
    ClassicPlayer* player = object ? object->player() : nullptr;
    if (!player || !name || !name->length() || !player->canScriptAccess(object))
        return nullptr;
    ClassicState& state = player->classic();
    // The weak reference empties when the object is collected, which lets the steps below notice
    // that script has let it die.
    tbgc::GCWeakRef* alive = tbgc::gcGetWeakRef(object);
    auto died = [alive]() { return !alive->get(); };

    // Arrays keep "length" in step before the store.
    if (object->kind() == ScriptObject::kArray) {
        keepArrayLength(*player, state, object, name, value);
        // Converting a value stored to "length" can run script, so the object may be gone already.
        if (died())
            return nullptr;
    }

    bool caseSensitive = player->namesAreCaseSensitive();
    MemberSlot* own = caseSensitive ? object->findMemberExact(name) : object->findMember(name);
    SlotRef slotRef = refOf(object, own);
    ScriptObject* inheritedFrom = nullptr;
    SlotRef inheritedSlot;
    bool lookOld = false;
    if (own) {
        if (!(flags & kStoreReadOnly) && (slotAttributes(*own) & kReadOnly))
            return nullptr;
    } else {
        if (!(flags & kNoInheritedProperty)) {
            int32_t walked = 0;
            // Looks for a getter/setter property on the prototypes, which takes the store over. A
            // plain inherited value does not stop the walk: the new own member then simply shadows
            // it.
            for (ScriptObject* proto = object->getProto(); proto; proto = proto->getProto()) {
                if (++walked > kMaxPrototypes) {
                    reachPrototypeLimit(*player);
                    break;
                }
                if (!(proto->flags() & ScriptObject::kHasProperties))
                    continue;
                MemberSlot* found = proto->findMember(name);
                PropertyRecord* record = found ? proto->findPropertyRecord(name) : nullptr;
                // A record without a getter is just a watch on the prototype's own member and does
                // not intercept the store.
                if (record && !record->getter.isUndefined()
                    && (player->contentVersion() > 7 || !(slotAttributes(*found) & kHiddenUpTo7))) {
                    inheritedFrom = proto;
                    inheritedSlot = refOf(proto, found);
                    break;
                }
            }
        }
        if (!inheritedFrom) {
            MemberSlot* created = object->appendSlot(name, flags);
            // A watch can be set before its member exists. The new slot then gets the mark that
            // watch() could not set, and lookOld asks for the inherited value as the old one.
            if (object->findPropertyRecord(name)) {
                addSlotAttributes(object->gc(), object->slots(), *created, kHasPropertyRecord);
                lookOld = true;
            }
            slotRef = refOf(object, created);
        }
    }

    // Watches and getter/setter properties.
    SlotRef recordSlot = inheritedFrom ? inheritedSlot : slotRef;
    if (slotAttributes(*recordSlot.get()) & kHasPropertyRecord) {
        ScriptObject* recordOwner = inheritedFrom ? inheritedFrom : object;
        PropertyRecord* property = recordOwner->findPropertyRecord(name);
        // A slot marked as having a record that the table does not know aborts the script instead
        // of storing.
        if (!property) {
            state.scriptAbort = true;
            return nullptr;
        }
        uint16_t attributes = slotAttributes(*recordSlot.get());
        int32_t running = player->runningCodeVersion();
        if (((attributes & kHiddenUpTo7) && running <= 7) || ((attributes & kHiddenUpTo8) && running <= 8)
            || ((attributes & kHiddenUpTo9) && running < 10)) {
            // For code of a version the property is hidden from, the property gives way: getter
            // and setter are released and the mark goes, and an own member is then stored like a
            // plain one.
            property->getter.release();
            property->setter.release();
            removeSlotAttributes(*recordSlot.get(), kHasPropertyRecord);
        } else {
            // Callback and setter can remove the property, so its record is held until both have
            // run.
            property->incrementRef();
            GCArray<MemberSlot>* before = object->slots();
            StringRep16* heldName = inheritedFrom ? nullptr : slotName(*slotRef.get());
            // For an inherited property the watch comes from the object that is written to, not
            // from the prototype that owns the setter.
            PropertyRecord* watchRecord = inheritedFrom ? object->findPropertyRecord(name) : property;
            if (watchRecord)
                callWatcher(object, watchRecord, inheritedFrom ? nullptr : slotRef.get(), &value, lookOld, name);
            // The setter runs after the watch and receives the value the watch answered. Liveness
            // is tested first, because the callback may have dropped the object.
            if (!died() && property->mayCall() && objectOf(property->setter)) {
                state.stack.push(value);
                markRecord(*player, property, true);
                callFunctionAndRunActions(*player, object, nullptr, nullptr, 1, false, objectOf(property->setter));
                markRecord(*player, property, false);
                // The setter's return value is taken off the stack and ignored. The slot of an own
                // member still receives the value below.
                state.stack.pop();
            }
            property->decrementRef();
            if (died())
                return nullptr;
            // The calls may have moved the slots to a new array, compacted them in place (the
            // slot's number now names another member or lies past the used ones) or deleted the
            // member: the slot is found again unless it still holds the member.
            if (!inheritedFrom && (object->slots() != before || !holdsMember(object, slotRef, heldName))) {
                MemberSlot* again = caseSensitive ? object->findMemberExact(name) : object->findMember(name);
                if (!again)
                    return nullptr;
                slotRef = refOf(object, again);
            }
        }
    }

    // The prototype's setter has had the value, so the object itself gets no slot and none of the
    // notices below are sent.
    if (inheritedFrom)
        return inheritedSlot.get();

    // Text fields showing the variable refresh their text.
    bool clipWithFields = object->getDisplayObject() && player->hasBoundTextFields();
    if (player->hasBoundTextFields()) {
        // A clip's member is matched to text fields by its full path, any other member by its bare
        // name.
        std::string path = object->getDisplayObject() ? clipVariablePath(*player, object, name) : std::string();
        player->markTextFieldsForRefresh(path.empty() ? name->utf8() : path.c_str());
    }

    // The slot pointer is taken this late on purpose, since the calls above can move the slots.
    MemberSlot* slot = slotRef.get();
    int32_t v = player->contentVersion();
    const uint16_t clear = hiddenFlagsCleared(v, flags);
    // A clip peer's bound fields take the value from the slot: one outside its own slots is refused.
    if (clipWithFields && slotRef.number >= object->usedSlots())
        return nullptr;
    // Shared-object data and what is reachable from it keep the owner links of the values they hold.
    const bool tracked = isTrackedForSharing(object);
    // The old object counts for tracking only if the member is enumerable; kDontEnum members take
    // no part in the owner links.
    ScriptObject* replaced
        = tracked && !(slotAttributes(*slot) & kDontEnum) ? objectOf(slot->value.unboxed()) : nullptr;
    // Storing the same object again leaves its owner link untouched, neither removed nor added a
    // second time.
    const bool sameValue = replaced && replaced == objectOf(value.unboxed());
    if (replaced && !sameValue)
        unlinkMemberValue(object, objectAtom(replaced));
    // Unlinking had to come before this store, which overwrites the old value. Linking the new one
    // follows once the slot holds it.
    object->assignKeepingBinding(slot, value);
    removeSlotAttributes(*slot, static_cast<uint16_t>(clear | kHiddenFrom6));
    if (tracked && !sameValue && !(slotAttributes(*slot) & kDontEnum))
        linkMemberValue(object, value);
    if (clipWithFields) {
        // The new value is bound before it is noted, so that a first store to a field's variable
        // already reaches changedVariables under its path.
        bindToTextField(*player, object, slot, name);
        ScriptAtom binding = slot->value.getAttachment();
        if (binding.tag() == ScriptAtom::kKind5)
            state.changedVariables[static_cast<StringRep16*>(binding.getPointer())].assign(slot->value);
    }

    // A shared object's data reports each store: its layer keeps the change to send or to write.
    if (object->kind() == ScriptObject::kSharedObjectData && state.sharedObjectReport)
        state.sharedObjectReport(object, name);
    if (tracked)
        passChangeToOwners(object);
    // Links, flags and event bits follow the member after the store, so a store refused above
    // leaves them alone.
    noteSpecialMember(*player, state, object, name, value);
    if (state.debuggerWatches > 0)
        player->debuggerMemberWritten(object, name);
    if (state.debuggerConnected && !state.buildingGlobals && slot)
        player->debuggerMemberStored(object, name, slot->value, slotAttributes(*slot));
    return slot;
}

MemberSlot* SetMemberByName(ScriptObject* object, const char* name, ScriptAtom value, uint16_t flags)
{
    if (!object || !object->player())
        return nullptr;
    return SetMember(object, object->player()->classic().intern(name), value, flags);
}

namespace {

// kNone lets the chain walk go on, kFound means the value is in out, and kAbsent ends the search
// as not found, even if a prototype has a member of that name.
enum class Special { kNone, kFound, kAbsent };

// The value of a clip peer's display object as a member value: its peer's clip reference.
Special clipValue(ClassicPlayer& player, void* displayObject, ScriptAtom* out, bool create)
{
    ScriptObject* peer = clipPeerOf(player, displayObject, create);
    if (!peer)
        return Special::kAbsent;
    // A peer the running code may not script is answered like one that does not exist.
    if (!player.canScriptAccess(peer))
        return Special::kAbsent;
    out->setObject(peer, player);
    return Special::kFound;
}

// The names a clip peer answers from its display object: "_global", "_parent", "_root", level names,
// its children and its display properties.
Special clipPeerName(ClassicPlayer& player, ScriptObject* clip, StringRep16* name, ScriptAtom* out, bool access,
    bool caseSensitive, int32_t running)
{
    void* displayObject = clip->getDisplayObject();
    ClassicState& state = player.classic();
    auto same
        = [&](StringRep16* known) { return name == known || (!caseSensitive && name->equalsIgnoringCase(known)); };
    // The names in this block start with an underscore, so other names skip the comparisons. An
    // underscore name that matches none of them can still be a child or a display property.
    if (name->length() && name->chars()[0] == u'_') {
        if (running >= 6 && same(state.name.global)) {
            ScriptObject* global = getGlobalObject(player, true);
            if (!global)
                return Special::kAbsent;
            out->copyRaw(objectAtom(global));
            return Special::kFound;
        }
        if (same(state.name.parent)) {
            void* parent = player.clipParent(displayObject);
            // A clip without a parent answers undefined as a found value, so the prototypes are
            // not asked for "_parent".
            if (!parent) {
                *out = ScriptAtom();
                return Special::kFound;
            }
            return clipValue(player, parent, out, true);
        }
        if (same(state.name.root)) {
            void* root = player.clipRoot(displayObject);
            if (!root) {
                *out = ScriptAtom();
                return Special::kFound;
            }
            return clipValue(player, root, out, true);
        }
        // A level number without a loaded root is absent and ends the search, unlike a parent or
        // root that is not there, which reads as undefined.
        int32_t level = parseLevelNumber(name->utf8(), false, caseSensitive);
        if (level >= 0) {
            void* root = player.levelRoot(level);
            return root ? clipValue(player, root, out, true) : Special::kAbsent;
        }
    }
    if (access) {
        // A child is looked up before the display properties, so a child named like a property
        // wins. Creating its peer is requested just for the case-sensitive reader in movies from
        // version 8 on.
        if (void* child = player.clipChild(displayObject, name, caseSensitive))
            return clipValue(player, child, out, caseSensitive && player.currentMovieVersion() >= 8);
    }
    int32_t property = propertyIndexOfName(player, name);
    if (property >= 0) {
        if (!access && caseSensitive && (property == 20 || property == 21)) {
            *out = ScriptAtom();
            return Special::kAbsent;
        }
        // A property without an answer falls through to kNone, and the walk goes on to the
        // prototypes.
        if (player.getDisplayProperty(displayObject, property, out))
            return Special::kFound;
    }
    return Special::kNone;
}

// Walks from start along the prototypes, asking each object in turn for its own slot, its clip
// names and its field's scroll positions. __resolve has its chance after the whole chain has
// failed. Getters and __resolve run with start as this, wherever on the chain they were found.
// False means not found, not accessible, or that start died during such a call.
bool getMemberImpl(ClassicPlayer& player, ScriptObject* start, StringRep16* name, ScriptAtom* out, uint32_t flags,
    ScriptObject** owner, bool caseSensitive)
{
    if (!start || !name)
        return false;
    ClassicState& state = player.classic();
    tbgc::GCWeakRef* alive = tbgc::gcGetWeakRef(start);
    int32_t running = player.runningCodeVersion();
    ScriptObject* resolver = nullptr;
    ScriptObject* previous = nullptr;
    ScriptObject* p = start;
    for (int32_t walked = 0; p;) {
        bool access = player.canScriptAccess(p);
        if (access) {
            MemberSlot* slot = caseSensitive ? p->findMemberExact(name) : p->findMember(name);
            // A hidden slot counts as not there: the clip names and the prototypes are still
            // asked.
            if (slot && !hiddenOnRead(slotAttributes(*slot), running, caseSensitive)) {
                if (p->getDisplayObject() && player.hasBoundTextFields())
                    bindToTextField(player, p, slot, name);
                // With the chain A, B, C and the member in C, kReportOwner gives C. Otherwise,
                // from content version 7 on, the owner is the object before it, B. A member found
                // on start itself leaves the owner unset.
                if ((flags & kReportOwner) && p != start && owner)
                    *owner = p;
                else if (owner && player.contentVersion() >= 7 && previous)
                    *owner = previous;
                PropertyRecord* record = nullptr;
                // The case-sensitive reader trusts the slot's mark and saves the table lookup; the
                // other one always looks.
                if (!caseSensitive || (slotAttributes(*slot) & kHasPropertyRecord))
                    record = p->findPropertyRecord(name);
                // Limits re-entry: the case-sensitive reader lets a getter nest until its depth
                // passes 64, the other asks mayCall(). While the debugger reads, no getter runs.
                // Where a call is not allowed the reader gets the slot's raw value.
                bool callable = record && objectOf(record->getter)
                    && (caseSensitive ? record->depth <= 64 : record->mayCall()) && !state.debuggerReading;
                if (callable) {
                    callGetter(player, start, record, out);
                    // The getter may have released start, and then the read fails although a value
                    // was popped.
                    return alive->get() != nullptr;
                }
                *out = slot->value;
                return true;
            }
        }
        if (p->getDisplayObject() && running >= 5) {
            Special special = clipPeerName(player, p, name, out, access, caseSensitive, running);
            if (special != Special::kNone)
                return special == Special::kFound;
        }
        // A text field's variable object answers its field's scroll positions.
        if (ScriptAtom field = p->auxData().textFieldName; field.tag() == ScriptAtom::kKind5) {
            bool scroll = sameName(player, name, state.intern("scroll"));
            if (scroll || sameName(player, name, state.intern("maxscroll"))) {
                double position = 0;
                if (!access) {
                    *out = ScriptAtom();
                    return false;
                }
                if (player.textFieldScroll(static_cast<StringRep16*>(field.getPointer())->utf8(), !scroll, &position)) {
                    // Scripts count scroll positions from 1, so a field at position 0 answers 1.
                    out->setNumber(player, position + 1);
                    return true;
                }
            }
        }
        // Code below version 5 knows no prototypes, so the search ends with the start object.
        if (running < 5)
            break;
        // An object the code may not access ends the walk with undefined; the prototypes behind it
        // are not asked.
        if (!access) {
            *out = ScriptAtom();
            return false;
        }
        // The first object on the chain with a __resolve wins, but it is just remembered: a real
        // member further along still takes precedence.
        if ((flags & kConsultResolve) && !resolver && (p->flags() & ScriptObject::kHasResolve) && p->findResolve())
            resolver = p;
        previous = p;
        // A clip peer takes its class on the first walk past it.
        if (p->getDisplayObject() && !p->protoLink() && !p->findMember(state.name.proto))
            setObjectClass(player, p, state.intern("MovieClip"), false);
        // The case-sensitive reader follows the bare link, the other one the version-gated
        // "__proto__" member.
        ScriptObject* next = caseSensitive ? p->protoLink() : p->getProto();
        // No slot answered "__proto__" here, so the link itself is the value.
        if (running >= 6 && name == state.name.proto && next) {
            out->copyRaw(ScriptAtom::fromPointer(next, ScriptAtom::kObject));
            return true;
        }
        if (next && ++walked > kMaxPrototypes) {
            reachPrototypeLimit(player);
            return false;
        }
        p = next;
    }
    if (resolver) {
        // __resolve receives the name that was not found as its one argument, and its result
        // becomes the member's value. The read then counts as found as long as start is alive,
        // even for undefined.
        MemberSlot* slot = resolver->findResolve();
        if (slot && objectOf(slot->value)) {
            state.stack.push(ScriptAtom::fromPointer(name, ScriptAtom::kKind5));
            callFunctionAndRunActions(player, start, nullptr, nullptr, 1, false, objectOf(slot->value));
            *out = state.stack.pop();
            return alive->get() != nullptr;
        }
    }
    return false;
}

} // namespace

bool GetMember(ClassicPlayer& player, ScriptObject* object, StringRep16* name, ScriptAtom* out, uint32_t flags,
    ScriptObject** owner)
{
    return getMemberImpl(player, object, name, out, flags, owner, false);
}

bool GetMemberCaseSensitive(ClassicPlayer& player, ScriptObject* object, StringRep16* name, ScriptAtom* out,
    uint32_t flags, ScriptObject** owner)
{
    return getMemberImpl(player, object, name, out, flags, owner, true);
}

// The movie's version picks the reader: exact names from 7 on, names without regard to case
// before.
bool getMemberOf(ClassicPlayer& player, ScriptObject* object, StringRep16* name, ScriptAtom* out)
{
    if (player.currentMovieVersion() >= 7)
        return GetMemberCaseSensitive(player, object, name, out, 0, nullptr);
    return GetMember(player, object, name, out, 0, nullptr);
}

// Takes the member out together with what hangs on it: tracking links, index entry, text-field
// binding, event bit, resolve flag and accessors. False means no such member or one marked
// kDontDelete, with nothing changed.
bool ScriptObject::deleteMember(StringRep16* name)
{
    MemberSlot* slot = findMember(name);
    if (!slot || (slotAttributes(*slot) & kDontDelete))
        return false;
    // A shared object's data reports the removal once the member is gone.
    const bool reportRemoval = m_kind == kSharedObjectData && m_player && m_player->classic().sharedObjectReport;
    // Name and binding are read now because clearSlot wipes them, and the steps after it still
    // need them. Unlinking and the index removal also come before the clearing.
    StringRep16* slotNameString = slotName(*slot);
    ScriptAtom binding = slot->value.getAttachment();
    // The value leaves change tracking here when this object is tracked.
    const bool tracked = isTrackedForSharing(this);
    if (tracked && !(slotAttributes(*slot) & kDontEnum))
        unlinkMemberValue(this, slot->value);
    if (m_index)
        m_index->remove(m_slots, slotNameString, !m_player || m_player->namesAreCaseSensitive());
    clearSlot(*slot);
    if (m_player && getDisplayObject()) {
        auto& changed = m_player->classic().changedVariables;
        if (auto found = binding.tag() == ScriptAtom::kKind5
                ? changed.find(static_cast<StringRep16*>(binding.getPointer()))
                : changed.end();
            found != changed.end()) {
            // A change noted for the field's variable is dropped with the member; otherwise the
            // value of a deleted member would stay in changedVariables.
            found->second.release();
            changed.erase(found);
        }
        if (m_player->hasBoundTextFields()) {
            std::string path = clipVariablePath(*m_player, this, name);
            if (!path.empty())
                m_player->clearTextFields(path.c_str());
        }
    }
    if (startsWithOn(name)) {
        int32_t event = clipEventIndex(name);
        // Clears the bit on this object alone. Handlers on its prototypes keep theirs.
        if (event >= 0)
            m_eventMask &= ~(1u << event);
    }
    if (m_player && sameName(*m_player, name, m_player->classic().name.resolve))
        clearFlags(kHasResolve);
    if (m_player && m_player->classic().debuggerConnected)
        m_player->debuggerMemberDeleted(this, name);
    // The accessors go, but a record with a watch stays in the table, so the watch acts again once
    // the member is stored anew.
    removeProperty(name);
    if (reportRemoval)
        m_player->classic().sharedObjectReport(this, name);
    if (tracked)
        passChangeToOwners(this);
    return true;
}

// Sets the one watch a member can have; a second call replaces callback and data. The member need
// not exist yet, since SetMember marks the slot when it creates it. An existing getter/setter
// record of the name is shared.
bool ScriptObject::watch(StringRep16* name, ScriptAtom callback, ScriptAtom data)
{
    if (!m_player || !name || !name->length() || !tapestry::isCallable(callback))
        return false;
    PropertyRecordHolder* holder = ensureHolder(this);
    PropertyRecord* record = findPropertyRecord(name);
    if (!record) {
        record = PropertyRecord::create(gc());
        // This reference belongs to the table; unwatch and removeProperty give it back when they
        // take the entry out.
        record->incrementRef();
        holder->table.insert(
            gc(), holder, name, reinterpret_cast<uintptr_t>(record), m_player->namesAreCaseSensitive());
    }
    record->watchCallback.storeWithBarrier(gc(), record, callback);
    record->watchData.storeWithBarrier(gc(), record, data);
    if (MemberSlot* slot = findMember(name))
        addSlotAttributes(gc(), m_slots, *slot, kHasPropertyRecord);
    return true;
}

bool ScriptObject::unwatch(StringRep16* name)
{
    PropertyRecordHolder* holder = auxData().propertyRecords;
    if (!holder || !name || !name->length())
        return false;
    PropertyRecord* record = findPropertyRecord(name);
    // A record that also carries a getter is left as it is, and the answer is false.
    if (!record || !record->getter.isUndefined())
        return false;
    if (MemberSlot* slot = findMember(name))
        removeSlotAttributes(*slot, kHasPropertyRecord);
    bool removed = holder->table.remove(name, m_player->namesAreCaseSensitive());
    if (removed)
        record->decrementRef();
    return removed;
}

// Turns a member into a getter/setter property. The getter has to be a function, the setter a
// function or null, and null makes stores skip the setter call. A watch already set on the name
// keeps working, because both live in the same record.
bool ScriptObject::addProperty(StringRep16* name, ScriptAtom getter, ScriptAtom setter, uint16_t attributes)
{
    if (!m_player || !name || !name->length() || !tapestry::isCallable(getter))
        return false;
    if (!tapestry::isCallable(setter) && setter.bits() != ScriptAtom::kNull)
        return false;
    MemberSlot* slot = findMember(name);
    if (!slot) {
        // The flag keeps an inherited property of the same name from taking this store. Without it
        // SetMember could answer the prototype's slot, and the attributes below would land there.
        slot = SetMember(this, name, ScriptAtom(), kNoInheritedProperty);
        if (!slot)
            return false;
    }
    addSlotAttributes(gc(), m_slots, *slot, static_cast<uint16_t>(attributes | kHasPropertyRecord));
    PropertyRecordHolder* holder = ensureHolder(this);
    PropertyRecord* record = findPropertyRecord(name);
    if (!record) {
        record = PropertyRecord::create(gc());
        record->incrementRef();
        holder->table.insert(
            gc(), holder, name, reinterpret_cast<uintptr_t>(record), m_player->namesAreCaseSensitive());
    }
    record->getter.storeWithBarrier(gc(), record, getter);
    record->setter.storeWithBarrier(gc(), record, setter);
    // SetMember's walk passes over prototypes without this flag, so without it objects that
    // inherit from this one would never reach the setter.
    addFlags(kHasProperties);
    return true;
}

void ScriptObject::removeProperty(StringRep16* name)
{
    PropertyRecord* record = findPropertyRecord(name);
    if (!record)
        return;
    record->getter.release();
    record->setter.release();
    // With a watch left, record and slot mark have to stay, or stores would no longer call the
    // callback.
    if (record->watchCallback.isUndefined()) {
        if (MemberSlot* slot = findMember(name))
            removeSlotAttributes(*slot, kHasPropertyRecord);
        if (auxData().propertyRecords->table.remove(name, m_player->namesAreCaseSensitive()))
            record->decrementRef();
    }
}

// Getter and setter are two function objects around the same routine, told apart by the index each
// one carries.
bool ScriptObject::addNativeProperty(
    StringRep16* name, NativeRoutine routine, int32_t getterIndex, int32_t setterIndex, uint16_t attributes)
{
    if (!m_player)
        return false;
    ScriptObject* getter = newScriptObject(*m_player, 0);
    ScriptAtom getterAtom = ScriptAtom::fromPointer(getter, ScriptAtom::kObject);
    getter->setNativeFunction(routine);
    // The index itself is stored in the pointer, so the data points to no memory and must not be
    // dereferenced or freed.
    getter->setNativeData(reinterpret_cast<void*>(static_cast<intptr_t>(getterIndex)));
    ScriptObject* setter = newScriptObject(*m_player, 0);
    ScriptAtom setterAtom = ScriptAtom::fromPointer(setter, ScriptAtom::kObject);
    setter->setNativeFunction(routine);
    setter->setNativeData(reinterpret_cast<void*>(static_cast<intptr_t>(setterIndex)));
    return addProperty(name, getterAtom, setterAtom, attributes);
}

// Goes through SetMember so that the prototype link and the events flag follow the member.
void ScriptObject::setProto(ScriptAtom value, uint16_t attributes)
{
    if (m_player)
        SetMember(this, m_player->classic().name.proto, value, static_cast<uint16_t>(attributes | 3));
}

namespace {

MemberSlot* storeForNatives(ScriptObject* object, const char* name, ScriptAtom value)
{
    if (!object || !object->player())
        return nullptr;
    ClassicState& state = object->player()->classic();
    StringRep16* interned = state.intern(name);
    // Shared-object data reports its stores itself.
    bool reports = object->kind() != ScriptObject::kSharedObjectData && object->auxData().listenerList;
    // This report goes out before the store, and also when SetMember then refuses it.
    if (reports && state.sharedObjectReport)
        state.sharedObjectReport(object, interned);
    return SetMember(object, interned, value, 0);
}

} // namespace

MemberSlot* setMemberString(ScriptObject* object, const char* name, const char* text)
{
    if (!object || !object->player())
        return nullptr;
    // A null text is stored as an empty string, not as null or undefined.
    return storeForNatives(object, name, stringAtom(*object->player(), text ? text : ""));
}

MemberSlot* setMemberNumber(ScriptObject* object, const char* name, double value)
{
    if (!object || !object->player())
        return nullptr;
    ScriptAtom number;
    number.setNumber(*object->player(), value);
    return storeForNatives(object, name, number);
}

MemberSlot* setMemberBoolean(ScriptObject* object, const char* name, bool value)
{
    return storeForNatives(object, name, ScriptAtom::fromBits(value ? ScriptAtom::kTrue : ScriptAtom::kFalse));
}

// Adds a list of native properties to the instance's prototype, so that all objects sharing it get
// them at once. The flag on the prototype makes later calls return false without adding anything.
// Without markInstalled a further list can still follow.
bool installNativeProperties(
    ScriptObject* instance, const char* names, NativeRoutine routine, int32_t firstIndex, bool markInstalled)
{
    ScriptObject* prototype = instance ? instance->getProto() : nullptr;
    if (!prototype || (prototype->flags() & ScriptObject::kNativePropertiesInstalled))
        return false;
    ClassicPlayer& player = *prototype->player();
    // The property functions belong to the prototype's context, whatever context asks.
    ClassicPlayer::ContextScope scope(player, prototype->getSecurityContext());
    int32_t index = firstIndex;
    // The names lie one behind the other, each with its terminator, and an empty name ends the
    // list. With firstIndex 10 the first name gets getter 10 and setter 11, the second 12 and 13.
    for (const char* name = names; *name; name += std::strlen(name) + 1) {
        prototype->addNativeProperty(player.classic().intern(name), routine, index, index + 1, 0);
        index += 2;
    }
    if (markInstalled)
        prototype->addFlags(ScriptObject::kNativePropertiesInstalled);
    return true;
}

// Null and empty text both give the shared empty name, so the table is asked just for real text.
ScriptAtom internStringUtf16(ClassicPlayer& player, const char16_t* text)
{
    int32_t length = 0;
    while (text && text[length])
        ++length;
    StringRep16* name = length ? player.classic().names.intern(text, length, player.contentVersion() < 6)
                               : player.classic().name.empty;
    return ScriptAtom::fromPointer(name, ScriptAtom::kKind5);
}

// The caller owns the copy and frees it with std::free, as utf8TextOf does. An atom that is
// neither a string nor a name gives an empty text; nothing is converted.
char* toNewUtf8(ScriptAtom atom)
{
    ScriptAtom plain = atom.unboxed();
    if (plain.tag() == ScriptAtom::kString || plain.tag() == ScriptAtom::kKind5)
        return duplicateCString(static_cast<StringRep16*>(plain.getPointer())->utf8());
    return duplicateCString("");
}

std::string utf8TextOf(ScriptAtom atom)
{
    char* text = toNewUtf8(atom);
    std::string value = text ? text : "";
    std::free(text);
    return value;
}

bool isNonEmptyName(ScriptAtom atom)
{
    return atom.tag() == ScriptAtom::kKind5 && atom.getPointer()
        && static_cast<StringRep16*>(atom.getPointer())->length() > 0;
}

ScriptAtom bindingOf(const MemberSlot& slot) { return slot.value.getAttachment(); }

} // namespace tapestry
