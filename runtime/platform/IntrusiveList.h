#pragma once

// A doubly linked list whose links live in the listed objects themselves: a node member in the
// object, a list that names that member. Linking and unlinking never allocate and take O(1), so the
// memory manager's roots and observers, the abort unwinding of a thread, waiter queues and caches
// can keep their members in lists. A node remembers the list that holds it: an object is in at
// most one list per node member at a time (linking it twice asserts), and knows whether it is
// linked; an object in several lists has a node for each.
//
//     class Item { IntrusiveListNode<Item> m_node; ... };
//     IntrusiveList<Item, &Item::m_node> items;
//
// The list does not own its objects. Destroying a list or a node while linked asserts; clear()
// unlinks every object. Iterating with first() / next() allows removing the current object when the
// next one is read before; the range-for iterators do not.

#include <cassert>
#include <cstddef>

namespace tapestry {

template <typename T> class IntrusiveListNode {
public:
    IntrusiveListNode() = default;
    ~IntrusiveListNode() { assert(!m_list && "an object was destroyed while in an intrusive list"); }
    IntrusiveListNode(const IntrusiveListNode&) = delete;
    IntrusiveListNode& operator=(const IntrusiveListNode&) = delete;

    bool isLinked() const { return m_list != nullptr; }

private:
    template <typename U, IntrusiveListNode<U> U::*> friend class IntrusiveList;
    T* m_previous = nullptr;
    T* m_next = nullptr;
    const void* m_list = nullptr;
};

template <typename T, IntrusiveListNode<T> T::*Member> class IntrusiveList {
public:
    IntrusiveList() = default;
    ~IntrusiveList() { assert(isEmpty() && "an intrusive list was destroyed with objects in it"); }
    IntrusiveList(const IntrusiveList&) = delete;
    IntrusiveList& operator=(const IntrusiveList&) = delete;

    bool isEmpty() const { return !m_first; }
    size_t size() const { return m_size; }
    T* first() const { return m_first; }
    T* last() const { return m_last; }
    static T* next(const T* item) { return (item->*Member).m_next; }
    static T* previous(const T* item) { return (item->*Member).m_previous; }
    bool contains(const T* item) const { return (item->*Member).m_list == this; }

    void pushFront(T* item)
    {
        IntrusiveListNode<T>& node = linkNode(item);
        node.m_next = m_first;
        if (m_first)
            (m_first->*Member).m_previous = item;
        else
            m_last = item;
        m_first = item;
    }

    void pushBack(T* item)
    {
        IntrusiveListNode<T>& node = linkNode(item);
        node.m_previous = m_last;
        if (m_last)
            (m_last->*Member).m_next = item;
        else
            m_first = item;
        m_last = item;
    }

    void remove(T* item)
    {
        IntrusiveListNode<T>& node = item->*Member;
        assert(node.m_list == this && "removing an object from a list that does not hold it");
        (node.m_previous ? (node.m_previous->*Member).m_next : m_first) = node.m_next;
        (node.m_next ? (node.m_next->*Member).m_previous : m_last) = node.m_previous;
        node.m_previous = node.m_next = nullptr;
        node.m_list = nullptr;
        --m_size;
    }

    T* takeFirst()
    {
        T* item = m_first;
        if (item)
            remove(item);
        return item;
    }

    void clear()
    {
        while (m_first)
            remove(m_first);
    }

    class Iterator {
    public:
        explicit Iterator(T* item)
            : m_item(item)
        {
        }
        T* operator*() const { return m_item; }
        Iterator& operator++()
        {
            m_item = IntrusiveList::next(m_item);
            return *this;
        }
        bool operator==(const Iterator&) const = default;

    private:
        T* m_item;
    };
    Iterator begin() const { return Iterator(m_first); }
    Iterator end() const { return Iterator(nullptr); }

private:
    IntrusiveListNode<T>& linkNode(T* item)
    {
        IntrusiveListNode<T>& node = item->*Member;
        assert(!node.m_list && "an object was linked into a list twice");
        node.m_list = this;
        ++m_size;
        return node;
    }

    T* m_first = nullptr;
    T* m_last = nullptr;
    size_t m_size = 0;
};

} // namespace tapestry
