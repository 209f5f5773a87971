#pragma once

#include "runtime/foundation/containers/GuardedInt.h"
#include "runtime/foundation/memory/FixedMalloc.h"
#include "runtime/foundation/memory/GC.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace mvmplus {

// The growable arrays of the runtime and the VM. Every list keeps its length twice: in its header
// and, XORed with the list cookie, as the check word at the start of its storage block. Every
// operation compares the two first; a length or check word changed by anything but the list's own
// operations stops the process at the next operation on that list.
//
// Two storage families exist. Collected storage (GCList, RCList, WeakRefList, AtomList) is a
// collected object whose gcTrace marks the items in slices of 500; its items are pointer-sized
// words and every store goes through the kind's barrier. Fixed storage (UnmanagedPointerList,
// DataList) comes from the fixed allocator; its size is fed to the list's collector's accounting.
// A policy class per kind says how items are stored, released and marked.

namespace listdetail {

constexpr uint32_t kMaxLength = 0x7ffffff;
constexpr uint32_t kMinCapacity = 4;
constexpr uint32_t kTraceSlice = 500;

// Bytes of a storage block for n items; stops the process as too large when they do not fit 32 bits.
size_t storageBytes(uint64_t items, size_t itemSize, size_t headerSize);
// The capacity growth asks for to hold `extra` more items: needed + needed / 4.
uint32_t grownCapacity(uint32_t length, uint32_t extra, size_t itemSize, size_t headerSize);
// A requested initial capacity, checked against 2^32 / item size.
uint32_t initialCapacity(uint32_t requested, size_t itemSize);
// Stops the process for lengths above kMaxLength.
void checkLength(uint64_t length);
// Tells the collector's memory profiler that the list at the header's address changed size or went away.
void reportToProfiler(tbgc::GC* gc, const void* header, size_t bytes);

} // namespace listdetail

// ---- collected storage ----

// The collected block of a list with collected storage: the check word, then the items.
class TracedListData : public tbgc::GCVirtualObject {
public:
    static void* operator new(size_t, void* place) { return place; }
    static void operator delete(void*, void*) { }
    static void operator delete(void* object) { tbgc::GC::free(object); }

    uintptr_t* items() { return reinterpret_cast<uintptr_t*>(reinterpret_cast<char*>(this) + sizeof(TracedListData)); }
    uint32_t capacity() const;

    uint32_t check = 0;
};

// The storage block of one kind: its tracer marks a slice of 500 items per call.
template <class Policy> class TracedListDataOf final : public TracedListData {
public:
    bool gcTrace(tbgc::GC* gc, size_t cursor) override
    {
        uint32_t length = check ^ tbgc::listCookie();
        size_t start = cursor * listdetail::kTraceSlice;
        if (start >= length)
            return false;
        size_t end = std::min<size_t>(start + listdetail::kTraceSlice, length);
        uintptr_t* words = items();
        for (size_t i = start; i < end; ++i)
            Policy::mark(gc, words[i]);
        return end < length;
    }
};

// Header of a list with collected storage.
struct TracedListHeader {
    TracedListData* data;
    uint32_t length;
};

// ---- fixed storage ----

// Header of a list with fixed-allocator storage. The collector (may be null) receives the
// storage's size in its allocation accounting.
struct ListHeader {
    void* data;
    tbgc::GC* gc;
    uint32_t length;
};

// ---- policies shared by the foundation's kinds ----

// Plain values and raw pointers in fixed storage.
template <class T> struct DataListHelper {
    static constexpr bool kTraced = false;
    using Item = T;
    static Item toItem(T value) { return value; }
    static T fromItem(Item item) { return item; }
    static void store(tbgc::GC*, void*, Item* slot, Item value) { *slot = value; }
    static void initStore(tbgc::GC*, void*, Item* slot, Item value) { *slot = value; }
    static void release(Item* slot) { *slot = Item(); }
};

// Pointers to collected objects.
template <class T> struct GCListHelper {
    static constexpr bool kTraced = true;
    using Item = uintptr_t;
    static Item toItem(T* value) { return reinterpret_cast<uintptr_t>(value); }
    static T* fromItem(Item item) { return reinterpret_cast<T*>(item); }
    static void store(tbgc::GC* gc, void* container, Item* slot, Item value)
    {
        tbgc::gcStorePointer(gc, container, slot, reinterpret_cast<void*>(value));
    }
    static void initStore(tbgc::GC* gc, void* container, Item* slot, Item value) { store(gc, container, slot, value); }
    static void release(Item* slot) { *slot = 0; }
    static void mark(tbgc::GC* gc, Item item)
    {
        if (item)
            gc->markObject(reinterpret_cast<void*>(item));
    }
};

// Reference-counted collected objects: set and insert count through the counted barrier; add and
// the constructor trap the container, retain and store plainly; removal releases.
template <class T> struct RCListHelper {
    static constexpr bool kTraced = true;
    using Item = uintptr_t;
    static Item toItem(T* value) { return reinterpret_cast<uintptr_t>(static_cast<tbgc::RCObject*>(value)); }
    static T* fromItem(Item item) { return static_cast<T*>(reinterpret_cast<tbgc::RCObject*>(item)); }
    static void store(tbgc::GC* gc, void* container, Item* slot, Item value)
    {
        tbgc::gcStoreCountedRef(gc, container, slot, value);
    }
    static void initStore(tbgc::GC* gc, void* container, Item* slot, Item value)
    {
        gc->writeBarrier(container);
        if (value)
            reinterpret_cast<tbgc::RCObject*>(value)->incrementRef();
        *slot = value;
    }
    static void release(Item* slot) { tbgc::gcReleaseSlot(slot); }
    static void mark(tbgc::GC* gc, Item item) { GCListHelper<T>::mark(gc, item); }
};

// Weak references: each slot holds the object's GCWeakRef (null stays null); reads give the live
// object or null.
template <class T> struct WeakRefListHelper {
    static constexpr bool kTraced = true;
    using Item = uintptr_t;
    static Item toItem(T* value) { return value ? reinterpret_cast<uintptr_t>(tbgc::gcGetWeakRef(value)) : 0; }
    static T* fromItem(Item item) { return item ? reinterpret_cast<tbgc::GCWeakRef*>(item)->getAs<T>() : nullptr; }
    static void store(tbgc::GC* gc, void* container, Item* slot, Item value)
    {
        tbgc::gcStorePointer(gc, container, slot, reinterpret_cast<void*>(value));
    }
    static void initStore(tbgc::GC* gc, void* container, Item* slot, Item value) { store(gc, container, slot, value); }
    static void release(Item* slot) { *slot = 0; }
    // The weak-reference objects are marked, not their referents.
    static void mark(tbgc::GC* gc, Item item) { GCListHelper<tbgc::GCWeakRef>::mark(gc, item); }
};

// ---- the shared implementation ----

template <class T, class Policy> class ListImpl {
public:
    using Item = typename Policy::Item;
    static constexpr bool kTraced = Policy::kTraced;
    using Header = std::conditional_t<kTraced, TracedListHeader, ListHeader>;
    // Fixed storage: the check word, then the items at their natural alignment.
    static constexpr size_t kFixedItemsOffset = alignof(Item) > 4 ? alignof(Item) : 4;
    static constexpr size_t kHeaderSize = kTraced ? sizeof(TracedListData) : kFixedItemsOffset;

    // Storage for max(capacity, 4) items; `initial` (capacity items) are stored with the kind's
    // initial-store rule, and the length is then their number.
    ListImpl(tbgc::GC* gc, uint32_t capacity, const T* initial = nullptr)
    {
        m_header.length = 0;
        if constexpr (!kTraced)
            m_header.gc = gc;
        m_header.data = nullptr;
        uint32_t items = listdetail::initialCapacity(capacity, sizeof(Item));
        installStorage(allocateStorage(gc, items));
        if (!initial)
            return;
        listdetail::checkLength(capacity);
        for (uint32_t i = 0; i < capacity; ++i)
            Policy::initStore(gc, m_header.data, &slots()[i], Policy::toItem(initial[i]));
        setLengthWord(capacity);
    }
    ~ListImpl()
    {
        if (m_header.data)
            destroy();
        m_header.length = 0;
        if constexpr (!kTraced)
            m_header.gc = nullptr;
    }
    ListImpl(const ListImpl&) = delete;
    ListImpl& operator=(const ListImpl&) = delete;

    // Empties the list and lets its storage go. A destroyed list is not used again.
    void destroy()
    {
        listdetail::reportToProfiler(collector(), this, 0);
        uint32_t length = checkedLength();
        releaseItems(0, length);
        setLengthWord(0);
        void* old = m_header.data;
        resetCheck(old);
        m_header.data = nullptr;
        if constexpr (!kTraced)
            freeFixed(old);
    }
    bool hasNoStorage() const { return m_header.data == nullptr; }
    // Lets the storage go without touching it or releasing its items: for the destructor of a
    // collected owner that dies in the same sweep as its storage (which may be finalized already);
    // tracing reclaims both.
    void abandon()
    {
        m_header.data = nullptr;
        m_header.length = 0;
    }

    uint32_t length() const { return checkedLength(); }
    uint32_t capacity() const
    {
        checkedLength();
        return capacityOf(m_header.data);
    }
    T get(uint32_t index) const
    {
        checkedLength();
        return Policy::fromItem(slots()[index]);
    }
    T last() const { return get(checkedLength() - 1); }

    void add(T value)
    {
        uint32_t length = checkedLength();
        ensureRoom(length, 1);
        Policy::initStore(gcOfStorage(), m_header.data, &slots()[length], Policy::toItem(value));
        setLengthWord(length + 1);
    }
    // Stores at an index; an index at or past the length grows the list to index + 1 (the slots in
    // between hold zero words).
    void set(uint32_t index, T value)
    {
        uint32_t length = checkedLength();
        if (index >= length) {
            ensureRoom(length, index + 1 - length);
            setLengthWord(index + 1);
        }
        Policy::store(gcOfStorage(), m_header.data, &slots()[index], Policy::toItem(value));
    }
    // Inserts count copies at the index; an index past the end appends.
    void insert(uint32_t index, T value, uint32_t count = 1)
    {
        uint32_t length = checkedLength();
        index = std::min(index, length);
        ensureRoom(length, count);
        openGap(index, length, count);
        Item item = Policy::toItem(value);
        for (uint32_t i = 0; i < count; ++i)
            Policy::store(gcOfStorage(), m_header.data, &slots()[index + i], item);
        setLengthWord(length + count);
    }
    // Inserts an array of values with the initial-store rule; null values only open a gap of zero words.
    void insertValues(uint32_t index, const T* values, uint32_t count)
    {
        uint32_t length = checkedLength();
        index = std::min(index, length);
        ensureRoom(length, count);
        openGap(index, length, count);
        if (values) {
            for (uint32_t i = 0; i < count; ++i)
                Policy::initStore(gcOfStorage(), m_header.data, &slots()[index + i], Policy::toItem(values[i]));
        }
        setLengthWord(length + count);
    }
    // Appends every item of another list of the same kind (weak entries are re-resolved, so gone
    // objects arrive as null).
    void addAll(const ListImpl& other)
    {
        uint32_t count = other.checkedLength();
        uint32_t length = checkedLength();
        ensureRoom(length, count);
        for (uint32_t i = 0; i < count; ++i) {
            Item item = Policy::toItem(Policy::fromItem(other.slots()[i]));
            Policy::initStore(gcOfStorage(), m_header.data, &slots()[length + i], item);
        }
        setLengthWord(length + count);
    }
    // Replaces deleteCount items at the index by insertCount values (zero words for null values).
    void splice(uint32_t index, uint32_t insertCount, uint32_t deleteCount, const T* values)
    {
        spliceImpl(
            index, insertCount, deleteCount, [&](uint32_t i) { return values ? Policy::toItem(values[i]) : Item(); });
    }
    // The same with the values taken from another list starting at otherIndex.
    void splice(uint32_t index, uint32_t insertCount, uint32_t deleteCount, const ListImpl& other, uint32_t otherIndex)
    {
        other.checkedLength();
        spliceImpl(index, insertCount, deleteCount, [&](uint32_t i) { return other.slots()[otherIndex + i]; });
    }

    // Removes and returns the item; the tail moves down by one.
    T removeAt(uint32_t index)
    {
        uint32_t length = checkedLength();
        T value = Policy::fromItem(slots()[index]);
        Policy::release(&slots()[index]);
        moveItems(index, index + 1, length - index - 1, true);
        setLengthWord(length - 1);
        return value;
    }
    T removeLast() { return removeAt(checkedLength() - 1); }

    int32_t indexOf(T value) const
    {
        uint32_t length = checkedLength();
        for (uint32_t i = 0; i < length; ++i) {
            if (Policy::fromItem(slots()[i]) == value)
                return static_cast<int32_t>(i);
        }
        return -1;
    }
    int32_t lastIndexOf(T value) const
    {
        for (uint32_t i = checkedLength(); i > 0; --i) {
            if (Policy::fromItem(slots()[i - 1]) == value)
                return static_cast<int32_t>(i - 1);
        }
        return -1;
    }

    // Empties the list; storage of 5 or more items is replaced by a minimal block.
    void clear()
    {
        uint32_t length = checkedLength();
        releaseItems(0, length);
        setLengthWord(0);
        if (capacityOf(m_header.data) > listdetail::kMinCapacity)
            replaceStorage(listdetail::kMinCapacity, 0);
    }
    // A longer list gets released (null or zero) slots, a shorter one releases what it dropped.
    void setLength(uint32_t newLength)
    {
        uint32_t length = checkedLength();
        if (newLength == length)
            return;
        listdetail::checkLength(newLength);
        if (newLength > length)
            ensureRoom(length, newLength - length);
        releaseItems(std::min(length, newLength), std::max(length, newLength));
        setLengthWord(newLength);
    }
    // Replaces the storage by one of exactly max(n, 4) items when that differs from the present
    // capacity. Callers only grow; a smaller capacity cuts the length and releases what it drops.
    void setCapacity(uint32_t n)
    {
        uint32_t length = checkedLength();
        uint32_t items = listdetail::initialCapacity(n, sizeof(Item));
        if (items == capacityOf(m_header.data))
            return;
        uint32_t kept = std::min(items, length);
        releaseItems(kept, length);
        replaceStorage(items, kept);
        setLengthWord(kept);
    }
    void ensureCapacity(uint32_t n)
    {
        uint32_t length = checkedLength();
        if (capacityOf(m_header.data) < n)
            replaceStorage(listdetail::grownCapacity(n, 0, sizeof(Item), kHeaderSize), length);
    }
    void reverse()
    {
        uint32_t length = checkedLength();
        if (length < 2)
            return;
        if constexpr (kTraced)
            gcOfStorage()->reverseWords(m_header.data, sizeof(TracedListData), length);
        else
            std::reverse(slots(), slots() + length);
    }
    // Drops entries whose object is gone (or null), keeping order; returns how many were dropped.
    uint32_t compact()
    {
        uint32_t length = checkedLength();
        uint32_t write = 0;
        for (uint32_t read = 0; read < length; ++read) {
            T live = Policy::fromItem(slots()[read]);
            if (!live)
                continue;
            if (write < read)
                Policy::store(gcOfStorage(), m_header.data, &slots()[write], Policy::toItem(live));
            ++write;
        }
        releaseItems(write, length);
        setLengthWord(write);
        return length - write;
    }
    // The items in place (never null while the list has storage): for readers that take a list's
    // values as a plain array. Stores must still go through the list.
    const Item* items() const { return slots(); }

    // Marks the storage block; called by the exact tracer of an object that embeds the list.
    void gcTrace(tbgc::GC* gc) const
    {
        if constexpr (kTraced)
            gc->markObject(m_header.data);
    }

private:
    Item* slots() const
    {
        if constexpr (kTraced)
            return m_header.data->items();
        else
            return reinterpret_cast<Item*>(static_cast<char*>(m_header.data) + kFixedItemsOffset);
    }
    uint32_t& checkWord(void* data) const { return *static_cast<uint32_t*>(checkAddress(data)); }
    static void* checkAddress(void* data)
    {
        if constexpr (kTraced)
            return &static_cast<TracedListData*>(data)->check;
        else
            return data;
    }
    uint32_t checkedLength() const
    {
        uint32_t length = m_header.length;
        if (checkWord(m_header.data) != (length ^ tbgc::listCookie())) {
            if constexpr (kTraced)
                crashHard();
            else
                crashOnCorruptDataList();
        }
        return length;
    }
    void setLengthWord(uint32_t length)
    {
        listdetail::checkLength(length);
        m_header.length = length;
        checkWord(m_header.data) = length ^ tbgc::listCookie();
    }
    static void resetCheck(void* data) { *static_cast<uint32_t*>(checkAddress(data)) = tbgc::listCookie(); }

    tbgc::GC* gcOfStorage() const
    {
        if constexpr (kTraced)
            return tbgc::GCObject::gcOf(m_header.data);
        else
            return m_header.gc;
    }
    tbgc::GC* collector() const { return m_header.data ? gcOfStorage() : nullptr; }

    static uint32_t capacityOf(void* data)
    {
        if constexpr (kTraced) {
            return static_cast<TracedListData*>(data)->capacity();
        } else {
            size_t bytes = tbgc::fixedMallocSize(data);
            return static_cast<uint32_t>((bytes - kFixedItemsOffset) / sizeof(Item));
        }
    }

    void* allocateStorage(tbgc::GC* gc, uint32_t items) const
    {
        size_t bytes = listdetail::storageBytes(items, sizeof(Item), kHeaderSize);
        void* data;
        if constexpr (kTraced) {
            void* memory = gc->alloc(bytes, tbgc::kGCContainsPointers | tbgc::kGCFinalize | tbgc::kGCExactlyTraced);
            data = new (memory) TracedListDataOf<Policy>();
        } else {
            data = tbgc::fixedMallocAlloc(bytes);
            std::memset(data, 0, bytes);
            if (gc)
                gc->addAllocatedBytes(tbgc::fixedMallocSize(data));
        }
        resetCheck(data);
        return data;
    }
    void freeFixed(void* data)
    {
        if constexpr (!kTraced) {
            if (m_header.gc)
                m_header.gc->subtractAllocatedBytes(tbgc::fixedMallocSize(data));
            tbgc::fixedMallocFree(data);
        }
    }
    // Stores a storage pointer: with the barrier when the header lies inside a collected object.
    void installStorage(void* data)
    {
        if constexpr (kTraced) {
            tbgc::GC* gc = tbgc::GCObject::gcOf(data);
            if (void* container = gc->findObjectStart(this)) {
                tbgc::gcStorePointer(gc, container, &m_header.data, data);
                return;
            }
            m_header.data = static_cast<TracedListData*>(data);
        } else {
            m_header.data = data;
        }
    }
    // New storage of `items` items holding the first `kept` items of the old one.
    void replaceStorage(uint32_t items, uint32_t kept)
    {
        void* old = m_header.data;
        void* fresh = allocateStorage(gcOfStorage(), items);
        if constexpr (kTraced)
            std::memcpy(static_cast<TracedListData*>(fresh)->items(), slots(), size_t(kept) * sizeof(Item));
        else
            std::memcpy(static_cast<char*>(fresh) + kFixedItemsOffset, slots(), size_t(kept) * sizeof(Item));
        checkWord(fresh) = kept ^ tbgc::listCookie();
        resetCheck(old);
        installStorage(fresh);
        if constexpr (!kTraced)
            freeFixed(old);
        listdetail::reportToProfiler(collector(), this, listdetail::storageBytes(items, sizeof(Item), kHeaderSize));
    }
    // Grows (by a quarter) when the capacity cannot take `extra` more items.
    void ensureRoom(uint32_t length, uint32_t extra)
    {
        uint64_t needed = uint64_t(length) + extra;
        if (needed <= capacityOf(m_header.data))
            return;
        replaceStorage(listdetail::grownCapacity(length, extra, sizeof(Item), kHeaderSize), length);
    }
    // Moves count items from `from` to `to`; collected storage with the collector's barrier-aware move.
    void moveItems(uint32_t to, uint32_t from, uint32_t count, bool clearVacated)
    {
        if (!count || to == from)
            return;
        if constexpr (kTraced) {
            size_t base = sizeof(TracedListData);
            gcOfStorage()->moveWords(m_header.data, base + size_t(to) * sizeof(Item),
                base + size_t(from) * sizeof(Item), count, clearVacated);
        } else {
            std::memmove(slots() + to, slots() + from, size_t(count) * sizeof(Item));
            if (clearVacated) {
                uint32_t gapStart = to > from ? from : std::max(to + count, from);
                uint32_t gapEnd = to > from ? std::min(to, from + count) : from + count;
                for (uint32_t i = gapStart; i < gapEnd; ++i)
                    slots()[i] = Item();
            }
        }
    }
    // Moves the items from the index up by count; the gap reads as zero words (slots past the
    // length never hold counted references).
    void openGap(uint32_t index, uint32_t length, uint32_t count)
    {
        moveItems(index + count, index, length - index, true);
    }
    void releaseItems(uint32_t from, uint32_t to)
    {
        Item* words = slots();
        for (uint32_t i = from; i < to; ++i)
            Policy::release(&words[i]);
    }
    template <class ValueAt>
    void spliceImpl(uint32_t index, uint32_t insertCount, uint32_t deleteCount, ValueAt valueAt)
    {
        uint32_t length = checkedLength();
        uint64_t newLength = uint64_t(length) + insertCount - deleteCount;
        listdetail::checkLength(newLength);
        if (insertCount > deleteCount)
            ensureRoom(length, insertCount - deleteCount);
        if (insertCount < deleteCount) {
            releaseItems(index + insertCount, index + deleteCount);
            moveItems(index + insertCount, index + deleteCount, length - index - deleteCount, true);
        } else if (insertCount > deleteCount) {
            // The items to delete move with the rest; the stores below release them.
            moveItems(index + insertCount - deleteCount, index, length - index, true);
        }
        for (uint32_t i = 0; i < insertCount; ++i)
            Policy::store(gcOfStorage(), m_header.data, &slots()[index + i], valueAt(i));
        setLengthWord(static_cast<uint32_t>(newLength));
    }

    Header m_header;
};

} // namespace mvmplus
