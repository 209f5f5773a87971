#pragma once

// The AMF3 object model of the telemetry stream: tagged values, counted value objects with their
// cycle groups, the class registry, the encoder with its reference tables and the decoder with its
// reference list. Independent of the script VM.

#include "runtime/telemetry/Amf3Traits.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tapestry {

class Amf3Reader;
class Amf3Writer;
class AmfCycleGroup;
class AmfDictionary;

// AMF3 markers.
enum AmfMarker : uint8_t {
    kAmfUndefined = 0,
    kAmfNull = 1,
    kAmfFalse = 2,
    kAmfTrue = 3,
    kAmfInteger = 4,
    kAmfDouble = 5,
    kAmfString = 6,
    kAmfXmlDocument = 7,
    kAmfDate = 8,
    kAmfArray = 9,
    kAmfObject = 10,
    kAmfXml = 11,
    kAmfByteArray = 12,
    kAmfIntVector = 13,
    kAmfUIntVector = 14,
    kAmfDoubleVector = 15,
    kAmfObjectVector = 16,
    kAmfDictionary = 17,
    kAmfNoMarker = 255,
};

enum AmfError : int32_t { kAmfNoError = 0, kAmfMalformed = 1, kAmfShortInput = 2, kAmfOutOfMemory = 3 };

// Text hash of the writer tables and of values: h = c ^ rotl(h, 4) over signed bytes.
uint32_t amfTextHash(const char* text);
// FNV-1a over the four low bytes of an address, least significant first, bytes taken as signed.
uint32_t amfIdentityHash(const void* address);

// Base of every value object: a reference count, or the cycle group the object belongs to.
class AmfObject {
public:
    virtual ~AmfObject() = default;
    virtual AmfClass* amfClass() { return nullptr; }
    virtual void writeSealedMembers(Amf3Writer&) { }
    virtual bool readMember(Amf3Reader&, const char*) { return false; }
    virtual const char* nextDynamicName() { return nullptr; }
    virtual void writeDynamicMember(Amf3Writer&) { }
    virtual bool readDynamicMember(Amf3Reader&, const char*) { return false; }
    virtual bool isTransient() const { return false; }
    // The AMF3 marker this object is written with.
    virtual uint8_t kind() const { return kAmfObject; }

    void addRef();
    void release();
    int32_t refCount() const { return m_refCount; }
    AmfCycleGroup* group() const { return m_group; }

private:
    friend class AmfCycleGroup;
    int32_t m_refCount = 0;
    AmfCycleGroup* m_group = nullptr;
};

// Objects that refer to each other, released together. The count is negative while the reader
// still builds the group; references taken or dropped on members then are the members' own.
class AmfCycleGroup {
public:
    void add(AmfObject* object);
    void activate();
    void addRef();
    void release();
    int32_t count() const { return m_count; }
    const std::vector<AmfObject*>& members() const { return m_members; }
    // A builder met a reference to the object while the open objects were being filled: when the
    // object is open itself or a member of the group being built (made when missing), the
    // reference closes a cycle and every open object joins the group.
    static void joinCycle(AmfCycleGroup*& building, AmfObject* referenced, const std::vector<AmfObject*>& open);

private:
    int32_t m_count = 0; // the magnitude counts the references from outside the group
    bool m_dying = false;
    std::vector<AmfObject*> m_members;
};

// A tagged value held by value: a marker kind and its payload.
class AmfValue {
public:
    AmfValue() = default;
    // Kinds 0, 1 and 255 hold nothing; 2 false; 3 true; 4 an integer; 5 a double; 6 a text (copied
    // when copy is set, else taken over); 7 and above an object (referenced when copy is set).
    static AmfValue null() { return AmfValue(kAmfNull); }
    static AmfValue undefined() { return AmfValue(kAmfUndefined); }
    static AmfValue boolean(bool value) { return AmfValue(value ? kAmfTrue : kAmfFalse); }
    static AmfValue integer(int32_t value);
    static AmfValue number(double value);
    static AmfValue text(const char* value); // a copy; null gives null
    static AmfValue takeText(char* value); // takes over a new[] text
    static AmfValue object(AmfObject* value); // takes a reference; null gives null
    AmfValue(const AmfValue& other);
    AmfValue(AmfValue&& other) noexcept;
    AmfValue& operator=(AmfValue other) noexcept;
    ~AmfValue();

    uint8_t kind() const { return m_kind; }
    bool isNullish() const { return m_kind == kAmfUndefined || m_kind == kAmfNull || m_kind == kAmfNoMarker; }
    bool asBool() const { return m_kind == kAmfTrue; }
    int32_t asInt() const { return m_kind == kAmfInteger ? m_payload.integer : 0; }
    double asDouble() const { return m_kind == kAmfDouble ? m_payload.number : 0; }
    const char* asText() const { return m_kind == kAmfString ? m_payload.text : nullptr; }
    AmfObject* asObject() const
    {
        return m_kind >= kAmfXmlDocument && m_kind != kAmfNoMarker ? m_payload.object : nullptr;
    }

    uint32_t hash() const;
    bool operator==(const AmfValue& other) const;

private:
    explicit AmfValue(uint8_t kind)
        : m_kind(kind)
    {
    }
    union Payload {
        bool boolean;
        int32_t integer;
        double number;
        char* text;
        AmfObject* object;
    } m_payload { .object = nullptr };
    uint8_t m_kind = kAmfNoMarker;
};

struct AmfValueHash {
    size_t operator()(const AmfValue& value) const { return value.hash(); }
};

// Class name to class, case-sensitive; deletes the classes it owns when destroyed.
class AmfClassRegistry {
public:
    ~AmfClassRegistry();
    void registerClass(AmfClass* amfClass);
    AmfClass* lookup(const char* name) const;

private:
    std::unordered_map<std::string, AmfClass*> m_classes;
};

class AmfReferenceList;

// The writer side's tables: strings, traits and objects, each numbered in insertion order.
class AmfReferenceTables {
public:
    AmfReferenceTables();
    virtual ~AmfReferenceTables() = default;
    virtual int32_t addString(const char* text);
    virtual int32_t addString(const char* text, size_t length);
    virtual int32_t addTraits(const AmfClass* amfClass);
    virtual int32_t addObject(const AmfObject* object);
    virtual void reserveString() { ++m_stringCounter; }
    virtual void reserveTraits() { ++m_traitsCounter; }
    virtual void reserveObject() { ++m_objectCounter; }
    virtual int32_t findString(const char* text) const;
    virtual int32_t findTraits(const AmfClass* amfClass) const;
    virtual int32_t findObject(const AmfObject* object) const;
    virtual void clearStrings();
    virtual void clearTraits();
    virtual void clearObjects();
    virtual void clearAll();
    virtual size_t memoryUsed() const;

private:
    // A chained table's bucket count: 128 at first, doubled when an insert would exceed it.
    struct Buckets {
        size_t count = 128;
        void grow(size_t entries);
    };
    std::unordered_map<std::string, int32_t> m_strings;
    std::unordered_map<const void*, int32_t> m_traits;
    std::unordered_map<const void*, int32_t> m_objects;
    Buckets m_stringBuckets, m_traitsBuckets, m_objectBuckets;
    int32_t m_stringCounter = 0;
    int32_t m_traitsCounter = 0;
    int32_t m_objectCounter = 0;
};

// The reader side's lists: strings, traits and objects (each holding a reference), with a mark.
class AmfReferenceList {
public:
    virtual ~AmfReferenceList();
    virtual void addString(const char* text);
    virtual void addString(const char* text, size_t length);
    virtual void addTraits(std::shared_ptr<Amf3TraitsRecord> traits);
    virtual void addObject(AmfObject* object);
    // A new copy, or null out of range.
    virtual std::unique_ptr<char[]> getString(size_t index) const;
    virtual std::shared_ptr<Amf3TraitsRecord> getTraits(size_t index) const;
    virtual AmfObject* getObject(size_t index) const;
    virtual void mark();
    virtual void rollback();
    virtual void clearObjects();
    virtual void clearStrings();
    virtual void clearTraits();
    virtual void clearAll();
    virtual size_t memoryUsed() const;

    size_t stringCount() const { return m_strings.size(); }
    size_t objectCount() const { return m_objects.size(); }

private:
    std::vector<std::string> m_strings;
    std::vector<std::shared_ptr<Amf3TraitsRecord>> m_traits;
    std::vector<AmfObject*> m_objects;
    size_t m_markStrings = 0, m_markTraits = 0, m_markObjects = 0;
};

// The tables the writers and readers of one stream (or of one array) share. An array's context
// writes every new string and object as a reference and keeps them in its reference list.
class AmfContext {
public:
    AmfContext();
    virtual ~AmfContext() = default;
    // A new context over the same tables.
    virtual std::shared_ptr<AmfContext> clone() const;
    // A context for an array's own buffers: own tables and list, the same class registry.
    std::shared_ptr<AmfContext> arrayContext() const;

    std::shared_ptr<AmfReferenceTables> tables;
    std::shared_ptr<AmfReferenceList> references;
    std::shared_ptr<AmfClassRegistry> registry;
    std::function<AmfDictionary*()> dictionaryFactory;
    bool referencesAlways = false;
};

// The encoder's base: markers, U29, scalars, strings with references, and every value kind.
class Amf3Writer {
public:
    explicit Amf3Writer(std::shared_ptr<AmfContext> context);
    virtual ~Amf3Writer() = default;
    virtual void writeBytes(const uint8_t* bytes, size_t length) = 0;
    virtual void valueComplete() { }

    void writeBool(bool value);
    void writeInt(int32_t value);
    void writeUInt(uint32_t value);
    void writeUnsigned64(uint64_t value);
    void writeSigned64(int64_t value);
    void writeDouble(double value);
    void writeString(const char* text);
    void writeStringBody(const char* text);
    void writeU29(uint32_t value);
    void writeNull();
    void writeObject(AmfObject* object);
    void writeArray(class AmfArray* array);
    void writeDate(class AmfDate* date);
    void writeByteArray(class AmfByteStream* stream);
    void writeXml(class AmfXml* xml);
    void writeIntVector(class AmfVector* vector);
    void writeUIntVector(class AmfVector* vector);
    void writeDoubleVector(class AmfVector* vector);
    void writeObjectVector(class AmfVector* vector);
    void writeDictionary(AmfDictionary* dictionary);
    void writeValue(const AmfValue& value);
    // A value object by its kind (an array, a byte array, a vector ... or an object); null for null.
    void writeObjectValue(AmfObject* object);

    AmfContext& context() { return *m_context; }
    int32_t depth() const { return m_depth; }
    int32_t completedValues() const { return m_completedValues; }

protected:
    void resetCompletedValues() { m_completedValues = 0; }

private:
    // A vector of the marker's kind (13-16), as a reference when written before.
    void writeVectorOf(uint8_t marker, class AmfVector* vector);
    void writeByte(uint8_t byte) { writeBytes(&byte, 1); }
    void writeBigEndian(uint64_t bits, int bytes);
    void scalarDone();
    void enter() { ++m_depth; }
    void leave();
    // Marker, then a reference when the object is known (true), else registers it.
    bool writeReferenceOrRegister(uint8_t marker, AmfObject* object, bool reserve = false);

    std::shared_ptr<AmfContext> m_context;
    int32_t m_depth = 0;
    int32_t m_completedValues = 0;
};

// Collects encoded bytes and hands them to its sink when full or flushed.
class Amf3BufferedWriter : public Amf3Writer {
public:
    static constexpr size_t kMinimumCapacity = 256;
    static constexpr size_t kMaximumCapacity = 1048576;
    using Sink = std::function<void(const uint8_t*, size_t)>;

    Amf3BufferedWriter(std::shared_ptr<AmfContext> context, Sink sink);
    void writeBytes(const uint8_t* bytes, size_t length) override { write(bytes, length); }
    // Object references never cross from one top-level value to the next.
    void valueComplete() override;

    void write(const uint8_t* bytes, size_t length);
    void setRequestedLength(size_t length);

    size_t capacity() const { return m_capacity; }
    size_t used() const { return m_used; }
    void setUsed(size_t used) { m_used = used; }
    const uint8_t* buffer() const { return m_buffer.get(); }
    size_t requestedLength() const { return m_requestedLength; }

private:
    size_t m_capacity = 1024;
    size_t m_used = 0;
    std::unique_ptr<uint8_t[]> m_buffer;
    Sink m_sink;
    size_t m_requestedLength = 1024;
};

// The decoder's base. Never throws: each read reports success and leaves a sticky error code.
class Amf3Reader {
public:
    explicit Amf3Reader(std::shared_ptr<AmfContext> context);
    virtual ~Amf3Reader();
    // Takes exactly length bytes, or nothing (false).
    virtual bool readBytes(uint8_t* destination, size_t length) = 0;
    virtual size_t available() const = 0;

    int32_t error() const { return m_error; }
    void resetError()
    {
        m_error = kAmfNoError;
        m_pendingMarker = kAmfNoMarker;
    }

    uint8_t readMarker();
    // Consumes the marker; error 1 when its bit is not in acceptedKinds (bit n for marker n).
    uint8_t expectMarker(uint32_t acceptedKinds);
    bool readU29(uint32_t& value);
    bool readDoubleBits(uint64_t& bits);
    bool readBool(bool& value);
    bool readInt(int32_t& value);
    bool readUInt(uint32_t& value);
    bool readDouble(double& value);
    // Null or undefined give no text.
    bool readString(std::unique_ptr<char[]>& text);
    bool readStringBody(std::unique_ptr<char[]>& text);
    // The reference kinds: null or undefined give no object. The object list holds the result.
    bool readDate(class AmfDate*& date);
    bool readArray(class AmfArray*& array);
    bool readObject(AmfObject*& object);
    bool readByteArray(class AmfByteStream*& stream);
    bool readXml(class AmfXml*& xml);
    bool readVector(uint8_t kind, class AmfVector*& vector);
    bool readDictionary(AmfDictionary*& dictionary);
    bool readValue(AmfValue& value);
    bool skipValue();
    // Reads up to count values and writes each to writer; the number copied.
    int32_t copyValues(Amf3Writer& writer, int32_t count);

    AmfContext& context() { return *m_context; }
    const std::shared_ptr<AmfContext>& sharedContext() const { return m_context; }

protected:
    bool fail(int32_t error);

private:
    bool readReference(uint8_t kind, uint32_t& u, AmfObject*& object);
    bool finishOpen(AmfObject* object, bool ok);
    void beginOpen(AmfObject* object);
    bool readObjectBody(uint32_t u, AmfObject*& result);
    bool readArrayBody(uint32_t u, class AmfArray*& result);
    bool copyOne(Amf3Writer& writer);

    std::shared_ptr<AmfContext> m_context;
    int32_t m_error = kAmfNoError;
    uint8_t m_pendingMarker = kAmfNoMarker;
    int32_t m_nesting = 0;
    std::vector<AmfObject*> m_open;
    AmfCycleGroup* m_group = nullptr;
};

// A byte buffer that is both a reader and a writer over its bytes, and the byte-array value.
class AmfByteStream : public AmfObject, public Amf3Reader, public Amf3Writer {
public:
    // Owning: starts empty and grows.
    explicit AmfByteStream(std::shared_ptr<AmfContext> context, size_t capacity = 0);
    // A view over caller memory: nothing owned, no growth.
    AmfByteStream(std::shared_ptr<AmfContext> context, uint8_t* bytes, size_t length);
    ~AmfByteStream() override;

    uint8_t kind() const override { return kAmfByteArray; }
    bool isTransient() const override { return !m_owns; }
    bool readBytes(uint8_t* destination, size_t length) override;
    size_t available() const override { return m_length - m_readPosition; }
    void writeBytes(const uint8_t* bytes, size_t length) override { write(bytes, length); }

    void write(const uint8_t* bytes, size_t length);
    size_t read(uint8_t* destination, size_t length);
    void setReadPosition(size_t position) { m_readPosition = position < m_length ? position : m_length; }
    size_t readPosition() const { return m_readPosition; }
    void reset();
    size_t length() const { return m_length; }
    size_t capacity() const { return m_capacity; }
    const uint8_t* bytes() const { return m_bytes; }
    bool ownsBytes() const { return m_owns; }
    using Amf3Writer::completedValues;

private:
    uint8_t* m_bytes = nullptr;
    size_t m_length = 0;
    size_t m_capacity = 0;
    size_t m_readPosition = 0;
    size_t m_writePosition = 0;
    bool m_owns = true;
};

// An array kept encoded: dense values and named pairs in buffers of its own context.
class AmfArray : public AmfObject {
public:
    explicit AmfArray(const AmfContext* creator);
    uint8_t kind() const override { return kAmfArray; }

    int32_t denseCount() const { return m_dense.completedValues(); }
    int32_t namedCount() const { return m_namedCount; }
    AmfByteStream& dense() { return m_dense; }
    AmfByteStream& named() { return m_named; }
    // A named member: the name as a string value, then write puts the value into the named buffer.
    void addNamed(const char* name, const std::function<void(Amf3Writer&)>& write);
    // The next name of the named buffer, or null at its end (which rewinds it).
    std::unique_ptr<char[]> nextName();
    AmfContext& ownContext() { return *m_context; }

private:
    std::shared_ptr<AmfContext> m_context;
    AmfByteStream m_dense;
    AmfByteStream m_named;
    int32_t m_namedCount = 0;
};

class AmfDate : public AmfObject {
public:
    explicit AmfDate(double milliseconds)
        : m_milliseconds(milliseconds)
    {
    }
    uint8_t kind() const override { return kAmfDate; }
    double milliseconds() const { return m_milliseconds; }

private:
    double m_milliseconds;
};

class AmfXml : public AmfObject {
public:
    AmfXml(std::string text, bool legacyDocument)
        : m_text(std::move(text))
        , m_legacy(legacyDocument)
    {
    }
    uint8_t kind() const override { return m_legacy ? kAmfXmlDocument : kAmfXml; }
    const std::string& text() const { return m_text; }
    bool isLegacyDocument() const { return m_legacy; }

private:
    std::string m_text;
    bool m_legacy;
};

// A vector of int (13), uint (14), double (15) or objects (16, each element a one-value holder).
class AmfVector : public AmfObject {
public:
    AmfVector(uint8_t kind, bool fixed)
        : m_kind(kind)
        , m_fixed(fixed)
    {
    }
    ~AmfVector() override;
    uint8_t kind() const override { return m_kind; }
    bool fixed() const { return m_fixed; }
    size_t length() const;

    std::vector<int32_t> ints; // 13
    std::vector<uint32_t> uints; // 14
    std::vector<double> doubles; // 15
    std::vector<AmfArray*> elements; // 16, each holding a reference
    std::string typeName; // 16; empty means "*"

private:
    uint8_t m_kind;
    bool m_fixed;
};

class AmfDictionary : public AmfObject {
public:
    AmfDictionary(int32_t announcedCount, bool weakKeys)
        : m_announced(announcedCount)
        , m_weakKeys(weakKeys)
    {
    }
    uint8_t kind() const override { return kAmfDictionary; }
    virtual int32_t count() const { return static_cast<int32_t>(m_entries.size()); }
    virtual bool weakKeys() const { return m_weakKeys; }
    // Reads the announced number of key and value pairs.
    virtual bool readEntries(Amf3Reader& reader);
    virtual void writeEntries(Amf3Writer& writer);
    virtual void set(const AmfValue& key, const AmfValue& value);
    virtual void remove(const AmfValue& key);
    virtual bool contains(const AmfValue& key) const;
    virtual const AmfValue* get(const AmfValue& key) const;
    // Every key with its value, in no particular order.
    virtual void forEachEntry(const std::function<void(const AmfValue&, const AmfValue&)>& visit) const;

private:
    int32_t m_announced;
    bool m_weakKeys;
    std::unordered_map<AmfValue, AmfValue, AmfValueHash> m_entries;
};

// An object of a class the registry does not know: its stream traits, sealed and dynamic values.
class AmfDynamicObject : public AmfObject {
public:
    explicit AmfDynamicObject(std::shared_ptr<Amf3TraitsRecord> traits);
    AmfClass* amfClass() override { return m_traits.get(); }
    void writeSealedMembers(Amf3Writer& writer) override;
    bool readMember(Amf3Reader& reader, const char* name) override;
    const char* nextDynamicName() override;
    void writeDynamicMember(Amf3Writer& writer) override;
    bool readDynamicMember(Amf3Reader& reader, const char* name) override;

    // What a writer of the object fills in: the sealed value at the index of its member name, and
    // the dynamic members in the order they are to be written.
    void setSealedValue(int32_t index, AmfValue value);
    void addDynamicMember(const char* name, AmfValue value);

    const AmfValue* sealedValue(const char* name) const;
    const std::vector<AmfValue>& sealedValues() const { return m_sealed; }
    const std::vector<std::string>& dynamicNames() const { return m_dynamicNames; }
    const std::vector<AmfValue>& dynamicValues() const { return m_dynamicValues; }

private:
    std::shared_ptr<Amf3TraitsRecord> m_traits;
    std::vector<AmfValue> m_sealed;
    std::vector<std::string> m_dynamicNames;
    std::vector<AmfValue> m_dynamicValues;
    size_t m_nextDynamic = 0;
};

} // namespace tapestry
