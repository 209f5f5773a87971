/*
 * Implements tagged AMF3 values that own their text and count references to objects, the
 * containers such values refer to, and the byte stream they are serialised through. Copying a
 * value duplicates text but shares objects. Once objects form a cycle, their counts move to a
 * common group, so that the whole cycle dies together. A group gathers its members' references
 * while it is built and counts live ones only after activate(). Arrays keep their content
 * serialised in two byte streams, whereas dictionaries and dynamic objects hold values and use the
 * reader or writer passed to them.
 */
#include "runtime/telemetry/Amf3.h"

#include <cstdio>
#include <cstring>

namespace tapestry {

// Each step rotates the hash left by 4 bits and XORs in the sign-extended byte: "10" goes from
// 0x31 to 0x310 ^ 0x30 = 0x320. Null text gives 0.
uint32_t amfTextHash(const char* text)
{
    uint32_t h = 0;
    for (const char* c = text; c && *c; ++c)
        h = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*c))) ^ ((h << 4) | (h >> 28));
    return h;
}

// FNV-1a over the low 32 address bits, lowest byte first, each byte sign-extended. Addresses that
// differ only in higher bits collide; operator== compares the full pointer.
uint32_t amfIdentityHash(const void* address)
{
    auto bits = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
    uint32_t h = 0x811c9dc5u;
    for (int i = 0; i < 4; ++i) {
        h ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bits >> (8 * i))));
        h *= 16777619u;
    }
    return h;
}

static char* copyText(const char* text)
{
    size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

void AmfObject::addRef()
{
    if (m_group)
        m_group->addRef();
    else
        ++m_refCount;
}

void AmfObject::release()
{
    if (m_group) {
        m_group->release();
        return;
    }
    if (--m_refCount <= 0)
        delete this;
}

// The count is lowered during building: members holding 2 and 1 references take it down by 3.
// Afterwards the object's own m_refCount is out of use, as its addRef() and release() go to the
// group.
void AmfCycleGroup::add(AmfObject* object)
{
    // The references the object already had came from outside the group.
    m_count -= object->m_refCount > 0 ? object->m_refCount : 0;
    object->m_group = this;
    m_members.push_back(object);
}

void AmfCycleGroup::joinCycle(AmfCycleGroup*& building, AmfObject* referenced, const std::vector<AmfObject*>& open)
{
    // A reference closes a cycle when it leads back to an open object or to a member of the group
    // under construction.
    bool cycle = building && referenced->group() == building;
    for (AmfObject* candidate : open)
        cycle = cycle || candidate == referenced;
    if (!cycle)
        return;
    if (!building)
        building = new AmfCycleGroup;
    if (!referenced->group())
        building->add(referenced);
    // With a, b and c open and c referring to b, all three join, a included although the loop does
    // not pass through it. Objects already in a group stay there.
    for (AmfObject* candidate : open) {
        if (!candidate->group())
            building->add(candidate);
    }
}

void AmfCycleGroup::activate()
{
    // Turns a gathered -3 into 3 live references. A group with none is destroyed right here, so
    // the caller must not use it afterwards.
    m_count = -m_count;
    if (m_count == 0)
        release();
}

void AmfCycleGroup::addRef()
{
    if (m_count > 0 && !m_dying)
        ++m_count;
}

void AmfCycleGroup::release()
{
    // A negative count means the group is still being built, when releases must not destroy it.
    if (m_dying || m_count < 0)
        return;
    if (m_count > 0 && --m_count > 0)
        return;
    // Set before the destructors run, because members release one another and those calls come
    // back here; without the flag they would start the destruction again.
    m_dying = true;
    for (AmfObject* member : m_members)
        member->~AmfObject();
    // Memory goes only after the last destructor, since a destructor may release a member handled
    // earlier, which reads its m_group. Freeing through this pointer needs the AmfObject base at
    // the start of the allocation.
    for (AmfObject* member : m_members)
        ::operator delete(static_cast<void*>(member));
    delete this;
}

AmfValue AmfValue::integer(int32_t value)
{
    AmfValue v(kAmfInteger);
    v.m_payload.integer = value;
    return v;
}

AmfValue AmfValue::number(double value)
{
    AmfValue v(kAmfDouble);
    v.m_payload.number = value;
    return v;
}

AmfValue AmfValue::text(const char* value) { return value ? takeText(copyText(value)) : null(); }

// Takes ownership: the text must come from new char[], as the destructor uses delete[].
AmfValue AmfValue::takeText(char* value)
{
    if (!value)
        return null();
    AmfValue v(kAmfString);
    v.m_payload.text = value;
    return v;
}

AmfValue AmfValue::object(AmfObject* value)
{
    if (!value)
        return null();
    AmfValue v(value->kind());
    v.m_payload.object = value;
    value->addRef();
    return v;
}

AmfValue::AmfValue(const AmfValue& other)
    : m_payload(other.m_payload)
    , m_kind(other.m_kind)
{
    if (m_kind == kAmfString)
        m_payload.text = copyText(other.m_payload.text);
    else if (AmfObject* object = asObject())
        object->addRef();
}

AmfValue::AmfValue(AmfValue&& other) noexcept
    : m_payload(other.m_payload)
    , m_kind(other.m_kind)
{
    // Leaves the source nothing to free; otherwise both destructors would delete the same text or
    // release the same reference.
    other.m_kind = kAmfNoMarker;
}

// The parameter is already a separate value, so after the swap its destructor disposes of the old
// content, and self-assignment needs no check.
AmfValue& AmfValue::operator=(AmfValue other) noexcept
{
    std::swap(m_payload, other.m_payload);
    std::swap(m_kind, other.m_kind);
    return *this;
}

AmfValue::~AmfValue()
{
    if (m_kind == kAmfString)
        delete[] m_payload.text;
    else if (AmfObject* object = asObject())
        object->release();
}

uint32_t AmfValue::hash() const
{
    char text[64];
    switch (m_kind) {
    case kAmfUndefined:
    case kAmfNull:
    case kAmfFalse:
    case kAmfNoMarker:
        return amfTextHash("0");
    case kAmfTrue:
        return amfTextHash("1");
    case kAmfInteger:
        std::snprintf(text, sizeof text, "%d", m_payload.integer);
        return amfTextHash(text);
    case kAmfDouble:
        // Nearby numbers can share a hash, as 0.0000001 and 0.0 both print 0.000000; operator==
        // still tells them apart.
        std::snprintf(text, sizeof text, "%.6f", m_payload.number);
        return amfTextHash(text);
    case kAmfString:
        return amfTextHash(m_payload.text);
    default:
        return amfIdentityHash(m_payload.object);
    }
}

bool AmfValue::operator==(const AmfValue& other) const
{
    if (isNullish() && other.isNullish())
        return true;
    // Beyond the nullish kinds nothing matches across kinds: integer 1 differs from double 1.0.
    if (m_kind != other.m_kind)
        return false;
    switch (m_kind) {
    case kAmfFalse:
    case kAmfTrue:
        return true;
    case kAmfInteger:
        return m_payload.integer == other.m_payload.integer;
    case kAmfDouble:
        return m_payload.number == other.m_payload.number;
    case kAmfString:
        return std::strcmp(m_payload.text, other.m_payload.text) == 0;
    default:
        return m_payload.object == other.m_payload.object;
    }
}

AmfClassRegistry::~AmfClassRegistry()
{
    // Each class is asked who owns it, so even classes the registry does not delete must still
    // exist at this point.
    for (auto& [name, amfClass] : m_classes) {
        if (amfClass->ownedByRegistry())
            delete amfClass;
    }
}

void AmfClassRegistry::registerClass(AmfClass* amfClass)
{
    if (amfClass && amfClass->className())
        m_classes[amfClass->className()] = amfClass;
}

AmfClass* AmfClassRegistry::lookup(const char* name) const
{
    if (!name)
        return nullptr;
    auto found = m_classes.find(name);
    return found == m_classes.end() ? nullptr : found->second;
}

AmfContext::AmfContext()
    : tables(std::make_shared<AmfReferenceTables>())
    , references(std::make_shared<AmfReferenceList>())
    , registry(std::make_shared<AmfClassRegistry>())
{
}

std::shared_ptr<AmfContext> AmfContext::clone() const { return std::make_shared<AmfContext>(*this); }

// The new context has reference tables of its own, so an array's content does not share indices
// with the stream around it; class lookup and dictionary creation stay the creator's.
std::shared_ptr<AmfContext> AmfContext::arrayContext() const
{
    auto context = std::make_shared<AmfContext>();
    context->registry = registry;
    context->dictionaryFactory = dictionaryFactory;
    context->referencesAlways = true;
    return context;
}

AmfByteStream::AmfByteStream(std::shared_ptr<AmfContext> context, size_t capacity)
    : Amf3Reader(context)
    , Amf3Writer(context)
    , m_bytes(capacity ? new uint8_t[capacity] : nullptr)
    , m_capacity(capacity)
{
}

// Borrows the caller's bytes, which must outlive the stream. Both positions start at the end, so
// nothing can be read until the read position is set back.
AmfByteStream::AmfByteStream(std::shared_ptr<AmfContext> context, uint8_t* bytes, size_t length)
    : Amf3Reader(context)
    , Amf3Writer(context)
    , m_bytes(bytes)
    , m_length(length)
    , m_capacity(length)
    , m_readPosition(length)
    , m_writePosition(length)
    , m_owns(false)
{
}

AmfByteStream::~AmfByteStream()
{
    if (m_owns)
        delete[] m_bytes;
}

// Borrowed storage cannot grow, so a write that does not fit is dropped whole. Otherwise capacity
// 10 with 5 bytes at position 8 grows to max(22, 13) = 22. The source must not lie in this buffer,
// which is deleted before the copy.
void AmfByteStream::write(const uint8_t* bytes, size_t length)
{
    if (m_writePosition + length > m_capacity) {
        if (!m_owns)
            return;
        size_t grown = std::max(2 * m_capacity + 2, m_writePosition + length);
        auto* replacement = new uint8_t[grown];
        if (m_length)
            std::memcpy(replacement, m_bytes, m_length);
        delete[] m_bytes;
        m_bytes = replacement;
        m_capacity = grown;
    }
    if (length)
        std::memcpy(m_bytes + m_writePosition, bytes, length);
    m_writePosition += length;
    m_length = std::max(m_length, m_writePosition);
}

size_t AmfByteStream::read(uint8_t* destination, size_t length)
{
    // Relies on m_readPosition never exceeding m_length; the unsigned difference would wrap.
    length = std::min(length, m_length - m_readPosition);
    if (length)
        std::memcpy(destination, m_bytes + m_readPosition, length);
    m_readPosition += length;
    return length;
}

bool AmfByteStream::readBytes(uint8_t* destination, size_t length)
{
    // All or nothing: a short read leaves the position where it was.
    if (available() < length)
        return false;
    read(destination, length);
    return true;
}

void AmfByteStream::reset()
{
    // The buffer and its capacity are kept for the next use.
    m_length = m_readPosition = m_writePosition = 0;
    resetCompletedValues();
}

// Both streams take m_context, which must be initialised before them.
AmfArray::AmfArray(const AmfContext* creator)
    : m_context(creator ? creator->arrayContext() : AmfContext().arrayContext())
    , m_dense(m_context)
    , m_named(m_context)
{
}

// The callback must write exactly one value, because nextName() expects a name right after it.
void AmfArray::addNamed(const char* name, const std::function<void(Amf3Writer&)>& write)
{
    m_named.writeString(name);
    write(m_named);
    ++m_namedCount;
}

std::unique_ptr<char[]> AmfArray::nextName()
{
    std::unique_ptr<char[]> name;
    // The end of the names also rewinds the stream and clears its error, so the next call starts a
    // new pass. Between calls the caller has to consume the value that follows the name.
    if (m_named.available() == 0 || !m_named.readString(name) || !name) {
        m_named.resetError();
        m_named.setReadPosition(0);
        return nullptr;
    }
    return name;
}

// The vector holds one reference to each element, and none may be null.
AmfVector::~AmfVector()
{
    for (AmfArray* element : elements)
        element->release();
}

size_t AmfVector::length() const
{
    switch (m_kind) {
    case kAmfIntVector:
        return ints.size();
    case kAmfUIntVector:
        return uints.size();
    case kAmfDoubleVector:
        return doubles.size();
    default:
        return elements.size();
    }
}

bool AmfDictionary::readEntries(Amf3Reader& reader)
{
    for (int32_t i = 0; i < m_announced; ++i) {
        AmfValue key, value;
        if (!reader.readValue(key))
            return false;
        // Input that ends right after a key still stores that key, with a default value. Entries
        // read before a failure stay in the dictionary.
        if (reader.available() && !reader.readValue(value))
            return false;
        set(key, value);
    }
    return true;
}

void AmfDictionary::writeEntries(Amf3Writer& writer)
{
    for (auto& [key, value] : m_entries) {
        writer.writeValue(key);
        writer.writeValue(value);
    }
}

void AmfDictionary::set(const AmfValue& key, const AmfValue& value)
{
    // A map's emplace leaves an existing entry alone, so the old one goes first. Neither argument
    // may refer into that entry, as a pointer from get() would.
    m_entries.erase(key);
    m_entries.emplace(key, value);
}

void AmfDictionary::remove(const AmfValue& key) { m_entries.erase(key); }

void AmfDictionary::forEachEntry(const std::function<void(const AmfValue&, const AmfValue&)>& visit) const
{
    for (const auto& entry : m_entries)
        visit(entry.first, entry.second);
}

bool AmfDictionary::contains(const AmfValue& key) const { return m_entries.count(key) != 0; }

// The pointer lasts only until the same key is set or removed.
const AmfValue* AmfDictionary::get(const AmfValue& key) const
{
    auto found = m_entries.find(key);
    return found == m_entries.end() ? nullptr : &found->second;
}

// The sealed slots are counted once, here, so the traits must have all their member names by now;
// later ones would have no slot.
AmfDynamicObject::AmfDynamicObject(std::shared_ptr<Amf3TraitsRecord> traits)
    : m_traits(std::move(traits))
    , m_sealed(static_cast<size_t>(m_traits->memberCount()))
{
}

void AmfDynamicObject::writeSealedMembers(Amf3Writer& writer)
{
    for (const AmfValue& value : m_sealed)
        writer.writeValue(value);
}

bool AmfDynamicObject::readMember(Amf3Reader& reader, const char* name)
{
    for (int32_t i = 0; i < m_traits->memberCount(); ++i) {
        // True says that the name is a sealed member, even if reading its value failed.
        if (std::strcmp(m_traits->memberName(i), name) == 0)
            return reader.readValue(m_sealed[static_cast<size_t>(i)]) || true;
    }
    return false;
}

// Advances before returning, so writeDynamicMember() takes the value at m_nextDynamic - 1: after
// the first name the cursor is 1 and value 0 is written. Null ends the pass and resets the cursor.
const char* AmfDynamicObject::nextDynamicName()
{
    if (m_nextDynamic >= m_dynamicNames.size()) {
        m_nextDynamic = 0;
        return nullptr;
    }
    return m_dynamicNames[m_nextDynamic++].c_str();
}

void AmfDynamicObject::writeDynamicMember(Amf3Writer& writer)
{
    if (m_nextDynamic > 0)
        writer.writeValue(m_dynamicValues[m_nextDynamic - 1]);
}

bool AmfDynamicObject::readDynamicMember(Amf3Reader& reader, const char* name)
{
    // Refused before anything is read, so the value is still in the stream for the caller.
    if (!m_traits->isDynamic())
        return false;
    AmfValue value;
    reader.readValue(value);
    m_dynamicNames.emplace_back(name);
    m_dynamicValues.push_back(std::move(value));
    return true;
}

void AmfDynamicObject::setSealedValue(int32_t index, AmfValue value)
{
    if (index >= 0 && static_cast<size_t>(index) < m_sealed.size())
        m_sealed[static_cast<size_t>(index)] = std::move(value);
}

void AmfDynamicObject::addDynamicMember(const char* name, AmfValue value)
{
    // Names and values are parallel vectors and must grow together.
    m_dynamicNames.emplace_back(name);
    m_dynamicValues.push_back(std::move(value));
}

// Searches sealed members only; null means no such name, not a null value.
const AmfValue* AmfDynamicObject::sealedValue(const char* name) const
{
    for (int32_t i = 0; i < m_traits->memberCount(); ++i) {
        if (std::strcmp(m_traits->memberName(i), name) == 0)
            return &m_sealed[static_cast<size_t>(i)];
    }
    return nullptr;
}

} // namespace tapestry
