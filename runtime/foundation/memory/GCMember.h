#pragma once

#include "runtime/foundation/memory/GCBarriers.h"
#include "runtime/foundation/memory/GCObject.h"

#include <cstdint>
#include <type_traits>

namespace tbgc {

// A collected pointer held in a field of a collected (or native) object. Every store goes
// through the write barrier; for reference-counted types (derived from RCObject) the store also
// counts the reference, and the destructor releases it.
template <class T> class GCMember {
public:
    static constexpr bool kCounted = std::is_base_of_v<RCObject, T>;

    GCMember() = default;
    GCMember(T* value) { set(value); }
    GCMember(const GCMember& other) { set(other.get()); }
    ~GCMember()
    {
        if constexpr (kCounted)
            gcReleaseSlot(&m_value);
    }
    GCMember& operator=(T* value)
    {
        set(value);
        return *this;
    }
    GCMember& operator=(const GCMember& other)
    {
        set(other.get());
        return *this;
    }

    void set(T* value)
    {
        if constexpr (kCounted)
            gcStoreCountedRefAt(&m_value, reinterpret_cast<uintptr_t>(static_cast<RCObject*>(value)));
        else
            gcStorePointerAt(&m_value, value);
    }
    T* get() const
    {
        if constexpr (kCounted)
            return static_cast<T*>(reinterpret_cast<RCObject*>(m_value));
        else
            return reinterpret_cast<T*>(m_value);
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    operator T*() const { return get(); }
    explicit operator bool() const { return m_value != 0; }
    // Drops the pointer without releasing it: for an owner finalized at the collector's final
    // teardown, when the object pointed at may already be gone.
    void forget() { m_value = 0; }

private:
    uintptr_t m_value = 0;
};

// A field holding a collected pointer to an object that is not reference counted: every store
// goes through the write barrier. Unlike GCMember it works with a declared-only type.
template <class T> class GCPointer {
public:
    GCPointer() = default;
    GCPointer(T* value) { set(value); }
    GCPointer(const GCPointer& other) { set(other.get()); }
    GCPointer& operator=(T* value)
    {
        set(value);
        return *this;
    }
    GCPointer& operator=(const GCPointer& other)
    {
        set(other.get());
        return *this;
    }
    void set(T* value) { gcStorePointerAt(&m_value, value); }
    T* get() const { return m_value; }
    T* operator->() const { return m_value; }
    operator T*() const { return m_value; }
    explicit operator bool() const { return m_value != nullptr; }

private:
    T* m_value = nullptr;
};

// A collected pointer held outside collected objects (locals, roots): no barrier and no count.
// The stack scan and the roots keep what it points at alive.
template <class T> class GCRef {
public:
    GCRef() = default;
    GCRef(T* value)
        : m_value(value)
    {
    }
    T* get() const { return m_value; }
    T* operator->() const { return m_value; }
    T& operator*() const { return *m_value; }
    operator T*() const { return m_value; }
    explicit operator bool() const { return m_value != nullptr; }

private:
    T* m_value = nullptr;
};

// A pointer stored in disguised form (the address with its top bit flipped) so that the
// conservative scan does not see it: it keeps nothing alive. Null reads as null.
template <class T> class GCHiddenPointer {
public:
    static constexpr uintptr_t kMask = uintptr_t(1) << (sizeof(uintptr_t) * 8 - 1);

    GCHiddenPointer() = default;
    GCHiddenPointer(T* value) { set(value); }
    GCHiddenPointer& operator=(T* value)
    {
        set(value);
        return *this;
    }
    void set(T* value) { m_disguised = reinterpret_cast<uintptr_t>(value) ^ kMask; }
    T* get() const { return reinterpret_cast<T*>(m_disguised ^ kMask); }
    T* operator->() const { return get(); }
    operator T*() const { return get(); }
    uintptr_t disguised() const { return m_disguised; }

private:
    uintptr_t m_disguised = kMask;
};

} // namespace tbgc
