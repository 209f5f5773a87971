/*
 * Keeps a byte buffer's block, length and capacity in step with the collector's accounting, the
 * domain-memory views and other workers that share the storage. Overwrites, and appends to an
 * unshareable buffer, take a short path when a private block has room. Other size changes go
 * through runShared, which calls the operation directly or as a safepoint task. Inside it, a
 * ByteArrayGrower swaps in a larger block, and its destructor tells the subscribers and frees the
 * old one after the caller has set the new length. Private blocks are charged to the buffer's
 * collector, while view bytes belong to their owner and are neither charged nor freed here.
 */
#include "runtime/vm/builtins/ByteArrayBuffer.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/FixedMalloc.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCAllocationObserver.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/workers/Aggregate.h"
#include "runtime/vm/workers/Isolate.h"
#include "runtime/vm/workers/NativeThreadId.h"

#include <algorithm>
#include <cstring>

namespace mvmplus {

namespace {

// The floor for new blocks, except for the first block of an empty buffer under sized growth,
// which is allocated exactly.
constexpr uint32_t kMinimumBlock = 4096;

// What a safepoint task that moved a shared block does for every running worker's core: the
// environments whose domain memory is a byte array look at its block again.
void refreshDomainMemory(MvmCore* core)
{
    for (uint32_t i = 0; i < core->domainEnvCount(); ++i) {
        DomainEnv* env = core->domainEnvAt(i);
        // Every buffer over a shared storage has its own subscriber list, so the notification sent
        // by the buffer that made the change does not reach the environments subscribed through
        // the others.
        if (BaseObject* memory = env ? env->domainMemory() : nullptr)
            static_cast<ByteArrayObject*>(memory)->buffer().notifySubscribers();
    }
}
constexpr uint32_t kLargeStep = 0x1800000; // 24 MiB
// Below this length a buffer accepts no subscriber, and with subscribers it cannot be shortened
// past it.
constexpr uint32_t kMinimumDomainMemory = DomainEnv::kInitialDomainMemorySize;

tbgc::FixedMalloc& blockAllocator() { return tbgc::GCHeap::instance()->fixedMalloc(); }

// A block a buffer holds counts towards its collector's budget and its byte-array figure.
void chargeBlock(tbgc::GC* gc, size_t bytes)
{
    gc->addAllocatedBytes(bytes);
    gc->addByteArrayBytes(bytes);
}

// Must be given the byte count that was charged for the block, or the collector's figures drift.
void dischargeBlock(tbgc::GC* gc, size_t bytes)
{
    gc->subtractAllocatedBytes(bytes);
    gc->subtractByteArrayBytes(bytes);
}

// A private storage with nothing allocated.
ByteArrayStorage* newStorage() { return new ByteArrayStorage(); }

// The aggregate whose safepoints the calling thread takes part in for the core, or null.
tapestry::Aggregate* aggregateOf(MvmCore* core)
{
    tapestry::SafepointRecord* record = tapestry::SafepointManager::currentRecord();
    if (!record || !record->manager.load())
        return nullptr;
    tapestry::Isolate* isolate = tapestry::Isolate::of(core);
    return isolate ? isolate->aggregate() : nullptr;
}

} // namespace

// One change of a shared storage's block, run while every other worker of the aggregate stands
// at a safepoint. A script error raised by the operation is kept and raised again on the calling
// thread once the other workers run again; the domain-memory views of every running isolate are
// refreshed after the change.
template <class Operation> class ByteArraySafepointTask final : public tapestry::SafepointTask {
public:
    ByteArraySafepointTask(ByteArrayBuffer& buffer, tapestry::Aggregate* aggregate, Operation& operation)
        : m_core(buffer.toplevel()->core())
        , m_aggregate(aggregate)
        , m_operation(operation)
    {
    }
    void run() override
    {
        ExceptionFrame frame(m_core);
        try {
            m_operation();
            frame.endTryFrame();
        } catch (Exception*) {
            frame.beginCatchFrame();
            m_error = m_core->currentException();
        }
        // Views of other cores are written only when this thread is the one that requested the
        // safepoint. This also happens after a failed operation.
        if (m_aggregate->safepoints()->isRequestedBy(tapestry::currentNativeThreadId()))
            m_aggregate->forEachRunningCore(&refreshDomainMemory);
    }
    void execute()
    {
        m_aggregate->runSafepointTask(this);
        if (m_error)
            m_core->throwException(m_error);
    }

private:
    MvmCore* m_core;
    tapestry::Aggregate* m_aggregate;
    Operation& m_operation;
    Exception* m_error = nullptr;
};

// The bytes of a copy-on-write view belong to another owner, so only a private block is freed. No
// collector is discharged here. The storage deletes itself, so it must come from new and must not
// be touched afterwards.
void ByteArrayStorage::destroy()
{
    uint8_t* block = array();
    if (block && !isCopyOnWrite())
        tbgc::fixedFree(blockAllocator(), block);
    delete this;
}

// One change of the storage's size. It remembers the block as it was, so that its destructor can
// free the old block once the new one holds the bytes.
class ByteArrayGrower {
public:
    ByteArrayGrower(ByteArrayBuffer& buffer, uint32_t minimum)
        : m_buffer(buffer)
        , m_storage(buffer.m_storage.get())
        , m_oldArray(m_storage->array())
        , m_oldLength(m_storage->length())
        , m_oldCapacity(m_storage->capacity())
        , m_oldCopyOnWrite(m_storage->isCopyOnWrite())
        , m_minimum(minimum)
    {
    }
    ~ByteArrayGrower()
    {
        uint8_t* current = m_storage->array();
        // The caller has set the final length by now, so the views get the new address and length
        // together, and they leave the old block before it is freed.
        if (current != m_oldArray || m_storage->length() != m_oldLength)
            m_buffer.notifySubscribers();
        if (m_oldArray && m_oldArray != current && !m_oldCopyOnWrite)
            m_buffer.freeBlock(m_oldArray, m_oldCapacity);
    }
    ByteArrayGrower(const ByteArrayGrower&) = delete;
    ByteArrayGrower& operator=(const ByteArrayGrower&) = delete;

    void grow(ByteArrayBuffer::Growth growth)
    {
        if (m_minimum >= ByteArrayBuffer::kMaxCapacity)
            m_buffer.m_toplevel->throwMemoryError(kErrorOutOfMemory);
        uint32_t capacity = m_storage->capacity();
        // A view goes on even when its capacity suffices, since the point is then to get a private
        // block: a view of 10,000 bytes asked for 10,000 moves to a block of 20,000.
        if (capacity >= m_minimum && !m_storage->isCopyOnWrite())
            return;
        // Computed in 64 bits, as doubling a capacity of 2 GiB or more would wrap in 32. Capacity
        // 4,096 with a minimum of 5,000 gives 8,192; capacity 0 with a minimum of 10 gives 4,096
        // when streaming and 10 when sized.
        uint64_t doubled = uint64_t(capacity) * 2;
        uint64_t wanted = std::max<uint64_t>(doubled, m_minimum);
        if (wanted < kMinimumBlock && !(capacity == 0 && growth == ByteArrayBuffer::Growth::Sized))
            wanted = kMinimumBlock;
        if (wanted >= ByteArrayBuffer::kMaxCapacity)
            wanted = m_minimum; // doubling would pass the bound while the request itself does not
        reallocate(static_cast<uint32_t>(wanted), growth);
    }
    void reallocate(uint32_t capacity, ByteArrayBuffer::Growth growth)
    {
        if (capacity >= ByteArrayBuffer::kMaxCapacity)
            m_buffer.m_toplevel->throwMemoryError(kErrorOutOfMemory);
        if (capacity == m_storage->capacity() && !m_storage->isCopyOnWrite())
            return;
        // setLengthNow calls this directly with its own capacity, so the minimum and the floor are
        // applied here too.
        capacity = std::max(capacity, m_minimum);
        if (capacity < kMinimumBlock && !(m_storage->capacity() == 0 && growth == ByteArrayBuffer::Growth::Sized))
            capacity = kMinimumBlock;
        // Allocated before any field changes: if this raises, the storage still has its old block
        // and the destructor finds nothing to do.
        uint8_t* block = m_buffer.allocateBlock(capacity);
        uint32_t kept = std::min(capacity, m_oldLength);
        if (m_oldArray && kept)
            std::memcpy(block, m_oldArray, kept);
        m_storage->setArray(block);
        m_storage->setCapacity(capacity);
        m_storage->setCopyOnWrite(false);
        // The bytes have been copied, so the view's owner need not be kept alive any longer.
        m_buffer.setCopyOnWriteOwner(nullptr);
        m_buffer.reportChange();
    }

private:
    ByteArrayBuffer& m_buffer;
    ByteArrayStorage* m_storage;
    uint8_t* m_oldArray;
    uint32_t m_oldLength;
    uint32_t m_oldCapacity;
    bool m_oldCopyOnWrite;
    uint32_t m_minimum;
};

ByteArrayBuffer::ByteArrayBuffer(Toplevel* toplevel)
    : m_toplevel(toplevel)
    , m_gc(toplevel->core()->gc())
    , m_storage(newStorage())
{
}

ByteArrayBuffer::ByteArrayBuffer(Toplevel* toplevel, const ByteArrayBuffer& other)
    : m_toplevel(toplevel)
    , m_gc(toplevel->core()->gc())
{
    // Only the storage is shared; the new buffer starts at position 0 with no subscribers.
    if (other.m_shareable) {
        m_storage = other.m_storage.get();
        m_shareable = true;
        return;
    }
    m_storage = newStorage();
    if (other.capacity() == 0)
        return;
    // The copy gets a private block even when the other buffer is a view, and keeps the whole
    // capacity, not just the length.
    uint8_t* block = allocateBlock(other.capacity());
    if (other.length())
        std::memcpy(block, other.data(), other.length());
    m_storage->setArray(block);
    m_storage->setCapacity(other.capacity());
    m_storage->setLength(other.length());
}

ByteArrayBuffer::ByteArrayBuffer(Toplevel* toplevel, ByteArrayStorage* storage, bool shareable)
    : m_toplevel(toplevel)
    , m_gc(toplevel->core()->gc())
    , m_storage(storage)
    , m_shareable(shareable)
{
    // The block was allocated elsewhere, so this collector has not counted it yet. The destructor
    // takes the charge off again.
    if (!shareable && storage->array() && !storage->isCopyOnWrite())
        chargeBlock(m_gc, storage->capacity());
}

ByteArrayBuffer::~ByteArrayBuffer()
{
    if (tbgc::GCAllocationObserver* observer = m_gc->allocationObserver())
        observer->recordDeallocation(this, 0);
    ByteArrayStorage* storage = m_storage.get();
    // A shareable buffer leaves the block to the storage. Otherwise the sole holder frees and
    // discharges it, and a buffer whose storage has other holders only takes back its own charge.
    if (m_shareable)
        m_copyOnWriteOwner = nullptr;
    else if (storage->refCount() == 1)
        releaseBlock();
    else if (storage->array() && !storage->isCopyOnWrite())
        dischargeBlock(m_gc, storage->capacity()); // charged when made over the storage
    if (m_subscribers) {
        // Its storage may die in the same sweep as the object embedding this buffer: tracing
        // reclaims it.
        m_subscribers->abandon();
        delete m_subscribers;
        m_subscribers = nullptr;
    }
}

void ByteArrayBuffer::copyStorage(Toplevel* toplevel, const ByteArrayStorage& source, ByteArrayStorage& copy)
{
    uint32_t capacity = source.capacity();
    if (!capacity)
        return;
    // Bypasses allocateBlock, which would charge a collector. The copy's fields are set only once
    // the block exists, so a failure leaves the copy empty.
    void* block = tbgc::fixedAlloc(blockAllocator(), capacity, tbgc::kFixedZero | tbgc::kFixedCanFail);
    if (!block)
        toplevel->throwMemoryError(kErrorOutOfMemory);
    if (source.length())
        std::memcpy(block, source.array(), source.length());
    copy.setArray(static_cast<uint8_t*>(block));
    copy.setCapacity(capacity);
    copy.setLength(source.length());
}

void ByteArrayBuffer::gcTrace(tbgc::GC* gc) const
{
    // A view points into memory of this owner, which must stay alive as long as the view does.
    gc->markObject(m_copyOnWriteOwner);
    if (m_subscribers)
        m_subscribers->gcTrace(gc);
}

void ByteArrayBuffer::setCopyOnWriteOwner(const void* owner)
{
    // A store into a buffer embedded in a collected object has to go through the write barrier, or
    // the collector could miss the new owner.
    if (m_container)
        tbgc::gcStorePointer(m_gc, m_container, &m_copyOnWriteOwner, owner);
    else
        m_copyOnWriteOwner = owner;
}

void ByteArrayBuffer::reportChange()
{
    if (tbgc::GCAllocationObserver* observer = m_gc->allocationObserver())
        observer->objectSizeChanged(m_container ? m_container : this);
}

bool ByteArrayBuffer::needsSafepoint() const
{
    // With a single holder, no other buffer can be looking at the block.
    if (!m_shareable || m_storage->refCount() < 2)
        return false;
    tapestry::Aggregate* aggregate = aggregateOf(m_toplevel->core());
    // When this thread has already requested the safepoint, the others are standing still, so a
    // nested change runs directly instead of asking again.
    return aggregate && !aggregate->safepoints()->isRequestedBy(tapestry::currentNativeThreadId());
}

template <class Operation> void ByteArrayBuffer::runShared(Operation&& operation)
{
    if (!needsSafepoint()) {
        operation();
        return;
    }
    // needsSafepoint has just found an aggregate, so the one passed here is not null. execute
    // returns only after the task is done, which lets the task refer to the operation on this
    // stack.
    ByteArraySafepointTask<Operation> task(*this, aggregateOf(m_toplevel->core()), operation);
    task.execute();
}

uint8_t* ByteArrayBuffer::allocateBlock(uint32_t capacity)
{
    void* block = tbgc::fixedAlloc(blockAllocator(), capacity, tbgc::kFixedZero | tbgc::kFixedCanFail);
    if (!block)
        m_toplevel->throwMemoryError(kErrorOutOfMemory);
    chargeBlock(m_gc, capacity);
    return static_cast<uint8_t*>(block);
}

void ByteArrayBuffer::freeBlock(uint8_t* block, uint32_t capacity)
{
    if (capacity)
        dischargeBlock(m_gc, capacity);
    tbgc::fixedFree(blockAllocator(), block);
}

void ByteArrayBuffer::releaseBlock()
{
    ByteArrayStorage* storage = m_storage.get();
    uint8_t* block = storage->array();
    // Bytes of a view are only forgotten. The fields are reset in both cases, so a second call
    // frees nothing.
    if (block && !storage->isCopyOnWrite())
        freeBlock(block, storage->capacity());
    storage->setArray(nullptr);
    storage->setCapacity(0);
    storage->setLength(0);
    storage->setCopyOnWrite(false);
}

uint32_t ByteArrayBuffer::bytesAvailable() const
{
    uint32_t length = m_storage->length();
    // The position may lie beyond the length, and a plain subtraction would wrap: length 10 and
    // position 12 answer 0.
    return length > m_position ? length - m_position : 0;
}

void ByteArrayBuffer::read(void* destination, uint32_t count)
{
    // Checked before anything is copied, so a failed read leaves both the destination and the
    // position alone.
    if (bytesAvailable() < count)
        m_toplevel->throwEOFError(kErrorReadPastEnd);
    if (count)
        std::memmove(destination, m_storage->array() + m_position, count);
    m_position += count;
}

void ByteArrayBuffer::write(const void* source, uint32_t count)
{
    // The sum may wrap: position 0xFFFFFFF0 plus 0x20 gives 0x10, which is below the position and
    // raises the error.
    uint32_t end = m_position + count;
    if (end < m_position)
        m_toplevel->throwMemoryError(kErrorOutOfMemory);
    ByteArrayStorage* storage = m_storage.get();
    if (storage->capacity() >= end && !storage->isCopyOnWrite()) {
        // Overwriting bytes within the length moves no block and changes no length, so it needs no
        // safepoint even when the storage is shared.
        if (storage->length() >= end) {
            if (count)
                std::memmove(storage->array() + m_position, source, count);
            m_position = end;
            return;
        }
        // An append within the block of an unshared buffer: what the slow path does when the
        // block need not grow.
        if (!m_shareable) {
            std::memmove(storage->array() + m_position, source, count);
            m_position = end;
            storage->setLength(end);
            notifySubscribers();
            return;
        }
    }
    runShared([&] { writeSlowPath(static_cast<const uint8_t*>(source), count, end); });
}

void ByteArrayBuffer::writeSlowPath(const uint8_t* bytes, uint32_t count, uint32_t end)
{
    // The source may lie inside the block that growing frees: keep its offset, not its address.
    ByteArrayStorage* storage = m_storage.get();
    const uint8_t* oldArray = storage->array();
    bool inside = oldArray && bytes >= oldArray && bytes < oldArray + storage->capacity();
    size_t offset = inside ? size_t(bytes - oldArray) : 0;
    ByteArrayGrower grower(*this, end);
    grower.grow(Growth::Streaming);
    if (inside)
        bytes = storage->array() + offset;
    if (count)
        std::memmove(storage->array() + m_position, bytes, count);
    m_position = end;
    // A write into the middle of a view also comes here and must not shorten it: with length 100,
    // writing 5 bytes at position 10 ends at 15 and the length stays 100.
    storage->setLength(std::max(storage->length(), end));
}

uint8_t* ByteArrayBuffer::writableData()
{
    // Asking for the present capacity is enough, because the grower copies a view regardless of
    // its size. The address answered holds only until the block next changes.
    if (m_storage->isCopyOnWrite())
        ensureCapacity(m_storage->capacity());
    return m_storage->array();
}

void ByteArrayBuffer::ensureCapacity(uint32_t minimum)
{
    runShared([&] {
        ByteArrayGrower grower(*this, minimum);
        grower.grow(Growth::Streaming);
    });
}

bool ByteArrayBuffer::tryEnsureCapacity(uint32_t minimum, Exception** error)
{
    MvmCore* core = m_toplevel->core();
    ExceptionFrame frame(core);
    try {
        ensureCapacity(minimum);
        frame.endTryFrame();
        return true;
    } catch (Exception*) {
        frame.beginCatchFrame();
        *error = core->currentException();
        return false;
    }
}

void ByteArrayBuffer::setLengthImpl(uint32_t length, Growth growth)
{
    // Tested before the safepoint and before any change, so a refused length leaves the buffer as
    // it was.
    if (length < kMinimumDomainMemory && hasSubscribers())
        m_toplevel->throwRangeError(kErrorInvalidRange);
    runShared([&] { setLengthNow(length, growth); });
}

void ByteArrayBuffer::setLengthNow(uint32_t length, Growth growth)
{
    ByteArrayStorage* storage = m_storage.get();
    ByteArrayGrower grower(*this, length);
    if (growth == Growth::Sized && (length >= kLargeStep || storage->length() >= kLargeStep)) {
        // Rounds up to whole steps: 30,000,000 becomes two steps, 50,331,648. Going from there to
        // length 1,000 still takes this branch, because the old length counts too, and shrinks the
        // block to one step. If rounding reaches the capacity bound, the exact length is used.
        uint64_t rounded = (uint64_t(length) + kLargeStep - 1) / kLargeStep * kLargeStep;
        uint32_t capacity = rounded >= kMaxCapacity ? length : static_cast<uint32_t>(rounded);
        if (capacity != storage->capacity())
            grower.reallocate(capacity, Growth::Streaming);
    } else if (storage->capacity() < length) {
        grower.grow(growth);
    }
    // Must come before the grower goes out of scope, since its destructor passes this length to
    // the subscribers.
    storage->setLength(length);
    if (m_position > length)
        m_position = length;
}

void ByteArrayBuffer::growForWrite(uint32_t position, uint32_t count)
{
    // Works from the position given, not the stream's own, and never shortens the array.
    uint32_t end = position + count;
    if (end < position)
        m_toplevel->throwMemoryError(kErrorOutOfMemory);
    if (end > m_storage->length())
        setLength(end);
}

uint8_t* ByteArrayBuffer::writableByteAt(uint32_t index)
{
    if (index >= m_storage->length()) {
        // For this index, index + 1 would wrap to 0 and empty the array instead of lengthening it.
        if (index == 0xFFFFFFFFu)
            m_toplevel->throwMemoryError(kErrorOutOfMemory);
        setLength(index + 1);
    }
    return writableData() + index;
}

void ByteArrayBuffer::clear()
{
    if (hasSubscribers())
        m_toplevel->throwRangeError(kErrorInvalidRange);
    runShared([&] { clearNow(); });
}

void ByteArrayBuffer::clearNow()
{
    // Noted before the release, which resets both, to tell afterwards whether there was anything
    // to notify about.
    uint8_t* oldArray = m_storage->array();
    uint32_t oldLength = m_storage->length();
    releaseBlock();
    reportChange();
    setCopyOnWriteOwner(nullptr);
    if (oldArray || oldLength)
        notifySubscribers();
}

void ByteArrayBuffer::setCopyOnWrite(const void* owner, const uint8_t* data, uint32_t length)
{
    // Frees the private block, whose address would otherwise be overwritten below, and refuses a
    // buffer with subscribers before anything changes.
    clear();
    ByteArrayStorage* storage = m_storage.get();
    storage->setArray(const_cast<uint8_t*>(data)); // never written through: copyOnWrite is set
    storage->setCapacity(length);
    storage->setLength(length);
    storage->setCopyOnWrite(true);
    setCopyOnWriteOwner(owner);
}

int32_t ByteArrayBuffer::compareAndSwapLength(int32_t expectedLength, int32_t newLength)
{
    if (newLength < int32_t(kMinimumDomainMemory) && hasSubscribers())
        m_toplevel->throwError(kErrorInvalidRange);
    int32_t found = 0;
    // Comparison and change form one operation, so on a shared storage no other worker can alter
    // the length between them. With an expected length of 2,048 and 4,096 found, nothing changes
    // and 4,096 is answered; the caller knows the swap happened when the answer equals its
    // expected length.
    runShared([&] {
        found = static_cast<int32_t>(m_storage->length());
        if (found == expectedLength)
            setLengthNow(static_cast<uint32_t>(newLength), Growth::Sized);
    });
    return found;
}

bool ByteArrayBuffer::addSubscriber(DomainEnv* env)
{
    if (m_storage->length() < kMinimumDomainMemory)
        return false;
    if (!m_subscribers)
        m_subscribers = new WeakRefList<DomainEnv>(m_gc, 1);
    // Dropping an earlier entry first keeps the environment listed once, so one later removal is
    // enough.
    removeSubscriber(env);
    m_subscribers->add(env);
    env->setMemoryView(m_storage->array(), m_storage->length());
    return true;
}

bool ByteArrayBuffer::removeSubscriber(DomainEnv* env)
{
    int32_t index = m_subscribers ? m_subscribers->indexOf(env) : -1;
    if (index < 0)
        return false;
    m_subscribers->removeAt(static_cast<uint32_t>(index));
    return true;
}

void ByteArrayBuffer::notifySubscribers()
{
    if (!m_subscribers)
        return;
    for (uint32_t i = 0; i < m_subscribers->length();) {
        DomainEnv* env = m_subscribers->get(i);
        if (!env) {
            m_subscribers->removeAt(i);
            // The index stays put after a removal, so the entry that takes the freed place is
            // looked at as well.
            continue;
        }
        env->setMemoryView(m_storage->array(), m_storage->length());
        ++i;
    }
}

uint32_t ByteArrayBuffer::ownedBytes() const { return m_storage->isCopyOnWrite() ? 0 : m_storage->capacity(); }

} // namespace mvmplus
