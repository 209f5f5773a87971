#pragma once

#include "runtime/render/raster/ColorTransform.h"

#include <cstdint>

namespace tapestry {

class TempAlloc;

// The colour transform of one blend layer, with the look-up table built from it on first use.
struct LayerColorTransform {
    ColorTransform transform;
    void* table;
};

// The blend layers open at one level of the render walk. Each nesting level has its own stack,
// copied from its parent's with copyFrom. Per layer: a 16-bit value of the character renderer, a
// blend mode, a colour-transform entry (none when absent) and the layer's shader (blend mode 15).
//
// A colour-transform entry comes from the render pass's TempAlloc when there is one (it goes away
// with the pass) or else from the heap; the stack frees its heap entries, and the tables they point
// to, when they are released and when it is destroyed.
class BlendLayerStack {
public:
    static constexpr int kMaxDepth = 24;

    BlendLayerStack() = default;
    ~BlendLayerStack();
    BlendLayerStack(const BlendLayerStack&) = delete;
    BlendLayerStack& operator=(const BlendLayerStack&) = delete;

    // A source depth of 0 only sets the depth to 0. Otherwise the depth becomes min(source depth,
    // 24) (entries between the old and a greater new depth are first cleared); the flag, the layer
    // values, the blend modes and the shaders are copied, and each colour-transform entry is copied
    // into a new or reused entry (its table is not shared: it is built again on use), or released
    // when the source has none.
    void copyFrom(const BlendLayerStack& source, TempAlloc* allocator);
    // None releases the layer's entry; otherwise the entry is made when absent, reset to the identity
    // without a table, and overwritten with the transform.
    void setColorTransform(int layer, const ColorTransform* transform, TempAlloc* allocator);
    // Frees the layer's entry (and its table) when it came from the heap; forgets it either way.
    void release(int layer);
    // Releases the entry and forgets the shader of every layer below the depth; the depth stays. A
    // render walk releases its copy of the stack this way when it leaves the node it was made for.
    void release();

    uint8_t depth() const { return m_depth; }
    void setDepth(uint8_t depth) { m_depth = depth; }
    uint8_t flag() const { return m_flag; }
    void setFlag(uint8_t flag) { m_flag = flag; }
    uint16_t layerValue(int layer) const { return m_layerValues[layer]; }
    void setLayerValue(int layer, uint16_t value) { m_layerValues[layer] = value; }
    uint8_t blendMode(int layer) const { return m_blendModes[layer]; }
    void setBlendMode(int layer, uint8_t mode) { m_blendModes[layer] = mode; }
    LayerColorTransform* colorTransform(int layer) const { return m_colorTransforms[layer]; }
    void* shader(int layer) const { return m_shaders[layer]; }
    void setShader(int layer, void* shader) { m_shaders[layer] = shader; }
    // Some colour-transform entry came from the heap.
    bool hasHeapEntries() const { return m_heapEntries != 0; }

private:
    LayerColorTransform* makeEntry(int layer, TempAlloc* allocator);
    bool ownsEntry(int layer) const { return m_heapEntries & (1u << layer); }

    uint8_t m_depth = 0;
    uint8_t m_flag = 0;
    uint16_t m_layerValues[kMaxDepth] = {};
    uint8_t m_blendModes[kMaxDepth] = {};
    LayerColorTransform* m_colorTransforms[kMaxDepth] = {};
    void* m_shaders[kMaxDepth] = {};
    uint32_t m_heapEntries = 0; // bit per layer: the entry came from the heap
};

// The name the display walks use for the stack they pass down the tree.
using BlendStack = BlendLayerStack;

} // namespace tapestry
