/*
 * Keeps timelines in a vector where each knows its own index: add() appends, remove() nulls the
 * slot and iterators walk backwards over the nulls. Entries shift only in compact(), which runs
 * from an iterator's destructor.
 */
#include "runtime/movie/MovieRegistry.h"

#include "runtime/movie/ScriptThread.h"

namespace tapestry {

int32_t MovieRegistry::add(ScriptThread* thread)
{
    thread->setRegistryIndex(length());
    m_entries.push_back(thread);
    return ++m_live;
}

void MovieRegistry::remove(ScriptThread* thread)
{
    int32_t index = thread->registryIndex();
    // Index 0 is also what a removed thread is given, so a second remove() stops here.
    if (m_entries.empty() || index <= 0 || index >= length())
        return;
    if (m_entries[static_cast<size_t>(index)] != thread)
        return;
    m_entries[static_cast<size_t>(index)] = nullptr;
    thread->setRegistryIndex(0);
    --m_live;
}

void MovieRegistry::clear()
{
    m_entries.clear();
    m_live = 0;
}

void MovieRegistry::compact()
{
    if (!m_iterators.isEmpty() || m_entries.empty())
        return;
    int32_t length = this->length();
    // Integer division: 10 entries with 7 live give 30 / 10 = 3 and are compacted, with 8 live
    // they give 2 and stay.
    if ((length - m_live) * 10 / length < 3)
        return;
    size_t kept = 0;
    for (ScriptThread* thread : m_entries) {
        if (!thread)
            continue;
        thread->setRegistryIndex(static_cast<int32_t>(kept));
        m_entries[kept++] = thread;
    }
    m_entries.resize(kept);
}

MovieRegistry::Iterator::Iterator(MovieRegistry& registry)
    : m_registry(registry)
    , m_index(registry.length() - 1)
{
    registry.m_iterators.pushFront(this);
}

MovieRegistry::Iterator::~Iterator()
{
    m_registry.m_iterators.remove(this);
    m_registry.compact();
}

ScriptThread* MovieRegistry::Iterator::next()
{
    while (m_index >= 0) {
        // clear() may have shortened the list during the walk; the index is pulled back to the
        // last entry, or to -1 when none is left.
        if (m_index >= m_registry.length()) {
            m_index = m_registry.length() - 1;
            continue;
        }
        ScriptThread* thread = m_registry.m_entries[static_cast<size_t>(m_index--)];
        if (thread)
            return thread;
    }
    return nullptr;
}

} // namespace tapestry
