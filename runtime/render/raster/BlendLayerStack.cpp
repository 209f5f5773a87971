#include "runtime/render/raster/BlendLayerStack.h"

#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/render/raster/TempAlloc.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace tapestry {

BlendLayerStack::~BlendLayerStack()
{
    for (int layer = 0; layer < kMaxDepth; ++layer)
        release(layer);
}

void BlendLayerStack::copyFrom(const BlendLayerStack& source, TempAlloc* allocator)
{
    if (&source == this)
        return;
    if (!source.m_depth) {
        m_depth = 0;
        return;
    }
    uint8_t depth = std::min<uint8_t>(source.m_depth, kMaxDepth);
    for (int layer = m_depth; layer < depth; ++layer) {
        release(layer);
        m_layerValues[layer] = 0;
        m_blendModes[layer] = 0;
        m_shaders[layer] = nullptr;
    }
    m_depth = depth;
    m_flag = source.m_flag;
    std::copy(std::begin(source.m_layerValues), std::end(source.m_layerValues), m_layerValues);
    std::copy(std::begin(source.m_blendModes), std::end(source.m_blendModes), m_blendModes);
    for (int layer = 0; layer < kMaxDepth; ++layer) {
        const LayerColorTransform* entry = source.m_colorTransforms[layer];
        if (entry)
            setColorTransform(layer, &entry->transform, allocator);
        else
            release(layer);
        m_shaders[layer] = source.m_shaders[layer];
    }
}

LayerColorTransform* BlendLayerStack::makeEntry(int layer, TempAlloc* allocator)
{
    if (allocator) {
        if (void* memory = allocator->allocate(sizeof(LayerColorTransform))) {
            m_colorTransforms[layer] = static_cast<LayerColorTransform*>(memory);
            m_heapEntries &= ~(1u << layer);
            return m_colorTransforms[layer];
        }
    }
    m_colorTransforms[layer]
        = static_cast<LayerColorTransform*>(tbgc::sysAlloc(sizeof(LayerColorTransform), tbgc::kSysAllocZero));
    m_heapEntries |= 1u << layer;
    return m_colorTransforms[layer];
}

void BlendLayerStack::setColorTransform(int layer, const ColorTransform* transform, TempAlloc* allocator)
{
    assert(layer >= 0 && layer < kMaxDepth && "blend layer out of range");
    if (!transform) {
        release(layer);
        return;
    }
    LayerColorTransform* entry = m_colorTransforms[layer];
    if (!entry)
        entry = makeEntry(layer, allocator);
    else if (ownsEntry(layer))
        tbgc::sysFreeIfSet(entry->table);
    entry->table = nullptr;
    entry->transform = *transform;
}

void BlendLayerStack::release(int layer)
{
    assert(layer >= 0 && layer < kMaxDepth && "blend layer out of range");
    LayerColorTransform* entry = m_colorTransforms[layer];
    if (!entry)
        return;
    if (ownsEntry(layer)) {
        tbgc::sysFreeIfSet(entry->table);
        tbgc::sysFree(entry);
        m_heapEntries &= ~(1u << layer);
    }
    m_colorTransforms[layer] = nullptr;
}

void BlendLayerStack::release()
{
    int depth = std::min<int>(m_depth, kMaxDepth);
    for (int layer = 0; layer < depth; ++layer) {
        release(layer);
        m_shaders[layer] = nullptr;
    }
}

} // namespace tapestry
