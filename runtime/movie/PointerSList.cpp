/*
 * Keeps a list of untyped pointers that can be changed while it is being walked. Each iterator
 * registers itself with the list, and removal consults that register before freeing a node. The
 * items themselves are never freed, and iterators must end before their list does.
 */
#include "runtime/movie/PointerSList.h"

namespace tapestry {

PointerSList::~PointerSList()
{
    while (m_head) {
        Node* next = m_head->next;
        delete m_head;
        m_head = next;
    }
}

void PointerSList::push(void* item) { m_head = new Node { item, m_head }; }

void PointerSList::remove(void* item)
{
    // Walking the links instead of the nodes lets the head be unlinked like any other node.
    for (Node** link = &m_head; *link; link = &(*link)->next) {
        Node* node = *link;
        if (node->item == item) {
            *link = node->next;
            freeNode(node);
            return;
        }
    }
}

bool PointerSList::contains(void* item) const
{
    for (Node* node = m_head; node; node = node->next) {
        if (node->item == item)
            return true;
    }
    return false;
}

void PointerSList::freeNode(Node* node)
{
    // With A, B, C and an iterator that has just returned A, removing B moves it on to C.
    for (Iterator* iterator : m_iterators) {
        if (iterator->m_current == node)
            iterator->m_current = node->next;
    }
    delete node;
}

PointerSList::Iterator::Iterator(PointerSList& list)
    : m_list(list)
    , m_current(list.m_head)
{
    list.m_iterators.pushFront(this);
}

PointerSList::Iterator::~Iterator() { m_list.m_iterators.remove(this); }

void* PointerSList::Iterator::next()
{
    if (!m_current)
        return nullptr;
    void* item = m_current->item;
    // Advancing before returning lets the caller remove the item it was just given.
    m_current = m_current->next;
    return item;
}

} // namespace tapestry
