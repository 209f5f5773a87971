/*
 * Keeps a singly linked list of display lists, newest first, and iterators that walk it; adding,
 * removing or destroying ends every registered walk, so its next call to next() returns null.
 */
#include "runtime/movie/DisplayListManager.h"

namespace tapestry {

DisplayListManager::~DisplayListManager()
{
    endIterations();
    while (Element* element = m_first) {
        m_first = element->next;
        delete element;
    }
}

// Reaches only iterators that registered; they stay registered, but without a current element.
void DisplayListManager::endIterations()
{
    for (uint32_t i = 0; i < m_iterators.length(); ++i)
        m_iterators.get(i)->m_current = nullptr;
}

void DisplayListManager::add(DisplayList* displayList)
{
    m_first = new Element { displayList, m_first };
    endIterations();
}

void DisplayListManager::remove(DisplayList* displayList)
{
    endIterations();
    // Holding the address of the link lets the head be unlinked like any other element. Only the
    // first match goes, and the display list itself is not deleted.
    for (Element** link = &m_first; *link; link = &(*link)->next) {
        if ((*link)->displayList == displayList) {
            Element* element = *link;
            *link = element->next;
            delete element;
            return;
        }
    }
}

void DisplayListManager::unregisterIterator(DisplayListIterator* iterator)
{
    int32_t index = m_iterators.indexOf(iterator);
    if (index >= 0)
        m_iterators.removeAt(static_cast<uint32_t>(index));
}

DisplayListIterator::DisplayListIterator(DisplayListManager& manager, bool registerWithManager)
    : m_manager(manager)
    , m_current(manager.m_first)
    , m_registered(registerWithManager)
{
    if (m_registered)
        m_manager.m_iterators.add(this);
}

DisplayListIterator::~DisplayListIterator()
{
    if (m_registered)
        m_manager.unregisterIterator(this);
}

DisplayList* DisplayListIterator::next()
{
    if (!m_current)
        return nullptr;
    DisplayList* displayList = m_current->displayList;
    // Steps on before returning, so a registered walk ended by the caller's add or remove stays
    // ended.
    m_current = m_current->next;
    return displayList;
}

} // namespace tapestry
