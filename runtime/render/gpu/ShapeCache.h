#pragma once

#include <cstddef>
#include <cstdint>

namespace tapestry {

class GPURenderer;
class ShapeCache;
struct RenderContext;
struct GPUScale9;

// One decoded shape (or group of shapes) of a character, drawn by the GPU renderer and kept in its
// ShapeCache. The entry's release callback, called when the cache evicts or clears it, tells its
// owner to forget it.
class ShapeCacheEntry {
public:
    using ReleaseCallback = void (*)(void* data, ShapeCacheEntry* entry);

    explicit ShapeCacheEntry(size_t size);
    // Unlinks the entry from its cache.
    virtual ~ShapeCacheEntry();
    ShapeCacheEntry(const ShapeCacheEntry&) = delete;
    ShapeCacheEntry& operator=(const ShapeCacheEntry&) = delete;

    // Draws the shapes under the context (ratio: the morph ratio / 65536 for morph shapes), then
    // makes the entry the newest of its cache.
    virtual void render(GPURenderer* renderer, const RenderContext& context, const GPUScale9* scale9, float ratio) = 0;
    // Draws the shapes with the colour (0xAARRGGBB) in place of their own fills, as glyph shapes take
    // their text's colour; a shape without fills of its own draws as render does.
    virtual void renderFilled(
        GPURenderer* renderer, const RenderContext& context, const GPUScale9* scale9, uint32_t argb)
    {
        (void)argb;
        render(renderer, context, scale9, 0.0f);
    }
    // Makes the entry the newest of its cache (nothing outside a cache).
    void touch();
    void setReleaseCallback(ReleaseCallback callback, void* data)
    {
        m_release = callback;
        m_releaseData = data;
    }

    ShapeCache* cache() const { return m_cache; }
    size_t size() const { return m_size; }
    uint32_t stamp() const { return m_stamp; }

protected:
    // Charges more bytes to the entry (and to its cache's total when it is in one).
    void addSize(size_t bytes);

private:
    friend class ShapeCache;
    ShapeCache* m_cache = nullptr;
    ShapeCacheEntry* m_older = nullptr;
    ShapeCacheEntry* m_newer = nullptr;
    size_t m_size;
    uint32_t m_stamp = 0;
    ReleaseCallback m_release = nullptr;
    void* m_releaseData = nullptr;
};

// The GPU renderer's decoded shapes, most recently used first, within a byte budget: adding an entry
// that takes the total over the limit evicts the oldest entries (their callbacks run, then they are
// deleted) until the total fits or only the newest is left. Main thread only.
class ShapeCache {
public:
    static constexpr size_t kDefaultLimit = 1000000;
    // The limit the GPU renderer sets.
    static constexpr size_t kRendererLimit = 20971520;

    ShapeCache() = default;
    // Clears the cache.
    ~ShapeCache();
    ShapeCache(const ShapeCache&) = delete;
    ShapeCache& operator=(const ShapeCache&) = delete;

    // Takes the entry as the newest, then evicts as the limit asks.
    void add(ShapeCacheEntry* entry);
    // Makes a cached entry the newest and stamps it.
    void touch(ShapeCacheEntry* entry);
    // Releases and deletes every entry, newest first.
    void clear();

    void setLimit(size_t limit) { m_limit = limit; }
    size_t limit() const { return m_limit; }
    size_t totalBytes() const { return m_total; }
    ShapeCacheEntry* newest() const { return m_newest; }
    ShapeCacheEntry* oldest() const { return m_oldest; }

private:
    friend class ShapeCacheEntry;
    void unlink(ShapeCacheEntry* entry);
    void linkNewest(ShapeCacheEntry* entry);
    // Unlinks, releases and deletes.
    void evict(ShapeCacheEntry* entry);

    ShapeCacheEntry* m_newest = nullptr;
    ShapeCacheEntry* m_oldest = nullptr;
    size_t m_total = 0;
    size_t m_limit = kDefaultLimit;
    uint32_t m_stampCounter = 0;
};

} // namespace tapestry
