/*
 * Encodes values to AMF3 bytes and decodes them again, replacing a repeated string, class
 * description or object with an index into a table. Both directions work only if writer and reader
 * number their entries in the same order, so a container is registered before its contents are
 * handled. The writer emits a marker, then either an index or the body, and tracks its depth to
 * know when a top-level value is complete. The reader peeks at a marker, dispatches on it and
 * keeps its first error, after which further reads fail. Containers stay on an open list while
 * their contents are read, so that references back to them can be recognised as cycles.
 */
#include "runtime/telemetry/Amf3.h"

#include <cmath>
#include <cstring>

namespace tapestry {

namespace {

// The reader's traits: a registered class creates the instances, else a dynamic object does.
class StreamTraits final : public Amf3TraitsRecord {
public:
    StreamTraits(std::unique_ptr<char[]> name, int32_t count, int32_t flags, AmfClass* registered)
        : Amf3TraitsRecord(std::move(name), count, flags)
        , m_registered(registered)
    {
    }
    void* createInstance(void* context) override
    {
        // A null result here means that no class is registered under the name. readObjectBody
        // tests registered() first and builds an AmfDynamicObject in that case, so it takes a null
        // from this call as an allocation failure.
        return m_registered ? m_registered->createInstance(context) : nullptr;
    }
    AmfClass* registered() const { return m_registered; }

private:
    AmfClass* m_registered;
};

// Bounds the reader's recursion so that deep input fails instead of overflowing the stack.
constexpr int32_t kMaximumNesting = 256;

} // namespace

// ---- writer tables

AmfReferenceTables::AmfReferenceTables() = default;

// Tracks a bucket count for memoryUsed() alone; the maps size themselves. It must run before the
// insertion, with the old entry count. From 0 the count becomes 2, and with 2 entries present the
// third insertion raises it to 4. One call doubles at most once.
void AmfReferenceTables::Buckets::grow(size_t entries)
{
    if (entries + 1 > count)
        count = count ? count * 2 : 2;
}

int32_t AmfReferenceTables::addString(const char* text) { return addString(text, std::strlen(text)); }

// Returns the index the string gets on the wire. The counter moves on even if the text is already
// present, but emplace keeps the earlier entry, so findString() goes on returning the first index.
int32_t AmfReferenceTables::addString(const char* text, size_t length)
{
    m_stringBuckets.grow(m_strings.size());
    m_strings.emplace(std::string(text, length), m_stringCounter);
    return m_stringCounter++;
}

// Keyed by the class pointer, so two classes with equal names and members still get separate
// indexes.
int32_t AmfReferenceTables::addTraits(const AmfClass* amfClass)
{
    m_traitsBuckets.grow(m_traits.size());
    m_traits.emplace(amfClass, m_traitsCounter);
    return m_traitsCounter++;
}

// Stores the bare address without taking a reference. The entry must be cleared before the object
// can die, or a new object at the same address would be written as a reference to the old one.
int32_t AmfReferenceTables::addObject(const AmfObject* object)
{
    m_objectBuckets.grow(m_objects.size());
    m_objects.emplace(object, m_objectCounter);
    return m_objectCounter++;
}

// Gives -1 for an unknown string, because 0 is a valid index. The text is matched up to its first
// zero byte.
int32_t AmfReferenceTables::findString(const char* text) const
{
    auto found = m_strings.find(text);
    return found == m_strings.end() ? -1 : found->second;
}

int32_t AmfReferenceTables::findTraits(const AmfClass* amfClass) const
{
    auto found = m_traits.find(amfClass);
    return found == m_traits.end() ? -1 : found->second;
}

int32_t AmfReferenceTables::findObject(const AmfObject* object) const
{
    auto found = m_objects.find(object);
    return found == m_objects.end() ? -1 : found->second;
}

// The counter has to restart together with the map, since the next string is numbered from 0
// again. The bucket count is left alone, so memoryUsed() does not drop after a clear.
void AmfReferenceTables::clearStrings()
{
    m_strings.clear();
    m_stringCounter = 0;
}

void AmfReferenceTables::clearTraits()
{
    m_traits.clear();
    m_traitsCounter = 0;
}

void AmfReferenceTables::clearObjects()
{
    m_objects.clear();
    m_objectCounter = 0;
}

void AmfReferenceTables::clearAll()
{
    clearStrings();
    clearObjects();
    clearTraits();
}

// An estimate of 4 bytes per bucket plus the object itself; the text and the map nodes are not
// counted. With 2 buckets in each of the three tables it yields 24 + sizeof(*this).
size_t AmfReferenceTables::memoryUsed() const
{
    return 4 * (m_stringBuckets.count + m_traitsBuckets.count + m_objectBuckets.count) + sizeof(*this);
}

// ---- reader list

AmfReferenceList::~AmfReferenceList() { clearObjects(); }

void AmfReferenceList::addString(const char* text) { m_strings.emplace_back(text); }

void AmfReferenceList::addString(const char* text, size_t length) { m_strings.emplace_back(text, length); }

void AmfReferenceList::addTraits(std::shared_ptr<Amf3TraitsRecord> traits) { m_traits.push_back(std::move(traits)); }

// The list holds a reference of its own for each entry, given back in rollback() or
// clearObjects(). An object added twice is therefore held twice and takes two indexes.
void AmfReferenceList::addObject(AmfObject* object)
{
    object->addRef();
    m_objects.push_back(object);
}

// Hands out a copy that the caller owns, so it outlives a later clear or rollback. Copying size()
// + 1 bytes includes the terminator and keeps zero bytes inside the text. An index past the end
// gives null, which readStringBody reports as malformed input.
std::unique_ptr<char[]> AmfReferenceList::getString(size_t index) const
{
    if (index >= m_strings.size())
        return nullptr;
    const std::string& text = m_strings[index];
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

std::shared_ptr<Amf3TraitsRecord> AmfReferenceList::getTraits(size_t index) const
{
    return index < m_traits.size() ? m_traits[index] : nullptr;
}

// The pointer is borrowed: no reference is added for the caller, who must take one to keep the
// object beyond the list's own hold on it.
AmfObject* AmfReferenceList::getObject(size_t index) const
{
    return index < m_objects.size() ? m_objects[index] : nullptr;
}

// Remembers the three sizes so that rollback() can drop whatever was added since. There is one
// mark per list, so a second call replaces the first and marks do not nest.
void AmfReferenceList::mark()
{
    m_markStrings = m_strings.size();
    m_markTraits = m_traits.size();
    m_markObjects = m_objects.size();
}

void AmfReferenceList::rollback()
{
    // The size test keeps resize() from growing the list with empty strings, which would turn
    // unknown indexes into valid ones.
    if (m_strings.size() > m_markStrings)
        m_strings.resize(m_markStrings);
    if (m_traits.size() > m_markTraits)
        m_traits.resize(m_markTraits);
    while (m_objects.size() > m_markObjects) {
        AmfObject* object = m_objects.back();
        // The entry leaves the list before its release, so code run by the object's destruction
        // cannot find a dangling pointer here.
        m_objects.pop_back();
        object->release();
    }
}

void AmfReferenceList::clearObjects()
{
    std::vector<AmfObject*> objects;
    // The entries are moved to a local vector first. A release may destroy an object whose
    // destructor reaches this list again, and it then meets an empty list rather than one being
    // iterated.
    objects.swap(m_objects);
    for (AmfObject* object : objects)
        object->release();
    m_markObjects = 0;
}

void AmfReferenceList::clearStrings()
{
    m_strings.clear();
    m_markStrings = 0;
}

void AmfReferenceList::clearTraits()
{
    m_traits.clear();
    m_markTraits = 0;
}

void AmfReferenceList::clearAll()
{
    clearStrings();
    clearObjects();
    clearTraits();
}

// A fixed 88 plus 4 for each entry, whatever the length of the strings: 2 strings and 1 object
// give 100.
size_t AmfReferenceList::memoryUsed() const { return 88 + 4 * (m_strings.size() + m_traits.size() + m_objects.size()); }

// ---- writer

Amf3Writer::Amf3Writer(std::shared_ptr<AmfContext> context)
    : m_context(std::move(context))
{
}

// Writes 7 bits per byte, highest first, with the top bit set while more bytes follow. 200 is 1 *
// 128 + 72 and goes out as 81 48. Only 29 bits fit; anything above them is lost, so callers must
// keep within that range.
void Amf3Writer::writeU29(uint32_t value)
{
    uint8_t bytes[4];
    size_t n;
    if (value < 0x80) {
        bytes[0] = static_cast<uint8_t>(value);
        n = 1;
    } else if (value < 0x4000) {
        bytes[0] = static_cast<uint8_t>(0x80 | (value >> 7));
        bytes[1] = static_cast<uint8_t>(value & 0x7f);
        n = 2;
    } else if (value < 0x200000) {
        bytes[0] = static_cast<uint8_t>(0x80 | (value >> 14));
        bytes[1] = static_cast<uint8_t>(0x80 | ((value >> 7) & 0x7f));
        bytes[2] = static_cast<uint8_t>(value & 0x7f);
        n = 3;
    } else {
        // The fourth byte has no continuation bit and carries 8 data bits, which is why the shifts
        // here are 22, 15 and 8 instead of multiples of 7. 0x200000, the first value to need this
        // form, becomes 80 C0 80 00.
        bytes[0] = static_cast<uint8_t>(0x80 | ((value >> 22) & 0x7f));
        bytes[1] = static_cast<uint8_t>(0x80 | ((value >> 15) & 0x7f));
        bytes[2] = static_cast<uint8_t>(0x80 | ((value >> 8) & 0x7f));
        bytes[3] = static_cast<uint8_t>(value & 0xff);
        n = 4;
    }
    writeBytes(bytes, n);
}

// Emits the low `bytes` bytes of the value, highest first, whatever the byte order of the host. At
// most 8 fit the local buffer.
void Amf3Writer::writeBigEndian(uint64_t bits, int bytes)
{
    uint8_t out[8];
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(bits >> (8 * (bytes - 1 - i)));
    writeBytes(out, static_cast<size_t>(bytes));
}

// Counts a scalar only if it stands alone; inside a container, leave() counts the whole.
// valueComplete() is not called, as a number, bool or null puts nothing in the object table.
void Amf3Writer::scalarDone()
{
    if (m_depth == 0)
        ++m_completedValues;
}

// Balances enter(), so every path of a write method must reach it exactly once, including the null
// and reference paths. A missed call would keep the depth above 0 and no later value would count
// as complete.
void Amf3Writer::leave()
{
    if (--m_depth == 0) {
        ++m_completedValues;
        valueComplete();
    }
}

void Amf3Writer::writeNull()
{
    writeByte(kAmfNull);
    scalarDone();
}

void Amf3Writer::writeBool(bool value)
{
    writeByte(value ? kAmfTrue : kAmfFalse);
    scalarDone();
}

void Amf3Writer::writeInt(int32_t value)
{
    // The integer form holds 29 bits in two's complement, from -268435456 to 268435455. Numbers
    // outside that range go out as doubles, which hold any int32_t exactly.
    if (value >= -(1 << 28) && value <= (1 << 28) - 1) {
        writeByte(kAmfInteger);
        // Drops the copies of the sign above bit 28. -1 becomes 0x1fffffff and goes out as FF FF
        // FF FF; readInt spreads the sign bit again.
        writeU29(static_cast<uint32_t>(value) & 0x1fffffff);
        scalarDone();
        return;
    }
    // writeDouble() counts the finished value itself, so scalarDone() must not be called on this
    // path too.
    writeDouble(value);
}

void Amf3Writer::writeUInt(uint32_t value)
{
    // The limit is 28 bits although 29 would fit: with bit 28 set, readInt would take the number
    // for a negative one. 0x10000000 is therefore written as a double.
    if (value <= 0x0fffffff) {
        writeByte(kAmfInteger);
        writeU29(value);
        scalarDone();
        return;
    }
    writeDouble(value);
}

// Values of 2^28 and more become doubles, so above 2^53 the low digits may be rounded.
void Amf3Writer::writeUnsigned64(uint64_t value)
{
    if (value < (1u << 28))
        writeUInt(static_cast<uint32_t>(value));
    else
        writeDouble(static_cast<double>(value));
}

void Amf3Writer::writeSigned64(int64_t value)
{
    if (value >= -(int64_t(1) << 28) && value <= (int64_t(1) << 28) - 1)
        writeInt(static_cast<int32_t>(value));
    else
        writeDouble(static_cast<double>(value));
}

void Amf3Writer::writeDouble(double value)
{
    uint64_t bits;
    // Copies the bit pattern rather than converting the number; 1.0 is then sent as 3F F0 followed
    // by six zero bytes.
    std::memcpy(&bits, &value, 8);
    writeByte(kAmfDouble);
    writeBigEndian(bits, 8);
    scalarDone();
}

// A null pointer becomes a null value, while "" stays an empty string, so the two remain distinct
// for the reader. Unlike the other scalars, a string on its own also reports valueComplete().
void Amf3Writer::writeString(const char* text)
{
    if (!text) {
        writeNull();
        return;
    }
    writeByte(kAmfString);
    writeStringBody(text);
    if (m_depth == 0) {
        ++m_completedValues;
        valueComplete();
    }
}

// Writes a string without its marker, as needed for member, class and type names. "abc" goes out
// as 07 61 62 63 the first time, 07 being length 3 shifted left with the low bit set; if it got
// index 0, the next use is the single byte 00.
void Amf3Writer::writeStringBody(const char* text)
{
    // The empty string is sent inline as length 0 and is not entered in the table. readStringBody
    // skips it as well, and entering it on one side alone would shift all later indexes.
    if (!text || !*text) {
        writeByte(0x01);
        return;
    }
    AmfReferenceTables& tables = *m_context->tables;
    int32_t index = tables.findString(text);
    // In this mode even a first occurrence is written as an index, and the text goes to the
    // context's reference list instead of the output. The reader must use that list, and it must
    // grow in step with the table for the index to match.
    if (index < 0 && m_context->referencesAlways) {
        index = tables.addString(text);
        m_context->references->addString(text);
    }
    if (index >= 0) {
        writeU29(static_cast<uint32_t>(index) << 1);
        return;
    }
    tables.addString(text);
    size_t length = std::strlen(text);
    writeU29(static_cast<uint32_t>(length << 1) | 1);
    writeBytes(reinterpret_cast<const uint8_t*>(text), length);
}

// True means that an index was written and the caller must not write a body. Otherwise the object
// is registered before its body, so a reference to it from within its own contents already finds
// it. With `reserve`, the table is not told the address, and a later occurrence is written in
// full.
bool Amf3Writer::writeReferenceOrRegister(uint8_t marker, AmfObject* object, bool reserve)
{
    writeByte(marker);
    AmfReferenceTables& tables = *m_context->tables;
    int32_t index = tables.findObject(object);
    if (index < 0 && m_context->referencesAlways) {
        index = tables.addObject(object);
        m_context->references->addObject(object);
    }
    if (index >= 0) {
        // A low bit of 0 marks a reference: index 3 is sent as 6. Inline bodies set that bit.
        writeU29(static_cast<uint32_t>(index) << 1);
        return true;
    }
    if (reserve)
        tables.reserveObject();
    else
        tables.addObject(object);
    return false;
}

void Amf3Writer::writeObject(AmfObject* object)
{
    enter();
    if (!object) {
        writeByte(kAmfNull);
        leave();
        return;
    }
    // For a transient object the address is not recorded, so writing it again produces a new body
    // rather than a reference.
    if (writeReferenceOrRegister(kAmfObject, object, object->isTransient())) {
        leave();
        return;
    }
    AmfClass* amfClass = object->amfClass();
    AmfReferenceTables& tables = *m_context->tables;
    int32_t traits = amfClass ? tables.findTraits(amfClass) : -1;
    if (traits >= 0) {
        // Low bits 01 mean an inline object whose traits are already known; index 2 gives 9.
        writeU29((static_cast<uint32_t>(traits) << 2) | 1);
    } else {
        int32_t count = amfClass ? amfClass->memberCount() : 0;
        bool dynamic = !amfClass || amfClass->isDynamic();
        // An object without a class has no pointer to look up, so its traits are written out each
        // time. The same holds for a transient class, whose address is not given to the table.
        if (!amfClass || amfClass->isTransient())
            tables.reserveTraits();
        else
            tables.addTraits(amfClass);
        // Low bits 11 announce an inline object with inline traits, 0x08 marks it as dynamic and
        // the member count starts at bit 4. Two sealed members on a dynamic class give 0x2B.
        writeU29((static_cast<uint32_t>(count) << 4) | 0x03 | (dynamic ? 0x08 : 0));
        writeStringBody(amfClass ? amfClass->className() : nullptr);
        for (int32_t i = 0; i < count; ++i)
            writeStringBody(amfClass->memberName(i));
    }
    // Sealed values carry no names. The object must write exactly one value per member name, in
    // the order of the traits, or the reader assigns them to the wrong members.
    object->writeSealedMembers(*this);
    if (!amfClass || amfClass->isDynamic()) {
        // Dynamic members follow as pairs of name and value, closed by an empty name. The object
        // has to supply non-empty names, since an empty one ends the list for the reader.
        // nextDynamicName() also selects the member that writeDynamicMember() writes.
        while (const char* name = object->nextDynamicName()) {
            writeStringBody(name);
            object->writeDynamicMember(*this);
        }
        writeByte(0x01);
    }
    leave();
}

// The named part comes first as name and value pairs up to an empty name, then the dense values
// without names. The header holds only the dense count: 3 values give 7.
void Amf3Writer::writeArray(AmfArray* array)
{
    enter();
    if (!array) {
        writeByte(kAmfNull);
    } else if (!writeReferenceOrRegister(kAmfArray, array)) {
        writeU29((static_cast<uint32_t>(array->denseCount()) << 1) | 1);
        while (std::unique_ptr<char[]> name = array->nextName()) {
            writeStringBody(name.get());
            // The named values are kept as a stream, so each name must take exactly one value from
            // it to stay in step.
            array->named().copyValues(*this, 1);
        }
        writeByte(0x01);
        array->dense().copyValues(*this, array->denseCount());
    }
    leave();
}

void Amf3Writer::writeDate(AmfDate* date)
{
    enter();
    if (!date) {
        writeByte(kAmfNull);
    } else if (!writeReferenceOrRegister(kAmfDate, date)) {
        // Only the low bit of this number matters for a date: it says that the time follows inline
        // as an 8-byte double.
        writeByte(0x01);
        double ms = date->milliseconds();
        uint64_t bits;
        std::memcpy(&bits, &ms, 8);
        writeBigEndian(bits, 8);
    }
    leave();
}

void Amf3Writer::writeByteArray(AmfByteStream* stream)
{
    enter();
    if (!stream) {
        writeByte(kAmfNull);
    } else if (!writeReferenceOrRegister(kAmfByteArray, stream, !stream->ownsBytes())) {
        writeU29(static_cast<uint32_t>(stream->length() << 1) | 1);
        writeBytes(stream->bytes(), stream->length());
    }
    leave();
}

void Amf3Writer::writeXml(AmfXml* xml)
{
    enter();
    if (!xml) {
        writeByte(kAmfNull);
    } else if (!writeReferenceOrRegister(xml->isLegacyDocument() ? kAmfXmlDocument : kAmfXml, xml)) {
        writeU29(static_cast<uint32_t>(xml->text().size() << 1) | 1);
        writeBytes(reinterpret_cast<const uint8_t*>(xml->text().data()), xml->text().size());
    }
    leave();
}

// Shares the body for the four vector kinds. The callback stands for writeReferenceOrRegister,
// supplied by writeVectorOf; it writes the marker, and when it returns true the vector is already
// complete as a reference.
static void writeVector(Amf3Writer& writer, uint8_t kind, AmfVector* vector,
    const std::function<bool(uint8_t, AmfVector*)>& referenceOrRegister)
{
    if (!vector) {
        uint8_t null = kAmfNull;
        writer.writeBytes(&null, 1);
        return;
    }
    if (referenceOrRegister(kind, vector))
        return;
    writer.writeU29(static_cast<uint32_t>(vector->length() << 1) | 1);
    uint8_t fixed = vector->fixed() ? 1 : 0;
    writer.writeBytes(&fixed, 1);
    auto bigEndian = [&](uint64_t bits, int n) {
        uint8_t out[8];
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<uint8_t>(bits >> (8 * (n - 1 - i)));
        writer.writeBytes(out, static_cast<size_t>(n));
    };
    switch (kind) {
    // Numeric elements have a fixed width and no marker of their own: an int of -1 is FF FF FF FF,
    // not the variable-length form used by writeInt.
    case kAmfIntVector:
        for (int32_t v : vector->ints)
            bigEndian(static_cast<uint32_t>(v), 4);
        break;
    case kAmfUIntVector:
        for (uint32_t v : vector->uints)
            bigEndian(v, 4);
        break;
    case kAmfDoubleVector:
        for (double v : vector->doubles) {
            uint64_t bits;
            std::memcpy(&bits, &v, 8);
            bigEndian(bits, 8);
        }
        break;
    default:
        // "*" stands for an unset type name, and readVector leaves typeName unset when it meets
        // it.
        writer.writeStringBody(vector->typeName.empty() ? "*" : vector->typeName.c_str());
        // Each element is an array holding a single value, which is copied with its marker, so
        // elements may be of different types.
        for (AmfArray* element : vector->elements)
            element->dense().copyValues(writer, 1);
    }
}

void Amf3Writer::writeVectorOf(uint8_t marker, AmfVector* vector)
{
    enter();
    writeVector(*this, marker, vector, [this](uint8_t k, AmfVector* v) { return writeReferenceOrRegister(k, v); });
    leave();
}

void Amf3Writer::writeIntVector(AmfVector* vector) { writeVectorOf(kAmfIntVector, vector); }

void Amf3Writer::writeUIntVector(AmfVector* vector) { writeVectorOf(kAmfUIntVector, vector); }

void Amf3Writer::writeDoubleVector(AmfVector* vector) { writeVectorOf(kAmfDoubleVector, vector); }

void Amf3Writer::writeObjectVector(AmfVector* vector) { writeVectorOf(kAmfObjectVector, vector); }

// The header announces the number of entries and the weak-key flag. writeEntries() must then write
// that number of key and value pairs, as no end mark follows them.
void Amf3Writer::writeDictionary(AmfDictionary* dictionary)
{
    enter();
    if (!dictionary) {
        writeByte(kAmfNull);
    } else if (!writeReferenceOrRegister(kAmfDictionary, dictionary)) {
        writeU29((static_cast<uint32_t>(dictionary->count()) << 1) | 1);
        writeByte(dictionary->weakKeys() ? 1 : 0);
        dictionary->writeEntries(*this);
    }
    leave();
}

void Amf3Writer::writeValue(const AmfValue& value)
{
    switch (value.kind()) {
    case kAmfFalse:
    case kAmfTrue:
        return writeBool(value.asBool());
    case kAmfInteger:
        return writeInt(value.asInt());
    case kAmfDouble:
        return writeDouble(value.asDouble());
    case kAmfString:
        return writeString(value.asText());
    default:
        return writeObjectValue(value.asObject());
    }
}

// The kind alone decides the downcast, so an object's kind() must agree with its real type. A null
// pointer or an unlisted kind is written as null, which still yields one complete value.
void Amf3Writer::writeObjectValue(AmfObject* object)
{
    switch (object ? object->kind() : uint8_t(kAmfNull)) {
    case kAmfXmlDocument:
    case kAmfXml:
        return writeXml(static_cast<AmfXml*>(object));
    case kAmfDate:
        return writeDate(static_cast<AmfDate*>(object));
    case kAmfArray:
        return writeArray(static_cast<AmfArray*>(object));
    case kAmfObject:
        return writeObject(object);
    case kAmfByteArray:
        return writeByteArray(static_cast<AmfByteStream*>(object));
    case kAmfIntVector:
        return writeIntVector(static_cast<AmfVector*>(object));
    case kAmfUIntVector:
        return writeUIntVector(static_cast<AmfVector*>(object));
    case kAmfDoubleVector:
        return writeDoubleVector(static_cast<AmfVector*>(object));
    case kAmfObjectVector:
        return writeObjectVector(static_cast<AmfVector*>(object));
    case kAmfDictionary:
        return writeDictionary(static_cast<AmfDictionary*>(object));
    default:
        return writeNull();
    }
}

// ---- buffered writer

Amf3BufferedWriter::Amf3BufferedWriter(std::shared_ptr<AmfContext> context, Sink sink)
    : Amf3Writer(std::move(context))
    , m_buffer(new uint8_t[m_capacity])
    , m_sink(std::move(sink))
{
}

// Object references reach only within one top-level value, and dropping the addresses here keeps a
// later object at a reused address from matching. Strings and traits stay known for the values
// that follow.
void Amf3BufferedWriter::valueComplete() { context().tables->clearObjects(); }

// Keeps the byte order by sending the buffered part before any new data that does not fit. With a
// capacity of 100 and 90 bytes held, 20 more flush the 90 and are buffered; 150 more flush the 90
// and go straight to the sink. The last bytes stay in the buffer until something flushes them.
void Amf3BufferedWriter::write(const uint8_t* bytes, size_t length)
{
    if (length <= m_capacity - m_used) {
        std::memcpy(m_buffer.get() + m_used, bytes, length);
        m_used += length;
        return;
    }
    if (m_used) {
        m_sink(m_buffer.get(), m_used);
        m_used = 0;
    }
    if (length > m_capacity) {
        m_sink(bytes, length);
        return;
    }
    std::memcpy(m_buffer.get(), bytes, length);
    m_used = length;
}

// Remembers the length as asked for but limits the buffer to the allowed range. Bytes already held
// are kept across the change, either copied or sent.
void Amf3BufferedWriter::setRequestedLength(size_t length)
{
    m_requestedLength = length;
    size_t capacity = std::clamp(length, kMinimumCapacity, kMaximumCapacity);
    if (capacity == m_capacity)
        return;
    // When the buffer shrinks, held bytes that would fill or exceed it go to the sink first, or
    // the copy below would overrun the new one. With 60 bytes held, a new capacity of 50 flushes
    // them, while 80 copies them.
    if (capacity < m_capacity && m_used && m_used >= capacity) {
        m_sink(m_buffer.get(), m_used);
        m_used = 0;
    }
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity]);
    if (m_used)
        std::memcpy(buffer.get(), m_buffer.get(), m_used);
    m_buffer = std::move(buffer);
    m_capacity = capacity;
}

// ---- reader

Amf3Reader::Amf3Reader(std::shared_ptr<AmfContext> context)
    : m_context(std::move(context))
{
}

Amf3Reader::~Amf3Reader() = default;

// The first error wins, so an outer method may report a general failure without hiding the precise
// cause. The result is false so that callers can write `return fail(...)`.
bool Amf3Reader::fail(int32_t error)
{
    if (m_error == kAmfNoError)
        m_error = error;
    return false;
}

// Peeks: the marker stays pending until a caller resets m_pendingMarker, and repeated calls give
// the same one. This lets readValue choose a method which then reads the marker again.
uint8_t Amf3Reader::readMarker()
{
    if (m_error)
        return kAmfNoMarker;
    if (m_pendingMarker == kAmfNoMarker) {
        uint8_t byte;
        if (!readBytes(&byte, 1)) {
            fail(kAmfShortInput);
            return kAmfNoMarker;
        }
        m_pendingMarker = byte;
    }
    return m_pendingMarker;
}

// Takes the marker and checks it against a mask with one bit per accepted kind. The marker is
// consumed even when it is refused.
uint8_t Amf3Reader::expectMarker(uint32_t acceptedKinds)
{
    uint8_t marker = readMarker();
    if (m_error)
        return kAmfNoMarker;
    m_pendingMarker = kAmfNoMarker;
    // Tested before the shift, because shifting a 32-bit value by 32 or more is undefined.
    if (marker > 31 || !(acceptedKinds & (1u << marker))) {
        fail(kAmfMalformed);
        return kAmfNoMarker;
    }
    return marker;
}

// Reverses writeU29: 81 48 gives (1 << 7) | 0x48 = 200. Reading stops at the first byte whose top
// bit is clear, or after the fourth.
bool Amf3Reader::readU29(uint32_t& value)
{
    if (m_error)
        return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t byte;
        if (!readBytes(&byte, 1))
            return fail(kAmfShortInput);
        // The fourth byte counts with all 8 bits; its top bit is data, not a sign that more
        // follows.
        if (i == 3) {
            value = (value << 8) | byte;
            return true;
        }
        value = (value << 7) | (byte & 0x7f);
        if (!(byte & 0x80))
            return true;
    }
    return true;
}

// Running out of input leaves the bits of -1.0 behind and still fails. After an earlier error,
// `bits` is not touched at all.
bool Amf3Reader::readDoubleBits(uint64_t& bits)
{
    uint8_t bytes[8];
    if (m_error)
        return false;
    if (!readBytes(bytes, 8)) {
        double minusOne = -1.0;
        std::memcpy(&bits, &minusOne, 8);
        return fail(kAmfShortInput);
    }
    bits = 0;
    for (uint8_t byte : bytes)
        bits = (bits << 8) | byte;
    return true;
}

constexpr uint32_t bit(uint8_t marker) { return 1u << marker; }
// Accepted in place of a string or object. The read then succeeds with a null result, so callers
// must test the pointer as well as the return value.
constexpr uint32_t kNullish = bit(kAmfUndefined) | bit(kAmfNull);

bool Amf3Reader::readBool(bool& value)
{
    uint8_t marker = expectMarker(bit(kAmfFalse) | bit(kAmfTrue));
    value = marker == kAmfTrue;
    return !m_error;
}

// Returns true in every case, so the conversion can stand in a chain of && after the read it
// depends on.
static bool doubleFrom(uint64_t bits, double& value)
{
    std::memcpy(&value, &bits, 8);
    return true;
}

bool Amf3Reader::readInt(int32_t& value)
{
    uint8_t marker = expectMarker(bit(kAmfInteger) | bit(kAmfDouble));
    if (m_error)
        return false;
    if (marker == kAmfInteger) {
        uint32_t u;
        if (!readU29(u))
            return false;
        // Bit 28 is the sign. Shifting it to the top and back fills the upper bits: 0x1fffffff
        // becomes 0xfffffff8 and then -1.
        value = static_cast<int32_t>(u << 3) >> 3;
        return true;
    }
    uint64_t bits;
    double d;
    if (!readDoubleBits(bits) || !doubleFrom(bits, d))
        return false;
    // Doubles in range lose their fraction; others wrap modulo 2^32, as converting them directly
    // would be undefined. 3000000000 gives -1294967296 and 4294967301 gives 5, while NaN and the
    // infinities give 0.
    value = std::isfinite(d) && d > -2147483649.0 && d < 2147483648.0
        ? static_cast<int32_t>(d)
        : static_cast<int32_t>(std::isfinite(d) ? static_cast<int64_t>(std::fmod(d, 4294967296.0)) : 0);
    return true;
}

bool Amf3Reader::readUInt(uint32_t& value)
{
    uint8_t marker = expectMarker(bit(kAmfInteger) | bit(kAmfDouble));
    if (m_error)
        return false;
    if (marker == kAmfInteger)
        return readU29(value);
    uint64_t bits;
    double d;
    if (!readDoubleBits(bits) || !doubleFrom(bits, d))
        return false;
    // Negative numbers wrap by way of a signed 64-bit value, so -1.0 gives 4294967295.
    value = std::isfinite(d) && d >= 0 && d < 4294967296.0
        ? static_cast<uint32_t>(d)
        : static_cast<uint32_t>(std::isfinite(d) ? static_cast<int64_t>(std::fmod(d, 4294967296.0)) : 0);
    return true;
}

bool Amf3Reader::readDouble(double& value)
{
    expectMarker(bit(kAmfDouble));
    uint64_t bits;
    return !m_error && readDoubleBits(bits) && doubleFrom(bits, value);
}

// Reads a string without a marker. An even number is an index into the strings read so far; an odd
// one holds the length, as 7 does for three bytes. On success `text` is not null, even for the
// empty string.
bool Amf3Reader::readStringBody(std::unique_ptr<char[]>& text)
{
    uint32_t u;
    if (!readU29(u))
        return false;
    if (!(u & 1)) {
        text = m_context->references->getString(u >> 1);
        return text ? true : fail(kAmfMalformed);
    }
    size_t length = u >> 1;
    if (length == 0) {
        text.reset(new char[1] { 0 });
        return true;
    }
    // Checked before allocating, so a huge length in a short input fails without reserving the
    // memory.
    if (available() < length)
        return fail(kAmfShortInput);
    text.reset(new char[length + 1]);
    if (!readBytes(reinterpret_cast<uint8_t*>(text.get()), length))
        return fail(kAmfShortInput);
    text[length] = 0;
    // Only non-empty inline strings are entered, which is the order in which writeStringBody
    // numbers them.
    m_context->references->addString(text.get(), length);
    return true;
}

// Null and undefined succeed with a null `text`, while an empty string gives a buffer holding only
// the terminator.
bool Amf3Reader::readString(std::unique_ptr<char[]>& text)
{
    uint8_t marker = expectMarker(bit(kAmfString) | kNullish);
    text.reset();
    if (m_error)
        return false;
    return marker == kAmfString ? readStringBody(text) : true;
}

// Registers a container before its contents are read, so that they can refer to it and its index
// precedes theirs. The innermost open object stands at the front of m_open.
void Amf3Reader::beginOpen(AmfObject* object)
{
    m_context->references->addObject(object);
    m_open.insert(m_open.begin(), object);
}

// Must follow each beginOpen(), also on failure, or the object would stay open and its group would
// not be activated. It passes `ok` through for the caller to return.
bool Amf3Reader::finishOpen(AmfObject* object, bool ok)
{
    for (auto it = m_open.begin(); it != m_open.end(); ++it) {
        if (*it == object) {
            m_open.erase(it);
            break;
        }
    }
    // The group waits until the outermost object is closed, since inner ones may still gain
    // references. m_group is cleared first, so whatever activate() runs starts without a group.
    if (m_open.empty() && m_group) {
        AmfCycleGroup* group = m_group;
        m_group = nullptr;
        group->activate();
    }
    return ok;
}

// After the marker: the U29, and the referenced object when its low bit is 0.
bool Amf3Reader::readReference(uint8_t, uint32_t& u, AmfObject*& object)
{
    object = nullptr;
    if (!readU29(u))
        return false;
    if (u & 1)
        return true;
    object = m_context->references->getObject(u >> 1);
    if (!object)
        return fail(kAmfMalformed);
    // A reference to an open object, or to a member of the group being built, closes a cycle: the
    // references it leaves in the open objects are the group's own.
    AmfCycleGroup::joinCycle(m_group, object, m_open);
    return true;
}

// A reference of another type turns into a null `result` while the function still returns true;
// the callers test the pointer and report malformed input.
template <typename T> static bool referenced(AmfObject* object, T*& result)
{
    result = dynamic_cast<T*>(object);
    return true;
}

// Shows the pattern of the object readers: null and undefined succeed with a null pointer, an
// index gives the earlier object, and otherwise a new one is built and registered. A date has no
// nested values, so it needs no beginOpen().
bool Amf3Reader::readDate(AmfDate*& date)
{
    date = nullptr;
    uint8_t marker = expectMarker(bit(kAmfDate) | kNullish);
    if (m_error || marker != kAmfDate)
        return !m_error;
    uint32_t u;
    AmfObject* known;
    if (!readReference(marker, u, known))
        return false;
    if (known)
        return referenced(known, date) && (date || fail(kAmfMalformed));
    uint64_t bits;
    double ms;
    if (!readDoubleBits(bits) || !doubleFrom(bits, ms))
        return false;
    date = new AmfDate(ms);
    m_context->references->addObject(date);
    return true;
}

bool Amf3Reader::readByteArray(AmfByteStream*& stream)
{
    stream = nullptr;
    uint8_t marker = expectMarker(bit(kAmfByteArray) | kNullish);
    if (m_error || marker != kAmfByteArray)
        return !m_error;
    uint32_t u;
    AmfObject* known;
    if (!readReference(marker, u, known))
        return false;
    if (known)
        return referenced(known, stream) && (stream || fail(kAmfMalformed));
    size_t length = u >> 1;
    if (available() < length)
        return fail(kAmfShortInput);
    // The bytes get a context of their own: one sharing the reader's reference list would hold the
    // list that holds them.
    auto own = std::make_shared<AmfContext>();
    own->registry = m_context->registry;
    auto* result = new AmfByteStream(std::move(own), length);
    // Registered before its bytes are read. If that read fails, the object stays in the list but
    // is not handed to the caller.
    m_context->references->addObject(result);
    std::vector<uint8_t> bytes(length);
    if (length && !readBytes(bytes.data(), length))
        return fail(kAmfShortInput);
    result->write(bytes.data(), length);
    stream = result;
    return true;
}

// Either XML marker will do, and for inline text the marker decides whether the result is a legacy
// document. A reference returns the earlier object with the flag it already has.
bool Amf3Reader::readXml(AmfXml*& xml)
{
    xml = nullptr;
    uint8_t marker = expectMarker(bit(kAmfXml) | bit(kAmfXmlDocument) | kNullish);
    if (m_error || (marker != kAmfXml && marker != kAmfXmlDocument))
        return !m_error;
    uint32_t u;
    AmfObject* known;
    if (!readReference(marker, u, known))
        return false;
    if (known)
        return referenced(known, xml) && (xml || fail(kAmfMalformed));
    size_t length = u >> 1;
    if (available() < length)
        return fail(kAmfShortInput);
    std::string text(length, '\0');
    if (length && !readBytes(reinterpret_cast<uint8_t*>(text.data()), length))
        return fail(kAmfShortInput);
    xml = new AmfXml(std::move(text), marker == kAmfXmlDocument);
    m_context->references->addObject(xml);
    return true;
}

bool Amf3Reader::readVector(uint8_t kind, AmfVector*& vector)
{
    vector = nullptr;
    uint8_t marker = expectMarker(bit(kind) | kNullish);
    if (m_error || marker != kind)
        return !m_error;
    uint32_t u;
    AmfObject* known;
    if (!readReference(marker, u, known))
        return false;
    // The four kinds share one type, so the cast alone cannot tell an int vector from a double
    // one; the kind has to match too.
    if (known)
        return referenced(known, vector) && ((vector && vector->kind() == kind) || fail(kAmfMalformed));
    uint8_t fixed;
    if (!readBytes(&fixed, 1))
        return fail(kAmfShortInput);
    size_t count = u >> 1;
    size_t elementSize = kind == kAmfDoubleVector ? 8 : 4;
    // Numeric elements have a known width, so 10 doubles need 80 more bytes. The count has at most
    // 28 bits, and times 8 it stays below 2^31.
    if (kind != kAmfObjectVector && available() < count * elementSize)
        return fail(kAmfShortInput);
    // Object elements vary in size but take at least one byte each for the marker, which bounds
    // the count by the input left.
    if (kind == kAmfObjectVector && available() < count)
        return fail(kAmfShortInput);
    auto* result = new AmfVector(kind, fixed != 0);
    beginOpen(result);
    bool ok = true;
    if (kind == kAmfObjectVector) {
        std::unique_ptr<char[]> typeName;
        ok = readStringBody(typeName);
        if (ok && std::strcmp(typeName.get(), "*") != 0)
            result->typeName = typeName.get();
        for (size_t i = 0; ok && i < count; ++i) {
            // Each element gets an array of its own to hold one value, and the vector keeps a
            // reference to it. It is added to the vector before it is filled, so a failing copy
            // does not leave it without an owner.
            auto* holder = new AmfArray(m_context.get());
            holder->addRef();
            result->elements.push_back(holder);
            ok = copyValues(holder->dense(), 1) == 1 || fail(kAmfMalformed);
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            uint8_t b[8];
            readBytes(b, elementSize);
            uint64_t bits = 0;
            for (size_t j = 0; j < elementSize; ++j)
                bits = (bits << 8) | b[j];
            if (kind == kAmfIntVector)
                result->ints.push_back(static_cast<int32_t>(static_cast<uint32_t>(bits)));
            else if (kind == kAmfUIntVector)
                result->uints.push_back(static_cast<uint32_t>(bits));
            else
                result->doubles.push_back(0), doubleFrom(bits, result->doubles.back());
        }
    }
    vector = ok ? result : nullptr;
    return finishOpen(result, ok);
}

bool Amf3Reader::readDictionary(AmfDictionary*& dictionary)
{
    dictionary = nullptr;
    uint8_t marker = expectMarker(bit(kAmfDictionary) | kNullish);
    if (m_error || marker != kAmfDictionary)
        return !m_error;
    uint32_t u;
    AmfObject* known;
    if (!readReference(marker, u, known))
        return false;
    if (known)
        return referenced(known, dictionary) && (dictionary || fail(kAmfMalformed));
    // The header is 2 * count + 1, which is also the least number of bytes that can follow: one
    // flag, and a marker for each key and value. For 3 entries that is 7.
    if (u > available())
        return fail(kAmfShortInput);
    uint8_t weak;
    if (!readBytes(&weak, 1))
        return fail(kAmfShortInput);
    AmfDictionary* result = nullptr;
    // The factory may supply a dictionary of its own type, but is not given the count or the flag.
    // If there is none, or it returns null, the standard type is used.
    if (m_context->dictionaryFactory)
        result = m_context->dictionaryFactory();
    if (!result)
        result = new AmfDictionary(static_cast<int32_t>(u >> 1), weak != 0);
    beginOpen(result);
    // The error state is checked as well, so an error during the entries fails the read even if
    // readEntries() returns true.
    bool ok = result->readEntries(*this) && !m_error;
    dictionary = ok ? result : nullptr;
    return finishOpen(result, ok);
}

bool Amf3Reader::readArray(AmfArray*& array)
{
    array = nullptr;
    // Only peeks, because a value that is not an array is accepted too and copyValues() below
    // still needs its marker.
    uint8_t marker = readMarker();
    if (m_error)
        return false;
    if (marker == kAmfUndefined || marker == kAmfNull) {
        m_pendingMarker = kAmfNoMarker;
        return true;
    }
    if (marker != kAmfArray) {
        // Wraps a single value as an array with one dense element, so an integer 5 is returned as
        // an array holding 5.
        auto* holder = new AmfArray(m_context.get());
        beginOpen(holder);
        bool ok = copyValues(holder->dense(), 1) == 1 || fail(kAmfMalformed);
        array = ok ? holder : nullptr;
        return finishOpen(holder, ok);
    }
    m_pendingMarker = kAmfNoMarker;
    uint32_t u;
    AmfObject* known;
    if (!readReference(marker, u, known))
        return false;
    if (known)
        return referenced(known, array) && (array || fail(kAmfMalformed));
    return readArrayBody(u, array);
}

// Reads the part after the header: named members up to an empty name, then the dense values. Each
// dense value takes at least one byte, so a count above the remaining input fails before anything
// is built.
bool Amf3Reader::readArrayBody(uint32_t u, AmfArray*& array)
{
    size_t dense = u >> 1;
    if (available() < dense)
        return fail(kAmfShortInput);
    auto* result = new AmfArray(m_context.get());
    beginOpen(result);
    bool ok = true;
    while (ok) {
        std::unique_ptr<char[]> name;
        ok = readStringBody(name);
        if (!ok || !name[0])
            break;
        // The lambda copies exactly one value into the array's stream and reports through the
        // captured `ok`, which ends the loop on failure.
        result->addNamed(
            name.get(), [&](Amf3Writer& writer) { ok = copyValues(writer, 1) == 1 || fail(kAmfMalformed); });
    }
    // A short count means that some value could not be read. fail() keeps a more precise error if
    // one is already set.
    if (ok)
        ok = copyValues(result->dense(), static_cast<int32_t>(dense)) == static_cast<int32_t>(dense)
            || fail(kAmfMalformed);
    array = ok ? result : nullptr;
    return finishOpen(result, ok);
}

bool Amf3Reader::readObject(AmfObject*& object)
{
    object = nullptr;
    uint8_t marker = expectMarker(bit(kAmfObject) | kNullish);
    if (m_error || marker != kAmfObject)
        return !m_error;
    uint32_t u;
    AmfObject* known;
    if (!readReference(marker, u, known))
        return false;
    // Any kind of object may be referenced here, so there is no type test; the caller must check
    // before downcasting.
    if (known) {
        object = known;
        return true;
    }
    return readObjectBody(u, object);
}

// Obtains the traits, by index or inline, then creates the object and fills its members. Low bits
// 01 are an index, so 9 means traits 2; 0x2B holds inline traits with two members and the dynamic
// bit.
bool Amf3Reader::readObjectBody(uint32_t u, AmfObject*& result)
{
    AmfReferenceList& list = *m_context->references;
    std::shared_ptr<Amf3TraitsRecord> traits;
    if ((u & 3) == 1) {
        traits = list.getTraits(u >> 2);
        if (!traits)
            return fail(kAmfMalformed);
    } else {
        std::unique_ptr<char[]> name;
        if (!readStringBody(name))
            return false;
        int32_t count = static_cast<int32_t>(u >> 4);
        // Every member name takes at least one byte, so a larger count cannot be satisfied by the
        // input.
        if (static_cast<size_t>(count) > available())
            return fail(kAmfShortInput);
        AmfClass* registered = m_context->registry ? m_context->registry->lookup(name.get()) : nullptr;
        traits = std::make_shared<StreamTraits>(std::move(name), count, (u & 8) ? 1 : 0, registered);
        list.addTraits(traits);
        for (int32_t i = 0; i < count; ++i) {
            std::unique_ptr<char[]> member;
            if (!readStringBody(member))
                return false;
            traits->appendMemberName(member);
        }
        // Reached when appendMemberName() did not keep every name. Going on would pair the values
        // with the wrong members.
        if (traits->memberCount() != count)
            return fail(kAmfOutOfMemory);
    }
    // The cast is unchecked, so the context's list may hold only StreamTraits records; any other
    // kind of Amf3TraitsRecord would be misread here.
    auto* streamTraits = static_cast<StreamTraits*>(traits.get());
    // The instance comes back as void* and is cast straight to AmfObject*. With multiple
    // inheritance, createInstance() must convert to AmfObject* before returning, or the address
    // may be wrong. The reader itself is passed as the context.
    AmfObject* object = streamTraits->registered() ? static_cast<AmfObject*>(streamTraits->createInstance(this))
                                                   : new AmfDynamicObject(traits);
    if (!object)
        return fail(kAmfOutOfMemory);
    beginOpen(object);
    bool ok = true;
    for (int32_t i = 0; ok && i < traits->memberCount(); ++i) {
        const char* name = traits->memberName(i);
        if (!name) {
            ok = fail(kAmfMalformed);
            break;
        }
        // A false result means that the object does not take this member, and its value is skipped
        // to keep the following ones aligned. readMember() must therefore leave the value unread
        // when it returns false.
        ok = object->readMember(*this, name) ? !m_error : skipValue();
    }
    if (ok && traits->isDynamic()) {
        // Dynamic names run up to an empty one, and a name the object does not take has its value
        // skipped as above.
        while (ok) {
            std::unique_ptr<char[]> name;
            ok = readStringBody(name);
            if (!ok || !name[0])
                break;
            ok = object->readDynamicMember(*this, name.get()) ? !m_error : skipValue();
        }
    }
    result = ok ? object : nullptr;
    return finishOpen(object, ok);
}

// Chooses the typed method from the peeked marker, which stays pending for that method to consume.
// On failure `value` keeps its default.
bool Amf3Reader::readValue(AmfValue& value)
{
    value = AmfValue();
    uint8_t marker = readMarker();
    if (m_error)
        return false;
    if (marker > kAmfDictionary) {
        m_pendingMarker = kAmfNoMarker;
        return fail(kAmfMalformed);
    }
    // Checked before the increment, so this early return leaves the depth balanced. All later
    // paths run through the decrement at the end.
    if (m_nesting >= kMaximumNesting)
        return fail(kAmfMalformed);
    ++m_nesting;
    bool ok = true;
    switch (marker) {
    case kAmfFalse:
    case kAmfTrue: {
        bool b;
        if ((ok = readBool(b)))
            value = AmfValue::boolean(b);
        break;
    }
    case kAmfInteger: {
        int32_t i;
        if ((ok = readInt(i)))
            value = AmfValue::integer(i);
        break;
    }
    case kAmfDouble: {
        double d;
        if ((ok = readDouble(d)))
            value = AmfValue::number(d);
        break;
    }
    case kAmfUndefined:
    case kAmfNull:
    case kAmfString: {
        std::unique_ptr<char[]> text;
        if ((ok = readString(text)))
            value = text                  ? AmfValue::takeText(text.release())
                : marker == kAmfUndefined ? AmfValue::undefined()
                                          : AmfValue::null();
        break;
    }
    default: {
        AmfObject* object = nullptr;
        switch (marker) {
        case kAmfXmlDocument:
        case kAmfXml: {
            AmfXml* xml;
            ok = readXml(xml);
            object = xml;
            break;
        }
        case kAmfDate: {
            AmfDate* date;
            ok = readDate(date);
            object = date;
            break;
        }
        case kAmfArray: {
            AmfArray* array;
            ok = readArray(array);
            object = array;
            break;
        }
        case kAmfObject:
            ok = readObject(object);
            break;
        case kAmfByteArray: {
            AmfByteStream* stream;
            ok = readByteArray(stream);
            object = stream;
            break;
        }
        case kAmfDictionary: {
            AmfDictionary* dictionary;
            ok = readDictionary(dictionary);
            object = dictionary;
            break;
        }
        // The markers left at this point are the vector kinds, and readVector receives the marker
        // as the kind to expect.
        default: {
            AmfVector* vector;
            ok = readVector(marker, vector);
            object = vector;
        }
        }
        if (ok && object) {
            // The value is written back with the marker it was read with (an XML document stays one).
            value = AmfValue::object(object);
        }
    }
    }
    --m_nesting;
    return ok;
}

// Decodes the value in full and drops it. Its strings, traits and objects still have to enter the
// reference list, or later indexes would point at the wrong entries.
bool Amf3Reader::skipValue()
{
    AmfValue ignored;
    return readValue(ignored);
}

// Scalars go directly from reader to writer. Objects are built first and then written, so the
// output uses the writer's own tables rather than the indexes of the input. An unknown marker
// returns false without setting an error, which the calling readers add.
bool Amf3Reader::copyOne(Amf3Writer& writer)
{
    uint8_t marker = readMarker();
    if (m_error || marker > kAmfDictionary)
        return false;
    if (m_nesting >= kMaximumNesting)
        return fail(kAmfMalformed);
    switch (marker) {
    case kAmfUndefined:
    case kAmfNull:
        m_pendingMarker = kAmfNoMarker;
        // Undefined is written as null, so the difference is lost in a copy.
        writer.writeNull();
        return true;
    case kAmfFalse:
    case kAmfTrue: {
        bool b;
        return readBool(b) && (writer.writeBool(b), true);
    }
    case kAmfInteger: {
        int32_t i;
        return readInt(i) && (writer.writeInt(i), true);
    }
    case kAmfDouble: {
        double d;
        return readDouble(d) && (writer.writeDouble(d), true);
    }
    case kAmfString: {
        std::unique_ptr<char[]> text;
        return readString(text) && (writer.writeString(text.get()), true);
    }
    default: {
        // Counted here and again in readValue, so a nested array uses two levels and the limit of
        // 256 is reached after about 128 of them.
        ++m_nesting;
        AmfValue value;
        bool ok = readValue(value);
        --m_nesting;
        if (ok)
            writer.writeValue(value);
        return ok;
    }
    }
}

// Stops at the first value that cannot be copied and returns how many went through. Those already
// written stay in the writer, so callers compare the result with `count` to detect failure.
int32_t Amf3Reader::copyValues(Amf3Writer& writer, int32_t count)
{
    int32_t copied = 0;
    while (copied < count && copyOne(writer))
        ++copied;
    return copied;
}

} // namespace tapestry
