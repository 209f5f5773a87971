/*
 * Gives script objects their memory layout, tracing, property access, conversions and typed slots.
 * Names and small indexes are turned into table keys; reads search the object's own dynamic table
 * and then its delegates, while writes, deletions and presence tests stay with the object itself.
 * The traits decide whether that table lies inside the object or behind a pointer to a separate
 * heap object, and whether there is one at all. Tables get their storage on first use, so code
 * that must not create one reads the table address directly. Failures are raised through the
 * toplevel found by errorToplevel.
 */
#include "runtime/vm/core/BaseObject.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCAllocationObserver.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/DiagnosticText.h"
#include "runtime/vm/core/DynamicPropertyTable.h"
#include "runtime/vm/core/HeapHashtable.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"

#include <cassert>
#include <cctype>
#include <charconv>
#include <new>

namespace mvmplus {

namespace {

// Not an attribute, no run-time name, a name, and a public namespace (or a set holding one).
bool isPublicName(const Multiname* name)
{
    if (name->isAttribute() || name->isRuntimeName() || !name->name())
        return false;
    if (name->isNamespaceSet())
        return name->namespaceSet() && name->namespaceSet()->containsPublic();
    // A null namespace counts as not public, which makes the multiname methods below throw or
    // answer false.
    const Namespace* ns = name->getNamespace(0);
    return ns && ns->isPublic();
}

} // namespace

// ---- construction ----

void* BaseObject::allocate(tbgc::GC* gc, size_t size)
{
    // The base constructor writes its own fields into this memory, so a smaller request is raised
    // to hold them.
    if (size < sizeof(BaseObject))
        size = sizeof(BaseObject);
    return tbgc::RCObject::operator new(size, gc, tbgc::kGCExactlyTraced);
}

// The object is placed in the collector that owns its vtable. Slots and an inline table lie after
// the base fields, which is why the traits' total size is used and not the C++ size.
BaseObject* BaseObject::create(VTable* vtable, BaseObject* delegate)
{
    tbgc::GC* gc = tbgc::GCObject::gcOf(vtable);
    Traits* traits = vtable->traits();
    return ::new (allocate(gc, traits ? traits->totalSize() : sizeof(BaseObject))) BaseObject(vtable, delegate);
}

BaseObject::BaseObject(VTable* vtable, BaseObject* delegate)
{
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    tbgc::gcStorePointer(gc, this, &m_vtable, vtable);
    m_delegate = delegate;
    // An inline table is only constructed here; its storage waits for initDynamicTable. The slot
    // of an indirect table is not written, yet getDynamicPropertyTable takes null there to mean
    // "not made yet", so the memory has to arrive zeroed.
    if (hasDynamicTable() && !traits()->usesIndirectTable())
        ::new (tableAddress()) DynamicPropertyTable(true);
    // The samplers hear of every new script object, typed by its vtable.
    if (tbgc::GCAllocationObserver* observer = gc->allocationObserver())
        observer->recordAllocationType(this, reinterpret_cast<uintptr_t>(vtable));
}

// The capacity applies to inline tables alone. An indirect one is still made on first use, with
// getDynamicPropertyTable's own starting capacity.
BaseObject::BaseObject(VTable* vtable, BaseObject* delegate, uint32_t dynamicCapacity)
    : BaseObject(vtable, delegate)
{
    if (hasDynamicTable() && !traits()->usesIndirectTable())
        initDynamicTable(dynamicCapacity);
}

BaseObject::~BaseObject()
{
    // The VTable and traits may die in the same collection and be finalized before this object,
    // or the collector may be destroying every object: their state is not to be used then. The
    // counted slots and the dynamic table are left unreleased: their referents are still
    // reclaimed by tracing, as nothing traces them from this dead object.
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    // The order of these tests matters: traits() is asked for only once the vtable is known not to
    // be dying.
    if (gc->isDestroyingAllObjects() || gc->isDying(m_vtable) || (traits() && gc->isDying(traits()))) {
        m_delegate = nullptr;
        return;
    }
    if (Traits* own = traits()) {
        own->destroyInstance(this);
        if (own->dynamicTableOffset()) {
            // An indirect table is a collector object of its own, so dropping the pointer is
            // enough; an inline table shares this object's memory and must be destroyed with it.
            if (own->usesIndirectTable())
                *static_cast<HeapHashtable**>(tableAddress()) = nullptr;
            else
                static_cast<DynamicPropertyTable*>(tableAddress())->destroy();
        }
    }
    m_delegate = nullptr;
}

bool BaseObject::gcTrace(tbgc::GC* gc, size_t)
{
    gc->markObject(m_vtable);
    // The delegate is marked although the object also holds it through a smart pointer; the
    // destructor relies on tracing to reclaim what it leaves unreleased.
    gc->markObject(m_delegate.get());
    if (Traits* own = traits()) {
        own->traceSlots(gc, this);
        if (own->dynamicTableOffset()) {
            // The indirect table is marked as a separate object, while the inline one has no
            // allocation of its own and has its contents traced from here.
            if (own->usesIndirectTable())
                gc->markObject(*static_cast<HeapHashtable**>(tableAddress()));
            else
                static_cast<DynamicPropertyTable*>(tableAddress())->gcTrace(gc);
        }
    }
    return false;
}

// An object without traits must have a vtable with a toplevel, as that is then the only way to the
// core.
MvmCore* BaseObject::core() const
{
    if (Traits* own = traits())
        return own->core();
    return m_vtable->toplevel()->core();
}

// A vtable without a toplevel falls back to the one currently running, so errors can still be
// raised for such objects.
Toplevel& BaseObject::errorToplevel() const
{
    Toplevel* own = m_vtable->toplevel();
    return raisingToplevel(own ? own : MvmCore::currentToplevel());
}

// ---- the dynamic table ----

bool BaseObject::hasDynamicTable() const
{
    Traits* own = traits();
    return own && own->dynamicTableOffset();
}

// Valid only when hasDynamicTable() holds: null traits would be dereferenced, and an offset of 0
// would give the start of the object itself.
void* BaseObject::tableAddress() const
{
    return reinterpret_cast<char*>(const_cast<BaseObject*>(this)) + traits()->dynamicTableOffset();
}

// Repeated calls do nothing, so the first capacity asked for is the one that counts.
void BaseObject::initDynamicTable(uint32_t capacity)
{
    auto* table = static_cast<DynamicPropertyTable*>(tableAddress());
    if (!table->isInitialized())
        table->init(tbgc::GCObject::gcOf(this), capacity);
}

// Null means the object cannot have dynamic properties. Otherwise the table is made ready here,
// even when the caller only wants to read, so callers that must not allocate look at
// tableAddress() instead.
DynamicPropertyTable* BaseObject::getDynamicPropertyTable()
{
    if (!hasDynamicTable())
        return nullptr;
    if (traits()->usesIndirectTable()) {
        auto** slot = static_cast<HeapHashtable**>(tableAddress());
        if (!*slot) {
            tbgc::GC* gc = tbgc::GCObject::gcOf(this);
            tbgc::gcStorePointer(gc, this, slot, HeapHashtable::create(gc, 2));
        }
        return &(*slot)->table();
    }
    initDynamicTable(2);
    return static_cast<DynamicPropertyTable*>(tableAddress());
}

// The pairs lie flat, key before value: a count of 3 reads six atoms. Keys are passed on as they
// are, without propertyKey, so the caller must supply them in key form.
void BaseObject::putDynamicProperties(const Atom* pairs, uint32_t count)
{
    assert(hasDynamicTable() && "the object has a dynamic table");
    if (!traits()->usesIndirectTable()) {
        auto* table = static_cast<DynamicPropertyTable*>(tableAddress());
        // A table without storage takes the whole batch at once; one already in use gets the pairs
        // one by one below, merged with what it holds.
        if (!table->isInitialized()) {
            table->initWithPairs(tbgc::GCObject::gcOf(this), pairs, count, toplevel());
            return;
        }
    }
    DynamicPropertyTable* table = getDynamicPropertyTable();
    // The index is widened before doubling, since 2 * i in 32 bits would wrap to 0 at i =
    // 0x80000000.
    for (uint32_t i = 0; i < count; ++i)
        table->put(pairs[2 * size_t(i)], pairs[2 * size_t(i) + 1], toplevel());
}

// May be null until the first use; the traits must say that the table is indirect, or the word
// read is not such a pointer.
HeapHashtable* BaseObject::indirectTable() const { return *static_cast<HeapHashtable**>(tableAddress()); }

void BaseObject::setIndirectTable(HeapHashtable* table)
{
    tbgc::gcStorePointer(tbgc::GCObject::gcOf(this), this, static_cast<HeapHashtable**>(tableAddress()), table);
}

uint64_t BaseObject::bytesUsed() const
{
    Traits* own = traits();
    if (!own)
        return sizeof(BaseObject);
    uint64_t bytes = own->totalSize();
    if (!own->dynamicTableOffset())
        return bytes;
    // The slot is read directly, so measuring an object does not create its table; a missing one
    // adds 0.
    if (own->usesIndirectTable()) {
        HeapHashtable* table = *static_cast<HeapHashtable**>(tableAddress());
        return bytes + (table ? table->bytesUsed() : 0);
    }
    return bytes + static_cast<const DynamicPropertyTable*>(tableAddress())->bytesUsed();
}

void BaseObject::visitDynamicTable(DynamicTableVisitor* visitor)
{
    if (!hasDynamicTable())
        return;
    // A missing indirect table is skipped without being created. An inline table is handed over
    // even before it has storage, so the visitor must cope with that.
    if (traits()->usesIndirectTable()) {
        if (HeapHashtable* table = *static_cast<HeapHashtable**>(tableAddress()))
            visitor->visitDynamicTable(this, &table->table());
        return;
    }
    visitor->visitDynamicTable(this, static_cast<DynamicPropertyTable*>(tableAddress()));
}

bool BaseObject::getOwnDynamicProperty(Atom key, Atom& value)
{
    DynamicPropertyTable* table = hasDynamicTable() ? getDynamicPropertyTable() : nullptr;
    Atom found = 0;
    // A stored atom of 0 counts as absent. The value is written only on success, so a caller's
    // preset undefined survives a miss.
    if (!table || !table->lookup(key, found) || !found)
        return false;
    value = found;
    return true;
}

// ---- names ----

Atom BaseObject::propertyKey(Atom name) const
{
    // Integer atoms and other non-string names are already keys. Strings are interned first, so
    // that equal texts lead to the same string and thus to the same key.
    if (!atomIsString(name))
        return name;
    String* string = atomString(name);
    if (!string->isInterned())
        string = core()->internString(string);
    return dynamicPropertyKey(string);
}

bool BaseObject::findInDelegateChain(const BaseObject* from, Atom key, Atom& value)
{
    // The walk begins with the given object, so its own value hides those of its delegates.
    // Objects without a table are stepped over and do not end the search; a null start finds
    // nothing.
    for (auto* object = const_cast<BaseObject*>(from); object; object = object->delegate()) {
        if (object->hasDynamicTable() && object->getOwnDynamicProperty(key, value))
            return true;
    }
    return false;
}

Atom BaseObject::getAtomProperty(Atom name)
{
    Atom key = propertyKey(name);
    Atom value = undefinedAtom;
    // Without a table a miss in the delegates is an error, whereas on a dynamic object a miss
    // reads as undefined. The throw does not return. The name in the error is built as a public
    // one, since just the text is known here.
    if (!hasDynamicTable()) {
        if (findInDelegateChain(delegate(), key, value))
            return value;
        MvmCore* own = core();
        String* text = atomIsString(name) ? atomString(name) : own->atomToInternedString(name);
        Multiname multiname(own->publicNamespaces()->at(kNewestApiVersionIndex), text);
        errorToplevel().throwReferenceError(kErrorPropertyNotFound, multiname, traits());
    }
    findInDelegateChain(this, key, value);
    return value;
}

void BaseObject::setAtomProperty(Atom name, Atom value)
{
    if (!hasDynamicTable()) {
        MvmCore* own = core();
        String* text = atomIsString(name) ? atomString(name) : own->atomToInternedString(name);
        Multiname multiname(own->publicNamespaces()->at(kNewestApiVersionIndex), text);
        errorToplevel().throwReferenceError(kErrorCannotCreateProperty, multiname, traits());
    }
    // The value goes into the object's own table even when a delegate has the same key, and hides
    // it from then on.
    getDynamicPropertyTable()->put(propertyKey(name), value, toplevel());
}

bool BaseObject::deleteAtomProperty(Atom name)
{
    if (!hasDynamicTable())
        return false;
    // The answer is true for a dynamic object even when the key was not there.
    getDynamicPropertyTable()->remove(propertyKey(name));
    return true;
}

bool BaseObject::hasAtomProperty(Atom name)
{
    // Setting a property by string interns the name, so a string that is not interned cannot
    // match; answering early also avoids interning texts that are merely asked about. Delegates
    // are not consulted.
    if (!hasDynamicTable() || (atomIsString(name) && !atomString(name)->isInterned()))
        return false;
    return getDynamicPropertyTable()->contains(propertyKey(name));
}

bool BaseObject::getAtomPropertyIsEnumerable(Atom name)
{
    if (!hasDynamicTable() || (atomIsString(name) && !atomString(name)->isInterned()))
        return false;
    return getDynamicPropertyTable()->isEnumerable(propertyKey(name));
}

void BaseObject::setAtomPropertyIsEnumerable(Atom name, bool enumerable)
{
    if (!hasDynamicTable()) {
        MvmCore* own = core();
        String* text = atomIsString(name) ? atomString(name) : own->atomToInternedString(name);
        Multiname multiname(own->publicNamespaces()->at(kNewestApiVersionIndex), text);
        errorToplevel().throwReferenceError(kErrorCannotCreateProperty, multiname, traits());
    }
    getDynamicPropertyTable()->setEnumerable(propertyKey(name), enumerable);
}

Atom BaseObject::getMultinameProperty(const Multiname* name)
{
    // Objects without a table are let through, because getAtomProperty still searches their
    // delegates and raises the error itself.
    if (isPublicName(name))
        return getAtomProperty(stringAtom(name->name()));
    errorToplevel().throwReferenceError(
        name->isNamespaceSet() ? kErrorPropertyNotFoundInNamespaceSet : kErrorPropertyNotFound, *name, traits());
}

void BaseObject::setMultinameProperty(const Multiname* name, Atom value)
{
    // Testing for the table here makes the error carry the caller's own multiname and not the
    // public one that setAtomProperty would build.
    if (isPublicName(name) && hasDynamicTable()) {
        setAtomProperty(stringAtom(name->name()), value);
        return;
    }
    errorToplevel().throwReferenceError(kErrorCannotCreateProperty, *name, traits());
}

bool BaseObject::deleteMultinameProperty(const Multiname* name)
{
    // A name that is not public gives false and no error, unlike reading or writing it.
    return isPublicName(name) && hasDynamicTable() && deleteAtomProperty(stringAtom(name->name()));
}

bool BaseObject::hasMultinameProperty(const Multiname* name)
{
    return isPublicName(name) && hasDynamicTable() && hasAtomProperty(stringAtom(name->name()));
}

Atom BaseObject::callProperty(const Multiname* name, int32_t argc, Atom* argv)
{
    Atom function = getMultinameProperty(name);
    if (!atomIsObject(function))
        errorToplevel().throwTypeError(kErrorNotAFunction, name->format());
    // Slot 0 is the receiver and is overwritten, so argv needs room for argc + 1 atoms, with the
    // arguments starting at argv[1].
    argv[0] = toAtom();
    return atomObject(function)->call(argc, argv);
}

Atom BaseObject::getDescendants(const Multiname*)
{
    Traits* own = traits();
    errorToplevel().throwTypeError(kErrorDescendantsNotSupported, own ? own->printName() : std::string("null"));
}

// ---- indexes ----

Atom BaseObject::getUintProperty(uint32_t index)
{
    MvmCore* own = core();
    String* name = nullptr;
    // Indexes from the limit up are keyed by their decimal text. The text is looked up without
    // interning it, and when it is unknown the answer is undefined even for an object without a
    // table, where a known one may throw.
    if (index >= kIntegerKeyLimit)
        return own->findInternedUint(index, name) ? getAtomProperty(stringAtom(name)) : undefinedAtom;
    Atom key = integerAtom(static_cast<int32_t>(index));
    Atom value = undefinedAtom;
    if (hasDynamicTable()) {
        findInDelegateChain(this, key, value);
        return value;
    }
    // No property can be named by a text that was never interned.
    if (!own->findInternedUint(index, name))
        return undefinedAtom;
    // The object has no table of its own, so the search starts at the delegate. The lookup above
    // also filled in the name that the error needs.
    if (findInDelegateChain(delegate(), key, value))
        return value;
    Multiname multiname(own->publicNamespaces()->at(kNewestApiVersionIndex), name);
    errorToplevel().throwReferenceError(kErrorPropertyNotFound, multiname, traits());
}

void BaseObject::setUintProperty(uint32_t index, Atom value)
{
    // Objects without a table take this path too, so that setAtomProperty raises the error with
    // the index as text.
    if (index >= kIntegerKeyLimit || !hasDynamicTable()) {
        setAtomProperty(stringAtom(core()->internUint(index)), value);
        return;
    }
    getDynamicPropertyTable()->put(integerAtom(static_cast<int32_t>(index)), value, toplevel());
}

bool BaseObject::delUintProperty(uint32_t index)
{
    if (index >= kIntegerKeyLimit)
        return deleteAtomProperty(stringAtom(core()->internUint(index)));
    if (!hasDynamicTable())
        return false;
    getDynamicPropertyTable()->remove(integerAtom(static_cast<int32_t>(index)));
    return true;
}

bool BaseObject::hasUintProperty(uint32_t index)
{
    // Interning the text first gets it past hasAtomProperty's early answer for strings that are
    // not interned.
    if (index >= kIntegerKeyLimit)
        return hasAtomProperty(stringAtom(core()->internUint(index)));
    return hasDynamicTable() && getDynamicPropertyTable()->contains(integerAtom(static_cast<int32_t>(index)));
}

// ---- conversions and calls ----

namespace {

// Calls a method named `first`, then `second`, on the object through the toplevel's call binding;
// the first answer that is not an object (null counts as one) wins.
bool callForPrimitive(BaseObject* object, BuiltinStringId first, BuiltinStringId second, Atom& result)
{
    MvmCore* core = object->core();
    Toplevel& toplevel = raisingToplevel(object->toplevel());
    // If valueOf returns the object itself and toString returns "x", the first answer is passed
    // over and "x" wins. With argc 0 the array still carries the receiver. An error thrown by
    // either method leaves at once, without trying the other.
    for (BuiltinStringId id : { first, second }) {
        Multiname name(core->findPublicNamespace(), core->builtinString(id));
        Atom argv[1] = { object->toAtom() };
        Atom answer = toplevel.callProperty(object->toAtom(), &name, 0, argv, object->vtable());
        if (atomKind(answer) != kAtomObject) {
            result = answer;
            return true;
        }
    }
    return false;
}

} // namespace

// Number hint: valueOf is asked before toString, the reverse of defaultValueString.
Atom BaseObject::defaultValue()
{
    Atom result = undefinedAtom;
    if (callForPrimitive(this, kStrValueOf, kStrToString, result))
        return result;
    Traits* own = traits();
    errorToplevel().throwTypeError(kErrorCannotConvertToPrimitive, own ? own->printName() : std::string("null"));
}

Atom BaseObject::defaultValueString()
{
    Atom result = undefinedAtom;
    // The result is not of object kind, so atomToString cannot come back here and recurse. A
    // toString that answers 7 ends up as the text "7".
    if (callForPrimitive(this, kStrToString, kStrValueOf, result))
        return stringAtom(atomToString(core(), result));
    Traits* own = traits();
    errorToplevel().throwTypeError(kErrorCannotConvertToPrimitive, own ? own->printName() : std::string("null"));
}

Atom BaseObject::call(int32_t, Atom*) { errorToplevel().throwTypeError(kErrorNotAFunction, "value"); }

Atom BaseObject::construct(int32_t, Atom*) { errorToplevel().throwTypeError(kErrorInstantiateNonConstructor); }

Atom BaseObject::applyTypeArgs(int32_t, Atom*)
{
    errorToplevel().throwTypeError(kErrorTypeApplicationOnNonParameterized);
}

// ---- enumeration ----

Atom BaseObject::nextName(int32_t index)
{
    DynamicPropertyTable* table = getDynamicPropertyTable();
    return table && index > 0 ? table->keyAt(static_cast<uint32_t>(index)) : nullStringAtom;
}

Atom BaseObject::nextValue(int32_t index)
{
    DynamicPropertyTable* table = getDynamicPropertyTable();
    if (!table)
        return undefinedAtom;
    // A null key marks a position without an entry. The answer is then null, while an object
    // without a table gives undefined.
    if (index <= 0 || table->keyAt(static_cast<uint32_t>(index)) == nullStringAtom)
        return nullStringAtom;
    return table->valueAt(static_cast<uint32_t>(index));
}

// Enumeration starts with 0 and passes each answer back in; nextName and nextValue accept the
// positions above 0. A negative index or a missing table gives 0.
int32_t BaseObject::nextNameIndex(int32_t index)
{
    DynamicPropertyTable* table = getDynamicPropertyTable();
    return table && index >= 0 ? static_cast<int32_t>(table->nextIndex(static_cast<uint32_t>(index))) : 0;
}

// ---- text ----

String* BaseObject::toString()
{
    MvmCore* own = core();
    Traits* type = traits();
    // An object whose traits have no name prints as "[object null]".
    String* name = type && type->name() ? type->name() : own->builtinString(kStrNull);
    String* text = concatStrings(own->newStringLatin1("[object "), name);
    return concatStrings(text, own->newStringLatin1("]"));
}

void BaseObject::format(std::string& out) const
{
    Traits* type = traits();
    if (type && type->name())
        out += type->printName();
    else
        out += "{}";
    out += '@';
    appendAddress(out, this);
}

void BaseObject::appendAddress(std::string& out, const void* address)
{
    // Two hex digits for each byte, 16 characters for an 8-byte pointer, hold any address, so the
    // conversion cannot run out of room. No terminator is written, hence the loop up to end.
    char digits[2 * sizeof(uintptr_t)];
    char* end = std::to_chars(digits, digits + sizeof digits, reinterpret_cast<uintptr_t>(address), 16).ptr;
    // to_chars writes lowercase letters. The cast matters because toupper is undefined for
    // negative char values.
    for (char* digit = digits; digit < end; ++digit)
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(*digit)));
}

// ---- length ----

uint32_t BaseObject::getLength()
{
    MvmCore* own = core();
    Multiname name(own->publicNamespaces()->at(kNewestApiVersionIndex), own->builtinString(kStrLength));
    // The length is found by name and goes through ToUint32, so undefined reads as 0 and -1 as
    // 4294967295.
    return atomToUint32(errorToplevel().lookupGetProperty(toAtom(), &name, m_vtable));
}

void BaseObject::setLength(uint32_t length)
{
    MvmCore* own = core();
    Multiname name(own->publicNamespaces()->at(kNewestApiVersionIndex), own->builtinString(kStrLength));
    errorToplevel().lookupSetProperty(toAtom(), &name, uintAtom(own, length), m_vtable);
}

// ---- slots ----

namespace {

char* slotAddress(BaseObject* object, const SlotEntry& entry)
{
    return reinterpret_cast<char*>(object) + entry.offset();
}

} // namespace

Atom BaseObject::getSlotAtom(uint32_t index)
{
    const SlotEntry& entry = traits()->getTraitsBindings()->slot(index);
    char* address = slotAddress(this, entry);
    // Pointer slots hold bare pointers, and or-ing in the tag makes the atom; a null pointer
    // becomes the null of that kind. Numeric slots hold raw machine values, so reading one may
    // allocate a box when it does not fit an integer atom.
    switch (entry.storage()) {
    case kSlotAtom:
        return *reinterpret_cast<Atom*>(address);
    case kSlotString:
        return *reinterpret_cast<uintptr_t*>(address) | kAtomString;
    case kSlotNamespace:
        return *reinterpret_cast<uintptr_t*>(address) | kAtomNamespace;
    case kSlotObject:
        return *reinterpret_cast<uintptr_t*>(address) | kAtomObject;
    case kSlotInt:
        return intAtom(core(), *reinterpret_cast<int32_t*>(address));
    case kSlotUint:
        return uintAtom(core(), *reinterpret_cast<uint32_t*>(address));
    case kSlotBoolean:
        return booleanAtom(*reinterpret_cast<int32_t*>(address) != 0);
    default:
        return numberAtom(core(), *reinterpret_cast<double*>(address));
    }
}

BaseObject* BaseObject::getSlotObject(uint32_t index)
{
    const SlotEntry& entry = traits()->getTraitsBindings()->slot(index);
    uintptr_t word = *reinterpret_cast<uintptr_t*>(slotAddress(this, entry));
    // An object slot holds the bare pointer, but an untyped slot holds a tagged atom that must be
    // checked and stripped. Other storage kinds give null.
    if (entry.storage() == kSlotObject)
        return reinterpret_cast<BaseObject*>(word);
    if (entry.storage() == kSlotAtom && atomIsObject(word))
        return atomObject(word);
    return nullptr;
}

void BaseObject::coerceAndSetSlot(uint32_t index, Atom value)
{
    const SlotEntry& entry = traits()->getTraitsBindings()->slot(index);
    char* address = slotAddress(this, entry);
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    switch (entry.storage()) {
    case kSlotAtom:
        // A slot with a declared type cannot hold undefined and gets null; one without a type
        // keeps undefined as it is.
        if (entry.type && atomIsUndefined(value))
            value = nullObjectAtom;
        atomStoreBarrier(gc, this, reinterpret_cast<Atom*>(address), value);
        return;
    case kSlotInt:
    // Both kinds store the same 32 bits: -1 put into an unsigned slot reads back as 4294967295
    // through uintAtom.
    case kSlotUint:
        *reinterpret_cast<int32_t*>(address) = atomToInt32(value);
        return;
    case kSlotBoolean:
        *reinterpret_cast<int32_t*>(address) = atomToBoolean(value) ? 1 : 0;
        return;
    case kSlotNumber:
        *reinterpret_cast<double*>(address) = atomToNumber(value);
        return;
    default:
        break;
    }
    uintptr_t pointer = 0;
    // Null and undefined skip the checks and store a null pointer. A string slot thus keeps null
    // and not the text "null".
    if (!atomIsNullOrUndefined(value)) {
        bool accepted;
        switch (entry.storage()) {
        case kSlotString:
            value = stringAtom(atomToString(core(), value));
            accepted = true;
            break;
        case kSlotNamespace:
            accepted = atomIsNamespace(value);
            break;
        default:
            // An object without traits is refused, since there is no type to compare with the
            // slot's.
            accepted = atomIsObject(value) && atomObject(value)->traits()
                && atomObject(value)->traits()->isSubtypeOf(entry.type);
            break;
        }
        if (!accepted)
            errorToplevel().throwTypeError(
                kErrorTypeCoercionFailed, atomText(value), entry.type ? entry.type->printName() : "*");
        // The slot's storage kind already tells the type, so the tag is removed here and added
        // again by getSlotAtom.
        pointer = value & ~kAtomTagMask;
    }
    tbgc::gcStoreCountedRef(gc, this, address, pointer);
}

Atom callWithElements(MvmCore* core, Atom receiver, BaseObject* arguments, ElementsTarget target, void* context)
{
    uint32_t count = arguments->getLength();
    // The bound keeps the count positive as an int32_t and the size computation for count + 1
    // atoms far from overflow.
    if (count >= 0x10000000u)
        fatalStop("Implementation limit exceeded: attempting to allocate too-large object");
    tbgc::GC* gc = core->gc();
    tbgc::GCStackPosition position;
    auto* argv = static_cast<Atom*>(gc->stackAlloc(sizeof(Atom) * (size_t(count) + 1), position));
    // The destructor gives the stack space back on a normal return and also when reading an
    // element or the target throws. It refers to position, which must therefore be declared before
    // it.
    struct PopOnExit {
        tbgc::GC* gc;
        tbgc::GCStackPosition& position;
        ~PopOnExit() { gc->stackPopTo(position); }
    } pop { gc, position };
    argv[0] = receiver;
    // Elements sit one place after their index because of the receiver: two elements fill argv[1]
    // and argv[2], and the target is told a count of 2.
    for (uint32_t i = 0; i < count; ++i)
        argv[i + 1] = arguments->getUintProperty(i);
    return target(context, static_cast<int32_t>(count), argv);
}

} // namespace mvmplus
