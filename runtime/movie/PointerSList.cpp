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
    for (Iterator* iterator = m_iterators; iterator; iterator = iterator->m_next) {
        if (iterator->m_current == node)
            iterator->m_current = node->next;
    }
    delete node;
}

PointerSList::Iterator::Iterator(PointerSList& list)
    : m_list(list)
    , m_next(list.m_iterators)
    , m_current(list.m_head)
{
    list.m_iterators = this;
}

PointerSList::Iterator::~Iterator()
{
    for (Iterator** link = &m_list.m_iterators; *link; link = &(*link)->m_next) {
        if (*link == this) {
            *link = m_next;
            return;
        }
    }
}

void* PointerSList::Iterator::next()
{
    if (!m_current)
        return nullptr;
    void* item = m_current->item;
    m_current = m_current->next;
    return item;
}

} // namespace tapestry
