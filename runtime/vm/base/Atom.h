#pragma once

#include <cstdint>

namespace tbgc {
class GC;
}

namespace mvmplus {

class BaseObject;
class MvmCore;
class Namespace;
class String;

// Every script value is an Atom: one pointer-sized word whose low three bits are the tag.
//   0 untagged (the empty key of property tables, never a script value)
//   1 object (pointer to a script object; the null object is 1)
//   2 string (pointer to a String; the null string is 2)
//   3 namespace (pointer to a Namespace; the null namespace is 3)
//   4 undefined (only the value 4)
//   5 boolean (false 5, true 13)
//   6 integer (a signed 29-bit value shifted left by 3)
//   7 double (pointer to an 8-byte collected box; never reference counted)
// Every atom below 4 is a null. Tags 1-3 above 7 point to reference-counted collected objects.
using Atom = uintptr_t;

enum AtomTag : uintptr_t {
    kAtomUntagged = 0,
    kAtomObject = 1,
    kAtomString = 2,
    kAtomNamespace = 3,
    kAtomUndefined = 4,
    kAtomBoolean = 5,
    kAtomInteger = 6,
    kAtomDouble = 7,
};

constexpr uintptr_t kAtomTagMask = 7;
constexpr Atom nullObjectAtom = kAtomObject;
constexpr Atom nullStringAtom = kAtomString;
constexpr Atom nullNamespaceAtom = kAtomNamespace;
constexpr Atom undefinedAtom = kAtomUndefined;
constexpr Atom falseAtom = kAtomBoolean;
constexpr Atom trueAtom = kAtomBoolean | 8;
// Range of the integer atoms.
constexpr int32_t kAtomIntegerMin = -268435456;
constexpr int32_t kAtomIntegerMax = 268435455;

constexpr uintptr_t atomKind(Atom atom) { return atom & kAtomTagMask; }
inline void* atomPointer(Atom atom) { return reinterpret_cast<void*>(atom & ~kAtomTagMask); }
constexpr bool atomIsNull(Atom atom) { return atom < kAtomUndefined; }
// An object, string or namespace atom with a pointer: it holds a counted reference where stored.
constexpr bool atomIsCounted(Atom atom) { return atomKind(atom) - 1 < 3 && atom > kAtomTagMask; }
// A counted atom or a double box: a pointer the collector must see.
constexpr bool atomIsCollectedPointer(Atom atom) { return atomIsCounted(atom) || (atomKind(atom) == kAtomDouble); }
constexpr Atom integerAtom(int32_t value)
{
    return (static_cast<uintptr_t>(static_cast<intptr_t>(value)) << 3) | kAtomInteger;
}
constexpr int32_t atomIntegerValue(Atom atom) { return static_cast<int32_t>(static_cast<intptr_t>(atom) >> 3); }
constexpr Atom booleanAtom(bool value) { return value ? trueAtom : falseAtom; }
constexpr bool atomIsUndefined(Atom atom) { return atom == undefinedAtom; }
// Null or undefined.
constexpr bool atomIsNullOrUndefined(Atom atom) { return atom <= kAtomUndefined; }
constexpr bool atomIsInteger(Atom atom) { return atomKind(atom) == kAtomInteger; }
constexpr bool atomIsDouble(Atom atom) { return atomKind(atom) == kAtomDouble; }
constexpr bool atomIsNumber(Atom atom) { return atomKind(atom) >= kAtomInteger; }
constexpr bool atomIsBoolean(Atom atom) { return atomKind(atom) == kAtomBoolean; }
// Non-null atoms of the pointer kinds.
constexpr bool atomIsObject(Atom atom) { return atomKind(atom) == kAtomObject && !atomIsNull(atom); }
constexpr bool atomIsString(Atom atom) { return atomKind(atom) == kAtomString && !atomIsNull(atom); }
constexpr bool atomIsNamespace(Atom atom) { return atomKind(atom) == kAtomNamespace && !atomIsNull(atom); }
inline BaseObject* atomObject(Atom atom) { return static_cast<BaseObject*>(atomPointer(atom)); }
inline String* atomString(Atom atom) { return static_cast<String*>(atomPointer(atom)); }
inline Namespace* atomNamespace(Atom atom) { return static_cast<Namespace*>(atomPointer(atom)); }
inline double atomDoubleValue(Atom atom) { return *static_cast<const double*>(atomPointer(atom)); }
// The value of an integer or double atom.
inline double atomNumberValue(Atom atom)
{
    return atomIsInteger(atom) ? atomIntegerValue(atom) : atomDoubleValue(atom);
}
inline Atom stringAtom(const String* string) { return reinterpret_cast<uintptr_t>(string) | kAtomString; }
inline Atom namespaceAtom(const Namespace* ns) { return reinterpret_cast<uintptr_t>(ns) | kAtomNamespace; }
inline Atom objectAtom(const BaseObject* object) { return reinterpret_cast<uintptr_t>(object) | kAtomObject; }
constexpr bool fitsIntegerAtom(int64_t value) { return value >= kAtomIntegerMin && value <= kAtomIntegerMax; }

// ---- the atom write barrier ----
// Stores of atoms into collected objects. `container` is the object that holds the slot (null
// for native memory).

// Releases the old counted atom, counts the new one, queues a marked container again while
// marking (for any collected pointer), then stores.
void atomStoreBarrier(tbgc::GC* gc, const void* container, Atom* slot, Atom atom);
// The same for a slot known to hold nothing counted: the old value is not released.
void atomInitSlot(tbgc::GC* gc, const void* container, Atom* slot, Atom atom);
// atomInitSlot's counting for atoms the caller stores itself into slots of a container that held
// nothing counted: each counted atom is counted, and a marked container is queued again once when
// any is a collected pointer.
void atomCountStored(tbgc::GC* gc, const void* container, const Atom* atoms, uint32_t count);
// Releases the slot's counted atom and clears it to 0.
void atomReleaseSlot(Atom* slot);
// Releases n slots and clears them to 0, or sets them to the null atom 1.
void atomReleaseRange(Atom* slots, uint32_t count);
void atomReleaseRangeToNull(Atom* slots, uint32_t count);

} // namespace mvmplus
