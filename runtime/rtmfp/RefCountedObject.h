#pragma once

#include <cstdint>

namespace tapestry {

// The base of every object of the flow library: an intrusive, plain (not atomic) reference count
// that starts at 1 for the constructor's caller. Storing an object in a field or a container takes a
// reference, clearing or replacing it drops one; the last release deletes the object. Objects are
// used by one thread at a time.
class RefCountedObject {
public:
    RefCountedObject() = default;
    RefCountedObject(const RefCountedObject&) = delete;
    RefCountedObject& operator=(const RefCountedObject&) = delete;
    virtual ~RefCountedObject() = default;

    int32_t refCount() const { return m_refCount; }

    // Count + 1; obj must not be null.
    static void retain(RefCountedObject* obj);
    // Count - 1; deletes the object when the count was 1 and returns null, else returns obj. A count
    // already at 0 or below is only decremented. obj must not be null.
    static RefCountedObject* release(RefCountedObject* obj);

private:
    int32_t m_refCount = 1;
};

// Null-safe retain; returns obj.
template <typename T> T* retainObject(T* obj)
{
    if (obj)
        RefCountedObject::retain(obj);
    return obj;
}

// Null-safe release, the one the library uses everywhere: null when the object was destroyed.
template <typename T> T* releaseObject(T* obj)
{
    if (!obj)
        return nullptr;
    return RefCountedObject::release(obj) ? obj : nullptr;
}

} // namespace tapestry
