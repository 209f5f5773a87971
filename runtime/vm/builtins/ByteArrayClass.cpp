/*
 * Keeps a byte buffer inside a script object and turns index property names into byte access. Both
 * constructors build the buffer in the object's own space and then run finishConstruction, which
 * ties the buffer to the object and reports the object to the toplevel. The name-based accessors
 * first ask indexOfName or indexOfMultiname whether the name is an index; if so the bytes answer,
 * otherwise the call falls through to BaseObject. The destructor clears the buffer pointer, which
 * the tracing and measuring methods test before they use it. toText chooses a decoding from the
 * leading bytes.
 */
#include "runtime/vm/builtins/ByteArrayClass.h"

#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"

#include <cstring>
#include <string>

namespace mvmplus {

namespace {

// While this bit is set in the current compatibility flags, hasAtomProperty answers index names
// from the length alone.
constexpr uint32_t kFlagIndexPresenceByLength = 0x800;

// The index is meaningful only when the result is true: integer -1 still writes 4294967295 into
// it, but returns false.
bool indexOfName(Atom name, uint32_t& index)
{
    if (atomIsInteger(name)) {
        int32_t value = atomIntegerValue(name);
        index = static_cast<uint32_t>(value);
        return value >= 0;
    }
    return atomIsString(name) && atomString(name)->parseUint(index);
}

// A public name without runtime parts whose text is an index.
bool indexOfMultiname(const Multiname* name, uint32_t& index)
{
    // Such names have no fixed text to parse here, so they stay with the base object.
    if (name->isAttribute() || name->isRuntimeName() || !name->name())
        return false;
    // In a namespace set one public member is enough; a single namespace must itself be public.
    if (name->isNamespaceSet()) {
        if (!name->namespaceSet() || !name->namespaceSet()->containsPublic())
            return false;
    } else {
        const Namespace* ns = name->getNamespace(0);
        if (!ns || !ns->isPublic())
            return false;
    }
    return name->name()->parseUint(index);
}

} // namespace

ByteArrayClass::ByteArrayClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    m_slots._defaultObjectEncoding = 3;
    createObjectPrototype();
}

ByteArrayObject::ByteArrayObject(VTable* vtable, BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
    m_nativePart = ::new (m_bufferSpace) ByteArrayBuffer(toplevel());
    auto* byteArrays = static_cast<ByteArrayClass*>(toplevel()->builtinClass(builtin::ClassNumber::ByteArray));
    m_nativePart->setObjectEncoding(byteArrays->m_slots._defaultObjectEncoding);
    finishConstruction();
}

// Does not read the class default encoding, unlike the other constructor.
ByteArrayObject::ByteArrayObject(VTable* vtable, BaseObject* delegate, const ByteArrayBuffer& source)
    : BaseObject(vtable, delegate)
{
    m_nativePart = ::new (m_bufferSpace) ByteArrayBuffer(toplevel(), source);
    finishConstruction();
}

void ByteArrayObject::finishConstruction()
{
    // The destructor wipes exactly this many bytes, so the size must be set whenever the pointer
    // is.
    m_nativePartSize = sizeof(ByteArrayBuffer);
    // The container is set before the toplevel hears of the object, so it receives an array whose
    // buffer already knows its owner.
    m_nativePart->setContainer(this);
    toplevel()->byteArrayCreated(this);
}

ByteArrayObject::~ByteArrayObject()
{
    // A null pointer means the buffer is already gone, so a second pass does nothing.
    if (!m_nativePart)
        return;
    m_nativePart->~ByteArrayBuffer();
    // Zeroing has to follow the buffer's destructor, which still needs the fields to release what
    // they hold.
    std::memset(static_cast<void*>(m_nativePart), 0, m_nativePartSize);
    m_nativePart = nullptr;
    m_nativePartSize = 0;
}

bool ByteArrayObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    BaseObject::gcTrace(gc, cursor);
    if (m_nativePart)
        m_nativePart->gcTrace(gc);
    return false;
}

uint64_t ByteArrayObject::bytesUsed() const
{
    return m_nativePart ? BaseObject::bytesUsed() + m_nativePart->ownedBytes() : 0;
}

void ByteArrayObject::visitDynamicTable(DynamicTableVisitor* visitor)
{
    if (!m_nativePart)
        return;
    visitor->associateNativeBlock(this, m_nativePart);
    BaseObject::visitDynamicTable(visitor);
}

Atom ByteArrayObject::getAtomProperty(Atom name)
{
    uint32_t index;
    if (indexOfName(name, index))
        return getUintProperty(index);
    return BaseObject::getAtomProperty(name);
}

void ByteArrayObject::setAtomProperty(Atom name, Atom value)
{
    uint32_t index;
    if (indexOfName(name, index)) {
        setUintProperty(index, value);
        return;
    }
    BaseObject::setAtomProperty(name, value);
}

// With the flag set, an index name is decided by the length and the base object is not asked.
// Without it the base object comes first, then the byte's value: for length 4, "3" yields an
// integer and counts as present, while "4" yields undefined and counts as absent unless the base
// object has it.
bool ByteArrayObject::hasAtomProperty(Atom name)
{
    uint32_t index;
    if (core()->currentCompatibilityFlags() & kFlagIndexPresenceByLength) {
        if (indexOfName(name, index))
            return index < buffer().length();
        return BaseObject::hasAtomProperty(name);
    }
    return BaseObject::hasAtomProperty(name) || getAtomProperty(name) != undefinedAtom;
}

void ByteArrayObject::setMultinameProperty(const Multiname* name, Atom value)
{
    uint32_t index;
    if (indexOfMultiname(name, index)) {
        setUintProperty(index, value);
        return;
    }
    BaseObject::setMultinameProperty(name, value);
}

// Index names are judged by length here whatever the compatibility flags say.
bool ByteArrayObject::hasMultinameProperty(const Multiname* name)
{
    uint32_t index;
    if (indexOfMultiname(name, index))
        return index < buffer().length();
    return BaseObject::hasMultinameProperty(name);
}

Atom ByteArrayObject::getUintProperty(uint32_t index)
{
    if (index < buffer().length())
        return integerAtom(buffer().data()[index]);
    return undefinedAtom;
}

void ByteArrayObject::setUintProperty(uint32_t index, Atom value)
{
    // The conversion is finished before the byte's address is taken, so nothing it does can move
    // the block under the write. The value keeps its low 8 bits: 257 stores 1 and -1 stores 255.
    auto byte = static_cast<uint8_t>(atomToInt32(value));
    *buffer().writableByteAt(index) = byte;
}

bool ByteArrayObject::hasUintProperty(uint32_t index) { return index < buffer().length(); }

// Decodes from the first byte and neither uses nor moves the position.
String* ByteArrayObject::toText()
{
    MvmCore* vm = core();
    uint32_t length = buffer().length();
    const uint8_t* bytes = buffer().data();
    // Two bytes FF FE alone are too short to count as a mark and go to the legacy decoder.
    if (length >= 3) {
        bool little = bytes[0] == 0xFF && bytes[1] == 0xFE;
        if (little || (bytes[0] == 0xFE && bytes[1] == 0xFF)) {
            // An odd last byte is dropped: length 7 leaves 5 bytes after the mark, which make 2
            // units.
            std::u16string units((length - 2) / 2, u'\0');
            for (size_t i = 0; i < units.size(); ++i) {
                uint8_t first = bytes[2 + 2 * i];
                uint8_t second = bytes[3 + 2 * i];
                // After FF FE the bytes 41 00 give 0x0041; after FE FF the same unit is written 00
                // 41.
                units[i] = little ? char16_t(first | second << 8) : char16_t(first << 8 | second);
            }
            return vm->newStringUTF16(units.data(), static_cast<int32_t>(units.size()));
        }
        if (bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            return vm->newStringUTF8(reinterpret_cast<const char*>(bytes + 3), static_cast<int32_t>(length - 3));
    }
    // The legacy decoder reads up to a terminating zero: copy only when the bytes lack one.
    std::string terminated;
    const char* text = reinterpret_cast<const char*>(bytes);
    // An empty array may have no block, so the length is tested before the last byte is read, and
    // a null pointer is replaced by an empty string.
    if (length == 0 || bytes[length - 1] != 0) {
        terminated.assign(text ? text : "", length);
        text = terminated.c_str();
    }
    if (String* legacy = toplevel()->decodeLegacyText(text))
        return legacy;
    // Unlike the legacy path, this one takes the full length, so zero bytes inside the content do
    // not end it.
    return vm->newStringUTF8(reinterpret_cast<const char*>(bytes), static_cast<int32_t>(length));
}

} // namespace mvmplus
