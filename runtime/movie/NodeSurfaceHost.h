#pragma once

#include "runtime/render/bitmaps/SurfaceMode.h"

#include <memory>
#include <unordered_map>

namespace tapestry {

class BitmapCache;
class DisplayList;

// What the node surfaces of a display list need of its player: the content version of the size
// limits, memory buffers for their bitmaps, the registration of their bitmaps with a bitmap cache
// (which may purge them: the surface then draws them again at its next update) and the redraw after
// a purge.
class NodeSurfaceHost final : public SurfaceHost {
public:
    explicit NodeSurfaceHost(DisplayList& displayList);
    ~NodeSurfaceHost() override;

    bool gpuRendering() const override;
    int32_t contentVersion() const override;
    PixelBuffer* createSurfaceBuffer(int32_t width, int32_t height, int32_t format, uint32_t flags) override;
    void attachCacheEntry(SurfaceCacheEntry& entry) override;
    void detachCacheEntry(SurfaceCacheEntry& entry) override;
    void touchCacheEntry(SurfaceCacheEntry& entry) override;
    void requestRedraw() override;
    void sendDebuggerWarning(int32_t id, const std::string& first, const std::string& second) override;

    // The cache the surface bitmaps are registered with (none at first): entries already made move
    // to it.
    void setBitmapCache(BitmapCache* cache);
    BitmapCache* bitmapCache() const { return m_cache; }
    size_t cacheEntryCount() const { return m_entries.size(); }

private:
    class Item;

    DisplayList& m_displayList;
    BitmapCache* m_cache = nullptr;
    std::unordered_map<SurfaceCacheEntry*, std::unique_ptr<Item>> m_entries;
};

} // namespace tapestry
