#pragma once

#include "runtime/foundation/memory/GCRoot.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tapestry {
class ClassicPlayer;
class ScriptAtom;
class ScriptObject;
class StringRep16;
} // namespace tapestry

namespace mvmplus {

// A growable big-endian byte buffer: a writer (owns its storage, grows by doubling below 65537
// bytes, then by 65536, at least 256) or a reader over bytes it does not own. Reads past the end set
// the sticky error flag, advance the position anyway and give zeros. Also writes and reads the
// record headers of the shared-object file (tag x 64 + length, or + 63 and a u32 length).
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(const uint8_t* data, uint32_t length);
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    bool isWriter() const { return m_owns; }
    bool error() const { return m_error; }
    void setError() { m_error = true; }
    const uint8_t* data() const { return m_data; }
    // Writer: bytes written; reader: the read position.
    int32_t position() const { return m_position; }
    void setPosition(int32_t position) { m_position = position; }
    // Writer: bytes allocated; reader: the length of the data.
    int32_t capacity() const { return m_capacity; }
    uint32_t length() const { return static_cast<uint32_t>(m_owns ? m_position : m_capacity); }

    void writeU8(uint8_t value);
    void writeU16(uint16_t value);
    void writeU32(uint32_t value);
    void writeDouble(double value);
    // The new position, or 0 when growing failed (the bytes are dropped).
    int32_t writeBytes(const void* bytes, uint32_t count);
    // Type 2: u16 length + bytes; type 12: u32 length + bytes; other types write nothing.
    void writeString(const char* text, int32_t type);
    void append(const void* bytes, uint32_t count) { writeBytes(bytes, count); }
    void writeU32BE(uint32_t value) { writeU32(value); }
    void patchU32BE(uint32_t offset, uint32_t value);

    uint8_t readU8();
    uint16_t readU16();
    uint32_t readU32();
    double readDouble();
    // A new NUL-terminated copy (delete[]) of a u16-length (type 2) or u32-length text; an empty
    // text with the error flag when the length runs past the data.
    char* readString(int32_t type);

    // Opens a record (a placeholder header) and closes it with the body's length. A short record
    // whose body reaches 63 bytes is rewritten in the long form rather than going out corrupt.
    void beginRecord(uint16_t tag, bool longForm);
    void endRecord();
    // The next record header; false (tag -1) on error.
    bool readRecordHeader(int32_t* tag, uint32_t* length);

private:
    bool ensureRoom(uint32_t count);
    bool have(uint32_t count);

    bool m_error = false;
    bool m_owns = true;
    uint8_t* m_data = nullptr;
    int32_t m_position = 0;
    int32_t m_capacity = 0;
    uint16_t m_recordTag = 0;
    int32_t m_recordStart = 0;
    bool m_longRecord = false;
};

// The shared-object state the data sections read and write: the object whose "data" member holds
// the members, its version counter and option flags (value 4: flags are not kept), and its changed
// mark. Each member's flags byte lives in its name record (1 changed, 2 sent and not acknowledged).
struct SharedObjectSections {
    tapestry::ScriptObject* object = nullptr;
    uint32_t version = 0;
    uint32_t optionFlags = 0;
    bool changed = false;
};

// The AMF0 codec of older-model values over one ByteBuffer: writeValue writes when the buffer is a
// writer and reads when it is a reader. Objects written or read in a message are numbered in a
// reference table (markers 7), which finishing the message empties. Reading stops at 256 levels of
// nesting with the buffer's error flag set. The script-VM variant overrides the AMF3, typed-object
// and XML handlers. A collector root: the readers and writers a variant holds, and the reference
// table, stay alive through it.
class Amf0Codec : public tbgc::GCRoot {
public:
    static constexpr int32_t kMaxDepth = 256;

    // An encoder (no input) or a decoder over the bytes (not copied; they outlive the codec).
    Amf0Codec(tbgc::GC* gc, void* player, bool strictArrays, const uint8_t* input = nullptr, uint32_t length = 0);
    Amf0Codec(tbgc::GC* gc, tapestry::ClassicPlayer& player, bool strictArrays, const uint8_t* input = nullptr,
        uint32_t length = 0);
    ~Amf0Codec() override;
    bool gcTrace(tbgc::GC* gc) override;

    // One value without a name: written from, or read into, the slot. Returns the marker.
    int32_t writeValue(tapestry::ScriptAtom* slot, bool finish);
    // A u16-length name, then the value (reading: the name read into *name).
    int32_t writeNamedValue(tapestry::StringRep16** name, tapestry::ScriptAtom* slot, bool finish);
    // Forgets the message's objects: references never cross messages.
    void closeMessage();

    bool writeSharedObjectData(SharedObjectSections& shared, bool finish);
    bool readSharedObjectData(SharedObjectSections& shared, int32_t end, bool finish);
    bool writeSharedObjectChanges(SharedObjectSections& shared, bool finish);

    // Handlers of the script-VM variant: a wrapped script-VM value (writing) or marker 17 (reading),
    // changed properties of a remote shared object, a typed object (marker 16) and XML (marker 15).
    virtual void encodeValue(tapestry::ScriptAtom* holder);
    virtual bool encodeChangedProperties(tapestry::ScriptAtom* owner);
    virtual void decodeValue(tapestry::ScriptAtom* holder);
    virtual void decodeTypedObject(tapestry::ScriptAtom* holder);
    virtual void decodeXmlDocument(tapestry::ScriptAtom* holder);

    ByteBuffer& buffer() { return m_buffer; }
    void* player() const { return m_player; }
    tapestry::ClassicPlayer* classicPlayer() const { return m_classic; }
    bool strictArrays() const { return m_strictArrays; }
    const uint8_t* input() const { return m_buffer.data(); }
    uint32_t inputLength() const { return m_buffer.isWriter() ? 0 : static_cast<uint32_t>(m_buffer.capacity()); }
    uint32_t position() const { return static_cast<uint32_t>(m_buffer.position()); }
    void setPosition(uint32_t position) { m_buffer.setPosition(static_cast<int32_t>(position)); }
    size_t referenceCount() const { return m_references.size(); }

protected:
    // A variant made over the untyped player that reads the older model's values as well.
    void setClassicPlayer(tapestry::ClassicPlayer& player) { m_classic = &player; }

private:
    void write(tapestry::ScriptAtom value, int32_t depth);
    void writeMembers(tapestry::ScriptObject* object, int32_t depth);
    void writeName(const tapestry::StringRep16* name);
    int32_t read(tapestry::ScriptAtom* slot, int32_t depth);
    void readMembers(tapestry::ScriptObject* object, int32_t depth);
    tapestry::StringRep16* readName();
    void addReference(tapestry::ScriptObject* object);

    ByteBuffer m_buffer;
    void* m_player;
    tapestry::ClassicPlayer* m_classic = nullptr;
    bool m_strictArrays;
    // The nesting level of the value being read, which the handlers read their members at.
    int32_t m_readDepth = 0;
    std::vector<tapestry::ScriptObject*> m_references;
    std::unordered_map<const tapestry::ScriptObject*, int32_t> m_referenceIndex;
};

} // namespace mvmplus
