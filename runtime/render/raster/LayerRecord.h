#pragma once

#include "runtime/render/raster/BlendLayerStack.h"

#include <cstdint>

namespace tapestry {

class RRaster;
class ShaderInstance;
class TempAlloc;
struct ColorLookupTable;

// The blend layers a fill belongs to: a copy of the render walk's layer stack taken when the fill's
// shape was added (RRaster::addShape), with its own copies of the colour-transform entries. Per depth
// from the outermost layer in: the layer's number (the raster's layer counter of the shape that
// opened it), its blend mode, its colour transform with the look-up table built from it on first use,
// and its blend shader (a LayerShader).
//
// While layers are composed the record's current byte holds the depth being composed in bits 0-6,
// with bit 7 set while the tables of that depth and the deeper ones are iterated. It is kept apart
// from the stack's own flag, which band workers read when they copy the record while the painting
// thread composes with it.
//
// A record of a main raster lives on the heap and owns its entries and tables. A band raster's copy
// lives in the band's temporary memory, with its entries and tables, and is never destroyed.
struct LayerRecord : BlendLayerStack {
    static constexpr uint8_t kIterating = 0x80;
    static constexpr uint8_t kDepthMask = 0x7f;

    // A heap copy of a stack (cut at 24 depths).
    static LayerRecord* create(const BlendLayerStack& stack);
    // A copy in a band's temporary memory; null when it does not fit.
    static LayerRecord* createForBand(const LayerRecord& source, TempAlloc& allocator);

    uint8_t current() const { return m_current; }
    void setCurrent(uint8_t value) { m_current = value; }

    // Without an iterator the table of the depth being composed (current & 0x7f); the same once to
    // an iterating caller while bit 7 of current is clear. Otherwise the next depth from
    // (current & 0x7f) + *iterator on that has a table, the iterator moved past it; null at the end.
    // A depth without a transform, or whose kind is 0, has none.
    static ColorLookupTable* transformTable(LayerRecord* layers, RRaster* raster, int32_t* iterator);
    // Builds the table of a depth once: alpha-only scaling (mode 3) when the transform changes nothing
    // but the alpha multiplier (0 to 256), else the unpremultiplied mode (1). A main raster's tables
    // come from the system allocator, a band's from its temporary memory. False when the depth has no
    // table or its memory cannot be had.
    static bool buildTable(LayerRecord* layers, RRaster* raster, int32_t depth);
    // The instance of a depth's blend shader that the raster's thread runs (null without one).
    ShaderInstance* shaderInstance(int32_t depth, const RRaster& raster) const;

private:
    uint8_t m_current = 0;
};

} // namespace tapestry
