/*
 * Forwards the bitmap cache's size, purge and rebuild requests to one reduced level.
 */
#include "runtime/movie/LevelCacheItem.h"

#include "runtime/movie/BitmapBits.h"

namespace tapestry {

int64_t LevelCacheItem::byteSize() const { return m_level->byteSize(); }

bool LevelCacheItem::canPurge() const
{
    if (BitmapCache::processorCount() > 1)
        return m_level->lockCount() == 0;
    return m_level->ownsPixels();
}

void LevelCacheItem::purge() { m_level->freeBits(0); }

void LevelCacheItem::rebuild()
{
    // A rebuild asked for while buildFromLarger is still running returns at once instead of
    // recursing.
    if (m_rebuilding)
        return;
    m_rebuilding = true;
    m_level->buildFromLarger(nullptr);
    m_rebuilding = false;
}

} // namespace tapestry
