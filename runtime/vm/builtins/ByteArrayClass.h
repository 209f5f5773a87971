#pragma once

#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/BuiltinLibrary/Slots/ByteArray.h"

namespace mvmplus {

// The class object of ByteArray (lumen.utils): holds defaultObjectEncoding (3 at first), which
// every new array copies.
class ByteArrayClass : public ClassClosure {
public:
    explicit ByteArrayClass(VTable* classVTable);

    builtin::ByteArrayClassSlots m_slots;
};

// A ByteArray: a script object with a byte buffer inside. Index names (integers and canonical
// decimal strings) address its bytes: reading past the length gives undefined, writing past it
// lengthens the array with zero bytes.
class ByteArrayObject : public BaseObject {
public:
    ByteArrayObject(VTable* vtable, BaseObject* delegate);
    // Over the bytes of another buffer: shares a shareable storage, else copies the bytes; the
    // object encoding stays 3.
    ByteArrayObject(VTable* vtable, BaseObject* delegate, const ByteArrayBuffer& source);
    ~ByteArrayObject() override;

    ByteArrayBuffer& buffer() { return m_buffer; }

    uint64_t bytesUsed() const override;
    Atom getAtomProperty(Atom name) override;
    void setAtomProperty(Atom name, Atom value) override;
    bool hasAtomProperty(Atom name) override;
    void setMultinameProperty(const Multiname* name, Atom value) override;
    bool hasMultinameProperty(const Multiname* name) override;
    Atom getUintProperty(uint32_t index) override;
    void setUintProperty(uint32_t index, Atom value) override;
    bool hasUintProperty(uint32_t index) override;

    // The whole content as text: UTF-16 behind FF FE or FE FF, UTF-8 behind EF BB BF, otherwise the
    // system code page when the toplevel decodes one, else lenient UTF-8.
    String* toText();

private:
    ByteArrayBuffer m_buffer;
};

} // namespace mvmplus
