#include "runtime/vm/builtins/ByteArrayChannelItem.h"

#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/MutexClass.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <memory>

namespace mvmplus {

ByteArrayChannelItem::ByteArrayChannelItem(ByteArrayStorage* storage, bool shareable)
    : m_storage(storage)
    , m_shareable(shareable)
{
}

Atom ByteArrayChannelItem::toAtom(Toplevel* toplevel)
{
    ByteArrayStorage* storage = m_storage.get();
    // Only a shareable storage stands for one array: a copy's storage dies with this record, and
    // a later storage at the same address must not find this array.
    if (m_shareable) {
        if (BaseObject* existing = toplevel->lookupSharedObject(storage))
            return existing->toAtom();
    }
    ClassClosure* byteArrays = toplevel->builtinClass(builtin::ClassNumber::ByteArray);
    ByteArrayBuffer carrier(toplevel, storage, m_shareable);
    auto* object = ClassClosure::newNativeInstanceWith<ByteArrayObject>(byteArrays, carrier);
    if (m_shareable)
        registerSharedObjectFor(toplevel, storage, object);
    return object->toAtom();
}

ByteArrayChannelItem* ByteArrayObject::toChannelItem()
{
    ByteArrayBuffer& source = buffer();
    if (source.isShareable()) {
        source.writableData(); // a copy-on-write view becomes a private block shared from now on
        registerSharedObjectFor(toplevel(), source.storage(), this);
        return new ByteArrayChannelItem(source.storage(), true);
    }
    // A snapshot of the bytes as they are now, charged to no collector while it travels.
    std::unique_ptr<ByteArrayChannelItem> record(new ByteArrayChannelItem(new ByteArrayStorage(), false));
    ByteArrayBuffer::copyStorage(toplevel(), *source.storage(), *record->storage());
    return record.release();
}

} // namespace mvmplus
