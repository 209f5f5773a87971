/*
 * Keeps entries on a doubly linked list from oldest to newest with a running byte total. Adding
 * and touching both put an entry at the newest end, so eviction from the other end drops what was
 * used longest ago. An entry deleted from outside takes itself and its bytes out of the cache.
 */
#include "runtime/render/gpu/ShapeCache.h"

namespace tapestry {

ShapeCacheEntry::ShapeCacheEntry(size_t size)
    : m_size(size)
{
}

ShapeCacheEntry::~ShapeCacheEntry()
{
    if (m_cache) {
        m_cache->unlink(this);
        m_cache->m_total -= m_size;
        m_cache = nullptr;
    }
}

void ShapeCacheEntry::addSize(size_t bytes)
{
    // Growth evicts nothing by itself; the limit is next checked in add.
    m_size += bytes;
    if (m_cache)
        m_cache->m_total += bytes;
}

void ShapeCacheEntry::touch()
{
    if (m_cache)
        m_cache->touch(this);
}

ShapeCache::~ShapeCache() { clear(); }

void ShapeCache::unlink(ShapeCacheEntry* entry)
{
    if (entry->m_older)
        entry->m_older->m_newer = entry->m_newer;
    else
        m_oldest = entry->m_newer;
    if (entry->m_newer)
        entry->m_newer->m_older = entry->m_older;
    else
        m_newest = entry->m_older;
    entry->m_older = entry->m_newer = nullptr;
}

void ShapeCache::linkNewest(ShapeCacheEntry* entry)
{
    entry->m_older = m_newest;
    entry->m_newer = nullptr;
    if (m_newest)
        m_newest->m_newer = entry;
    else
        m_oldest = entry;
    m_newest = entry;
}

void ShapeCache::evict(ShapeCacheEntry* entry)
{
    unlink(entry);
    m_total -= entry->m_size;
    // Cleared before the delete, or the destructor would unlink the entry and subtract its size
    // again.
    entry->m_cache = nullptr;
    if (entry->m_release)
        entry->m_release(entry->m_releaseData, entry);
    delete entry;
}

void ShapeCache::add(ShapeCacheEntry* entry)
{
    linkNewest(entry);
    entry->m_cache = this;
    m_total += entry->m_size;
    // With a limit of 100, adding 50 to a cached 60 evicts the 60.
    while (m_total > m_limit && m_oldest != m_newest)
        evict(m_oldest);
}

void ShapeCache::touch(ShapeCacheEntry* entry)
{
    if (entry->m_cache != this)
        return;
    if (m_newest != entry) {
        unlink(entry);
        linkNewest(entry);
    }
    entry->m_stamp = m_stampCounter++;
}

void ShapeCache::clear()
{
    while (m_newest)
        evict(m_newest);
}

} // namespace tapestry
