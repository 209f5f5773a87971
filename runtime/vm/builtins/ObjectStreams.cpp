// The object streams of the AMF3 writer and reader (ObjectOutput, ObjectInput), the dynamic
// property output, their natives, and the natives of the class alias functions.
#include "runtime/vm/builtins/ObjectStreams.h"

#include "generated/builtin/BuiltinLibrary/DynamicPropertyOutput.h"
#include "generated/builtin/BuiltinLibrary/Ids/DynamicPropertyOutput.h"
#include "generated/builtin/BuiltinLibrary/Ids/ObjectInput.h"
#include "generated/builtin/BuiltinLibrary/Ids/ObjectOutput.h"
#include "generated/builtin/BuiltinLibrary/ObjectInput.h"
#include "generated/builtin/BuiltinLibrary/ObjectOutput.h"
#include "generated/builtin/BuiltinLibraryScripts.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/Amf.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace mvmplus {

namespace {

// Makes the instance natively from the class registered under the number. The new stream has a
// null writer or reader until the calling create stores one.
template <class T> T* makeStream(Toplevel* toplevel, uint32_t number)
{
    ClassClosure* cls = toplevel->builtinClass(number);
    return ClassClosure::newNativeInstanceWith<T>(cls);
}

// Returns only for a non-null argument, so callers dereference it right after; the name goes into
// the TypeError.
void requireArgument(Toplevel* toplevel, const void* argument, const char* name)
{
    if (!argument)
        toplevel->throwTypeErrorNamed(kErrorNullParameter, name);
}

String* endianName(MvmCore* core, const DataIOBase& stream)
{
    return core->internConstantString(stream.isLittleEndian() ? "littleEndian" : "bigEndian");
}

// Null raises a TypeError and any text but the two names an ArgumentError; in both cases the
// stream keeps its byte order.
void setEndianByName(Toplevel* toplevel, DataIOBase& stream, String* type)
{
    requireArgument(toplevel, type, "endian");
    if (type->equalsLatin1("littleEndian"))
        stream.setEndian(DataIOBase::kLittleEndian);
    else if (type->equalsLatin1("bigEndian"))
        stream.setEndian(DataIOBase::kBigEndian);
    else
        toplevel->throwArgumentError(kErrorParameterNotAccepted, "type");
}

// Only 0 and 3 are encodings here: 1, 2 or 4 raise the ArgumentError before the stream is changed.
void setEncoding(Toplevel* toplevel, DataIOBase& stream, uint32_t version)
{
    if (version != 0 && version != 3)
        toplevel->throwArgumentError(kErrorParameterNotAccepted, "objectEncoding");
    stream.setObjectEncoding(version);
}

} // namespace

ObjectOutputClass::ObjectOutputClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
}

ObjectInputClass::ObjectInputClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
}

DynamicPropertyOutputClass::DynamicPropertyOutputClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
}

// The writer is borrowed through a plain pointer: the new object neither owns it nor keeps it
// alive, so whoever passes it must call detach before the writer is destroyed.
ObjectOutputObject* ObjectOutputObject::create(Toplevel* toplevel, AmfSerializer* writer)
{
    auto* output = makeStream<ObjectOutputObject>(toplevel, builtin::ClassNumber::ObjectOutput);
    output->m_writer = writer;
    return output;
}

// The ObjectOutput natives fetch the writer through here on each call instead of keeping it, so a
// detach takes effect at the very next call. The throw does not return, which keeps the
// dereference below from meeting null.
AmfSerializer& ObjectOutputObject::writer()
{
    if (!m_writer)
        toplevel()->throwEOFError(kErrorReadPastEnd);
    return *m_writer;
}

ObjectInputObject* ObjectInputObject::create(Toplevel* toplevel, AmfDeserializer* reader)
{
    auto* input = makeStream<ObjectInputObject>(toplevel, builtin::ClassNumber::ObjectInput);
    input->m_reader = reader;
    return input;
}

// The same gate for the ObjectInput natives, property getters included: asking a detached stream
// for bytesAvailable raises the error rather than giving 0.
AmfDeserializer& ObjectInputObject::reader()
{
    if (!m_reader)
        toplevel()->throwEOFError(kErrorReadPastEnd);
    return *m_reader;
}

// Borrows the writer on the same terms as ObjectOutputObject::create, but its accessor hands out
// the bare pointer, so users must test it for null.
DynamicPropertyOutputObject* DynamicPropertyOutputObject::create(Toplevel* toplevel, AmfSerializer* writer)
{
    auto* output = makeStream<DynamicPropertyOutputObject>(toplevel, builtin::ClassNumber::DynamicPropertyOutput);
    output->m_writer = writer;
    return output;
}

} // namespace mvmplus

namespace mvmplus::builtin::native {

// ---- ObjectOutput ----

void ObjectOutput_writeBytes(ObjectOutputObject* self, ByteArrayObject* bytes, uint32_t offset, uint32_t length)
{
    // The argument is checked before the writer, so null bytes on a detached stream raise the
    // TypeError, not the EOFError.
    requireArgument(self->toplevel(), bytes, "bytes");
    self->writer().writeByteArray(bytes->buffer(), offset, length);
}

void ObjectOutput_writeBoolean(ObjectOutputObject* self, bool value) { self->writer().writeBoolean(value); }
void ObjectOutput_writeByte(ObjectOutputObject* self, int32_t value) { self->writer().writeU8(value); }
void ObjectOutput_writeShort(ObjectOutputObject* self, int32_t value) { self->writer().writeU16(value); }
void ObjectOutput_writeInt(ObjectOutputObject* self, int32_t value)
{
    // The cast keeps the bit pattern, so -1 is written as 4294967295 and readInt turns it back
    // into -1.
    self->writer().writeU32(static_cast<uint32_t>(value));
}
void ObjectOutput_writeUnsignedInt(ObjectOutputObject* self, uint32_t value) { self->writer().writeU32(value); }
void ObjectOutput_writeFloat(ObjectOutputObject* self, double value)
{
    // Narrows to single precision first, so a value such as 0.1 loses digits, then passes the
    // float's bits on as an integer: 1.0 becomes 0x3F800000.
    self->writer().writeFloatBits(std::bit_cast<uint32_t>(static_cast<float>(value)));
}
void ObjectOutput_writeDouble(ObjectOutputObject* self, double value) { self->writer().writeDouble(value); }

// Encodes the text into a local buffer first, so the charset lookup and the conversion are over
// before the stream is touched. Only the encoded bytes are passed on, with no count added here;
// readMultiByte must therefore be told the length by its caller.
void ObjectOutput_writeMultiByte(ObjectOutputObject* self, String* value, String* charSet)
{
    Toplevel* toplevel = self->toplevel();
    requireArgument(toplevel, value, "value");
    requireArgument(toplevel, charSet, "charSet");
    std::string bytes;
    toplevel->writeMultiByte(value, toplevel->codePageOfCharSet(charSet), bytes);
    self->writer().write(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void ObjectOutput_writeUTF(ObjectOutputObject* self, String* value)
{
    requireArgument(self->toplevel(), value, "value");
    self->writer().writeUTF(value);
}

void ObjectOutput_writeUTFBytes(ObjectOutputObject* self, String* value)
{
    requireArgument(self->toplevel(), value, "value");
    self->writer().writeUTFBytes(value);
}

void ObjectOutput_writeObject(ObjectOutputObject* self, Atom object) { self->writer().writeAmf3Value(object); }

uint32_t ObjectOutput_objectEncoding_get(ObjectOutputObject* self) { return self->writer().objectEncoding(); }

void ObjectOutput_objectEncoding_set(ObjectOutputObject* self, uint32_t version)
{
    // The writer is fetched while the arguments are evaluated, so a detached stream raises
    // EOFError even when the version is invalid too.
    setEncoding(self->toplevel(), self->writer(), version);
}

String* ObjectOutput_endian_get(ObjectOutputObject* self) { return endianName(self->core(), self->writer()); }

void ObjectOutput_endian_set(ObjectOutputObject* self, String* type)
{
    // As with the encoding, a detached stream fails before the name is looked at, even a null one.
    setEndianByName(self->toplevel(), self->writer(), type);
}

// ---- ObjectInput ----

void ObjectInput_readBytes(ObjectInputObject* self, ByteArrayObject* bytes, uint32_t offset, uint32_t length)
{
    requireArgument(self->toplevel(), bytes, "bytes");
    self->reader().readByteArray(bytes->buffer(), offset, length);
}

bool ObjectInput_readBoolean(ObjectInputObject* self) { return self->reader().readBoolean(); }
// The cast to int8_t restores the sign: byte 0xFF gives -1 here and 255 from readUnsignedByte.
int32_t ObjectInput_readByte(ObjectInputObject* self) { return static_cast<int8_t>(self->reader().readU8()); }
uint32_t ObjectInput_readUnsignedByte(ObjectInputObject* self) { return self->reader().readU8(); }
// Sign extension from 16 bits: 0xFFFE gives -2 here and 65534 from readUnsignedShort.
int32_t ObjectInput_readShort(ObjectInputObject* self) { return static_cast<int16_t>(self->reader().readU16()); }
uint32_t ObjectInput_readUnsignedShort(ObjectInputObject* self) { return self->reader().readU16(); }
int32_t ObjectInput_readInt(ObjectInputObject* self) { return static_cast<int32_t>(self->reader().readU32()); }
uint32_t ObjectInput_readUnsignedInt(ObjectInputObject* self) { return self->reader().readU32(); }
// Reinterprets the 32 bits as a float; widening that to double is exact, so no further precision
// is lost on reading.
double ObjectInput_readFloat(ObjectInputObject* self) { return std::bit_cast<float>(self->reader().readFloatBits()); }
double ObjectInput_readDouble(ObjectInputObject* self) { return self->reader().readDouble(); }

// Reads raw bytes and decodes them by charset. The length counts bytes, not characters, and the
// code page decides how many of them are really taken.
String* ObjectInput_readMultiByte(ObjectInputObject* self, uint32_t length, String* charSet)
{
    Toplevel* toplevel = self->toplevel();
    requireArgument(toplevel, charSet, "charSet");
    AmfDeserializer& reader = self->reader();
    // Checked before the buffer is sized, so that a length beyond the input does not first cause a
    // large allocation.
    reader.checkAvailable(length);
    uint32_t codePage = toplevel->codePageOfCharSet(charSet);
    // The buffer, the read and the decoding must all use this one count: the stream moves on by
    // consumed bytes, which need not equal the requested length.
    uint32_t consumed = Toplevel::multiByteReadLength(codePage, length);
    std::vector<uint8_t> bytes(consumed);
    reader.read(bytes.data(), consumed);
    return toplevel->readMultiByte(bytes.data(), consumed, codePage);
}

String* ObjectInput_readUTF(ObjectInputObject* self) { return self->reader().readUTF(); }
String* ObjectInput_readUTFBytes(ObjectInputObject* self, uint32_t length)
{
    // The caller supplies the byte count here, whereas readUTF takes none and has to find the
    // extent of its text in the data.
    return self->reader().readUTFBytes(length);
}
uint32_t ObjectInput_bytesAvailable_get(ObjectInputObject* self) { return self->reader().bytesAvailable(); }
Atom ObjectInput_readObject(ObjectInputObject* self) { return self->reader().readAmf3Value(); }
uint32_t ObjectInput_objectEncoding_get(ObjectInputObject* self) { return self->reader().objectEncoding(); }

void ObjectInput_objectEncoding_set(ObjectInputObject* self, uint32_t version)
{
    // Fetching the reader comes first here too, so the EOFError of a detached stream wins over the
    // ArgumentError for a bad version.
    setEncoding(self->toplevel(), self->reader(), version);
}

String* ObjectInput_endian_get(ObjectInputObject* self) { return endianName(self->core(), self->reader()); }

void ObjectInput_endian_set(ObjectInputObject* self, String* type)
{
    setEndianByName(self->toplevel(), self->reader(), type);
}

// ---- DynamicPropertyOutput ----

void DynamicPropertyOutput_writeDynamicProperty(DynamicPropertyOutputObject* self, String* name, Atom value)
{
    // A single fetch serves both the test and the call. A detached output drops the property
    // silently, unlike ObjectOutput, whose calls raise an error.
    if (AmfSerializer* writer = self->writer())
        writer->writeDynamicProperty(name, value);
}

// ---- the class alias functions ----

void lumen_net_registerClassAlias(Atom self, String* aliasName, ClassClosure* classObject)
{
    // The receiver serves only to reach its toplevel, so it must be an object atom. The alias is
    // registered with that toplevel, and both arguments are passed on unchecked.
    atomObject(self)->toplevel()->registerClassAlias(aliasName, classObject);
}

ClassClosure* lumen_net_getClassByAlias(Atom self, String* aliasName)
{
    // Asks the toplevel of the receiver, so it looks in the same place where registerClassAlias
    // put the alias for that toplevel.
    return atomObject(self)->toplevel()->getClassByAliasStrict(aliasName);
}

} // namespace mvmplus::builtin::native
