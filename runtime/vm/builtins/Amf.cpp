/*
 * Writes script values as AMF3 or AMF0 bytes and reads them back. The serializer picks a marker
 * from the value's type, then writes the body, recursing for members; the deserializer reads a
 * marker and rebuilds the value the same way. Strings, objects and class descriptors seen before
 * go out as indexes into tables that both sides fill in stream order, so an entry added on one
 * side must be added at the same point on the other. Tables last as long as the serializer or
 * deserializer, and objects are entered before their contents so that cycles end in a reference.
 */
#include "runtime/vm/builtins/Amf.h"

#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/builtin/BuiltinLibrary/Ids/Date.h"
#include "generated/builtin/BuiltinLibrary/Ids/Dictionary.h"
#include "generated/builtin/BuiltinLibrary/Ids/IExternalizable.h"
#include "generated/builtin/BuiltinLibrary/Ids/ObjectEncoding.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_double.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_int.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_object.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_uint.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/DateClass.h"
#include "runtime/vm/builtins/DateObject.h"
#include "runtime/vm/builtins/DictionaryObject.h"
#include "runtime/vm/builtins/ObjectEncodingClass.h"
#include "runtime/vm/builtins/ObjectStreams.h"
#include "runtime/vm/builtins/TypeDescriber.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/HeapHashtable.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

namespace mvmplus {

namespace {

// Largest value of the variable-length integer: three bytes of 7 bits and a last one of 8 give 29
// bits.
constexpr uint32_t kU29Max = 0x1FFFFFFF;
// Metadata is requested along with the variables and accessors because hasTransient looks for its
// tag there.
constexpr uint32_t kMemberFlags
    = kIncludeBases | kIncludeVariables | kIncludeAccessors | kIncludeMetadata | kIncludeTraits | kHideObject;

// AMF3 markers.
enum : uint8_t {
    kUndefined3 = 0,
    kNull3 = 1,
    kFalse3 = 2,
    kTrue3 = 3,
    kInteger3 = 4,
    kDouble3 = 5,
    kString3 = 6,
    kXmlDocument3 = 7,
    kDate3 = 8,
    kArray3 = 9,
    kObject3 = 10,
    kXml3 = 11,
    kByteArray3 = 12,
    kIntVector3 = 13,
    kUIntVector3 = 14,
    kDoubleVector3 = 15,
    kObjectVector3 = 16,
    kDictionary3 = 17,
};

// AMF0 markers.
enum : uint8_t {
    kNumber0 = 0,
    kBoolean0 = 1,
    kString0 = 2,
    kObject0 = 3,
    kNull0 = 5,
    kUndefined0 = 6,
    kReference0 = 7,
    kEcmaArray0 = 8,
    kObjectEnd0 = 9,
    kStrictArray0 = 10,
    kDate0 = 11,
    kLongString0 = 12,
    kUnsupported0 = 13,
    kXmlDocument0 = 15,
    kTypedObject0 = 16,
};

ClassClosure* builtinClassOf(Toplevel* toplevel, uint32_t number) { return toplevel->builtinClass(number); }

// The writer uses these traits to choose the writeExternal path, the reader to check that an
// aliased class may take externalizable data.
Traits* externalizableTraits(MvmCore* core)
{
    return core->builtinPool()->getClassTraits(builtin::ClassNumber::IExternalizable)->instanceTraits();
}

// A member can have two metadata positions, and the tag on either one is enough. A null position
// is skipped, and a declarer without a pool counts as having no tag.
bool hasTransient(MvmCore* core, const TypeDescriber::Member& member)
{
    const uint8_t* positions[2];
    TypeDescriber::metadataPositions(member, positions);
    PoolObject* pool = member.declarer->pool();
    String* transient = core->internConstantString("Transient");
    return pool
        && ((positions[0] && pool->hasMetadataName(positions[0], transient))
            || (positions[1] && pool->hasMetadataName(positions[1], transient)));
}

// The names of an object's enumerable dynamic members with their values, in enumeration order.
template <class Visit> void forEachDynamicMember(BaseObject* object, Visit visit)
{
    // Index 0 starts the walk, and a result of 0 or less ends it.
    for (int32_t index = object->nextNameIndex(0); index > 0; index = object->nextNameIndex(index)) {
        Atom name = object->nextName(index);
        // Only string names are asked whether they are enumerable; names of other kinds, such as
        // integer indexes, are visited without the test.
        if (atomIsString(name) && !object->getAtomPropertyIsEnumerable(name))
            continue;
        visit(name, object->nextValue(index));
    }
}

} // namespace

// Accepts a non-negative integer atom or a string in canonical decimal form, so that one index has
// one spelling: "0" and "42" pass, while "", "007", "-1" and "1.5" do not. On false, index is left
// as it was.
bool amfIndexOfName(Atom name, uint32_t& index)
{
    if (atomIsInteger(name) && atomIntegerValue(name) >= 0) {
        index = static_cast<uint32_t>(atomIntegerValue(name));
        return true;
    }
    if (!atomIsString(name))
        return false;
    String* text = atomString(name);
    int32_t length = text->length();
    if (length == 0 || length > 10 || (length > 1 && text->charCodeAtUnchecked(0) == '0'))
        return false;
    // At most ten digits reach this loop, so the largest value is 9999999999, which overflows 32
    // bits but not 64.
    uint64_t value = 0;
    for (int32_t i = 0; i < length; ++i) {
        uint32_t unit = text->charCodeAtUnchecked(i);
        if (unit < '0' || unit > '9')
            return false;
        value = value * 10 + (unit - '0');
    }
    // The largest index is 4294967294; 4294967295 stays an ordinary name, as in ECMAScript arrays,
    // whose length must still fit in 32 bits.
    if (value >= 0xFFFFFFFFu)
        return false;
    index = static_cast<uint32_t>(value);
    return true;
}

void forEachAmfMember(BaseObject* object, const std::function<void(Atom name, Atom value)>& visit)
{
    forEachDynamicMember(object, visit);
}

// Applies the ECMAScript time limits to a time read from a stream: 1234.9 becomes 1234, and an
// infinity or anything beyond 8.64e15 milliseconds either way becomes NaN.
double clipAmfTime(double time)
{
    if (std::isnan(time) || std::fabs(time) > 8.64e15)
        return std::nan("");
    double truncated = std::trunc(time);
    // Truncating -0.5 gives negative zero, which compares equal to 0 and is replaced by positive
    // zero here.
    return truncated == 0 ? 0.0 : truncated;
}

// ---- descriptors ----

AmfTraitsInfo::AmfTraitsInfo(Toplevel* toplevel, Traits* describedTraits)
    : traits(describedTraits)
{
    MvmCore* core = toplevel->core();
    alias = toplevel->aliasNameOfTraits(describedTraits);
    dynamic = describedTraits->isDynamic();
    externalizable = describedTraits->isSubtypeOf(externalizableTraits(core));
    if (externalizable) {
        // The reader finds the class by its alias and takes Object for an empty one, which would
        // not pass its externalizable check, so such a class is refused before anything of its
        // descriptor is written.
        if (!alias || alias->length() == 0)
            toplevel->throwArgumentError(kErrorInvalidParameter);
        // Sealed names stay empty, since writeExternal decides what the body holds.
        return;
    }
    sealedNames = amfSealedMemberNames(toplevel, describedTraits);
}

// Collects the names of public members that are variables or getter and setter pairs and carry no
// Transient tag. The order of the result matters: the AMF3 descriptor lists the names once, and
// the values of each instance follow in that same order without names.
std::vector<String*> amfSealedMemberNames(Toplevel* toplevel, Traits* describedTraits)
{
    MvmCore* core = toplevel->core();
    std::vector<String*> sealedNames;
    TypeDescriber describer(toplevel);
    std::vector<TypeDescriber::Member> members = describer.members(describedTraits, kMemberFlags);
    // The class's own members first, then each base's.
    std::vector<Traits*> chain;
    for (Traits* t = describedTraits; t; t = t->base())
        chain.push_back(t);
    // Going over the whole member list once per class groups the names by declaring class while
    // keeping the describer's order inside each group.
    for (Traits* declarer : chain) {
        for (const TypeDescriber::Member& member : members) {
            if (member.declarer != declarer || !member.ns || !member.ns->isPublic())
                continue;
            uint32_t kind = bindingKind(member.binding);
            if (kind != kBindVar && kind != kBindGetSet)
                continue;
            if (hasTransient(core, member))
                continue;
            sealedNames.push_back(member.name);
        }
    }
    return sealedNames;
}

// ---- the writer ----

AmfSerializer::AmfSerializer(Toplevel* toplevel, DataOutput* destination)
    : m_toplevel(toplevel)
    , m_core(toplevel->core())
    , m_destination(destination)
    , m_strings(HeapHashtable::create(toplevel->core()->gc(), 16))
    , m_objects(HeapHashtable::create(toplevel->core()->gc(), 16))
    , m_pins(toplevel->core()->gc(), 64)
{
}

// Lets go of the pinned aliases, member names and dictionary entries, which were kept alive for
// the C++ containers holding them.
AmfSerializer::~AmfSerializer() { m_pins.destroy(); }

void AmfSerializer::write(const void* source, uint32_t count) { m_destination->write(source, count); }

// Called by writeAmf3Value before it writes a marker. Returning true means the value has been
// written completely, marker included, because the caller then returns at once. The AMF0 path does
// not ask it.
bool AmfSerializer::writeHook(Atom) { return false; }

// While this returns false, AMF0 arrays go out as ECMA arrays, even those without holes or named
// members.
bool AmfSerializer::allowsStrictArrays() { return false; }

// Follows the encoding that callDynamicPropertyWriter set for the running script call: 3 selects
// AMF3, anything else AMF0. Name and value are written at once, so the order of the calls is the
// order in the stream.
void AmfSerializer::writeDynamicProperty(String* name, Atom value)
{
    if (m_propertyEncoding == 3)
        writeDynamicPropertyAmf3(name, value);
    else
        writeDynamicPropertyAmf0(name, value);
}

void AmfSerializer::writeDynamicPropertyAmf3(String* name, Atom value)
{
    if (!name)
        m_toplevel->throwTypeErrorNamed(kErrorNullParameter, "name");
    writeAmf3String(name);
    writeAmf3Value(value);
}

void AmfSerializer::writeDynamicPropertyAmf0(String* name, Atom value)
{
    if (!name)
        m_toplevel->throwTypeErrorNamed(kErrorNullParameter, "name");
    writeAmf0String(name);
    writeAmf0Value(value);
}

// Runs at the start of every value in both encodings, because nested values recurse on the native
// stack and a deep graph could otherwise exhaust it.
void AmfSerializer::checkDepth() { m_core->checkNativeStack(m_toplevel); }

// Functions have no serialized form, so the callers use this to leave out members that hold one or
// to put undefined in their place.
bool AmfSerializer::isFunction(Atom value)
{
    return atomIsObject(value) && m_toplevel->isFunctionObject(atomObject(value));
}

// Writes the most significant group first, with the top bit of the first three bytes meaning that
// another byte follows. For example, 300 is 2 * 128 + 44 and becomes 0x82 0x2C. Values above 29
// bits raise a range error before any byte is written.
void AmfSerializer::writeU29(uint32_t value)
{
    uint8_t bytes[4];
    uint32_t count;
    if (value < 0x80) {
        bytes[0] = static_cast<uint8_t>(value);
        count = 1;
    } else if (value < 0x4000) {
        bytes[0] = static_cast<uint8_t>((value >> 7) | 0x80);
        bytes[1] = static_cast<uint8_t>(value & 0x7F);
        count = 2;
    } else if (value < 0x200000) {
        bytes[0] = static_cast<uint8_t>((value >> 14) | 0x80);
        bytes[1] = static_cast<uint8_t>(((value >> 7) & 0x7F) | 0x80);
        bytes[2] = static_cast<uint8_t>(value & 0x7F);
        count = 3;
    } else if (value <= kU29Max) {
        // The last byte carries 8 bits instead of 7, which is why the shifts are 22, 15 and 8. The
        // smallest four-byte value, 0x200000, becomes 0x80 0xC0 0x80 0x00.
        bytes[0] = static_cast<uint8_t>((value >> 22) | 0x80);
        bytes[1] = static_cast<uint8_t>(((value >> 15) & 0x7F) | 0x80);
        bytes[2] = static_cast<uint8_t>(((value >> 8) & 0x7F) | 0x80);
        bytes[3] = static_cast<uint8_t>(value & 0xFF);
        count = 4;
    } else {
        m_toplevel->throwRangeError(kErrorIndexOutOfBounds);
    }
    write(bytes, count);
}

// The length counts UTF-8 bytes, not characters, and the low bit 1 marks an inline body rather
// than a reference: a two-byte text has the header 5. The string table is not touched here, so XML
// bodies can use this too.
void AmfSerializer::writeUtf8Body(String* text)
{
    Utf8StringBuffer bytes(text);
    writeU29((static_cast<uint32_t>(bytes.length()) << 1) | 1);
    write(bytes.data(), static_cast<uint32_t>(bytes.length()));
}

// Writes the text in full the first time and as an index afterwards: the third distinct string
// gets index 2, and later uses are written as 4. There is no marker here, as names and aliases go
// without one.
void AmfSerializer::writeAmf3String(String* text)
{
    // A null or empty string is a header of 1 (inline, length 0) and takes no table entry. The
    // reader skips the entry too; entering it on one side only would shift every later string
    // index.
    if (!text || text->length() == 0) {
        writeU29(1);
        return;
    }
    // The table is keyed by atom, so interning is what lets two separate strings with equal text
    // find the same entry.
    String* interned = m_core->internString(text);
    Atom key = stringAtom(interned);
    Atom found = m_strings->get(key);
    if (atomIsInteger(found)) {
        writeU29(static_cast<uint32_t>(atomIntegerValue(found)) << 1);
        return;
    }
    m_strings->put(key, integerAtom(static_cast<int32_t>(m_stringCount++)), m_toplevel);
    writeUtf8Body(interned);
}

// Returns -1 for an object not entered yet; the table then holds no integer for it.
int32_t AmfSerializer::findReference(Atom object)
{
    Atom found = m_objects->get(object);
    return atomIsInteger(found) ? atomIntegerValue(found) : -1;
}

// Numbers objects from 0 in the order they are first met. The reader rebuilds the numbers by
// calling enterObject in the same order.
void AmfSerializer::addReference(Atom object)
{
    m_objects->put(object, integerAtom(static_cast<int32_t>(m_objectCount++)), m_toplevel);
}

// Returns true when a reference was written and the object is finished. On false the object has
// just been entered, and the caller must write its body. Entering it first lets a member that
// points back to it become a reference: index 3 is written as 6, whose low bit 0 marks a
// reference.
bool AmfSerializer::writeObjectReference(BaseObject* object)
{
    int32_t index = findReference(object->toAtom());
    if (index >= 0) {
        writeU29(static_cast<uint32_t>(index) << 1);
        return true;
    }
    addReference(object->toAtom());
    return false;
}

// Writes a marker and then the body. For objects that can be shared, the marker comes even before
// a reference, since the reader needs it to choose the method that decodes the header.
void AmfSerializer::writeAmf3Value(Atom value)
{
    checkDepth();
    if (writeHook(value))
        return;
    if (atomIsUndefined(value)) {
        writeU8(kUndefined3);
        return;
    }
    if (atomIsNull(value)) {
        writeU8(kNull3);
        return;
    }
    if (atomIsString(value)) {
        writeU8(kString3);
        writeAmf3String(atomString(value));
        return;
    }
    if (atomIsBoolean(value)) {
        writeU8(value == trueAtom ? kTrue3 : kFalse3);
        return;
    }
    if (atomIsInteger(value)) {
        // Drops the three tag bits of the atom with an arithmetic shift, which keeps the sign.
        int64_t integer = static_cast<intptr_t>(value) >> 3;
        // Only 29-bit signed integers fit the integer form, from -268435456 to 268435455. A larger
        // one, such as 268435456, falls through to the number branch and is written as a double.
        if (integer >= -(1 << 28) && integer < (1 << 28)) {
            writeU8(kInteger3);
            // The mask leaves 29 bits of two's complement: -1 becomes 0x1FFFFFFF, which the reader
            // sign-extends back.
            writeU29(static_cast<uint32_t>(integer) & kU29Max);
            return;
        }
    }
    if (atomIsNumber(value)) {
        writeU8(kDouble3);
        writeDouble(atomNumberValue(value));
        return;
    }
    // Atom kinds that no branch above has taken have no AMF3 form and raise an error.
    if (!atomIsObject(value))
        m_toplevel->throwArgumentError(kErrorInvalidParameter);
    BaseObject* object = atomObject(value);
    // Tested before the object branches, so a function takes no index in the reference table.
    if (m_toplevel->isFunctionObject(object)) {
        writeU8(kUndefined3);
        return;
    }
    if (auto* xml = dynamic_cast<XMLObject*>(object)) {
        writeU8(kXml3);
        if (!writeObjectReference(object))
            writeUtf8Body(xml->toXMLString());
        return;
    }
    if (auto* date = dynamic_cast<DateObject*>(object)) {
        writeU8(kDate3);
        if (!writeObjectReference(object)) {
            // A date has no length, so its inline header is just the low bit, followed by the time
            // in milliseconds.
            writeU29(1);
            writeDouble(date->m_date.getTime());
        }
        return;
    }
    if (ArrayObject::asArray(value)) {
        writeU8(kArray3);
        if (!writeObjectReference(object))
            writeArray(object);
        return;
    }
    if (auto* bytes = dynamic_cast<ByteArrayObject*>(object)) {
        writeU8(kByteArray3);
        if (!writeObjectReference(object)) {
            const ByteArrayBuffer& buffer = bytes->buffer();
            uint32_t length = buffer.length();
            // The length goes in the header and the bytes follow raw, with no regard to the
            // array's read position.
            writeU29((length << 1) | 1);
            write(buffer.data(), length);
        }
        return;
    }
    if (dynamic_cast<DictionaryObject*>(object)) {
        writeU8(kDictionary3);
        if (!writeObjectReference(object))
            writeDictionary(object);
        return;
    }
    if (dynamic_cast<IntVectorObject*>(object)) {
        writeVector(object, kIntVector3);
        return;
    }
    if (dynamic_cast<UIntVectorObject*>(object)) {
        writeVector(object, kUIntVector3);
        return;
    }
    if (dynamic_cast<DoubleVectorObject*>(object)) {
        writeVector(object, kDoubleVector3);
        return;
    }
    if (dynamic_cast<ObjectVectorObject*>(object)) {
        writeVector(object, kObjectVector3);
        return;
    }
    writeU8(kObject3);
    writeObjectBody(object);
}

// Shares the object table with the other types, so a document met twice is written as a reference
// the second time.
void AmfSerializer::writeXmlDocumentAmf3(BaseObject* document)
{
    writeU8(kXmlDocument3);
    if (!writeObjectReference(document))
        writeUtf8Body(atomToString(m_core, document->defaultValueString()));
}

// The dense part runs from index 0 to the first hole or function; everything after that goes out
// as named members. For [a, b, hole, d] the dense count is 2 and d is written under the name "3".
// The named members come first in the stream, then the dense values.
void AmfSerializer::writeArray(BaseObject* array)
{
    uint32_t length = array->getLength();
    uint32_t dense = 0;
    while (dense < length && array->hasUintProperty(dense) && !isFunction(array->getUintProperty(dense)))
        ++dense;
    writeU29((dense << 1) | 1);
    forEachDynamicMember(array, [&](Atom name, Atom member) {
        uint32_t index;
        // Indexes inside the dense part are written by the last loop, so they are passed over here
        // to avoid sending them twice.
        if (amfIndexOfName(name, index) && index < dense)
            return;
        if (isFunction(member))
            return;
        String* text = atomToString(m_core, name);
        // An empty name ends the member list for the reader, so a member with that name cannot be
        // sent.
        if (text->length() == 0)
            return;
        writeAmf3String(text);
        writeAmf3Value(member);
    });
    // The header of an empty string, which closes the named members.
    writeU29(1);
    for (uint32_t i = 0; i < dense; ++i)
        writeAmf3Value(array->getUintProperty(i));
}

// Numeric elements follow as raw 4-byte or 8-byte values without markers, since the vector's own
// marker gives their type. The cast below relies on the caller having matched the marker to the
// object's class.
void AmfSerializer::writeVector(BaseObject* object, uint8_t marker)
{
    writeU8(marker);
    if (writeObjectReference(object))
        return;
    auto* vector = static_cast<TypedVectorObject*>(object);
    uint32_t length = vector->length();
    writeU29((length << 1) | 1);
    writeU8(vector->isFixed() ? 1 : 0);
    if (marker == kObjectVector3) {
        // The element class's alias (empty when it has none), "*" for an untyped vector.
        TypedVectorClass* cls = vector->vectorClass();
        bool untyped = !cls || cls == m_toplevel->builtinClass(builtin::ClassNumber::Vector_object);
        writeAmf3String(
            untyped ? m_core->internConstantString("*") : m_toplevel->aliasNameOfTraits(cls->elementType()));
    }
    for (uint32_t i = 0; i < length; ++i) {
        Atom element = vector->getAt(i);
        switch (marker) {
        case kIntVector3:
            writeU32(static_cast<uint32_t>(atomToInt32(element)));
            break;
        case kUIntVector3:
            writeU32(atomToUint32(element));
            break;
        case kDoubleVector3:
            writeDouble(atomToNumber(element));
            break;
        // Elements of an object vector can differ in type, so each is a full value with its own
        // marker and may refer back to the vector.
        default:
            writeAmf3Value(element);
            break;
        }
    }
}

void AmfSerializer::writeDictionary(BaseObject* object)
{
    HeapHashtable* table = static_cast<DictionaryObject*>(object)->holder();
    // The entries are copied out first because the count precedes them and must leave out dead
    // weak keys, and because writing a value can run script that changes the table.
    std::vector<std::pair<Atom, Atom>> entries;
    for (uint32_t index = table->nextIndex(0); index; index = table->nextIndex(index)) {
        Atom key = table->keyAt(index);
        // A weakly held key whose object is gone is left out.
        if (atomIsUndefined(key))
            continue;
        entries.emplace_back(key, table->valueAt(index));
    }
    // The entries are pinned while their values are written (getters and hooks may collect).
    for (const auto& [key, value] : entries) {
        m_pins.add(key);
        m_pins.add(value);
    }
    writeU29((static_cast<uint32_t>(entries.size()) << 1) | 1);
    writeU8(table->weakKeys() ? 1 : 0);
    for (const auto& [key, value] : entries) {
        // The reader accepts only strings and objects as keys, so an integer key such as 5 is sent
        // as the string "5".
        writeAmf3Value(atomIsInteger(key) ? stringAtom(atomToString(m_core, key)) : key);
        writeAmf3Value(value);
    }
}

// Finds or builds the descriptor of a class. The index is its place in the order of first use,
// which is what later objects in the stream refer to. The returned reference is valid only until
// the next descriptor is added.
const AmfTraitsInfo& AmfSerializer::traitsInfo(Traits* traits, int32_t& index, bool& isNew)
{
    auto found = m_traitsIndex.find(traits);
    if (found != m_traitsIndex.end()) {
        index = found->second;
        isNew = false;
        return m_traits[static_cast<size_t>(index)];
    }
    // Built before either table changes, so an error for a missing alias leaves the numbering as
    // it was.
    AmfTraitsInfo info(m_toplevel, traits);
    // The strings are held by a C++ vector, so the pins keep them alive until the serializer is
    // destroyed.
    if (info.alias)
        m_pins.add(stringAtom(info.alias));
    for (String* name : info.sealedNames)
        m_pins.add(stringAtom(name));
    index = static_cast<int32_t>(m_traits.size());
    isNew = true;
    m_traits.push_back(std::move(info));
    m_traitsIndex.emplace(traits, index);
    return m_traits.back();
}

// Expects the object marker to be written already. Writes a reference, or else the descriptor (in
// full or by index) followed by the values.
void AmfSerializer::writeObjectBody(BaseObject* object)
{
    if (writeObjectReference(object))
        return;
    int32_t index;
    bool isNew;
    // Copied: writing members may add descriptors and move the list.
    AmfTraitsInfo info = traitsInfo(object->traits(), index, isNew);
    if (isNew) {
        // The low bits 3 mean an inline object with an inline descriptor, 4 marks an
        // externalizable class, 8 a dynamic one, and the sealed name count starts at bit 4. A
        // dynamic class with two sealed names gives 32 + 8 + 3 = 43.
        uint32_t header = static_cast<uint32_t>(info.sealedNames.size()) << 4;
        header |= info.dynamic ? 8 : 0;
        header |= info.externalizable ? 7 : 3;
        writeU29(header);
        // A class without an alias is written with an empty one and is read back as a plain
        // Object.
        writeAmf3String(info.alias);
        for (String* name : info.sealedNames)
            writeAmf3String(name);
    } else {
        // The low bits 01 mean an inline object with a known descriptor: index 2 is written as 9.
        writeU29((static_cast<uint32_t>(index) << 2) | 1);
    }
    Namespace* publicNamespace = m_core->findPublicNamespace();
    Atom receiver = object->toAtom();
    if (info.externalizable) {
        // The script method writes through this object straight into the same stream and tables.
        // It is detached whether the call returns or throws, because script can keep it after this
        // serializer is gone.
        ObjectOutputObject* output = ObjectOutputObject::create(m_toplevel, this);
        Multiname name(publicNamespace, m_core->internConstantString("writeExternal"));
        Atom argv[2] = { receiver, output->toAtom() };
        try {
            m_toplevel->callProperty(receiver, &name, 1, argv, object->vtable());
        } catch (...) {
            output->detach();
            throw;
        }
        output->detach();
        return;
    }
    for (String* member : info.sealedNames) {
        Multiname name(publicNamespace, member);
        // Read as a property, so a getter runs and may execute script while the object is half
        // written.
        Atom value = m_toplevel->lookupGetProperty(receiver, &name, object->vtable());
        writeAmf3Value(value);
    }
    if (info.dynamic) {
        writeDynamicMembers(object, true);
        // The empty name that ends the dynamic members; writeDynamicMembers leaves the end mark to
        // its caller because AMF0 uses a different one.
        writeU29(1);
    }
}

// Lets an installed script object write the dynamic members instead of the default walk. Returns
// false only when none is installed; true means the members are dealt with.
bool AmfSerializer::callDynamicPropertyWriter(BaseObject* object, uint32_t encoding)
{
    auto* encodings = static_cast<ObjectEncodingClass*>(m_toplevel->builtinClass(builtin::ClassNumber::ObjectEncoding));
    BaseObject* installed = encodings ? encodings->dynamicPropertyWriter() : nullptr;
    if (!installed)
        return false;
    Atom function = m_toplevel->getPublicProperty(installed->toAtom(), "writeDynamicProperties");
    // An installed writer whose method is not an object still counts as handling the members, so
    // none are written.
    if (!atomIsObject(function))
        return true;
    // A value written by the script can contain objects that call this method again, so the
    // previous encoding is put back on both the normal and the throwing path.
    uint32_t saved = m_propertyEncoding;
    m_propertyEncoding = encoding;
    DynamicPropertyOutputObject* output = DynamicPropertyOutputObject::create(m_toplevel, this);
    Atom argv[3] = { installed->toAtom(), object->toAtom(), output->toAtom() };
    try {
        atomObject(function)->call(2, argv);
    } catch (...) {
        output->detach();
        m_propertyEncoding = saved;
        throw;
    }
    output->detach();
    m_propertyEncoding = saved;
    return true;
}

// An installed script writer has precedence; without one, the enumerable members are written and
// those holding functions are left out.
void AmfSerializer::writeDynamicMembers(BaseObject* object, bool amf3)
{
    if (callDynamicPropertyWriter(object, amf3 ? 3 : 0))
        return;
    forEachDynamicMember(object, [&](Atom name, Atom value) {
        if (isFunction(value))
            return;
        String* text = atomToString(m_core, name);
        if (amf3) {
            // The AMF3 reader would take an empty name for the end of the members. AMF0 ends at a
            // marker instead, so the other branch needs no such test.
            if (text->length() == 0)
                return;
            writeAmf3String(text);
            writeAmf3Value(value);
        } else {
            writeAmf0String(text);
            writeAmf0Value(value);
        }
    });
}

// ---- AMF0 writing ----

void AmfSerializer::writeAmf0String(String* text)
{
    Utf8StringBuffer bytes(text);
    writeU16(bytes.length());
    write(bytes.data(), static_cast<uint32_t>(bytes.length()));
}

// Writes a 32-bit byte length and the bytes; the marker is the caller's part.
void AmfSerializer::writeAmf0LongString(String* text)
{
    Utf8StringBuffer bytes(text);
    writeU32(static_cast<uint32_t>(bytes.length()));
    write(bytes.data(), static_cast<uint32_t>(bytes.length()));
}

// Shares the object table with the AMF3 methods but tests for a reference once, before the type
// branches, since an AMF0 reference has a marker of its own and no type.
void AmfSerializer::writeAmf0Value(Atom value)
{
    checkDepth();
    if (atomIsUndefined(value)) {
        writeU8(kUndefined0);
        return;
    }
    if (atomIsNull(value)) {
        writeU8(kNull0);
        return;
    }
    if (atomIsBoolean(value)) {
        writeU8(kBoolean0);
        writeU8(value == trueAtom ? 1 : 0);
        return;
    }
    // AMF0 has no integer form, so integers are written as doubles too.
    if (atomIsNumber(value)) {
        writeU8(kNumber0);
        writeDouble(atomNumberValue(value));
        return;
    }
    if (atomIsString(value)) {
        // The choice of form depends on the encoded byte count, not on the character count: 65535
        // bytes still fit the 16-bit length, 65536 need the long form.
        Utf8StringBuffer bytes(atomString(value));
        uint32_t length = static_cast<uint32_t>(bytes.length());
        if (length < 65536) {
            writeU8(kString0);
            writeU16(static_cast<int32_t>(length));
        } else {
            writeU8(kLongString0);
            writeU32(length);
        }
        write(bytes.data(), length);
        return;
    }
    if (!atomIsObject(value)) {
        writeU8(kUnsupported0);
        return;
    }
    BaseObject* object = atomObject(value);
    // Returns before the object table is consulted, so these objects use up no reference index.
    if (m_toplevel->isFunctionObject(object) || isMovieClip(object)) {
        writeU8(kUndefined0);
        return;
    }
    int32_t index = findReference(value);
    if (index >= 0) {
        // The reference field is 16 bits: an object entered after the first 65,535 is written
        // again in full rather than as a reference that would name another object.
        if (index <= 0xFFFF) {
            writeU8(kReference0);
            writeU16(index);
            return;
        }
    } else {
        // Entered before the body is written, so a member that points back to this object becomes
        // a reference instead of endless recursion.
        addReference(value);
    }
    if (isXmlDocument(object)) {
        writeU8(kXmlDocument0);
        writeAmf0LongString(atomToString(m_core, object->defaultValueString()));
        return;
    }
    if (auto* date = dynamic_cast<DateObject*>(object)) {
        double time = date->m_date.getTime();
        writeU8(kDate0);
        writeDouble(time);
        // An invalid date has no offset, and converting NaN to an integer below would be undefined
        // in C++.
        double offset = std::isnan(time) ? 0 : std::trunc(timezoneOffsetMinutes(time));
        writeU16(static_cast<int32_t>(offset));
        return;
    }
    if (ArrayObject::asArray(value)) {
        uint32_t length = object->getLength();
        bool named = false;
        uint32_t elements = 0;
        // Counts the index members and looks for named ones. A named function does not force the
        // ECMA form, as it would not be written anyway.
        forEachDynamicMember(object, [&](Atom name, Atom member) {
            uint32_t index;
            if (amfIndexOfName(name, index))
                ++elements;
            else if (!isFunction(member))
                named = true;
        });
        // A strict array writes a value for every index below its length: an array with holes
        // (whose length may be far beyond what it holds, as one read from a short ECMA array can be)
        // goes as an ECMA array, which holds only what is there.
        if (allowsStrictArrays() && !named && elements >= length) {
            writeU8(kStrictArray0);
            writeU32(length);
            for (uint32_t i = 0; i < length; ++i) {
                Atom element = object->getUintProperty(i);
                // A strict array has a place for each index, so a function is replaced by
                // undefined; leaving it out would shift the elements behind it.
                writeAmf0Value(isFunction(element) ? undefinedAtom : element);
            }
            return;
        }
        writeU8(kEcmaArray0);
        writeU32(length);
        writeAmf0Properties(object);
        return;
    }
    // Plain Object instances need no class name. Other classes are written with their alias, or as
    // anonymous objects when they have none.
    if (object->traits() == m_toplevel->objectClass()->ivtable()->traits()) {
        writeU8(kObject0);
    } else {
        String* alias = m_toplevel->aliasNameOfTraits(object->traits());
        if (alias && alias->length() > 0) {
            writeU8(kTypedObject0);
            writeAmf0String(alias);
        } else {
            writeU8(kObject0);
        }
    }
    writeAmf0Properties(object);
}

// Writes name and value pairs, sealed members first, then the end mark. Arrays have no descriptor
// looked up, and their elements and named members all go through the dynamic walk.
void AmfSerializer::writeAmf0Properties(BaseObject* object)
{
    bool dynamic = true;
    if (!ArrayObject::asArray(object->toAtom())) {
        int32_t index;
        bool isNew;
        // Held as a copy, because writing the values below can add descriptors and move the list.
        AmfTraitsInfo info = traitsInfo(object->traits(), index, isNew);
        Namespace* publicNamespace = m_core->findPublicNamespace();
        for (String* member : info.sealedNames) {
            Multiname name(publicNamespace, member);
            Atom value = m_toplevel->lookupGetProperty(object->toAtom(), &name, object->vtable());
            writeAmf0String(member);
            writeAmf0Value(value);
        }
        dynamic = info.dynamic;
    }
    if (dynamic)
        writeDynamicMembers(object, false);
    // An empty name and the end marker close the object, as the bytes 0x00 0x00 0x09.
    writeU16(0);
    writeU8(kObjectEnd0);
}

// ---- the reader ----

AmfDeserializer::AmfDeserializer(Toplevel* toplevel, DataInput* source)
    : m_toplevel(toplevel)
    , m_core(toplevel->core())
    , m_source(source)
    , m_strings(toplevel->core()->gc(), 64)
    , m_objects(toplevel->core()->gc(), 64)
    , m_pins(toplevel->core()->gc(), 16)
{
}

AmfDeserializer::~AmfDeserializer()
{
    m_strings.destroy();
    m_objects.destroy();
    m_pins.destroy();
}

uint32_t AmfDeserializer::bytesAvailable() const { return m_source->bytesAvailable(); }

void AmfDeserializer::read(void* destination, uint32_t count) { m_source->read(destination, count); }

// Called by readAmf3Value after the marker byte is consumed. Returning true means the atom holds
// the finished value and the body has been read.
bool AmfDeserializer::readHook(uint8_t, Atom&) { return false; }

void AmfDeserializer::checkDepth() { m_core->checkNativeStack(m_toplevel); }

// Lets the callers compare a declared count with the input before allocating for it. The parameter
// is 64 bits wide so that a count times an element size does not wrap.
void AmfDeserializer::requireBytes(uint64_t count)
{
    if (count > bytesAvailable())
        throwEndOfFile(*this);
}

String* AmfDeserializer::intern(String* text) { return m_core->internString(text); }

// Reverses writeU29: 0x82 0x2C gives (2 << 7) | 0x2C = 300. After three bytes with the top bit
// set, the fourth contributes all 8 bits and has no continuation bit.
uint32_t AmfDeserializer::readU29()
{
    uint32_t value = 0;
    for (int i = 0; i < 3; ++i) {
        uint8_t byte = readU8();
        value = (value << 7) | (byte & 0x7F);
        if (!(byte & 0x80))
            return value;
    }
    return (value << 8) | readU8();
}

String* AmfDeserializer::readUtf8Bytes(uint32_t length)
{
    requireBytes(length);
    // Asks for at least one byte, since malloc(0) may return null and would then look like a lack
    // of memory.
    char* buffer = static_cast<char*>(std::malloc(length ? length : 1));
    if (!buffer)
        m_toplevel->throwMemoryError(kErrorOutOfMemory);
    try {
        read(buffer, length);
    } catch (...) {
        // A read that fails partway must still free the buffer, which no other object owns.
        std::free(buffer);
        throw;
    }
    String* text = m_core->newStringUTF8(buffer, static_cast<int32_t>(length));
    std::free(buffer);
    return text;
}

// An index at or past the end of the table names a string that has not been read yet, and raises a
// range error.
String* AmfDeserializer::stringReference(uint32_t index)
{
    if (index >= m_strings.length())
        m_toplevel->throwRangeError(kErrorIndexOutOfBounds);
    return atomString(m_strings.get(index));
}

// The object found may still be incomplete when the reference comes from inside its own body.
Atom AmfDeserializer::objectReference(uint32_t index)
{
    if (index >= m_objects.length())
        m_toplevel->throwRangeError(kErrorIndexOutOfBounds);
    return m_objects.get(index);
}

// Gives the object the next reference index. It must be called once per inline object and before
// any nested value is read, or later indexes would point to other objects than the writer meant.
void AmfDeserializer::enterObject(Atom object) { m_objects.add(object); }

String* AmfDeserializer::readAmf3String()
{
    uint32_t header = readU29();
    if (!(header & 1))
        return stringReference(header >> 1);
    // The inline form: a header of 5 means two bytes follow. An empty string returns without a
    // table entry, in step with the writer.
    uint32_t length = header >> 1;
    if (length == 0)
        return m_core->emptyString();
    String* text = readUtf8Bytes(length);
    m_strings.add(stringAtom(text));
    return text;
}

// Stores a member that was already read. When the store raises a script exception, for instance
// from a setter, its text goes to the trace and reading continues at the next member, with the
// stream position unaffected.
void AmfDeserializer::guardedStore(BaseObject* object, Atom name, Atom value)
{
    ExceptionFrame frame(m_core);
    try {
        object->setAtomProperty(name, value);
        frame.endTryFrame();
    } catch (Exception*) {
        // The frame must be told which way the block ended: endTryFrame after a normal store,
        // beginCatchFrame before the current exception is used.
        frame.beginCatchFrame();
        Atom thrown = m_core->currentException()->atom();
        String* text = atomToString(m_core, thrown);
        Utf8StringBuffer bytes(text);
        std::string line(bytes.data(), static_cast<size_t>(bytes.length()));
        line += '\n';
        m_core->writeTrace(line);
    }
}

Atom AmfDeserializer::newXmlDocument(String* text)
{
    ClassClosure* xmlClass = builtinClassOf(m_toplevel, builtin::ClassNumber::XML);
    // The first slot is the receiver, which the argument count of 1 leaves out.
    Atom argv[2] = { xmlClass->toAtom(), stringAtom(text) };
    return xmlClass->construct(1, argv);
}

Atom AmfDeserializer::readXmlBody(bool document)
{
    uint32_t header = readU29();
    if (!(header & 1))
        return objectReference(header >> 1);
    // Read as raw bytes and not entered in the string table, because the writer sends XML text
    // without an entry as well.
    String* text = readUtf8Bytes(header >> 1);
    Atom result;
    if (document) {
        result = newXmlDocument(text);
    } else {
        ClassClosure* xmlClass = builtinClassOf(m_toplevel, builtin::ClassNumber::XML);
        Atom argv[2] = { xmlClass->toAtom(), stringAtom(text) };
        result = xmlClass->construct(1, argv);
    }
    enterObject(result);
    return result;
}

Atom AmfDeserializer::readDate()
{
    uint32_t header = readU29();
    if (!(header & 1))
        return objectReference(header >> 1);
    // Clipped because the stream can hold any double, including fractions and values outside the
    // range of dates.
    double time = clipAmfTime(readDouble());
    auto* dates = static_cast<DateClass*>(builtinClassOf(m_toplevel, builtin::ClassNumber::Date));
    Atom result = dates->newDate(time)->toAtom();
    enterObject(result);
    return result;
}

// Follows the order used by writeArray: dense count, named members up to an empty name, then the
// dense values. The array is entered before its members, which may refer to it.
Atom AmfDeserializer::readArray()
{
    uint32_t header = readU29();
    if (!(header & 1))
        return objectReference(header >> 1);
    uint32_t count = header >> 1;
    // Every dense value takes at least one byte.
    requireBytes(count);
    ArrayObject* array = ArrayClass::of(m_toplevel)->newArrayWithCapacity(count);
    Atom result = array->toAtom();
    enterObject(result);
    for (;;) {
        String* name = readAmf3String();
        if (name->length() == 0)
            break;
        Atom value = readAmf3Value();
        guardedStore(array, stringAtom(intern(name)), value);
    }
    for (uint32_t i = 0; i < count; ++i) {
        Atom value = readAmf3Value();
        // Dense values carry no names, so the position in the stream is the index.
        guardedStore(array, uintAtom(m_core, i), value);
    }
    return result;
}

// Decodes the header laid out in writeObjectBody, creates the instance from the descriptor and
// fills it. An inline descriptor is stored before the instance's members are read, so nested
// objects can already refer to it.
Atom AmfDeserializer::readObject()
{
    uint32_t header = readU29();
    if (!(header & 1))
        return objectReference(header >> 1);
    AmfTraitsInfo info;
    if ((header & 3) == 1) {
        // A header of 9 ends in the bits 01 and names descriptor 9 >> 2 = 2.
        uint32_t index = header >> 2;
        if (index >= m_traits.size())
            m_toplevel->throwRangeError(kErrorIndexOutOfBounds);
        info = m_traits[index];
    } else {
        // For a header of 43, bit 2 is clear (not externalizable), bit 3 is set (dynamic), and 43
        // >> 4 gives two sealed names.
        info.externalizable = (header & 4) != 0;
        info.dynamic = (header & 8) != 0;
        uint32_t sealedCount = header >> 4;
        info.alias = intern(readAmf3String());
        m_pins.add(stringAtom(info.alias));
        info.cls = info.alias->length() ? m_toplevel->getClassByAlias(info.alias) : m_toplevel->objectClass();
        m_pins.add(info.cls->toAtom());
        // The stream only claims that the class is externalizable. The class found under the alias
        // must implement the interface, since readExternal is called on it below.
        if (info.externalizable && !info.cls->ivtable()->traits()->isSubtypeOf(externalizableTraits(m_core))) {
            Utf8StringBuffer alias(info.alias);
            m_toplevel->throwArgumentError(
                kErrorExternalizableAliasMismatch, std::string(alias.data(), static_cast<size_t>(alias.length())));
        }
        // Every name takes at least one byte.
        requireBytes(sealedCount);
        info.sealedNames.reserve(sealedCount);
        for (uint32_t i = 0; i < sealedCount; ++i) {
            String* name = intern(readAmf3String());
            m_pins.add(stringAtom(name));
            info.sealedNames.push_back(name);
        }
        m_traits.push_back(info);
    }
    Atom result = info.cls->newInstance();
    enterObject(result);
    BaseObject* object = atomObject(result);
    if (info.externalizable) {
        // The script method reads from the same stream and tables, and has to consume just what
        // writeExternal wrote, as no length is stored. The input object is detached on both paths,
        // as on the writing side.
        ObjectInputObject* input = ObjectInputObject::create(m_toplevel, this);
        Multiname name(m_core->findPublicNamespace(), m_core->internConstantString("readExternal"));
        Atom argv[2] = { result, input->toAtom() };
        try {
            m_toplevel->callProperty(result, &name, 1, argv, object->vtable());
        } catch (...) {
            input->detach();
            throw;
        }
        input->detach();
        return result;
    }
    Namespace* publicNamespace = m_core->findPublicNamespace();
    for (String* member : info.sealedNames) {
        // Read outside the try block: a broken stream ends the whole read, while a failing setter
        // is only traced and the next value still belongs to the next name.
        Atom value = readAmf3Value();
        ExceptionFrame frame(m_core);
        try {
            Multiname name(publicNamespace, member);
            m_toplevel->lookupSetProperty(result, &name, value, object->vtable());
            frame.endTryFrame();
        } catch (Exception*) {
            frame.beginCatchFrame();
            Utf8StringBuffer bytes(atomToString(m_core, m_core->currentException()->atom()));
            m_core->writeTrace(std::string(bytes.data(), static_cast<size_t>(bytes.length())) + "\n");
        }
    }
    if (info.dynamic) {
        for (;;) {
            String* name = readAmf3String();
            if (name->length() == 0)
                break;
            Atom value = readAmf3Value();
            guardedStore(object, stringAtom(intern(name)), value);
        }
    }
    return result;
}

// Checks that the declared length is present before sizing the buffer, then reads the bytes
// straight into it.
Atom AmfDeserializer::readAmf3ByteArray()
{
    uint32_t header = readU29();
    if (!(header & 1))
        return objectReference(header >> 1);
    uint32_t length = header >> 1;
    requireBytes(length);
    Atom result = builtinClassOf(m_toplevel, builtin::ClassNumber::ByteArray)->newInstance();
    enterObject(result);
    ByteArrayBuffer& buffer = static_cast<ByteArrayObject*>(atomObject(result))->buffer();
    buffer.setLength(length);
    if (length)
        read(buffer.writableData(), length);
    return result;
}

Atom AmfDeserializer::readVector(uint8_t marker)
{
    uint32_t header = readU29();
    if (!(header & 1))
        return objectReference(header >> 1);
    // Markers outside the four vector kinds get this far only with an inline header; with a
    // reference header they have already returned.
    if (marker < kIntVector3 || marker > kObjectVector3)
        m_toplevel->throwArgumentError(kErrorInvalidParameter);
    uint32_t count = header >> 1;
    bool fixed = readU8() != 0;
    // The least number of bytes an element can take: 8 for a double, 4 for either integer kind,
    // and 1 for an object element, which has at least a marker. A declared count of 1000 doubles
    // therefore needs 8000 bytes left.
    uint32_t elementSize = marker == kDoubleVector3 ? 8 : (marker == kObjectVector3 ? 1 : 4);
    TypedVectorObject* vector;
    if (marker == kObjectVector3) {
        String* typeName = intern(readAmf3String());
        // Checked after the type name, which stands between the fixed flag and the elements and so
        // no longer counts as bytes left.
        requireBytes(static_cast<uint64_t>(count) * elementSize);
        // Stays null for an untyped vector, which is written with the name "*".
        ClassClosure* elementClass = nullptr;
        if (!typeName->equalsLatin1("*"))
            elementClass = m_toplevel->getClassByAlias(typeName);
        vector = newVectorOfLength(m_toplevel, elementClass, count);
    } else {
        requireBytes(static_cast<uint64_t>(count) * elementSize);
        uint32_t number = marker == kIntVector3 ? builtin::ClassNumber::Vector_int
            : marker == kUIntVector3            ? builtin::ClassNumber::Vector_uint
                                                : builtin::ClassNumber::Vector_double;
        vector = static_cast<TypedVectorClass*>(builtinClassOf(m_toplevel, number))->newVector(count);
    }
    Atom result = vector->toAtom();
    // Entered before the elements, as an object vector can contain itself.
    enterObject(result);
    for (uint32_t i = 0; i < count; ++i) {
        switch (marker) {
        case kIntVector3:
            vector->setAt(i, intAtom(m_core, static_cast<int32_t>(readU32())));
            break;
        case kUIntVector3:
            vector->setAt(i, uintAtom(m_core, readU32()));
            break;
        case kDoubleVector3:
            vector->setAt(i, numberAtom(m_core, readDouble()));
            break;
        default:
            vector->setAt(i, readAmf3Value());
            break;
        }
    }
    vector->setFixed(fixed);
    return result;
}

// Rebuilds the table from key and value pairs. Unlike array and object members, the entries are
// stored without guardedStore, so an error from a store ends the read.
Atom AmfDeserializer::readDictionary()
{
    uint32_t header = readU29();
    if (!(header & 1))
        return objectReference(header >> 1);
    uint32_t count = header >> 1;
    bool weakKeys = readU8() != 0;
    // Each entry takes at least two bytes, a marker for the key and one for the value.
    requireBytes(static_cast<uint64_t>(count) * 2);
    ClassClosure* dictionaries = builtinClassOf(m_toplevel, builtin::ClassNumber::Dictionary);
    Atom argv[2] = { dictionaries->toAtom(), booleanAtom(weakKeys) };
    Atom result = dictionaries->construct(1, argv);
    enterObject(result);
    BaseObject* dictionary = atomObject(result);
    for (uint32_t i = 0; i < count; ++i) {
        Atom key = readAmf3Value();
        // String keys are interned like member names. Keys that are neither strings nor objects
        // are refused; the writer has turned integer keys into strings.
        if (atomIsString(key))
            key = stringAtom(intern(atomString(key)));
        else if (!atomIsObject(key))
            m_toplevel->throwArgumentError(kErrorInvalidParameter);
        Atom value = readAmf3Value();
        dictionary->setAtomProperty(key, value);
    }
    return result;
}

// Reads one marker and dispatches on it; the methods it calls come back here for nested values,
// hence the depth check.
Atom AmfDeserializer::readAmf3Value()
{
    checkDepth();
    uint8_t marker = readU8();
    Atom hooked = undefinedAtom;
    if (readHook(marker, hooked))
        return hooked;
    switch (marker) {
    case kUndefined3:
        return undefinedAtom;
    case kNull3:
        return nullObjectAtom;
    case kFalse3:
        return falseAtom;
    case kTrue3:
        return trueAtom;
    case kInteger3: {
        uint32_t value = readU29();
        // Moves bit 28 into the sign position and back: 0x1FFFFFFF becomes 0xFFFFFFF8 and then -1,
        // while 5 stays 5.
        int32_t integer = static_cast<int32_t>(value << 3) >> 3;
        return integerAtom(integer);
    }
    case kDouble3:
        return numberAtom(m_core, readDouble());
    case kString3:
        return stringAtom(readAmf3String());
    // Both XML markers lead to the same reading, so a document comes back as an XML object.
    case kXmlDocument3:
    case kXml3:
        return readXmlBody(false);
    case kDate3:
        return readDate();
    case kArray3:
        return readArray();
    case kObject3:
        return readObject();
    case kByteArray3:
        return readAmf3ByteArray();
    case kIntVector3:
    case kUIntVector3:
    case kDoubleVector3:
    case kObjectVector3:
    case 18:
    case 19:
        return readVector(marker);
    case kDictionary3:
        return readDictionary();
    default:
        // The size of a body behind an unknown marker cannot be told, so reading cannot go on past
        // it.
        m_toplevel->throwRangeError(kErrorIndexOutOfBounds);
    }
}

// ---- AMF0 reading ----

Atom AmfDeserializer::readAmf0ShortString()
{
    // AMF0 strings are written out in full each time, with no string table involved.
    uint16_t length = readU16();
    return stringAtom(readUTFBytes(length));
}

Atom AmfDeserializer::readAmf0LongString()
{
    uint32_t length = readU32();
    requireBytes(length);
    return stringAtom(readUTFBytes(length));
}

Atom AmfDeserializer::readAmf0XmlDocument()
{
    uint32_t length = readU32();
    String* text = readUtf8Bytes(length);
    Atom result = newXmlDocument(text);
    enterObject(result);
    return result;
}

// The marker is also handed to the caller on request, because an object's end mark yields
// undefined just as a real undefined value does.
Atom AmfDeserializer::readAmf0Value(uint8_t* markerOut)
{
    checkDepth();
    uint8_t marker = readU8();
    if (markerOut)
        *markerOut = marker;
    switch (marker) {
    case kNumber0:
        return numberAtom(m_core, readDouble());
    case kBoolean0:
        return booleanAtom(readU8() != 0);
    case kString0:
        return readAmf0ShortString();
    case kLongString0:
        return readAmf0LongString();
    case kNull0:
        return nullObjectAtom;
    case kObject0:
    case kEcmaArray0:
    case kTypedObject0:
        return readAmf0Object(marker);
    case kReference0:
        // The index counts AMF0 and AMF3 objects alike, as both enter the same table.
        return objectReference(readU16());
    case kStrictArray0: {
        uint32_t count = readU32();
        requireBytes(count);
        ArrayObject* array = ArrayClass::of(m_toplevel)->newArrayWithCapacity(count);
        Atom result = array->toAtom();
        enterObject(result);
        // Sets the length before the elements, so it holds even when a store fails and is only
        // traced.
        array->setLength(count);
        for (uint32_t i = 0; i < count; ++i) {
            Atom value = readAmf0Value();
            guardedStore(array, uintAtom(m_core, i), value);
        }
        return result;
    }
    case kDate0: {
        double time = clipAmfTime(readDouble());
        // The time zone offset does not affect the result, but its two bytes must be consumed to
        // reach the next value.
        readU16();
        auto* dates = static_cast<DateClass*>(builtinClassOf(m_toplevel, builtin::ClassNumber::Date));
        Atom result = dates->newDate(time)->toAtom();
        enterObject(result);
        return result;
    }
    case kXmlDocument0:
        return readAmf0XmlDocument();
    // Covers undefined, unsupported, the object end mark and unknown markers; nothing after the
    // marker is consumed.
    default:
        return undefinedAtom;
    }
}

// Creates the container that the marker calls for, then reads name and value pairs until the end
// mark.
Atom AmfDeserializer::readAmf0Object(uint8_t marker)
{
    Atom result;
    if (marker == kTypedObject0) {
        String* alias = intern(atomString(readAmf0ShortString()));
        m_pins.add(stringAtom(alias));
        result = m_toplevel->getClassByAlias(alias)->newInstance();
    } else if (marker == kEcmaArray0) {
        uint32_t count = readU32();
        // Starts with no capacity, because the declared count is a length and does not tell how
        // many members follow.
        ArrayObject* array = ArrayClass::of(m_toplevel)->newArrayWithCapacity(0);
        // A declared length beyond the bytes left is an allowed sparse length; it allocates nothing.
        array->setLength(count);
        result = array->toAtom();
    } else {
        result = m_toplevel->objectClass()->newInstance();
    }
    enterObject(result);
    BaseObject* object = atomObject(result);
    for (;;) {
        String* name = intern(atomString(readAmf0ShortString()));
        uint8_t valueMarker = 0;
        Atom value = readAmf0Value(&valueMarker);
        // Only the marker ends the list, not the empty name in front of it, so a member whose name
        // is empty is still stored.
        if (valueMarker == kObjectEnd0)
            break;
        guardedStore(object, stringAtom(name), value);
    }
    return result;
}

} // namespace mvmplus
