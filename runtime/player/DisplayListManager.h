#pragma once

#include <vector>

namespace tapestry {

class DisplayList;
class DisplayListIterator;

// The player's list of its live display lists (the main stage's and those of its later native
// windows), newest first. Adding or removing a list ends every registered iteration, so that a list
// can go away while others are being walked.
class DisplayListManager {
public:
    DisplayListManager() = default;
    ~DisplayListManager();
    DisplayListManager(const DisplayListManager&) = delete;
    DisplayListManager& operator=(const DisplayListManager&) = delete;

    void add(DisplayList* displayList);
    // Nothing when the list is not there.
    void remove(DisplayList* displayList);
    // Removes the first registration of the iterator.
    void unregisterIterator(DisplayListIterator* iterator);

private:
    friend class DisplayListIterator;
    struct Element {
        DisplayList* displayList;
        Element* next;
    };

    void endIterations();

    Element* m_first = nullptr;
    // Plain memory: a player without a heap keeps a manager too.
    std::vector<DisplayListIterator*> m_iterators;
};

// Walks a manager's display lists. A registered iterator stops (next answers null) once a list is
// added or removed.
class DisplayListIterator {
public:
    DisplayListIterator(DisplayListManager& manager, bool registerWithManager);
    ~DisplayListIterator();
    DisplayListIterator(const DisplayListIterator&) = delete;
    DisplayListIterator& operator=(const DisplayListIterator&) = delete;

    // The current list, then moves on; null at the end.
    DisplayList* next();
    void restart() { m_current = m_manager.m_first; }

private:
    friend class DisplayListManager;
    DisplayListManager& m_manager;
    DisplayListManager::Element* m_current;
    bool m_registered;
};

} // namespace tapestry
