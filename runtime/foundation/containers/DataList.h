#pragma once

#include "runtime/foundation/containers/ListImpl.h"

#include <cstdint>
#include <type_traits>

namespace mvmplus {

// A list of plain values (int32_t, uint32_t or double) in fixed-allocator storage; its size counts
// in the collector's allocation accounting when a collector is given.
template <class T> class DataList : private ListImpl<T, DataListHelper<T>> {
    static_assert(std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> || std::is_same_v<T, double>);
    using Impl = ListImpl<T, DataListHelper<T>>;

public:
    explicit DataList(tbgc::GC* gc, uint32_t capacity = 0, const T* initial = nullptr)
        : Impl(gc, capacity, initial)
    {
    }
    T last() const requires std::is_same_v<T, int32_t> { return Impl::last(); }
    void splice(uint32_t index, uint32_t insertCount, uint32_t deleteCount, const T* values)
    {
        Impl::splice(index, insertCount, deleteCount, values);
    }
    void splice(uint32_t index, uint32_t insertCount, uint32_t deleteCount, const DataList& other, uint32_t otherIndex)
    {
        Impl::splice(index, insertCount, deleteCount, other, otherIndex);
    }
    using Impl::add;
    using Impl::capacity;
    using Impl::destroy;
    using Impl::ensureCapacity;
    using Impl::get;
    using Impl::hasNoStorage;
    using Impl::insert;
    using Impl::length;
    using Impl::removeAt;
    using Impl::removeLast;
    using Impl::reverse;
    using Impl::set;
    using Impl::setCapacity;
    using Impl::setLength;
};

// A list of raw pointers in fixed-allocator storage; it keeps nothing alive.
template <class T> class UnmanagedPointerList : private ListImpl<T*, DataListHelper<T*>> {
    using Impl = ListImpl<T*, DataListHelper<T*>>;

public:
    explicit UnmanagedPointerList(tbgc::GC* gc = nullptr, uint32_t capacity = 0, T* const* initial = nullptr)
        : Impl(gc, capacity, initial)
    {
    }
    using Impl::add;
    using Impl::capacity;
    using Impl::clear;
    using Impl::destroy;
    using Impl::ensureCapacity;
    using Impl::get;
    using Impl::hasNoStorage;
    using Impl::indexOf;
    using Impl::insert;
    using Impl::last;
    using Impl::length;
    using Impl::removeAt;
    using Impl::removeLast;
    using Impl::set;
};

// Removes the first occurrence of the pointer from the list (whose guarded length is verified on
// every access) and clears the list once it is empty, which gives back its grown storage; the list
// stays usable. Answers whether the pointer was found.
template <class T> bool removeListener(UnmanagedPointerList<T>& list, T* pointer)
{
    int32_t index = list.indexOf(pointer);
    if (index < 0)
        return false;
    list.removeAt(static_cast<uint32_t>(index));
    if (!list.length())
        list.clear();
    return true;
}

} // namespace mvmplus
