/*
 * Translates script values to and from AMF0 over one byte buffer, which either grows as a writer
 * or walks borrowed input as a reader; the same entry points serve both directions. Values recurse
 * through write and read, and member lists through writeMembers and readMembers. Both directions
 * number objects in order of appearance in a shared reference table, so they must add the same
 * objects at the same points. The table lasts until closeMessage, which callers trigger with the
 * finish argument. Shared-object sections reuse this machinery and add a version, flags or record
 * lengths.
 */
#include "runtime/rtmp/Amf0Codec.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/LegacyDate.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/foundation/memory/GC.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <new>
#include <unordered_set>

namespace mvmplus {

using tapestry::MemberSlot;
using tapestry::ScriptAtom;
using tapestry::ScriptObject;
using tapestry::StringRep16;

namespace {

// The byte in front of each value, naming its form. kObjectEnd is not a value: it follows an empty
// name and closes a member list.
enum Marker : uint8_t {
    kNumber = 0,
    kBoolean = 1,
    kString = 2,
    kObject = 3,
    kMovieClip = 4,
    kNull = 5,
    kUndefined = 6,
    kReference = 7,
    kEcmaArray = 8,
    kObjectEnd = 9,
    kStrictArray = 10,
    kDate = 11,
    kLongString = 12,
    kUnsupported = 13,
    kXml = 15,
    kTypedObject = 16,
    kAmf3 = 17,
};

// Record flags of a shared object's member. writeSharedObjectChanges picks members with the first
// flag set and the second clear.
constexpr uint8_t kMemberChanged = 1;
constexpr uint8_t kMemberSent = 2;
// With this option bit, flag bytes are written as 0, and flags that are read do not mark the
// shared object as changed.
constexpr uint32_t kFlagsNotKept = 4;

// Null when the value is not a string; write calls it only for the two string kinds, so it uses
// the result unchecked.
StringRep16* stringOf(ScriptAtom value)
{
    ScriptAtom plain = value.unboxed();
    if (plain.tag() == ScriptAtom::kString || plain.tag() == ScriptAtom::kKind5)
        return static_cast<StringRep16*>(plain.getPointer());
    return nullptr;
}

// Hidden members and functions do not travel in objects; in strict arrays they leave an undefined
// in their place.
bool skippedMember(const MemberSlot& slot)
{
    return (tapestry::slotAttributes(slot) & tapestry::kDontEnum) || tapestry::isCallable(slot.value);
}

// Decides whether a member name can be an array index; an empty name cannot.
bool allDigits(const StringRep16* name)
{
    if (!name->length())
        return false;
    for (int32_t i = 0; i < name->length(); ++i) {
        if (name->chars()[i] < u'0' || name->chars()[i] > u'9')
            return false;
    }
    return true;
}

// Minutes of UTC minus local time at the instant (0 outside the range of dates).
// The alias under which an object's class is registered: the path text of the function in its
// "constructor" member, or else in its "__constructor__" member (a registered constructor keeps its
// symbol there); null for an object of no registered class.
const char* classAlias(ScriptObject* object)
{
    tapestry::ClassicPlayer* player = object->player();
    if (!player)
        return nullptr;
    for (StringRep16* name : { player->classic().name.constructor, player->classic().name.constructor2 }) {
        MemberSlot* slot = object->findMember(name);
        if (!slot)
            continue;
        ScriptObject* constructor = tapestry::objectOf(slot->value);
        if (constructor && constructor->isFunction())
            return constructor->auxData().pathText;
        // The first of the two members that exists decides: if it holds no function, the second is
        // not tried and the object counts as having no class.
        return nullptr;
    }
    return nullptr;
}

int16_t zoneOffsetMinutes(double time)
{
    // 8.64e15 ms either side of 1970 is the limit of script dates; NaN and infinities are refused
    // too, before the conversion to an integer.
    if (!std::isfinite(time) || std::fabs(time) > 8.64e15)
        return 0;
    // Rounded down rather than toward zero, so -500 ms belongs to second -1.
    std::time_t seconds = static_cast<std::time_t>(std::floor(time / 1000));
    std::tm local {};
    if (!localtime_r(&seconds, &local))
        return 0;
    // tm_gmtoff counts seconds east of UTC, hence the sign change: two hours east gives 7200 and
    // so -120.
    return static_cast<int16_t>(-local.tm_gmtoff / 60);
}

} // namespace

// ---- ByteBuffer ----

ByteBuffer::ByteBuffer(const uint8_t* data, uint32_t length)
    : m_owns(false)
    , m_data(const_cast<uint8_t*>(data))
    , m_capacity(static_cast<int32_t>(length > INT32_MAX ? INT32_MAX : length))
{
}

ByteBuffer::~ByteBuffer()
{
    // A reader only borrows its input, so the bytes must outlive the buffer and are not freed
    // here.
    if (m_owns)
        delete[] m_data;
}

// Makes room for count more bytes after the position. On false the old block, its contents and the
// position are unchanged. It may move the data, so pointers into the buffer must be taken again
// afterwards.
bool ByteBuffer::ensureRoom(uint32_t count)
{
    int64_t needed = int64_t(m_position) + count;
    if (needed <= m_capacity)
        return true;
    // Computed in 64 bits: a capacity near the 32-bit limit must not wrap into a small one.
    int64_t grown = m_capacity < 65537 ? int64_t(m_capacity) * 2 : int64_t(m_capacity) + 65536;
    if (grown < 256)
        grown = 256;
    // One write can exceed the normal growth step. With capacity 256, position 250 and 1000 more
    // bytes, 1250 are needed and doubling gives 512, so 2274 are allocated.
    if (grown < needed)
        grown = needed + 1024;
    if (grown > INT32_MAX)
        return false;
    auto* fresh = new (std::nothrow) uint8_t[static_cast<size_t>(grown)];
    if (!fresh)
        return false;
    // Only the bytes before the position are carried over; the rest of the old block holds nothing
    // written.
    if (m_position)
        std::memcpy(fresh, m_data, static_cast<size_t>(m_position));
    delete[] m_data;
    m_data = fresh;
    m_capacity = static_cast<int32_t>(grown);
    return true;
}

// Returns the position after the bytes. On a reader, or when room cannot be made, it writes
// nothing, returns 0 and leaves the position alone.
int32_t ByteBuffer::writeBytes(const void* bytes, uint32_t count)
{
    if (!m_owns || !ensureRoom(count))
        return 0;
    if (count)
        std::memcpy(m_data + m_position, bytes, count);
    m_position += static_cast<int32_t>(count);
    return m_position;
}

void ByteBuffer::writeU8(uint8_t value) { writeBytes(&value, 1); }

void ByteBuffer::writeU16(uint16_t value)
{
    uint8_t bytes[2] = { uint8_t(value >> 8), uint8_t(value) };
    writeBytes(bytes, 2);
}

void ByteBuffer::writeU32(uint32_t value)
{
    uint8_t bytes[4] = { uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value) };
    writeBytes(bytes, 4);
}

void ByteBuffer::writeDouble(double value)
{
    uint64_t bits = 0;
    // Going through an integer puts the high word first whatever the byte order of the host.
    std::memcpy(&bits, &value, 8);
    writeU32(static_cast<uint32_t>(bits >> 32));
    writeU32(static_cast<uint32_t>(bits));
}

// Type 2 puts a 16-bit length in front and type 12 a 32-bit one; another type writes nothing. The
// length counts bytes and excludes the terminator.
void ByteBuffer::writeString(const char* text, int32_t type)
{
    size_t length = std::strlen(text);
    if (type == 2)
        writeU16(static_cast<uint16_t>(length));
    else if (type == 12)
        writeU32(static_cast<uint32_t>(length));
    else
        return;
    writeBytes(text, static_cast<uint32_t>(length));
}

// Fills in a length that was unknown when its place was reserved. It touches only bytes already
// written and does not move the position.
void ByteBuffer::patchU32BE(uint32_t offset, uint32_t value)
{
    if (!m_owns || int64_t(offset) + 4 > m_position)
        return;
    uint8_t bytes[4] = { uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value) };
    std::memcpy(m_data + offset, bytes, 4);
}

// Checks each fixed-size read before it touches the data. On failure the error flag is set and the
// position still advances, past the end, so later reads fail as well; it is capped to stay within
// 32 bits.
bool ByteBuffer::have(uint32_t count)
{
    if (m_position >= 0 && int64_t(m_position) + count <= m_capacity)
        return true;
    m_error = true;
    m_position = static_cast<int32_t>(std::min<int64_t>(int64_t(m_position) + count, INT32_MAX));
    return false;
}

uint8_t ByteBuffer::readU8()
{
    if (!have(1))
        return 0;
    return m_data[m_position++];
}

uint16_t ByteBuffer::readU16()
{
    if (!have(2))
        return 0;
    uint16_t value = static_cast<uint16_t>(m_data[m_position] << 8 | m_data[m_position + 1]);
    m_position += 2;
    return value;
}

uint32_t ByteBuffer::readU32()
{
    if (!have(4))
        return 0;
    const uint8_t* p = m_data + m_position;
    m_position += 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

double ByteBuffer::readDouble()
{
    // The high word is read in its own statement, because the order of two reads inside one
    // expression would not be fixed.
    uint64_t high = readU32();
    uint64_t bits = high << 32 | readU32();
    double value = 0;
    std::memcpy(&value, &bits, 8);
    return value;
}

// The result is a new array that the caller must release with delete[], also after a failure, when
// it is an empty string. Callers therefore need no null check but must look at the error flag.
char* ByteBuffer::readString(int32_t type)
{
    // A 32-bit length is taken as signed, so 0x80000000 and above turn negative and are refused
    // below.
    int64_t length = type == 2 ? int64_t(readU16()) : int64_t(int32_t(readU32()));
    int64_t end = int64_t(m_position) + length;
    if (m_error || length < 0 || end > m_capacity || end > INT32_MAX) {
        m_error = true;
        // Steps over the claimed text even though it is not returned, provided the new position
        // fits 32 bits.
        if (length >= 1 && end <= INT32_MAX)
            m_position = static_cast<int32_t>(end);
        char* empty = new char[1];
        empty[0] = 0;
        return empty;
    }
    char* text = new char[static_cast<size_t>(length) + 1];
    if (length)
        std::memcpy(text, m_data + m_position, static_cast<size_t>(length));
    text[length] = 0;
    m_position = static_cast<int32_t>(end);
    return text;
}

// Reserves the header and remembers where it is; endRecord fills it in once the body is written.
// The fields hold a single record, so records cannot nest.
void ByteBuffer::beginRecord(uint16_t tag, bool longForm)
{
    m_recordTag = tag;
    m_recordStart = m_position;
    m_longRecord = longForm;
    writeU16(0);
    if (longForm)
        writeU32(0);
}

void ByteBuffer::endRecord()
{
    if (!m_owns)
        return;
    int32_t headerSize = m_longRecord ? 6 : 2;
    // Body bytes only, without the header. It is taken before a possible shift below, so it stays
    // right when the header grows.
    int32_t length = m_position - m_recordStart - headerSize;
    if (length < 0)
        return;
    // The length field has 6 bits and 63 is the sign of the long form, so 62 is the longest short
    // body.
    if (!m_longRecord && length >= 63) {
        // A short header cannot hold this length: insert the u32 of the long form.
        if (!ensureRoom(4))
            return;
        // Taken only after ensureRoom, which may have moved the data. memmove is needed because
        // the old and new places overlap.
        uint8_t* body = m_data + m_recordStart + 2;
        std::memmove(body + 4, body, static_cast<size_t>(length));
        m_position += 4;
        m_longRecord = true;
    }
    // The tag sits above the 6 length bits: tag 9 with 3 body bytes gives 9 x 64 + 3 = 579, stored
    // as 02 43.
    uint16_t head = static_cast<uint16_t>(m_recordTag * 64 + (m_longRecord ? 63 : length));
    m_data[m_recordStart] = static_cast<uint8_t>(head >> 8);
    m_data[m_recordStart + 1] = static_cast<uint8_t>(head);
    if (m_longRecord)
        patchU32BE(static_cast<uint32_t>(m_recordStart + 2), static_cast<uint32_t>(length));
    m_recordTag = 0;
}

// Reverses endRecord: 02 43 gives tag 9 and length 3, and a length field of 63 means a 32-bit
// length follows. On failure the tag is -1, and the length is not to be used.
bool ByteBuffer::readRecordHeader(int32_t* tag, uint32_t* length)
{
    uint16_t head = readU16();
    if (m_error) {
        *tag = -1;
        return false;
    }
    *length = head & 63;
    if (*length == 63)
        *length = readU32();
    *tag = head >> 6;
    if (m_error) {
        *tag = -1;
        return false;
    }
    return true;
}

// ---- Amf0Codec ----

Amf0Codec::Amf0Codec(tbgc::GC* gc, void* player, bool strictArrays, const uint8_t* input, uint32_t length)
    : GCRoot(gc, Exact {})
    , m_buffer()
    , m_player(player)
    , m_strictArrays(strictArrays)
{
    // Input turns the codec into a reader over the caller's bytes, which are not copied and must
    // stay valid as long as the codec reads.
    if (input || length)
        new (&m_buffer) ByteBuffer(input, length);
}

Amf0Codec::Amf0Codec(
    tbgc::GC* gc, tapestry::ClassicPlayer& player, bool strictArrays, const uint8_t* input, uint32_t length)
    : Amf0Codec(gc, static_cast<void*>(&player), strictArrays, input, length)
{
    m_classic = &player;
}

Amf0Codec::~Amf0Codec() { closeMessage(); }

// Marks the numbered objects, since a later reference in the message may still need them.
bool Amf0Codec::gcTrace(tbgc::GC* gc)
{
    for (ScriptObject* object : m_references)
        gc->markObject(object);
    return false;
}

// Gives the object the next number. Callers do this before handling its members, so that a member
// pointing back to the object finds it: an object holding itself becomes a reference instead of
// endless nesting. If the object is numbered twice, the index keeps the later number. Each entry
// holds a count that closeMessage gives back.
void Amf0Codec::addReference(ScriptObject* object)
{
    object->incrementRef();
    m_referenceIndex[object] = static_cast<int32_t>(m_references.size());
    m_references.push_back(object);
}

void Amf0Codec::closeMessage()
{
    std::vector<ScriptObject*> references;
    // The table is emptied before the counts drop, so anything a release sets off finds no
    // half-released entries.
    references.swap(m_references);
    m_referenceIndex.clear();
    for (ScriptObject* object : references)
        object->decrementRef();
}

// Without the script VM a wrapped value has no form to travel in: it goes as unsupported, so the
// message stays whole.
void Amf0Codec::encodeValue(ScriptAtom*) { m_buffer.writeU8(kUnsupported); }
bool Amf0Codec::encodeChangedProperties(ScriptAtom*) { return false; }
void Amf0Codec::decodeValue(ScriptAtom*) { }

void Amf0Codec::decodeTypedObject(ScriptAtom* slot)
{
    if (!m_classic)
        return;
    tapestry::ClassicPlayer& player = *m_classic;
    char* alias = m_buffer.readString(2);
    ScriptObject* constructor = tapestry::registeredClass(player, player.classic().intern(alias));
    delete[] alias;
    ScriptObject* object = ScriptObject::newScriptObject(player, 0);
    *slot = tapestry::objectAtom(object);
    // Reading the members allocates and can change other objects, so the constructor is held
    // weakly and checked again before it is called.
    tbgc::GCWeakRef* constructorAlive = constructor ? tbgc::gcGetWeakRef(constructor) : nullptr;
    if (constructor) {
        // The instance links to the registered class's prototype, as objects bound to a class do.
        tapestry::SetMember(object, player.classic().name.constructor, tapestry::objectAtom(constructor),
            tapestry::kDontEnum | tapestry::kDontDelete);
        if (MemberSlot* prototype = constructor->findMember(player.classic().name.prototype)) {
            ScriptAtom value = prototype->value;
            tapestry::SetMember(
                object, player.classic().name.proto, value, tapestry::kDontEnum | tapestry::kDontDelete);
        }
    } else if (player.contentVersion() > 7) {
        // An alias with no registered class still yields an object with its members; the alias
        // itself is not kept.
        tapestry::setObjectClassByName(player, object, "Object", false);
    }
    addReference(object);
    // Its members nest one level deeper than the object, as those of any object do.
    readMembers(object, m_readDepth);
    // Called only after the members are in place, so the constructor sees the decoded state. It is
    // skipped when the message broke off or the constructor has gone.
    if (constructor && constructorAlive->get() && !m_buffer.error()) {
        tapestry::callFunctionAndRunActions(player, object, nullptr, nullptr, 0, false, constructor);
        player.classic().stack.pop();
    }
}

void Amf0Codec::decodeXmlDocument(ScriptAtom* slot)
{
    if (!m_classic)
        return;
    char* text = m_buffer.readString(12);
    // The XML classes keep the document's text until their tree is built.
    ScriptObject* object = ScriptObject::newScriptObject(*m_classic, 0);
    // Kind 10 is what write matches to send an object as XML. Like the writer, this path gives the
    // object no number.
    object->setKind(10);
    ScriptAtom textAtom = tapestry::stringAtom(*m_classic, text);
    delete[] text;
    object->setNativeObject(textAtom.getPointer());
    tapestry::setObjectClassByName(*m_classic, object, "XML", false);
    *slot = tapestry::objectAtom(object);
}

// Writes or reads one value, depending on the buffer, and returns its marker, or -1 when nothing
// was written or the read failed. With finish false the reference table stays, so the next value
// can refer to objects of this one.
int32_t Amf0Codec::writeValue(ScriptAtom* slot, bool finish)
{
    int32_t marker = -1;
    if (m_buffer.isWriter()) {
        int32_t before = m_buffer.position();
        write(*slot, 0);
        // The marker is the first byte the value produced, read back from the buffer.
        marker = m_buffer.position() > before ? m_buffer.data()[before] : -1;
    } else {
        marker = read(slot, 0);
    }
    if (finish)
        closeMessage();
    return marker;
}

// The name is an input when writing and an output when reading, where it is null if the codec has
// no player.
int32_t Amf0Codec::writeNamedValue(StringRep16** name, ScriptAtom* slot, bool finish)
{
    if (m_buffer.isWriter()) {
        writeName(*name);
    } else {
        *name = readName();
    }
    return writeValue(slot, finish);
}

void Amf0Codec::writeName(const StringRep16* name)
{
    const char* text = const_cast<StringRep16*>(name)->utf8();
    size_t length = std::strlen(text);
    // The prefix and the bytes are cut at the same 65535, so the reader stays in step after an
    // overlong name.
    m_buffer.writeU16(static_cast<uint16_t>(length > 65535 ? 65535 : length));
    m_buffer.writeBytes(text, static_cast<uint32_t>(length > 65535 ? 65535 : length));
}

// The text is consumed even without a player, so the position is right for the value that follows.
StringRep16* Amf0Codec::readName()
{
    char* text = m_buffer.readString(2);
    StringRep16* name = m_classic ? m_classic->classic().intern(text) : nullptr;
    delete[] text;
    return name;
}

void Amf0Codec::write(ScriptAtom value, int32_t depth)
{
    ScriptAtom plain = value.unboxed();
    int32_t kind = plain.kind();
    if (depth > kMaxDepth) {
        // Nesting this deep is not written: the value goes as undefined and the error is kept.
        m_buffer.setError();
        m_buffer.writeU8(kUndefined);
        return;
    }
    switch (kind) {
    case ScriptAtom::kInteger:
    case ScriptAtom::kNumber:
        m_buffer.writeU8(kNumber);
        m_buffer.writeDouble(plain.toNumber());
        return;
    // Kind 18 covers both booleans; the bits tell which one it is.
    case 18:
        m_buffer.writeU8(kBoolean);
        m_buffer.writeU8(plain.bits() == ScriptAtom::kTrue ? 1 : 0);
        return;
    case ScriptAtom::kString:
    case ScriptAtom::kKind5: {
        const char* text = stringOf(plain)->utf8();
        // Counted in UTF-8 bytes, not characters: 65535 is the most a 16-bit length can hold.
        bool longString = std::strlen(text) >= 65536;
        m_buffer.writeU8(longString ? kLongString : kString);
        m_buffer.writeString(text, longString ? 12 : 2);
        return;
    }
    // This is the value kind 10, sent as null. The object kind 10 further down is a separate
    // numbering and means an XML document.
    case 10:
        m_buffer.writeU8(kNull);
        return;
    case ScriptAtom::kUndefined:
    // A movie clip has no content to send, so the reader gets undefined.
    case ScriptAtom::kMovieClip:
        m_buffer.writeU8(kUndefined);
        return;
    case ScriptAtom::kObject:
        break;
    default:
        m_buffer.writeU8(kUnsupported);
        return;
    }
    ScriptObject* object = tapestry::objectOf(plain);
    // A reference holds 16 bits: an object numbered beyond them is written again in full (and
    // numbered again, as the reader numbers every object it makes) rather than as a reference to
    // another object.
    if (auto found = m_referenceIndex.find(object); found != m_referenceIndex.end() && found->second <= 0xffff) {
        m_buffer.writeU8(kReference);
        m_buffer.writeU16(static_cast<uint16_t>(found->second));
        return;
    }
    switch (object->kind()) {
    case ScriptObject::kPlainObject:
        // A registered function without a path text gives a null alias as well, and the object
        // then goes as a plain one.
        if (const char* alias = classAlias(object)) {
            m_buffer.writeU8(kTypedObject);
            addReference(object);
            m_buffer.writeString(alias, 2);
            writeMembers(object, depth);
            return;
        }
        m_buffer.writeU8(kObject);
        addReference(object);
        writeMembers(object, depth);
        return;
    case ScriptObject::kArray: {
        bool strict = m_strictArrays;
        if (strict) {
            for (uint32_t i = 0; i < object->usedSlots() && strict; ++i) {
                MemberSlot* slot = object->slotAt(i);
                StringRep16* name = tapestry::slotName(*slot);
                // One visible member whose name is not a number, such as "total", forces the ECMA
                // form, because a strict array carries no names.
                if (name && !(tapestry::slotAttributes(*slot) & tapestry::kDontEnum) && !allDigits(name))
                    strict = false;
            }
        }
        int32_t length = object->getLength();
        // A strict array writes every index up to its length: a sparse one whose length exceeds
        // the members it holds goes as an ECMA array, so a huge length cannot stall the writer.
        if (length < 0 || static_cast<uint32_t>(length) > object->usedSlots())
            strict = false;
        if (strict) {
            m_buffer.writeU8(kStrictArray);
            addReference(object);
            m_buffer.writeU32(static_cast<uint32_t>(length));
            for (int32_t i = 0; i < length; ++i) {
                MemberSlot* slot = object->findMember(object->indexName(i));
                // A hole, hidden member or function still takes its place, otherwise every later
                // element would move down one index.
                if (!slot || skippedMember(*slot))
                    m_buffer.writeU8(kUndefined);
                else
                    write(slot->value, depth + 1);
            }
            return;
        }
        m_buffer.writeU8(kEcmaArray);
        addReference(object);
        m_buffer.writeU32(static_cast<uint32_t>(length));
        writeMembers(object, depth);
        return;
    }
    // Dates take no number, as read gives them none either. A date reached twice is therefore
    // written twice.
    case ScriptObject::kDate: {
        double time = 0;
        tapestry::dateObjectTime(object, &time);
        m_buffer.writeU8(kDate);
        m_buffer.writeDouble(time);
        m_buffer.writeU16(static_cast<uint16_t>(zoneOffsetMinutes(time)));
        return;
    }
    case 10: {
        // An XML document takes no number: readers number only the objects and arrays they make,
        // so numbering it here would shift every later reference.
        m_buffer.writeU8(kXml);
        auto* text = static_cast<StringRep16*>(object->auxData().nativeData);
        m_buffer.writeString(text ? text->utf8() : "", 12);
        return;
    }
    case ScriptObject::kWrappedObject: {
        ScriptAtom holder = plain;
        encodeValue(&holder);
        return;
    }
    default:
        m_buffer.writeU8(kUnsupported);
        return;
    }
}

void Amf0Codec::writeMembers(ScriptObject* object, int32_t depth)
{
    // Own members first, then those of the prototype chain; a name is written once.
    std::unordered_set<const StringRep16*> written;
    bool caseSensitive = !m_classic || m_classic->namesAreCaseSensitive();
    std::unordered_set<const ScriptObject*> seen;
    int32_t walked = 0;
    // The chain can be changed by scripts, so it may loop: a prototype already seen ends the walk,
    // as does the depth limit.
    for (ScriptObject* p = object; p && seen.insert(p).second && walked <= kMaxDepth; p = p->getProto(), ++walked) {
        for (uint32_t i = 0; i < p->usedSlots(); ++i) {
            MemberSlot* slot = p->slotAt(i);
            StringRep16* name = tapestry::slotName(*slot);
            // Skipped before its name is recorded, so a visible member of the same name further up
            // the chain is still written.
            if (!name || skippedMember(*slot))
                continue;
            // Names are compared by pointer. Where case does not matter, a name with a twin is
            // recorded under the twin, so spellings sharing one are written once.
            const StringRep16* key = caseSensitive || !name->twin() ? name : name->twin();
            if (!written.insert(key).second)
                continue;
            writeName(name);
            ScriptAtom value = slot->value;
            write(value, depth + 1);
        }
    }
    // An empty name and the end marker close the list, three bytes in all: 00 00 09.
    m_buffer.writeU16(0);
    m_buffer.writeU8(kObjectEnd);
}

// Reads one value and returns its marker, or -1 when the marker is unreadable or the nesting too
// deep. An error inside the payload still returns the marker, so callers must check the buffer's
// error flag as well.
int32_t Amf0Codec::read(ScriptAtom* slot, int32_t depth)
{
    uint8_t marker = m_buffer.readU8();
    if (m_buffer.error())
        return -1;
    if (depth > kMaxDepth) {
        // Deeper nesting would only exhaust the stack: the message is refused.
        m_buffer.setError();
        return -1;
    }
    tapestry::ClassicPlayer* player = m_classic;
    // Without a player no value can be made: the marker is returned and its payload stays unread.
    if (!player)
        return marker;
    // decodeTypedObject takes no depth argument and picks it up here. It has to do so before a
    // nested read overwrites the field.
    m_readDepth = depth;
    switch (marker) {
    case kNumber:
        slot->setNumber(*player, m_buffer.readDouble());
        break;
    case kBoolean:
        slot->setBoolean(m_buffer.readU8() != 0);
        break;
    case kString:
    case kMovieClip:
    case kLongString: {
        char* text = m_buffer.readString(marker == kLongString ? 12 : 2);
        *slot = tapestry::stringAtom(*player, text);
        delete[] text;
        break;
    }
    case kObject: {
        ScriptObject* object = ScriptObject::newScriptObject(*player, 0);
        *slot = tapestry::objectAtom(object);
        tapestry::setObjectClassByName(*player, object, "Object", false);
        addReference(object);
        readMembers(object, depth);
        break;
    }
    case kTypedObject:
        decodeTypedObject(slot);
        break;
    case kEcmaArray: {
        ScriptObject* array = ScriptObject::newScriptArray(*player, 0);
        *slot = tapestry::objectAtom(array);
        addReference(array);
        // The count only sets the length. The members that follow end at the end marker, however
        // many there are.
        uint32_t count = m_buffer.readU32();
        array->setLength(static_cast<int32_t>(count), true);
        readMembers(array, depth);
        break;
    }
    case kStrictArray: {
        ScriptObject* array = ScriptObject::newScriptArray(*player, 0);
        *slot = tapestry::objectAtom(array);
        addReference(array);
        uint32_t count = m_buffer.readU32();
        // The count comes from the message and may be far larger than the data. The loop ends at
        // the first element that cannot be read.
        for (uint32_t i = 0; i < count && !m_buffer.error(); ++i) {
            ScriptAtom element;
            read(&element, depth + 1);
            if (m_buffer.error())
                break;
            tapestry::SetMember(array, array->indexName(static_cast<int32_t>(i)), element, 0);
        }
        break;
    }
    case kNull:
        slot->copyRaw(ScriptAtom::fromBits(ScriptAtom::kNull));
        break;
    case kUndefined:
    case kUnsupported:
        slot->copyRaw(ScriptAtom());
        break;
    case kReference: {
        uint16_t index = m_buffer.readU16();
        // A number not yet given out leaves the slot as it was. The target may still be under
        // construction, which is how cycles are restored.
        if (!m_buffer.error() && index < m_references.size())
            *slot = tapestry::objectAtom(m_references[index]);
        break;
    }
    case kDate: {
        double time = m_buffer.readDouble();
        // The zone is read only to get past it; the time is already an absolute instant.
        m_buffer.readU16();
        *slot = tapestry::objectAtom(tapestry::newDateObject(*player, time));
        break;
    }
    case kXml:
        decodeXmlDocument(slot);
        break;
    case kAmf3:
        decodeValue(slot);
        break;
    // An unknown marker leaves the slot untouched and is returned. The end marker also comes this
    // way, which is how readMembers learns of it.
    default:
        break;
    }
    return marker;
}

// Reads pairs of name and value until the end marker. The closing empty name is read like any
// other, so the end shows only in the marker of the value after it.
void Amf0Codec::readMembers(ScriptObject* object, int32_t depth)
{
    while (!m_buffer.error()) {
        StringRep16* name = readName();
        ScriptAtom value;
        int32_t marker = read(&value, depth + 1);
        if (marker == kObjectEnd || m_buffer.error())
            break;
        // A value under an empty name has been consumed but has nowhere to go, so it is dropped.
        if (name && name->length())
            tapestry::SetMember(object, name, value, 0);
    }
}

// ---- shared-object sections ----

namespace {

// Null when there is no player or shared object, or when its "data" member is missing or not an
// object. The section methods then return false without touching the buffer.
ScriptObject* dataObjectOf(tapestry::ClassicPlayer* player, SharedObjectSections& shared)
{
    if (!player || !shared.object)
        return nullptr;
    MemberSlot* data = shared.object->findMemberByName("data");
    return data ? tapestry::objectOf(data->value) : nullptr;
}

bool sectionSkips(const MemberSlot& slot)
{
    if (tapestry::isCallable(slot.value))
        return true;
    // Unlike skippedMember, this lets a hidden member through when its value is undefined, so that
    // writeSharedObjectChanges can report it as a removal.
    return (tapestry::slotAttributes(slot) & tapestry::kDontEnum) && !slot.value.isUndefined();
}

} // namespace

bool Amf0Codec::writeSharedObjectData(SharedObjectSections& shared, bool finish)
{
    ScriptObject* data = dataObjectOf(m_classic, shared);
    if (!data)
        return false;
    m_buffer.writeU32(shared.version);
    // The data object takes a number though it is never written as a value. The reader does the
    // same, so with a fresh table the first object inside is number 1 on both sides.
    addReference(data);
    bool any = false;
    for (uint32_t i = 0; i < data->usedSlots(); ++i) {
        MemberSlot* slot = data->slotAt(i);
        StringRep16* name = tapestry::slotName(*slot);
        if (!name || sectionSkips(*slot))
            continue;
        writeName(name);
        write(slot->value, 1);
        // The flag byte follows each value. No end marker closes the section: the reader is told
        // where it ends.
        m_buffer.writeU8((shared.optionFlags & kFlagsNotKept) ? 0 : tapestry::slotRecordFlags(*slot));
        any = true;
    }
    if (finish)
        closeMessage();
    return any;
}

// Merges a section into the existing data object; members the section does not name stay as they
// are. Returns whether at least one member was stored, which can be true even when a later one
// failed.
bool Amf0Codec::readSharedObjectData(SharedObjectSections& shared, int32_t end, bool finish)
{
    ScriptObject* data = dataObjectOf(m_classic, shared);
    if (!data)
        return false;
    shared.version = m_buffer.readU32();
    addReference(data);
    bool any = false;
    while (!m_buffer.error() && m_buffer.position() < end) {
        StringRep16* name = readName();
        ScriptAtom value;
        int32_t marker = read(&value, 1);
        if (marker == kObjectEnd || m_buffer.error())
            break;
        // Read before the name is checked, so a member without a name is still consumed whole.
        uint8_t flags = m_buffer.readU8();
        if (!(shared.optionFlags & kFlagsNotKept) && (flags & kMemberChanged))
            shared.changed = true;
        if (!name || !name->length())
            continue;
        if (MemberSlot* stored = tapestry::SetMember(data, name, value, 0)) {
            // Either flag is stored as changed alone: flags 2, sent, become 1, so the next
            // writeSharedObjectChanges sends the member again.
            tapestry::setSlotRecordFlags(
                data->gc(), data->slots(), *stored, (flags & (kMemberChanged | kMemberSent)) ? kMemberChanged : 0);
            any = true;
        }
    }
    if (finish)
        closeMessage();
    return any;
}

// Writes one record for each member changed but not yet sent, and marks it sent, so a second call
// without new changes writes nothing and returns false.
bool Amf0Codec::writeSharedObjectChanges(SharedObjectSections& shared, bool finish)
{
    ScriptObject* data = dataObjectOf(m_classic, shared);
    if (!data)
        return false;
    bool any = false;
    for (uint32_t i = 0; i < data->usedSlots(); ++i) {
        MemberSlot* slot = data->slotAt(i);
        StringRep16* name = tapestry::slotName(*slot);
        if (!name || sectionSkips(*slot))
            continue;
        uint8_t flags = tapestry::slotRecordFlags(*slot);
        if (!(flags & kMemberChanged) || (flags & kMemberSent))
            continue;
        tapestry::setSlotRecordFlags(data->gc(), data->slots(), *slot, kMemberSent);
        int32_t kind = slot->value.kind();
        // Undefined and null both count as a removal, whose record carries the name and no value.
        bool removal = kind == ScriptAtom::kUndefined || kind == 10;
        m_buffer.writeU8(removal ? 10 : 3);
        uint32_t lengthAt = static_cast<uint32_t>(m_buffer.position());
        m_buffer.writeU32(0);
        writeName(name);
        if (!removal)
            write(slot->value, 1);
        // The length covers what follows it. Removing "ab" from an empty buffer: the length sits
        // at 1, the end is at 9, and 9 - 1 - 4 = 4, two bytes of prefix and two of name.
        m_buffer.patchU32BE(lengthAt, static_cast<uint32_t>(m_buffer.position()) - lengthAt - 4);
        any = true;
        // Closed after every member, so each record numbers its objects from 0 and can be decoded
        // without the ones before it.
        if (finish)
            closeMessage();
    }
    return any;
}

} // namespace mvmplus
