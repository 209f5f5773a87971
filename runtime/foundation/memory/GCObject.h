#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace tbgc {

class GC;

// Flags of gcAlloc. (flags & 14) selects the allocator family.
enum GCAllocFlags : uint32_t {
    kGCZero = 1, // the memory reads as zero (collected memory always does; kept for callers)
    kGCContainsPointers = 2, // the object is scanned for pointers
    kGCFinalize = 4, // its destructor runs when it dies
    kGCReferenceCounted = 8, // an RCObject
    kGCExactlyTraced = 16, // its gcTrace is called instead of scanning its words
    kGCCanFail = 32, // null instead of the out-of-memory abort
};

// Base of collected objects without a virtual table. Allocate with `new (gc) T(...)` (pass 0 as
// flags for objects that hold no collected pointers; kGCCanFail is ignored here, gcAlloc offers
// may-fail memory); `delete` frees at once. Destructors of
// such objects never run when the collector reclaims them, so they must be trivial. Every
// collected class must have its collected base first (at offset 0) and an alignment of at most 8.
class GCObject {
public:
    // Inline in GC.h (include it where objects are made), so that a constant size finds its
    // allocator at compile time.
    inline static void* operator new(size_t size, GC* gc, uint32_t flags = kGCContainsPointers);
    // Matches the allocation when a constructor throws.
    static void operator delete(void* object, GC*, uint32_t);
    // Explicit free.
    static void operator delete(void* object);
    static void* operator new(size_t, std::align_val_t, GC*, uint32_t = 0) = delete;
    static void* operator new(size_t) = delete;
    static void* operator new[](size_t) = delete;

    // The collector that owns a collected object.
    static GC* gcOf(const void* object);
};

// A collected object with a virtual table: its destructor runs when the collector reclaims it
// (the finalizer), and an exactly traced object (allocated with kGCExactlyTraced) marks its
// references in gcTrace. Destructors must not throw.
class GCVirtualObject : public GCObject {
public:
    // Always finalized; pass kGCExactlyTraced, kGCCanFail or 0 (no pointers) to change the rest.
    inline static void* operator new(size_t size, GC* gc, uint32_t flags = kGCContainsPointers);
    static void operator delete(void* object, GC* gc, uint32_t flags);
    static void operator delete(void* object);

    virtual ~GCVirtualObject() = default;
    // Marks the object's references for the given cursor (0 first). Returns true while more work
    // remains; the collector then calls again with cursor + 1.
    virtual bool gcTrace(GC* gc, size_t cursor);
};

// A reference-counted collected object (deferred reference counting). Only references stored in
// collected objects through the counting barriers count; an object whose count drops to zero is
// entered in its collector's zero-count table and destroyed by a later reap unless the stack
// still refers to it. The composite word:
//   bits 0-7 count + 1 (1: no references; 255: sticky), bits 8-27 table index, bit 28 a flag
//   kept by every count operation, bit 29 pinned, bit 30 sticky, bit 31 in the table.
class RCObject : public GCVirtualObject {
public:
    static constexpr uint32_t kCountMask = 0xff;
    static constexpr uint32_t kIndexShift = 8;
    static constexpr uint32_t kIndexMask = 0xfffff;
    static constexpr uint32_t kPreservedFlag = 1u << 28;
    static constexpr uint32_t kPinned = 1u << 29;
    static constexpr uint32_t kSticky = 1u << 30;
    static constexpr uint32_t kInTable = 1u << 31;

    inline static void* operator new(size_t size, GC* gc, uint32_t flags = 0);
    static void operator delete(void* object, GC* gc, uint32_t flags);
    static void operator delete(void* object);

    RCObject();
    ~RCObject() override;

    uint32_t composite() const { return m_composite; }
    // Counted references (0 when the object is not counted).
    uint32_t referenceCount() const { return m_composite ? (m_composite & kCountMask) - 1 : 0; }
    bool isSticky() const { return m_composite & kSticky; }
    bool isInZeroCountTable() const { return m_composite & kInTable; }
    bool isPinned() const { return m_composite & kPinned; }

    // The counting operations of the barriers. A release may reach an object whose destructor has
    // already run in the same sweep (its word is then 0), hence no vptr check.
    __attribute__((no_sanitize("vptr"))) void incrementRef()
    {
        uint32_t word = m_composite;
        if (!word || (word & kSticky))
            return;
        ++word;
        if ((word & kCountMask) == kCountMask) {
            m_composite = word | kSticky;
            return;
        }
        if (word & kInTable) {
            m_composite = word;
            leaveZeroCountTable();
            return;
        }
        m_composite = word;
    }
    __attribute__((no_sanitize("vptr"))) void decrementRef()
    {
        uint32_t word = m_composite;
        if ((word & kCountMask) <= 1 || (word & kSticky))
            return;
        --word;
        m_composite = word;
        if ((word & kCountMask) == 1)
            enterZeroCountTable();
    }

    // Makes the object permanent for counting: it leaves the zero-count table and no count
    // operation changes it again (only the marking collector can still reclaim it).
    void makeSticky()
    {
        if (!m_composite)
            return;
        if (m_composite & kInTable)
            leaveZeroCountTable();
        m_composite |= kSticky | kCountMask;
    }

private:
    friend class GC;
    friend class ZeroCountTable;
    void enterZeroCountTable();
    void leaveZeroCountTable();

    uint32_t m_composite = 1;
};

// A weak reference: reads null once its referent has been collected. At most one per object.
class GCWeakRef : public GCObject {
public:
    // The referent, or null. Read by an observer's before-sweep hook, it keeps the referent alive
    // for this cycle.
    void* get() const;
    template <class T> T* getAs() const { return static_cast<T*>(get()); }

private:
    friend class GC;
    explicit GCWeakRef(const void* referent)
        : m_referent(const_cast<void*>(referent))
    {
    }
    void* m_referent;
};

// The weak reference of a collected object (created on first request).
GCWeakRef* gcGetWeakRef(const void* object);

} // namespace tbgc
