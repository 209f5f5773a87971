/*
 * Keeps a linked list of display lists, newest first, and lets iterators walk it. Adding or
 * removing a list ends the walks of the registered iterators, so none of them is left on a freed
 * element.
 */
#include "runtime/player/DisplayListManager.h"

#include <algorithm>

namespace tapestry {

DisplayListManager::~DisplayListManager()
{
    endIterations();
    while (Element* element = m_first) {
        m_first = element->next;
        delete element;
    }
}

void DisplayListManager::endIterations()
{
    for (DisplayListIterator* iterator : m_iterators)
        iterator->m_current = nullptr;
}

void DisplayListManager::add(DisplayList* displayList)
{
    m_first = new Element { displayList, m_first };
    endIterations();
}

void DisplayListManager::remove(DisplayList* displayList)
{
    // Walks end even if the list turns out not to be here. Only the first match is removed, so a
    // list added twice stays once.
    endIterations();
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
    auto found = std::find(m_iterators.begin(), m_iterators.end(), iterator);
    if (found != m_iterators.end())
        m_iterators.erase(found);
}

DisplayListIterator::DisplayListIterator(DisplayListManager& manager, bool registerWithManager)
    : m_manager(manager)
    , m_current(manager.m_first)
    , m_registered(registerWithManager)
{
    if (m_registered)
        m_manager.m_iterators.push_back(this);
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
    // Steps ahead before returning, so the iterator already points at the following element while
    // the caller works.
    m_current = m_current->next;
    return displayList;
}

} // namespace tapestry
