#pragma once

#include "runtime/render/bitmaps/SurfaceMode.h"

#include <vector>

namespace tapestry {

class DisplayList;

// What the node surfaces of a display list need of its player: the content version of the size
// limits, memory buffers for their bitmaps, the record of their cache entries (they are kept: the
// player's bitmap cache does not purge surface bitmaps yet) and the redraw after a purge.
class NodeSurfaceHost final : public SurfaceHost {
public:
    explicit NodeSurfaceHost(DisplayList& displayList)
        : m_displayList(displayList)
    {
    }

    bool gpuRendering() const override;
    int32_t contentVersion() const override;
    PixelBuffer* createSurfaceBuffer(int32_t width, int32_t height, int32_t format, uint32_t flags) override;
    void attachCacheEntry(SurfaceCacheEntry& entry) override;
    void detachCacheEntry(SurfaceCacheEntry& entry) override;
    void requestRedraw() override;
    void sendDebuggerWarning(int32_t id, const std::string& first, const std::string& second) override;

    size_t cacheEntryCount() const { return m_entries.size(); }

private:
    DisplayList& m_displayList;
    std::vector<SurfaceCacheEntry*> m_entries;
};

} // namespace tapestry
