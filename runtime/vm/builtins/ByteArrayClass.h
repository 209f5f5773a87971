#pragma once

#include "generated/builtin/BuiltinLibrary/Slots/ByteArray.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/core/ClassClosure.h"

namespace mvmplus {

class ByteArrayChannelItem;

// The class object of ByteArray (lumen.utils): holds defaultObjectEncoding (3 at first), which
// every new array copies.
class ByteArrayClass : public ClassClosure {
public:
    explicit ByteArrayClass(VTable* classVTable);

    builtin::ByteArrayClassSlots m_slots;
};

// A ByteArray: a script object with a byte buffer inside. Index names (integers and canonical
// decimal strings) address its bytes: reading past the length gives undefined, writing past it
// lengthens the array with zero bytes. The buffer's bytes inside the object are zeroed when it is
// destroyed.
class ByteArrayObject : public BaseObject {
public:
    ByteArrayObject(VTable* vtable, BaseObject* delegate);
    // Over the bytes of another buffer: shares a shareable storage, else copies the bytes; the
    // object encoding stays 3.
    ByteArrayObject(VTable* vtable, BaseObject* delegate, const ByteArrayBuffer& source);
    ~ByteArrayObject() override;
    // The base object's fields, then the buffer's copy-on-write owner and subscribers.
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    ByteArrayBuffer& buffer() { return *m_nativePart; }
    const ByteArrayBuffer& buffer() const { return *m_nativePart; }

    // 0 once the buffer is destroyed.
    uint64_t bytesUsed() const override;
    // Tells the visitor of the buffer's block, then of the dynamic properties.
    void visitDynamicTable(DynamicTableVisitor* visitor) override;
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

    // The transfer record of this array posted to another worker: the storage itself when the
    // array is shareable (a copy-on-write view is made private first), else a copy of the bytes
    // as they are now (MemoryError 1000 when it cannot be made). The storage is registered as
    // this object's key among the toplevel's shared objects.
    ByteArrayChannelItem* toChannelItem();

private:
    // The buffer lives in m_bufferSpace; nativePart points at it while it is alive.
    void finishConstruction();

    ByteArrayBuffer* m_nativePart = nullptr;
    uint32_t m_nativePartSize = 0;
    bool m_memoryVisitDeferred = false;
    alignas(ByteArrayBuffer) unsigned char m_bufferSpace[sizeof(ByteArrayBuffer)];
};

} // namespace mvmplus
