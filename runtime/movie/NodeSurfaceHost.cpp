#include "runtime/movie/NodeSurfaceHost.h"

#include "runtime/movie/BitmapCache.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/gpu/GPURenderer.h"

#include <new>

namespace tapestry {

// A surface bitmap as the bitmap cache holds it: its kind (12 main, 5 filter), size and purge rule
// are the entry's. Purging releases the bitmap, which detaches the entry and so ends this item.
class NodeSurfaceHost::Item final : public BitmapCacheItem {
public:
    Item(BitmapCache* cache, SurfaceCacheEntry& entry)
        : BitmapCacheItem(cache, entry.kind())
        , m_entry(entry)
    {
    }
    ~Item() override { detach(); }

    int64_t byteSize() const override { return m_entry.byteSize(); }
    bool canPurge() const override { return m_entry.canPurge(); }
    void purge() override
    {
        // Nothing of this item is touched afterwards: the release destroys it.
        SurfaceCacheEntry& entry = m_entry;
        entry.purge();
    }
    // The surface draws the bitmap again at its next update.
    void rebuild() override { }

private:
    SurfaceCacheEntry& m_entry;
};

NodeSurfaceHost::NodeSurfaceHost(DisplayList& displayList)
    : m_displayList(displayList)
{
}

NodeSurfaceHost::~NodeSurfaceHost() = default;

bool NodeSurfaceHost::gpuRendering() const { return m_displayList.getGPUInterface() != nullptr; }

int32_t NodeSurfaceHost::contentVersion() const
{
    CorePlayer* player = m_displayList.player();
    return player ? player->getContentVersion() : 10;
}

PixelBuffer* NodeSurfaceHost::createSurfaceBuffer(int32_t width, int32_t height, int32_t format, uint32_t flags)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    // The GPU path's bitmaps (renderable, texture only) live in the renderer's textures.
    constexpr uint32_t kGpuSurfaceFlags = 0x4010;
    if ((flags & kGpuSurfaceFlags) == kGpuSurfaceFlags) {
        if (GPURenderer* gpu = m_displayList.getGPUInterface()) {
            if (PixelBuffer* buffer = gpu->createSurfaceBuffer(width, height))
                return buffer;
        }
    }
    auto* buffer = new (std::nothrow) PixelBuffer(width, height, static_cast<uint32_t>(format));
    if (buffer && !buffer->isValid()) {
        delete buffer;
        return nullptr;
    }
    return buffer;
}

void NodeSurfaceHost::attachCacheEntry(SurfaceCacheEntry& entry)
{
    std::unique_ptr<Item>& item = m_entries[&entry];
    item = std::make_unique<Item>(m_cache, entry);
    item->attach();
}

void NodeSurfaceHost::detachCacheEntry(SurfaceCacheEntry& entry) { m_entries.erase(&entry); }

void NodeSurfaceHost::touchCacheEntry(SurfaceCacheEntry& entry)
{
    if (auto found = m_entries.find(&entry); found != m_entries.end())
        found->second->touch();
}

void NodeSurfaceHost::setBitmapCache(BitmapCache* cache)
{
    if (cache == m_cache)
        return;
    m_cache = cache;
    for (auto& [entry, item] : m_entries) {
        item = std::make_unique<Item>(cache, *entry);
        item->attach();
    }
}

void NodeSurfaceHost::requestRedraw() { m_displayList.markBoundsDirty(); }

void NodeSurfaceHost::sendDebuggerWarning(int32_t, const std::string&, const std::string&) { }

} // namespace tapestry
