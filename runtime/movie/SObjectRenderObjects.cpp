// The render objects of a display node: what the character renderer builds and the node owns.
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/FillChain.h"
#include "runtime/movie/PlayerRasterResources.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/SObjectAuxiliaryData.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RasterAllocators.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/Traits.h"

#include <new>
#include <string>

namespace tapestry {

// Gives the node's edges and fills back while the player's allocator can still be reached. The
// allocator is looked up only when one of the three edge chains is non-empty, and the chain heads
// are set to null whether or not an allocator was found.
void SObject::freeRenderObjects()
{
    REdgeAllocator* store = edges || clipEdges || videoEdges ? playerEdgeAllocator(m_player) : nullptr;
    for (REdge** chain : { &edges, &clipEdges, &videoEdges }) {
        if (store)
            store->releaseEdges(*chain);
        *chain = nullptr;
    }
    FillChain::free(fills);
    FillChain::free(videoHoleFill);
}

// Pushes a new fill on the front of the node's list, so the latest fill comes first. The colour is
// split by shifts: 0xff336699 gives red 0x33, green 0x66, blue 0x99 and alpha 0xff. When
// allocation fails, neither the list nor the caller's order counter has changed.
RColor* SObject::addSolidFill(uint32_t argb, const ColorTransform* colorTransform, int32_t& order)
{
    RColor* fill = new (std::nothrow) RColor();
    if (!fill)
        return nullptr;
    fill->setSolid(colorTransform, argb >> 16 & 0xff, argb >> 8 & 0xff, argb & 0xff, argb >> 24);
    // The caller's counter advances by one per fill, but only its low 16 bits are stored: 65535 is
    // kept as it is and 65536 becomes 0.
    fill->order = static_cast<uint32_t>(order++) & 0xffff;
    fill->next = fills;
    fills = fill;
    RRaster* raster = getRaster();
    if (raster && raster->target)
        fill->buildCache(raster);
    return fill;
}

// The node's own filter surface wins over the surface it is drawn into. For the main surface the
// display list's raster is returned instead of the surface's own. Null means the node has no
// surface at all, so callers must test for it.
RRaster* SObject::getRaster() const
{
    if (DisplaySurface* filter = filterSurface())
        return &filter->raster();
    if (!m_surface)
        return nullptr;
    DisplayList* list = getDisplayList();
    if (list && list->mainSurface() == m_surface)
        return list->raster();
    return &m_surface->raster();
}

const char* SObject::telemetrySymbolName()
{
    auto* object = dynamic_cast<mvmplus::BaseObject*>(getScriptObject());
    mvmplus::Traits* traits = object && object->vtable() ? object->traits() : nullptr;
    if (!traits || !traits->name())
        return nullptr;
    // Read by the report being written before the next node's name is asked for (main thread).
    static std::string s_name;
    s_name = mvmplus::utf8Text(traits->name());
    return s_name.c_str();
}

// Climbs the parents until one has the node's surface as its filter surface. Null means there is
// no surface, it is the main one, or no ancestor owns it.
TelemetryRenderNode* SObject::telemetrySurfaceOwner()
{
    if (!m_surface)
        return nullptr;
    DisplayList* list = getDisplayList();
    if (list && list->mainSurface() == m_surface)
        return nullptr;
    for (SObject* owner = m_parent; owner; owner = owner->parent()) {
        if (owner->filterSurface() == m_surface)
            return owner;
    }
    return nullptr;
}

int32_t SObject::telemetrySupersampling()
{
    RRaster* raster = getRaster();
    return raster && raster->factor > 1 ? raster->factor : 1;
}

uint16_t SObject::lastVideoFrame() const { return auxiliary().lastVideoFrame; }

void SObject::setLastVideoFrame(uint16_t frame)
{
    // Comparing first keeps a node on the shared default record when the value would not change,
    // for example when 0xffff is set on a node that never showed a frame.
    if (frame != lastVideoFrame())
        writableAuxiliary().lastVideoFrame = frame;
}

} // namespace tapestry
