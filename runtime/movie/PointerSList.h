#pragma once

#include "runtime/platform/IntrusiveList.h"

namespace tapestry {

// A singly linked list of pointers whose iterators survive removals: freeing the node an iterator
// stands on moves the iterator to the next node first.
class PointerSList {
public:
    struct Node {
        void* item;
        Node* next;
    };

    class Iterator {
    public:
        explicit Iterator(PointerSList& list);
        ~Iterator();
        Iterator(const Iterator&) = delete;
        Iterator& operator=(const Iterator&) = delete;

        // The next item, or null at the end.
        void* next();

    private:
        friend class PointerSList;
        PointerSList& m_list;
        IntrusiveListNode<Iterator> m_node;
        Node* m_current;
    };

    PointerSList() = default;
    ~PointerSList();
    PointerSList(const PointerSList&) = delete;
    PointerSList& operator=(const PointerSList&) = delete;

    // A new node at the head.
    void push(void* item);
    // Unlinks and frees the first node holding the item.
    void remove(void* item);
    bool contains(void* item) const;
    bool isEmpty() const { return !m_head; }

private:
    void freeNode(Node* node);

    Node* m_head = nullptr;
    IntrusiveList<Iterator, &Iterator::m_node> m_iterators;
};

} // namespace tapestry
