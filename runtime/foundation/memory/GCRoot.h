#pragma once

#include "runtime/platform/IntrusiveList.h"

#include <cstddef>
#include <cstdint>

namespace tbgc {

class GC;

// Native memory that the collector scans as a root. A root made with only the collector covers
// the whole FixedMalloc block that holds the root object itself, so every field of a native
// object derived from GCRoot is scanned; such objects are allocated with `new` (FixedMalloc).
// Other roots cover an explicit range, or trace themselves exactly (gcTrace). Roots larger than
// 1968 bytes are scanned in pieces; changing a root while pieces are pending neutralises them.
class GCRoot {
public:
    struct Exact { };
    static void* operator new(size_t size);
    static void operator delete(void* root);

    explicit GCRoot(GC* gc);
    // Exactly traced: gcTrace marks what the root refers to.
    GCRoot(GC* gc, Exact);
    GCRoot(GC* gc, const void* object, size_t size);
    // The range's size comes from size() and it is scanned only in the final phase (and pinned
    // by reaps when registered as a stack root).
    GCRoot(GC* gc, const void* object, size_t size, bool exact);

    virtual bool gcTrace(GC* gc);
    virtual ~GCRoot();
    virtual size_t size() const { return m_sizeWord & ~kFlagMask; }

    void set(const void* object, size_t size);
    void unregister();

    GC* gc() const { return m_gc; }
    const void* object() const { return m_object; }
    bool isExact() const { return m_sizeWord & kExactFlag; }
    bool isFinalPhaseOnly() const { return m_sizeWord & kFinalPhaseFlag; }

private:
    friend class GC;
    static constexpr size_t kFinalPhaseFlag = 1;
    static constexpr size_t kExactFlag = 2;
    static constexpr size_t kFlagMask = 3;

    void registerWith(GC* gc);

    GC* m_gc = nullptr;
    tapestry::IntrusiveListNode<GCRoot> m_rootNode;
    void* m_object = nullptr;
    size_t m_sizeWord = 0;
    // The pending pieces of a scan in progress: the protector and the rest item.
    uintptr_t* m_protectorPosition = nullptr;
    uintptr_t* m_restPosition = nullptr;
    // Linked while the root is also a stack root, pinned by reaps.
    tapestry::IntrusiveListNode<GCRoot> m_stackRootNode;
};

// Told of sweeps and reaps. Hooks run in registration order (newest first).
class GCObserver {
public:
    explicit GCObserver(GC* gc);
    virtual ~GCObserver();
    GCObserver(const GCObserver&) = delete;
    GCObserver& operator=(const GCObserver&) = delete;

    virtual void beforeSweep() { }
    virtual void afterSweep() { }
    virtual void beforeReap() { }
    virtual void afterReap() { }
    virtual void objectReaped(void*) { }

    GC* gc() const { return m_gc; }

private:
    friend class GC;
    GC* m_gc;
    tapestry::IntrusiveListNode<GCObserver> m_node;
};

} // namespace tbgc
