#pragma once

#include "runtime/movie/BitmapCache.h"

namespace tapestry {

class BitmapBits;

// The cache item of a reduced level (kind 2): purging frees the level's pixels, rebuilding makes them
// again from the larger level.
class LevelCacheItem final : public BitmapCacheItem {
public:
    LevelCacheItem(BitmapCache* cache, BitmapBits* level)
        : BitmapCacheItem(cache, 2)
        , m_level(level)
    {
    }

    int64_t byteSize() const override;
    // On more than one processor: the level is not locked; on one: it has pixels.
    bool canPurge() const override;
    void purge() override;
    void rebuild() override;

private:
    BitmapBits* m_level;
    bool m_rebuilding = false;
};

} // namespace tapestry
