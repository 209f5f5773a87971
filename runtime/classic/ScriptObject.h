#pragma once

#include "runtime/classic/GCArray.h"
#include "runtime/classic/ScriptAtom.h"
#include "runtime/foundation/memory/GCObject.h"

#include <cstdint>
#include <string>

namespace tapestry {

class ClassicPlayer;
class PropertyRecord;
class ScriptObject;
class SecurityContext;
class StringRep16;
struct NativeCallInfo;

// A native routine of the older model: one routine serves a class and switches on the method index.
using NativeRoutine = void (*)(NativeCallInfo* info);
using NativeDataRelease = void (*)(ScriptObject* object, void* nativeData);

// Member attribute bits (the union of a slot's two low bits and its name record's extended word).
enum MemberAttributes : uint16_t {
    kDontEnum = 0x0001,
    kDontDelete = 0x0002,
    kReadOnly = 0x0004,
    kHiddenUpTo5 = 0x0080,
    kHiddenFrom6 = 0x0100,
    kHiddenUpTo6 = 0x0400,
    kHasPropertyRecord = 0x0800,
    kHiddenUpTo7 = 0x1000,
    kHiddenUpTo8 = 0x2000,
    kHiddenUpTo9 = 0x4000,
};
constexpr uint16_t kVersionGates
    = kHiddenUpTo5 | kHiddenFrom6 | kHiddenUpTo6 | kHiddenUpTo7 | kHiddenUpTo8 | kHiddenUpTo9;

// The extended name record of a member slot: the name, the serialisers' flag byte and the
// attribute bits above the slot word's two.
struct MemberNameRecord : tbgc::GCObject {
    StringRep16* name = nullptr;
    uint8_t flags = 0;
    uint16_t attributes = 0;
};

// The weak reference through which values point at an object: a movie-clip atom (tag 3) points to
// the object's own handle, which also keeps a plain pointer back to its object.
// A clip peer's handle keeps the target path of its display object ("." separators, collected
// text) and resolves that path again from the root movie's root clip once the peer has died.
struct ScriptObjectHandle : tbgc::GCObject {
    tbgc::GCWeakRef* weak = nullptr;
    ScriptObject* object = nullptr;
    char* path = nullptr;
    ClassicPlayer* player = nullptr;
    uint8_t resolveByPath = 0;

    // The object, or null once it has died and its path (if any) designates nothing (or, unless
    // skipSecurity, when the running script may not reach it).
    ScriptObject* resolve(bool skipSecurity) const;
};

// The table of an object's property records: open addressing keyed by interned names, probed from
// the folded twin's address so that names differing in case meet; key 0 empty, 1 deleted.
struct AtomTable {
    GCArray<NameTableEntry>* items = nullptr;
    uint32_t capacity = 0;
    uint32_t used = 0;
    uint32_t deleted = 0;

    void init(tbgc::GC* gc, const void* holder, uint32_t capacity);
    bool insert(tbgc::GC* gc, const void* holder, StringRep16* key, uintptr_t value, bool caseSensitive);
    bool lookup(StringRep16* key, uintptr_t* out, bool caseSensitive) const;
    bool remove(StringRep16* key, bool caseSensitive);
    void grow(tbgc::GC* gc, const void* holder);
    void clear();
    // For a table whose values are counted objects: releases every live value, then clears.
    void releaseValues();

private:
    uint32_t probe(StringRep16* key, bool caseSensitive) const;
};

// The holder of an object's property records (name -> counted PropertyRecord).
struct PropertyRecordHolder : tbgc::GCObject {
    AtomTable table;
};

// The name index of an object with many slots: name -> slot number (-1 empty, -2 deleted).
struct MemberIndex : tbgc::GCObject {
    int32_t* entries = nullptr;
    uint32_t capacity = 0;
    uint32_t used = 0;
    uint32_t deleted = 0;

    static MemberIndex* create(tbgc::GC* gc, uint32_t capacity);
    int32_t find(GCArray<MemberSlot>* slots, const StringRep16* name, bool caseSensitive) const;
    void insert(tbgc::GC* gc, GCArray<MemberSlot>* slots, int32_t slotNumber, bool caseSensitive);
    bool remove(GCArray<MemberSlot>* slots, const StringRep16* name, bool caseSensitive);
    // Reinserts every live entry (case-sensitively) into fresh entries of the capacity.
    void rebuild(tbgc::GC* gc, GCArray<MemberSlot>* slots, uint32_t newCapacity);
    // Empties the index and enters every named slot of the used range.
    void reindex(tbgc::GC* gc, GCArray<MemberSlot>* slots, uint32_t usedSlots, bool caseSensitive);

private:
    uint32_t probe(GCArray<MemberSlot>* slots, const StringRep16* name, bool caseSensitive) const;
};

// One link of an object reachable from shared-object data to an object holding it in a member
// (weak: an owner that died is skipped). ChangeTracking.h keeps these lists.
struct OwnerLinkEntry {
    tbgc::GCWeakRef* owner;

    static void trace(tbgc::GC* gc, OwnerLinkEntry& entry) { gc->markObject(entry.owner); }
    static void clear(OwnerLinkEntry&) { }
};

// The auxiliary record of an object; every object shares its player's default record until the
// first write of one of its fields.
struct AuxiliaryData : tbgc::GCObject {
    PropertyRecordHolder* propertyRecords = nullptr;
    ScriptAtom textFieldName;
    ScriptObjectHandle* handle = nullptr;
    ScriptObjectHandle* secondHandle = nullptr;
    void* nativeData = nullptr;
    int32_t classWord = -1;
    int32_t soundWord = 0;
    char* pathText = nullptr;
    NativeRoutine nativeFunction = nullptr;
    NativeDataRelease releaseCallback = nullptr;
    void* listenerList = nullptr;
    // Set when the object's player went first: the release callback then runs without a scope.
    bool playerGone = false;
    // The owner links of shared-object change tracking: the first ownerLinkCount entries are used.
    GCArray<OwnerLinkEntry>* ownerLinks = nullptr;
    uint32_t ownerLinkCount = 0;
};

// An object of the older scripting model: reference counted and collected, with member slots
// (values counted, names interned, attribute bits), a name index once it has many slots, the
// prototype link of its "__proto__", the event mask of its clip event handlers, its auxiliary
// record, the security contexts it was made in and its kind byte.
class ScriptObject : public tbgc::RCObject {
public:
    enum Kind : uint8_t {
        kPlainObject = 0,
        kTextField = 2,
        kButton = 3,
        kNumber = 4,
        kBoolean = 5,
        kString = 6,
        kArray = 7,
        kDate = 8,
        kSound = 9,
        kXml = 10,
        kXmlNode = 11,
        kCamera = 12,
        kMicrophone = 13,
        kSharedObjectData = 20,
        kLoadVars = 25,
        kColorTransform = 37,
        kWrappedObject = 39,
    };
    enum Flags : uint8_t {
        kHasProperties = 1,
        kNativePropertiesInstalled = 2,
        kHasResolve = 4,
        // Set by the debugger agent's report of the object's getter values.
        kGetterValuesReported = 8,
    };

    ScriptObject(ClassicPlayer* player, uint32_t capacity, uint8_t kind = kPlainObject);
    ~ScriptObject() override;
    // Objects are traced exactly: the tracer marks the own auxiliary record (the player's shared
    // default is its state's), the slots, the name index, the prototype link, the parent's handle
    // and the cached class name. The player and the security contexts are not collected.
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // A new object of the player (its security contexts stored); `create` makes one without player.
    static ScriptObject* newScriptObject(ClassicPlayer& player, uint32_t capacity);
    static ScriptObject* newScriptArray(ClassicPlayer& player, uint32_t capacity);
    static ScriptObject* create(tbgc::GC* gc, uint8_t kind);

    virtual bool isFunction() const { return auxData().nativeFunction != nullptr; }
    virtual void* getDisplayObject() const { return nullptr; }
    bool isCallable() const { return isFunction(); }

    ClassicPlayer* player() const { return m_player; }
    uint8_t kind() const { return m_kind; }
    void setKind(uint8_t kind) { m_kind = kind; }
    uint8_t flags() const { return m_flags; }
    void addFlags(uint8_t flags) { m_flags |= flags; }
    void clearFlags(uint8_t flags) { m_flags &= static_cast<uint8_t>(~flags); }
    uint32_t eventMask() const { return m_eventMask; }
    void setEventMask(uint32_t mask) { m_eventMask = mask; }
    ScriptObject* protoLink() const { return m_protoLink; }
    void setProtoLink(ScriptObject* proto);
    int32_t debuggerId() const { return m_debuggerId; }
    // The object under which this one is defined (followed to build dotted class names).
    ScriptObject* getParent() const { return m_parentHandle ? m_parentHandle->resolve(true) : nullptr; }
    void setParentHandle(ScriptObjectHandle* handle);
    void setDebuggerId(int32_t id) { m_debuggerId = id; }
    // The class name the debugger reports (undefined until computed or given; the global object's
    // members take their member names).
    ScriptAtom classNameCache() const { return m_classNameCache; }
    void setClassNameCache(ScriptAtom name) { m_classNameCache.storeWithBarrier(gc(), this, name); }

    // Slots.
    GCArray<MemberSlot>* slots() const { return m_slots; }
    uint32_t usedSlots() const { return m_used; }
    uint32_t slotCapacity() const { return m_capacity; }
    MemberIndex* memberIndex() const { return m_index; }
    MemberSlot* slotAt(uint32_t i) const { return &(*m_slots)[i]; }
    // Changes whenever the slots are compacted or grown (slot numbers then change).
    uint32_t slotGeneration() const { return m_slotGeneration; }

    // Own members only. findMember uses the player's case rule and security check; findMemberExact
    // is case-sensitive, unchecked, and caches the slot found.
    MemberSlot* findMember(const StringRep16* name) const;
    MemberSlot* findMemberExact(const StringRep16* name);
    MemberSlot* findMemberIgnoringCase(const char* name) const;
    MemberSlot* findMemberByName(const char* name) const;
    MemberSlot* findResolve() const;
    // Appends a slot for the name (growing or compacting the array first when full) and enters it
    // into the name index; the slot's value is undefined.
    MemberSlot* appendSlot(const StringRep16* name, uint16_t attributes);
    // Moves the live slots to the front of the same array, or of one twice as large when at least
    // three quarters of the slots are live.
    void compactOrGrow();

    // Auxiliary record.
    const AuxiliaryData& auxData() const;
    bool hasOwnAuxData() const { return !(m_aux & 1); }
    AuxiliaryData* ensureAuxData();
    void setNativeData(void* data);
    // Native data that is itself a collected object (stored with the write barrier).
    void setNativeObject(void* collected);
    void setNativeFunction(NativeRoutine routine);
    void setNativeDataRelease(NativeDataRelease callback);
    void setClassWord(int32_t word);
    void setSoundWord(int32_t word);
    void setPropertyRecords(PropertyRecordHolder* holder);
    void setTextFieldName(ScriptAtom name);
    void setPathText(const char* text);
    void** listenerListOf();
    int32_t methodIndex() const { return static_cast<int32_t>(reinterpret_cast<intptr_t>(auxData().nativeData)); }
    ScriptObjectHandle* getHandle();
    ScriptObjectHandle* getSecondHandle();

    // Security contexts: the override context when set, else the one the object was made in.
    SecurityContext* getSecurityContext() const { return m_override ? m_override : m_securityContext; }
    void setOwnSecurityContext(SecurityContext* context) { m_override = context; }
    void setInheritedSecurityContext(SecurityContext* context) { m_securityContext = context; }

    // Members with prototype chains, watches and getter/setter properties.
    bool deleteMember(StringRep16* name);
    ScriptObject* getProto();
    PropertyRecord* findPropertyRecord(const StringRep16* name) const;
    bool watch(StringRep16* name, ScriptAtom callback, ScriptAtom data);
    bool unwatch(StringRep16* name);
    bool addProperty(StringRep16* name, ScriptAtom getter, ScriptAtom setter, uint16_t attributes);
    void removeProperty(StringRep16* name);
    bool addNativeProperty(
        StringRep16* name, NativeRoutine routine, int32_t getterIndex, int32_t setterIndex, uint16_t attributes);
    void setProto(ScriptAtom value, uint16_t attributes);
    // Stores a value into a slot of this object (counted, with the barrier), re-boxed with the
    // slot's text-field binding when it had one.
    void assignKeepingBinding(MemberSlot* slot, ScriptAtom value);

    // Arrays and elements.
    void setLength(int32_t length, bool createIfMissing);
    int32_t getLength();
    int32_t getLengthAsIndex();
    void appendElement(ScriptAtom value, uint16_t flags);
    void getElement(int32_t index, ScriptAtom* out);
    MemberSlot* setElement(int32_t index, ScriptAtom value);
    void popElement(ScriptAtom* out);
    void moveElement(int32_t from, int32_t to);
    int32_t shiftElements(int32_t count);
    bool findNameOfValue(ScriptAtom value, ScriptAtom* outName);

    // Element names come from this cache of interned decimal texts.
    StringRep16* indexName(int32_t index) const;

    tbgc::GC* gc() const { return gcOf(this); }

private:
    friend class ScriptAtom;
    ScriptObjectHandle* newHandle(bool withBackPointer);

    ClassicPlayer* m_player;
    ScriptObject* m_protoLink = nullptr;
    uint32_t m_lastSlot = 0;
    // Counts the compactions of the slots (in place or into a larger array).
    uint32_t m_slotGeneration = 0;
    MemberIndex* m_index = nullptr;
    GCArray<MemberSlot>* m_slots = nullptr;
    uint32_t m_used = 0;
    uint32_t m_capacity = 0;
    uint32_t m_eventMask = 0;
    uintptr_t m_aux;
    SecurityContext* m_securityContext = nullptr;
    SecurityContext* m_override = nullptr;
    int32_t m_debuggerId;
    ScriptObjectHandle* m_parentHandle = nullptr;
    ScriptAtom m_classNameCache;
    uint8_t m_flags = 0;
    uint8_t m_kind;
    [[maybe_unused]] uint16_t m_watchWords[2] = { 0, 0 };
};

// The script peer of a display object (a clip, button, text field or the node of a Sprite): made on
// first need with capacity 4 and the security context of the display object's movie. The player's
// ClassicState keeps it for its display object (a counted reference) until releaseClipPeer.
class ClipScriptObject : public ScriptObject {
public:
    ClipScriptObject(ClassicPlayer* player, void* displayObject);
    ~ClipScriptObject() override;
    // The object's members, then the display object when it is a collected one.
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;
    void* getDisplayObject() const override { return m_displayObject; }
    // The display object is gone (or the player's state is): the peer stands alone.
    void detach() { m_displayObject = nullptr; }

private:
    void* m_displayObject;
};
// The peer of a display object: the one it has, else (with create) a new one; null without a
// display object.
ClipScriptObject* clipPeerOf(ClassicPlayer& player, void* displayObject, bool create);
// The display object goes: its peer no longer refers to it and loses the reference it held.
void releaseClipPeer(ClassicPlayer& player, const void* displayObject);
// Copies the display object's init object onto it: each enumerable member in slot order, display
// property names as display properties, the others as members of its peer; the init object is
// let go in every case.
void applyInitObject(ClassicPlayer& player, void* displayObject);
// The same copy of a given init object (nothing for null).
void copyInitObject(ClassicPlayer& player, void* displayObject, ScriptObject* init);

// The object of an object atom (boxes unwrapped), else null; and the atom of an object.
inline ScriptObject* objectOf(ScriptAtom atom)
{
    return atom.kind() == ScriptAtom::kObject ? static_cast<ScriptObject*>(atom.getPointer()) : nullptr;
}
inline ScriptAtom objectAtom(ScriptObject* object) { return ScriptAtom::fromPointer(object, ScriptAtom::kObject); }

// The member slot's name (null for a hole) and attributes.
StringRep16* slotName(const MemberSlot& slot);
uint16_t slotAttributes(const MemberSlot& slot);
void addSlotAttributes(tbgc::GC* gc, const void* slots, MemberSlot& slot, uint16_t bits);
void removeSlotAttributes(MemberSlot& slot, uint16_t bits);
void setSlotName(tbgc::GC* gc, const void* slots, MemberSlot& slot, const StringRep16* name);
uint8_t slotRecordFlags(const MemberSlot& slot);
void setSlotRecordFlags(tbgc::GC* gc, const void* slots, MemberSlot& slot, uint8_t flags);
// The serialisers' two marks in the record flags (bits 0 and 1); marking sets bit 0, making the
// name record when the slot has none.
bool slotIsMarked(const MemberSlot& slot);
bool slotIsSecondMarked(const MemberSlot& slot);
void markSlot(tbgc::GC* gc, const void* slots, MemberSlot& slot);
// Releases the value, drops the name record and leaves a hole.
void clearSlot(MemberSlot& slot);

// The longest prototype chain a walk follows (beyond, the debugger is warned and the player's
// prototype-overflow flag set).
constexpr int32_t kMaxPrototypes = 256;

// SetMember flags beside the attribute bits.
constexpr uint16_t kStoreReadOnly = 0x0040;
constexpr uint16_t kNoInheritedProperty = 0x0200;
// GetMember flags.
constexpr uint32_t kConsultResolve = 1;
constexpr uint32_t kReportOwner = 2;

// Assigns a member (prototype setters, watches, read-only members and "length" of arrays honoured);
// the slot written, or null when nothing was stored.
MemberSlot* SetMember(ScriptObject* object, StringRep16* name, ScriptAtom value, uint16_t flags);
MemberSlot* SetMemberByName(ScriptObject* object, const char* name, ScriptAtom value, uint16_t flags);
// Reads a member along the prototype chain: GetMember for content of version 6 and lower (names by
// folded twin), GetMemberCaseSensitive for later content; 1 when found.
bool GetMember(ClassicPlayer& player, ScriptObject* object, StringRep16* name, ScriptAtom* out, uint32_t flags,
    ScriptObject** owner);
bool GetMemberCaseSensitive(ClassicPlayer& player, ScriptObject* object, StringRep16* name, ScriptAtom* out,
    uint32_t flags, ScriptObject** owner);
// The reader for the player's current movie. Like GetMember it reads the value without a reference
// of its own: the caller must not release it.
bool getMemberOf(ClassicPlayer& player, ScriptObject* object, StringRep16* name, ScriptAtom* out);
// Calls the watch callback of a member with (name, old value, new value, data); its result replaces
// the value. With lookOld, an undefined old value is looked up along the prototypes.
void callWatcher(
    ScriptObject* object, PropertyRecord* record, MemberSlot* slot, ScriptAtom* value, bool lookOld, StringRep16* name);
// 1 when the atom is an object whose isFunction is 1.
bool isCallable(ScriptAtom atom);
// The index (0-16, 18) of a clip event handler name, ignoring case, else -1.
int32_t clipEventIndex(const StringRep16* name);

// Convenience stores for natives: each reports the change first for shared-object data (kind 20 or
// a listener list), then stores with flags 0.
MemberSlot* setMemberString(ScriptObject* object, const char* name, const char* text);
MemberSlot* setMemberNumber(ScriptObject* object, const char* name, double value);
MemberSlot* setMemberBoolean(ScriptObject* object, const char* name, bool value);
// Installs native getter/setter properties on the instance's prototype (NUL-separated names ended
// by an empty one, indices firstIndex, firstIndex + 1 per name) once per prototype; 1 when it
// installed them now. A prototype that takes several lists is marked installed with the last
// (markInstalled false for the others).
bool installNativeProperties(
    ScriptObject* instance, const char* names, NativeRoutine routine, int32_t firstIndex, bool markInstalled = true);

// The interned name of a UTF-16 text (the player's empty name for an empty text).
ScriptAtom internStringUtf16(ClassicPlayer& player, const char16_t* text);
// A new sysAlloc'd UTF-8 copy of a string atom's text; the empty text for any other atom.
char* toNewUtf8(ScriptAtom atom);
// The same text as a string.
std::string utf8TextOf(ScriptAtom atom);
// 1 for a name (tag 5) of non-zero length.
bool isNonEmptyName(ScriptAtom atom);
// The binding name of a boxed slot, else undefined.
ScriptAtom bindingOf(const MemberSlot& slot);

// Forward or backward iteration over an object's named slots; ends early when the slots array was
// replaced during the iteration.
class MemberIterator {
public:
    MemberIterator(ScriptObject* object, bool backwards);
    MemberSlot* next();

private:
    ScriptObject* m_object;
    GCArray<MemberSlot>* m_slots;
    uint32_t m_generation;
    int64_t m_next;
    int64_t m_end;
    int32_t m_step;
};

} // namespace tapestry
