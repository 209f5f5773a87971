#include "runtime/movie/NodeSurfaceHost.h"

#include "runtime/movie/DisplayList.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/PixelBuffer.h"

#include <algorithm>
#include <new>

namespace tapestry {

bool NodeSurfaceHost::gpuRendering() const { return m_displayList.getGPUInterface() != nullptr; }

int32_t NodeSurfaceHost::contentVersion() const
{
    CorePlayer* player = m_displayList.player();
    return player ? player->getContentVersion() : 10;
}

PixelBuffer* NodeSurfaceHost::createSurfaceBuffer(int32_t width, int32_t height, int32_t format, uint32_t)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    auto* buffer = new (std::nothrow) PixelBuffer(width, height, static_cast<uint32_t>(format));
    if (buffer && !buffer->isValid()) {
        delete buffer;
        return nullptr;
    }
    return buffer;
}

void NodeSurfaceHost::attachCacheEntry(SurfaceCacheEntry& entry) { m_entries.push_back(&entry); }

void NodeSurfaceHost::detachCacheEntry(SurfaceCacheEntry& entry) { std::erase(m_entries, &entry); }

void NodeSurfaceHost::requestRedraw() { m_displayList.markBoundsDirty(); }

void NodeSurfaceHost::sendDebuggerWarning(int32_t, const std::string&, const std::string&) { }

} // namespace tapestry
