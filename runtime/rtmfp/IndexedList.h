#pragma once

#include "runtime/rtmfp/RefCountedObject.h"

#include <cstdint>

namespace tapestry {

using ObjectCallback = void (*)(RefCountedObject*);

// An ordered list of objects with stable integer handles (2 and up). Cell 0 heads the circular list
// of objects, cell 1 the circular free list; freed cells go to the back of the free list and inserts
// take the front one, so a handle comes back as late as possible. The first two objects live in
// cells inside the list. Every insert calls the retain callback, every removal the release one.
class IndexedList : public RefCountedObject {
public:
    IndexedList(ObjectCallback retain, ObjectCallback release);
    ~IndexedList() override;

    // Links a new cell after (after = true) or before the handle (0 or a live handle); the new handle,
    // or -1 for an invalid handle or a failed growth.
    virtual int32_t insertAt(RefCountedObject* object, int32_t handle, bool after);
    // 1 when a live handle's object was removed and released, else 0.
    virtual int removeAt(int32_t handle);

    int32_t append(RefCountedObject* object) { return insertAt(object, 0, false); }
    int32_t prepend(RefCountedObject* object) { return insertAt(object, 0, true); }
    int32_t insertAfter(RefCountedObject* object, int32_t handle) { return insertAt(object, handle, true); }
    int32_t insertBefore(RefCountedObject* object, int32_t handle) { return insertAt(object, handle, false); }
    int remove(int32_t handle) { return removeAt(handle); }
    int removeFirst() { return removeAt(m_count ? next(0) : -1); }
    int removeLast() { return removeAt(m_count ? previous(0) : -1); }

    // The neighbouring handle, 0 past either end, -1 for an invalid handle.
    int32_t next(int32_t handle) const;
    int32_t previous(int32_t handle) const;
    RefCountedObject* objectAt(int32_t handle) const;
    RefCountedObject* first() const { return objectAt(next(0)); }
    RefCountedObject* last() const { return objectAt(previous(0)); }
    int32_t find(const RefCountedObject* object) const;
    int32_t count() const { return m_count; }
    int32_t capacity() const { return m_capacity; }
    // Handle 0 or a live handle.
    bool isValid(int32_t handle) const;
    void clear();
    bool appendAll(const IndexedList* other);
    // Relink one live element at an end; handle 0 is a no-op success, an invalid handle fails.
    bool moveToFront(int32_t handle);
    bool moveToBack(int32_t handle);
    // Relinks the head after the element, which becomes the last; its successor becomes the first.
    bool rotateAfter(int32_t handle);
    // Room for n objects: n + 2 cells, at least 16.
    bool reserve(int32_t n);

private:
    struct Cell {
        int32_t next;
        int32_t previous;
        RefCountedObject* object;
        uint8_t flags;
    };
    static constexpr uint8_t kFree = 1;

    bool isLive(int32_t handle) const;
    void unlink(int32_t cell);
    void linkAfter(int32_t cell, int32_t at);

    int32_t m_capacity = 4;
    int32_t m_highWater = 2;
    int32_t m_count = 0;
    ObjectCallback m_retain;
    ObjectCallback m_release;
    Cell* m_cells;
    Cell m_inline[4];
};

// A scope guard: adopted objects are released once when the pool goes.
class ReleasePool : public IndexedList {
public:
    ReleasePool();
    // Appends a non-null object without retaining it; returns the object.
    template <typename T> T* adopt(T* object)
    {
        if (object)
            append(object);
        return object;
    }
};

// A list that keeps the total weight of its objects.
class WeightedList : public IndexedList {
public:
    using WeightFunction = int32_t (*)(RefCountedObject*);
    WeightedList(ObjectCallback retain, ObjectCallback release, WeightFunction weight);

    int32_t insertAt(RefCountedObject* object, int32_t handle, bool after) override;
    int removeAt(int32_t handle) override;
    int32_t totalWeight() const { return m_total; }

private:
    int32_t m_total = 0;
    WeightFunction m_weight;
};

// The callbacks of containers that hold references.
void retainCallback(RefCountedObject* object);
// What a null callback becomes.
void ignoreCallback(RefCountedObject* object);
void releaseCallback(RefCountedObject* object);

} // namespace tapestry
