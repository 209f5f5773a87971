/*
 * Three list types share the one ListImpl and differ in the helper class they pass it, which sets
 * how items are stored and tracked. The base is private, so callers reach just the operations each
 * class names again in its using-declarations. An operation left out for one kind, such as insert
 * and set on WeakRefList, does not compile there.
 */
#pragma once

#include "runtime/foundation/containers/ListImpl.h"

namespace mvmplus {

// A list of pointers to collected objects (collected storage, pointer write barrier).
template <class T> class GCList : private ListImpl<T*, GCListHelper<T>> {
    using Impl = ListImpl<T*, GCListHelper<T>>;

public:
    // The collector has no default here, unlike in UnmanagedPointerList, so a list cannot be
    // declared without naming one.
    explicit GCList(tbgc::GC* gc, uint32_t capacity = 0, T* const* initial = nullptr)
        : Impl(gc, capacity, initial)
    {
    }
    using Impl::abandon;
    using Impl::add;
    using Impl::capacity;
    using Impl::clear;
    using Impl::destroy;
    using Impl::ensureCapacity;
    using Impl::gcTrace;
    using Impl::get;
    using Impl::hasNoStorage;
    using Impl::indexOf;
    using Impl::insert;
    using Impl::last;
    using Impl::lastIndexOf;
    using Impl::length;
    using Impl::removeAt;
    using Impl::removeLast;
    using Impl::set;
};

// A list of reference-counted collected objects: every held item counts one reference.
template <class T> class RCList : private ListImpl<T*, RCListHelper<T>> {
    using Impl = ListImpl<T*, RCListHelper<T>>;

public:
    // An initial array can be given only together with a capacity, since that parameter comes
    // first.
    explicit RCList(tbgc::GC* gc, uint32_t capacity = 0, T* const* initial = nullptr)
        : Impl(gc, capacity, initial)
    {
    }
    using Impl::abandon;
    using Impl::add;
    using Impl::capacity;
    using Impl::clear;
    using Impl::destroy;
    using Impl::ensureCapacity;
    using Impl::gcTrace;
    using Impl::get;
    using Impl::hasNoStorage;
    using Impl::indexOf;
    using Impl::insert;
    using Impl::length;
    using Impl::removeAt;
    using Impl::removeLast;
    using Impl::set;
};

// A list of weak references to collected objects: reads give the live object or null.
template <class T> class WeakRefList : private ListImpl<T*, WeakRefListHelper<T>> {
    using Impl = ListImpl<T*, WeakRefListHelper<T>>;

public:
    explicit WeakRefList(tbgc::GC* gc, uint32_t capacity = 0, T* const* initial = nullptr)
        : Impl(gc, capacity, initial)
    {
    }
    // Written out instead of named in a using-declaration: other converts to the private base
    // inside this class, a conversion that outside callers have no access to.
    void addAll(const WeakRefList& other) { Impl::addAll(other); }
    using Impl::abandon;
    using Impl::add;
    using Impl::capacity;
    using Impl::clear;
    using Impl::compact;
    using Impl::destroy;
    using Impl::ensureCapacity;
    using Impl::gcTrace;
    using Impl::get;
    using Impl::hasNoStorage;
    using Impl::indexOf;
    using Impl::last;
    using Impl::length;
    using Impl::removeAt;
    using Impl::removeLast;
};

} // namespace mvmplus
