/*
 * Copies a blend layer stack into a record and hands out, per depth, the colour look-up table and
 * the blend shader instance for the calling thread. transformTable goes through buildTable, which
 * fills a depth's table on first request and keeps it in the entry, so later requests on the same
 * record reuse it. The raster's worker index decides both where table memory comes from and which
 * shader instance is returned.
 */
#include "runtime/render/raster/LayerRecord.h"

#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/render/raster/ColorLookupTable.h"
#include "runtime/render/raster/LayerShader.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/TempAlloc.h"

#include <new>

namespace tapestry {

LayerRecord* LayerRecord::create(const BlendLayerStack& stack)
{
    auto* record = new LayerRecord;
    // No allocator: every entry comes from the heap and is freed with the record.
    record->copyFrom(stack, nullptr);
    return record;
}

LayerRecord* LayerRecord::createForBand(const LayerRecord& source, TempAlloc& allocator)
{
    void* memory = allocator.allocate(sizeof(LayerRecord));
    if (!memory)
        return nullptr;
    auto* record = new (memory) LayerRecord;
    record->copyFrom(source, &allocator);
    // An entry that did not fit came from the heap; nothing would free it, so the copy is given up.
    if (record->hasHeapEntries()) {
        // The record lies in the allocator's memory, so its destructor is run by hand; delete
        // would hand the heap a block it never gave out.
        record->~LayerRecord();
        return nullptr;
    }
    return record;
}

bool LayerRecord::buildTable(LayerRecord* layers, RRaster* raster, int32_t depth)
{
    if (!layers || !raster || depth < 0 || depth >= layers->depth())
        return false;
    LayerColorTransform* entry = layers->colorTransform(depth);
    if (!entry || entry->transform.isIdentity())
        return false;
    if (entry->table)
        return true;
    void* memory = nullptr;
    if (raster->workerIndex < 0)
        memory = tbgc::sysAlloc(sizeof(ColorLookupTable), tbgc::kSysAllocZero | tbgc::kSysAllocCanFail);
    else if (raster->tempAllocator)
        memory = raster->tempAllocator->allocate(sizeof(ColorLookupTable));
    if (!memory)
        return false;
    auto* table = new (memory) ColorLookupTable {};
    const ColorTransform& transform = entry->transform;
    if (transform.isAlphaScaleOnly()) {
        table->mode = ColorLookupTable::kAlphaOnly;
        table->multipliers[ColorLookupTable::kAlpha] = transform.alphaMultiplier;
    } else {
        // Any other transform builds the four channel tables in the unpremultiplied mode.
        makeColorLookupTable(*raster, &transform, *table, true);
    }
    // Stored only once filled, so the entry never points to a half-built table, and a failed
    // allocation leaves it null for a later call to try again.
    entry->table = table;
    return true;
}

ColorLookupTable* LayerRecord::transformTable(LayerRecord* layers, RRaster* raster, int32_t* iterator)
{
    if (!layers)
        return nullptr;
    const int32_t base = layers->current() & kDepthMask;
    auto tableOf = [&](int32_t depth) {
        return buildTable(layers, raster, depth) ? static_cast<ColorLookupTable*>(layers->colorTransform(depth)->table)
                                                 : nullptr;
    };
    if (!iterator)
        return tableOf(base);
    if (!(layers->current() & kIterating)) {
        // One table only: an iterating caller gets it once.
        if (*iterator)
            return nullptr;
        *iterator = 1;
        return tableOf(base);
    }
    // With base 2, five depths and *iterator 0, a first table found at depth 3 sets *iterator to
    // 2, so the next call starts at depth 4.
    for (int32_t depth = base + *iterator; depth < layers->depth(); ++depth) {
        if (ColorLookupTable* table = tableOf(depth)) {
            *iterator = depth - base + 1;
            return table;
        }
    }
    // Parks the iterator at the end, so further calls return null without trying the same depths
    // again.
    if (layers->depth() > base + *iterator)
        *iterator = layers->depth() - base;
    return nullptr;
}

ShaderInstance* LayerRecord::shaderInstance(int32_t depth, const RRaster& raster) const
{
    if (depth < 0 || depth >= this->depth())
        return nullptr;
    const auto* layerShader = static_cast<const LayerShader*>(shader(depth));
    // Worker 14 maps to 15, the last instance; a higher worker index gets null instead of a read
    // past the array.
    int32_t index = raster.workerIndex + 1;
    if (!layerShader || index < 0 || index >= LayerShader::kInstances)
        return nullptr;
    return layerShader->instances[index];
}

} // namespace tapestry
