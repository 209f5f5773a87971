#include "runtime/vm/builtins/ByteArrayWorkerValue.h"

#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/builtins/MutexClass.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/workers/Aggregate.h"

#include <memory>

namespace mvmplus {

namespace {

// What a safepoint task that moved a shared block does for every running worker's core: the
// environments whose domain memory is a byte array look at its block again.
void refreshDomainMemory(MvmCore* core)
{
    for (uint32_t i = 0; i < core->domainEnvCount(); ++i) {
        DomainEnv* env = core->domainEnvAt(i);
        if (BaseObject* memory = env ? env->domainMemory() : nullptr)
            static_cast<ByteArrayObject*>(memory)->buffer().notifySubscribers();
    }
}

// Storages are shared between workers only through these records.
void installDomainMemoryRefresher()
{
    static const bool installed = (tapestry::Aggregate::setDomainMemoryRefresher(&refreshDomainMemory), true);
    (void)installed;
}

} // namespace

ByteArrayWorkerValue::ByteArrayWorkerValue(ByteArrayStorage* storage, bool shareable)
    : m_storage(storage)
    , m_shareable(shareable)
{
    if (shareable)
        installDomainMemoryRefresher();
}

Atom ByteArrayWorkerValue::materialize(Toplevel* toplevel)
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

ByteArrayWorkerValue* ByteArrayObject::toWorkerValue()
{
    ByteArrayBuffer& source = buffer();
    if (source.isShareable()) {
        source.writableData(); // a copy-on-write view becomes a private block shared from now on
        registerSharedObjectFor(toplevel(), source.storage(), this);
        return new ByteArrayWorkerValue(source.storage(), true);
    }
    // A snapshot of the bytes as they are now, charged to no collector while it travels.
    std::unique_ptr<ByteArrayWorkerValue> record(new ByteArrayWorkerValue(new ByteArrayStorage(), false));
    ByteArrayBuffer::copyStorage(toplevel(), *source.storage(), *record->storage());
    return record.release();
}

} // namespace mvmplus
