/*
 * Turns the constant pool of an ABC block into runtime objects, mostly on demand. Strings start as
 * positions in the block and become interned Strings on first use; multinames are parsed from
 * their bytes, either one at a time or all at once into a table. Type names build on this: a
 * multiname is parsed, looked up through the domain manager and, for Vector types, specialised by
 * its parameter. Default values and method names draw on the same tables. Resolvers that take a
 * Toplevel raise errors through it, and with a null one they report failure only by their result.
 */
#include "runtime/vm/core/PoolObject.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/vm/base/AbcBytes.h"
#include "runtime/vm/base/NumberStrings.h"
#include "runtime/vm/core/AotInfoRecord.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VmError.h"

#include <cassert>
#include <cmath>
#include <limits>
#include <new>

namespace mvmplus {

// The constant strings: entry i is the address of string i's length in the block (not made yet)
// or the interned String (made and permanent). Only made strings are pointers the collector sees
// as ours; the others point outside collected memory.
class PoolObject::ConstantStrings : public tbgc::GCObject {
public:
    // The count must be at least 1, since entry 0 is the empty string and the size is computed
    // from count - 1. Zeroed memory matters: a zero entry means that no position was set, and
    // detachConstantStrings skips it.
    static ConstantStrings* create(tbgc::GC* gc, PoolObject* owner, uint32_t count)
    {
        size_t bytes = sizeof(ConstantStrings) + sizeof(uintptr_t) * (count - 1);
        void* memory = gc->alloc(bytes, tbgc::kGCContainsPointers | tbgc::kGCZero);
        return ::new (memory) ConstantStrings(owner, count);
    }
    PoolObject* owner() const { return m_owner; }
    uint32_t count() const { return m_count; }
    uintptr_t& entry(uint32_t i) { return m_entries[i]; }
    // Made strings go through the collector's store, unlike block positions, which
    // setStringPosition writes as plain words.
    void store(uint32_t i, String* string) { tbgc::gcStorePointer(GCObject::gcOf(this), this, &m_entries[i], string); }

private:
    ConstantStrings(PoolObject* owner, uint32_t count)
        : m_owner(owner)
        , m_count(count)
    {
    }
    PoolObject* m_owner;
    uint32_t m_count;
    uintptr_t m_entries[1];
};

// One decoded Multiname per multiname index, with counted names and namespaces.
class PoolObject::PrecomputedMultinames : public tbgc::GCVirtualObject {
public:
    static PrecomputedMultinames* create(tbgc::GC* gc, uint32_t count)
    {
        size_t bytes = sizeof(PrecomputedMultinames) + sizeof(Multiname) * (count ? count - 1 : 0);
        void* memory = GCVirtualObject::operator new(bytes, gc, tbgc::kGCContainsPointers);
        return ::new (memory) PrecomputedMultinames(count);
    }
    ~PrecomputedMultinames() override
    {
        for (uint32_t i = 0; i < m_count; ++i)
            Multiname::clear(m_entries[i]);
    }
    Multiname* entries() { return m_entries; }
    uint32_t count() const { return m_count; }

private:
    explicit PrecomputedMultinames(uint32_t count)
        : m_count(count)
    {
        // Constructs the entries past the declared one too, because the allocation supplies only
        // raw memory for them and storeInto later writes into them.
        for (uint32_t i = 0; i < count; ++i)
            ::new (&m_entries[i]) Multiname();
    }
    uint32_t m_count;
    Multiname m_entries[1];
};

PoolObject::PoolObject(MvmCore* core, CodeBuffer* code, const uint8_t* position, int32_t api)
    : m_core(core)
    , m_ints(core->gc())
    , m_uints(core->gc())
    , m_multinamePositions(core->gc())
    , m_metadataPositions(core->gc())
    , m_code(code)
    , m_abcStart(code->bytes())
    , m_position(position)
    , m_methodNames(core->gc())
    , m_api(api)
{
    tbgc::GC* gc = core->gc();
    m_privateNamedTraits = TraitsTable::create(gc, 8);
    m_traitsCache = TraitsTable::create(gc, 8);
    m_privateNamedScripts = ScriptTable::create(gc, 8);
    m_scriptsCache = ScriptTable::create(gc, 8);
}

PoolObject::~PoolObject()
{
    // The AOT record lists its pools by pointer, so this one must leave the list before its memory
    // goes away.
    if (m_aotInfo)
        m_aotInfo->pools.remove(this);
    m_aotInfo = nullptr;
    m_stringStart = m_stringEnd = nullptr;
    m_abcStart = m_position = nullptr;
}

// Exactly traced: a new field is seen here.
static_assert(sizeof(PoolObject) == 424,
    "a field added to PoolObject must be marked by its gcTrace (the size here then follows)");

bool PoolObject::gcTrace(tbgc::GC* gc, size_t)
{
    for (const PoolArray<Atom>* atoms : { &m_doubles, &m_intAtoms, &m_uintAtoms })
        atoms->gcTrace(gc);
    m_namespaces.gcTrace(gc);
    m_namespaceSets.gcTrace(gc);
    m_classes.gcTrace(gc);
    m_scripts.gcTrace(gc);
    m_methods.gcTrace(gc);
    gc->markObject(m_domain.get());
    gc->markObject(m_precomputed.get());
    gc->markObject(m_privateNamedTraits.get());
    gc->markObject(m_traitsCache.get());
    gc->markObject(m_privateNamedScripts.get());
    gc->markObject(m_scriptsCache.get());
    gc->markObject(m_code.get());
    gc->markObject(m_strings.get());
    return false;
}

Namespace* PoolObject::publicNamespace() const
{
    // A version outside the known range, negative ones included, falls back to the newest, which
    // keeps the index within the core's set.
    int32_t index = m_api < 0 || m_api >= kApiVersionCount ? kNewestApiVersionIndex : m_api;
    return m_core->publicNamespaces()->at(static_cast<uint32_t>(index));
}

double PoolObject::doubleAt(uint32_t i) const { return atomDoubleValue(m_doubles.get(i)); }

// Gives null both for an index past the table and for a class whose traits are not there yet.
Traits* PoolObject::getInstanceTraits(uint32_t classIndex) const
{
    Traits* classTraits = classIndex < m_classes.length() ? m_classes.get(classIndex) : nullptr;
    return classTraits ? classTraits->instanceTraits() : nullptr;
}

// ---- constant strings ----

void PoolObject::createConstantStrings(uint32_t count)
{
    // This must run before setStringPosition, which writes into the table made here. Entry 0 is
    // filled at once, so it never needs decoding.
    ConstantStrings* strings = ConstantStrings::create(m_core->gc(), this, count);
    strings->store(0, m_core->emptyString());
    m_strings = strings;
    m_stringCount = count;
}

void PoolObject::setStringPosition(uint32_t i, const uint8_t* position)
{
    m_strings->entry(i) = reinterpret_cast<uintptr_t>(position);
}

void PoolObject::clearConstantStrings()
{
    m_strings = nullptr;
    // With the count at zero, the index checks made against it refuse all string indices from here
    // on.
    m_stringCount = 0;
    m_stringStart = m_stringEnd = nullptr;
}

String* PoolObject::getString(uint32_t i)
{
    assert(i < m_stringCount && "string indices are checked by the caller");
    if (i == 0 || !m_strings)
        return m_core->emptyString();
    uintptr_t& entry = m_strings->entry(i);
    // The address alone tells the two states apart: inside the block's string range it is a
    // position still to decode, outside it is a finished String.
    if (!isInStringRange(entry))
        return reinterpret_cast<String*>(entry);
    const uint8_t* position = reinterpret_cast<const uint8_t*>(entry);
    // Reading the length moves the position on to the first text byte, which is where interning
    // starts.
    uint32_t length = readU30(position);
    String* string = m_core->internStringUTF8(
        reinterpret_cast<const char*>(position), static_cast<int32_t>(length), m_code->isStatic());
    // The table holds a plain pointer rather than a counted reference, so the string is made
    // permanent before it is stored. Later calls then return it from the range test above without
    // reading the block.
    string->makeSticky();
    m_strings->store(i, string);
    return string;
}

// Made strings may still refer to text inside the ABC block; this cuts them loose from that
// buffer. Entries that are unset or still positions have no String to detach, and entry 0 is the
// core's own empty string.
void PoolObject::detachConstantStrings()
{
    if (!m_strings)
        return;
    const uint8_t* start = m_abcStart;
    size_t length = m_code->length();
    for (uint32_t i = 1; i < m_strings->count(); ++i) {
        uintptr_t entry = m_strings->entry(i);
        if (!entry || isInStringRange(entry))
            continue;
        String* string = reinterpret_cast<String*>(entry);
        if (!string->isEmpty())
            string->detachFromBuffer(start, length);
    }
}

// ---- multinames ----

void PoolObject::parseMultiname(const uint8_t* position, Multiname& out)
{
    out = Multiname();
    uint8_t kind = *position++;
    switch (kind) {
    case 7:
    case 13: {
        // Index 0 stands for any namespace or any name and is kept as null, so it must not reach
        // the tables, where getString(0) would give the empty string instead.
        uint32_t nsIndex = readU30(position);
        uint32_t nameIndex = readU30(position);
        out.setNamespace(nsIndex ? namespaceAt(nsIndex) : nullptr);
        out.setName(nameIndex ? getString(nameIndex) : nullptr);
        out.setFlags(out.flags() | Multiname::kQualified | (kind == 13 ? Multiname::kAttribute : 0));
        break;
    }
    case 15:
    case 16:
        out.setName(getString(readU30(position)));
        out.setFlags(Multiname::kRuntimeNamespace | (kind == 16 ? Multiname::kAttribute : 0));
        break;
    // Both parts come from the stack at run time, so nothing follows the kind byte.
    case 17:
    case 18:
        out.setFlags(Multiname::kRuntimeNamespace | Multiname::kRuntimeName | (kind == 18 ? Multiname::kAttribute : 0));
        break;
    case 9:
    case 14: {
        // The name index comes before the set index here, while the qualified form above has the
        // namespace first; the reads must keep that order.
        uint32_t nameIndex = readU30(position);
        out.setName(nameIndex ? getString(nameIndex) : nullptr);
        out.setNamespaceSet(namespaceSetAt(readU30(position)));
        out.setAttribute(kind == 14);
        break;
    }
    case 27:
    case 28:
        out.setNamespaceSet(namespaceSetAt(readU30(position)));
        out.setFlags(out.flags() | Multiname::kRuntimeName | (kind == 28 ? Multiname::kAttribute : 0));
        break;
    case 29: {
        uint32_t baseIndex = readU30(position);
        readU30(position); // parameter count, always 1
        uint32_t parameter = readU30(position);
        // The base is parsed into the same result, and that call resets it, so the parameterized
        // flag and the type parameter must be added afterwards. For Vector.<int>, the base
        // supplies the name Vector and the parameter stays a multiname index.
        parseMultiname(multinamePosition(baseIndex), out);
        out.setFlags(out.flags() | Multiname::kParameterized);
        out.setTypeParameter(parameter);
        break;
    }
    default:
        break;
    }
}

bool PoolObject::resolveQName(uint32_t index, Multiname& out, Toplevel* toplevel)
{
    // Index 0 is reserved, so with 10 multinames the usable indices are 1 to 9.
    if (index == 0 || index >= m_multinameCount) {
        if (toplevel)
            toplevel->throwVerifyError(
                kErrorCpoolIndexOutOfRange, std::to_string(index), std::to_string(m_multinameCount));
        return false;
    }
    parseMultiname(index, out);
    // Only pools that may hold natives can use a namespace set in place of a single namespace. The
    // test below then rejects runtime parts, attributes, a null name and an empty set of
    // namespaces.
    bool qualified = out.isQualified() || (out.isNamespaceSet() && m_mayHoldNatives);
    if (!qualified || out.isRuntimeName() || out.isRuntimeNamespace() || out.isAttribute() || !out.name()
        || !out.namespaceCount()) {
        if (toplevel)
            toplevel->throwVerifyError(kErrorCpoolEntryWrongType, std::to_string(index));
        return false;
    }
    return true;
}

// Reads the index at the position and leaves the caller's pointer just after it, so successive
// type names can be read in turn.
Traits* PoolObject::resolveTypeName(const uint8_t*& position, Toplevel* toplevel, bool allowVoid)
{
    return resolveTypeName(readU30(position), toplevel, allowVoid);
}

Traits* PoolObject::resolveTypeName(uint32_t index, Toplevel* toplevel, bool allowVoid)
{
    // Index 0 is the untyped `*` and is no error. Since failures also give null, a caller with no
    // toplevel has to look at the index to tell the two apart.
    if (index == 0)
        return nullptr;
    if (index >= m_multinameCount) {
        if (toplevel)
            toplevel->throwVerifyError(
                kErrorCpoolIndexOutOfRange, std::to_string(index), std::to_string(m_multinameCount));
        return nullptr;
    }
    Multiname name;
    parseMultiname(index, name);
    Traits* traits = m_core->domainMgr()->findTraitsByMultiname(this, name);
    // The ambiguous result is a marker, not a real type, so it must be caught before anything
    // below uses the pointer.
    if (traits == DomainMgr::ambiguousTraits()) {
        if (toplevel)
            toplevel->throwReferenceError(kErrorAmbiguousBinding, name);
        return nullptr;
    }
    if (traits && name.isParameterized())
        traits = resolveParameterizedType(traits, name.typeParameter(), toplevel, name);
    // Catches both a name that was not found and a type parameter that could not be resolved.
    if (!traits) {
        if (toplevel)
            toplevel->throwVerifyError(kErrorClassNotFound, name.format());
        return nullptr;
    }
    if (!allowVoid && traits == m_core->builtinTraits().voidTraits) {
        if (toplevel)
            toplevel->throwVerifyError(kErrorVoidNotReturnType);
        return nullptr;
    }
    return traits;
}

Traits* PoolObject::resolveParameterizedType(
    Traits* base, uint32_t parameterIndex, Toplevel* toplevel, const Multiname&)
{
    BuiltinTraits& builtins = m_core->builtinTraits();
    // Only Vector takes a type parameter. The null test also covers the case where the builtin
    // Vector traits are not set and both sides are null.
    if (base != builtins.vectorTraits || !base)
        return nullptr;
    // Nested types such as Vector.<Vector.<int>> come back here through resolveTypeName, so the
    // depth follows the input and the stack is checked at each level.
    MvmCore::checkStack();
    Traits* parameter = resolveTypeName(parameterIndex, toplevel);
    // A null parameter is valid only for index 0, which means Vector.<*>; with any other index it
    // is a failed lookup.
    if (parameterIndex && !parameter)
        return nullptr;
    return resolveVectorInstanceTraits(parameter, toplevel);
}

// Maps an element type to its Vector type. No parameter, int, Number and uint have builtin
// vectors; other types, such as Vector.<String>, are made on first request and found by name in
// the domain manager afterwards.
Traits* PoolObject::resolveVectorInstanceTraits(Traits* parameter, Toplevel* toplevel)
{
    BuiltinTraits& builtins = m_core->builtinTraits();
    if (!parameter)
        return builtins.vectorObjectTraits;
    if (parameter == builtins.intTraits)
        return builtins.vectorIntTraits;
    if (parameter == builtins.numberTraits)
        return builtins.vectorDoubleTraits;
    if (parameter == builtins.uintTraits)
        return builtins.vectorUintTraits;
    Traits* objectVector = builtins.vectorObjectTraits;
    if (!objectVector)
        return nullptr;
    String* name = parameter->vectorTypeName();
    Namespace* ns = objectVector->ns();
    // Vector.<T> belongs to T's domain, whichever pool names it first: a slot typed Vector.<T> in
    // one block and type application on T elsewhere must meet the same type.
    PoolObject* home = parameter->pool() ? parameter->pool() : this;
    if (Traits* found = m_core->domainMgr()->findTraits(home, name, ns); found && found != DomainMgr::ambiguousTraits())
        return found;
    // A Vector.<T> is a Vector.<*> that checks its elements: it has no trait list of its own and
    // takes every member (length, fixed, push, pop ...) and the method table from Vector.<*>.
    Traits* specialised = objectVector->newParameterizedTraits(parameter, name, ns, objectVector);
    specialised->resolveSignatures(toplevel);
    // Without this registration the next request for the same element type would build a second,
    // distinct Vector type.
    m_core->domainMgr()->registerNamedTraits(home, name, ns, specialised);
    return specialised;
}

void PoolObject::precomputeMultinames()
{
    if (m_precomputed)
        return;
    if (m_multinameCount > 0x10000000)
        tbgc::abortTooLarge();
    // The table is filled through a local and published only at the end, so precomputedMultiname
    // gives null until it is complete. Entry 0 keeps its default value.
    PrecomputedMultinames* table = PrecomputedMultinames::create(m_core->gc(), m_multinameCount);
    for (uint32_t i = 1; i < m_multinameCount; ++i) {
        Multiname name;
        parseMultiname(i, name);
        // The parsed name is a temporary; storeInto moves its content into the collected table,
        // which is passed as the owner of the references.
        name.storeInto(m_core->gc(), table, table->entries()[i]);
    }
    m_precomputed = table;
}

const Multiname* PoolObject::precomputedMultiname(uint32_t index) const
{
    return m_precomputed && index < m_precomputed->count() ? &m_precomputed->entries()[index] : nullptr;
}

// ---- default values ----

namespace {

// The finite test is needed because infinity equals its own truncation; 7.0 passes, while 7.5 and
// NaN do not.
bool isIntegral(double value) { return std::isfinite(value) && value == std::trunc(value); }

} // namespace

// Finds the value of an optional parameter or slot from a constant index and kind, then checks
// that it suits the declared type. The constant is returned as it is stored, without conversion.
// On failure with no toplevel the result is undefined, which is also a valid value for an untyped
// slot.
Atom PoolObject::getDefaultValue(Toplevel* toplevel, uint32_t index, uint8_t kind, Traits* type)
{
    BuiltinType builtin = type ? type->builtinType() : BuiltinType::Any;
    // Index 0 means that no constant was given, so the kind is ignored and the type alone decides:
    // 0 for int, NaN for Number, undefined for no type.
    if (index == 0) {
        switch (builtin) {
        case BuiltinType::Any:
            return undefinedAtom;
        case BuiltinType::Boolean:
            return falseAtom;
        case BuiltinType::Int:
        case BuiltinType::Uint:
            return integerAtom(0);
        case BuiltinType::Namespace:
            return nullNamespaceAtom;
        case BuiltinType::Number:
            return m_core->nanAtom();
        case BuiltinType::String:
            return nullStringAtom;
        default:
            return nullObjectAtom;
        }
    }

    auto checkIndex = [&](uint32_t count) {
        if (index < count)
            return true;
        if (toplevel)
            toplevel->throwVerifyError(kErrorCpoolIndexOutOfRange, std::to_string(index), std::to_string(count));
        return false;
    };
    Atom value = 0;
    bool known = true;
    switch (kind) {
    case kConstantUtf8:
        if (!checkIndex(m_stringCount))
            return undefinedAtom;
        value = stringAtom(getString(index));
        break;
    case kConstantInt:
    case kConstantUint: {
        bool isInt = kind == kConstantInt;
        uint32_t count = isInt ? m_intCount : m_uintCount;
        if (!checkIndex(count))
            return undefinedAtom;
        // The atoms of integer constants are made (and boxed when they need a double) once.
        PoolArray<Atom>& cache = isInt ? m_intAtoms : m_uintAtoms;
        // The cache is allocated on first use with one slot per constant; a zero slot means that
        // the atom has not been made yet.
        if (!cache.length())
            cache.allocate(m_core->gc(), this, count);
        value = cache.get(index);
        if (!value) {
            value = isInt ? intAtom(m_core, intAt(index)) : uintAtom(m_core, uintAt(index));
            cache.set(index, value);
        }
        break;
    }
    case kConstantDouble:
        if (!checkIndex(m_doubleCount))
            return undefinedAtom;
        value = m_doubles.get(index);
        break;
    // The namespace kinds share one table, and the namespace found there carries its own kind, so
    // the constant kind is not used further.
    case kConstantPrivateNs:
    case kConstantNamespace:
    case kConstantPackageNs:
    case kConstantPackageInternalNs:
    case kConstantProtectedNs:
    case kConstantExplicitNs:
    case kConstantStaticProtectedNs:
        if (!checkIndex(m_namespaceCount))
            return undefinedAtom;
        value = namespaceAtom(namespaceAt(index));
        break;
    // For true, false and null the index only has to be nonzero; its value is not looked up.
    case kConstantFalse:
        value = falseAtom;
        break;
    case kConstantTrue:
        value = trueAtom;
        break;
    case kConstantNull:
        value = nullObjectAtom;
        break;
    default:
        known = false;
        break;
    }

    bool suits = known;
    if (known) {
        switch (builtin) {
        case BuiltinType::Any:
            break;
        case BuiltinType::Boolean:
            suits = atomIsBoolean(value);
            break;
        case BuiltinType::Int:
            // An int constant may be held as a double, so whole doubles in range pass as well:
            // 2147483647.0 suits, 2147483648.0 does not.
            suits = atomIsInteger(value)
                || (atomIsDouble(value) && isIntegral(atomDoubleValue(value))
                    && atomDoubleValue(value) >= std::numeric_limits<int32_t>::min()
                    && atomDoubleValue(value) <= std::numeric_limits<int32_t>::max());
            break;
        case BuiltinType::Uint:
            // The same rule with unsigned bounds: -1 is refused, and 4294967295 is accepted even
            // as a double.
            suits = (atomIsInteger(value) && atomIntegerValue(value) >= 0)
                || (atomIsDouble(value) && isIntegral(atomDoubleValue(value)) && atomDoubleValue(value) >= 0
                    && atomDoubleValue(value) <= std::numeric_limits<uint32_t>::max());
            break;
        case BuiltinType::Number:
            suits = atomIsNumber(value);
            break;
        case BuiltinType::Object:
            suits = value != undefinedAtom;
            break;
        case BuiltinType::String:
            suits = atomKind(value) == kAtomString || atomIsNull(value);
            break;
        case BuiltinType::Namespace:
            suits = atomKind(value) == kAtomNamespace || atomIsNull(value);
            break;
        default:
            // Other types have no constant form, so null is the only default they can take.
            suits = atomIsNull(value);
            break;
        }
    }
    if (suits)
        return value;
    if (toplevel) {
        // Without a type, any known constant suits, so getting here untyped means that the kind
        // byte was not recognised.
        if (type)
            toplevel->throwVerifyError(kErrorIllegalDefaultValue, type->printName());
        toplevel->throwVerifyError(kErrorCorruptAbcData);
    }
    return undefinedAtom;
}

// ---- names ----

String* PoolObject::getMethodName(uint32_t methodId)
{
    if (!m_core->config().keepMethodNames || methodId >= m_methodNames.length())
        return nullptr;
    int32_t entry = m_methodNames.get(methodId);
    // A negative entry is a negated multiname index, so -12 names multiname 12; a positive one is
    // a string index and 0 means no name. Widening before the negation keeps the lowest int32
    // value from overflowing.
    if (entry < 0) {
        uint32_t index = static_cast<uint32_t>(-static_cast<int64_t>(entry));
        if (index >= m_multinameCount)
            return nullptr;
        // Returns at once when the table already exists; otherwise the lookup on the next line
        // would give null.
        precomputeMultinames();
        const Multiname* name = precomputedMultiname(index);
        std::string text = Multiname::formatQName(name->getNamespace(), name->name());
        return m_core->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
    }
    if (entry >= 1 && static_cast<uint32_t>(entry) < m_stringCount)
        return getString(static_cast<uint32_t>(entry));
    return nullptr;
}

// Tests whether a metadata list, a count followed by entry indices, has an entry of this name.
// Names are compared by pointer, which works only if the caller passes an interned string. A bad
// metadata index ends the search with false, even if later entries would match.
bool PoolObject::hasMetadataName(const uint8_t* position, const String* name)
{
    uint32_t count = readU30(position);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = readU30(position);
        if (index >= m_metadataCount)
            return false;
        const uint8_t* entry = metadataPosition(index);
        uint32_t nameIndex = readU30(entry);
        // Unnamed entries, with string index 0, and indices past the string table are passed over
        // before getString, which expects a checked index.
        if (nameIndex > 0 && nameIndex < m_stringCount && getString(nameIndex) == name)
            return true;
    }
    return false;
}

} // namespace mvmplus
