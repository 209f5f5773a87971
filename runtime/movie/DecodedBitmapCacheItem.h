#pragma once

#include "runtime/movie/BitmapCache.h"

namespace tapestry {

class BitmapBits;
class CorePlayer;
class JpegDecoder;

// The cache item of a bitmap decoded from its tag (kind 1): purging frees the pixels, rebuilding
// decodes the tag again.
class DecodedBitmapCacheItem final : public BitmapCacheItem {
public:
    DecodedBitmapCacheItem(BitmapCache* cache, CorePlayer* player, BitmapBits* store, JpegDecoder* sharedTables)
        : BitmapCacheItem(cache, 1)
        , m_player(player)
        , m_store(store)
        , m_sharedTables(sharedTables)
    {
    }

    int64_t byteSize() const override;
    // A store kept while used stays while pinned, locked or with a smaller level; otherwise the level
    // rule (unlocked on more than one processor, with pixels on one).
    bool canPurge() const override;
    void purge() override;
    void rebuild() override;

private:
    CorePlayer* m_player;
    BitmapBits* m_store;
    JpegDecoder* m_sharedTables;
    bool m_rebuilding = false;
};

} // namespace tapestry
