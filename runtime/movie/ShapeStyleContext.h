#pragma once

#include "runtime/render/raster/MATRIX.h"

#include <cstdint>

namespace tapestry {

class CorePlayer;
class DisplayList;
struct REdge;

// The context record a shape's style readers are handed, one per style pass of a shape: what the
// display list knows of the draw (the root movie's version, the matrix, the player, the display list
// and the head of the shape's render objects) and counters the readers keep, all zero at first.
struct BaseContextRecord {
    BaseContextRecord(CorePlayer* player, DisplayList* displayList, REdge** renderObjects);

    int32_t movieVersion = 0;
    MATRIX matrix {};
    CorePlayer* player = nullptr;
    DisplayList* displayList = nullptr;
    REdge** renderObjects = nullptr;
    int32_t counters[4] {};
};

// The record of one style pass over a shape's definition. The mode and the two style values are the
// style readers' to interpret; the pass state is their scratch space, zero at first.
struct ShapeStyleContext : BaseContextRecord {
    ShapeStyleContext(
        CorePlayer* player, DisplayList* displayList, REdge** renderObjects, uint16_t valueA, uint16_t valueB);

    // The display list's rasterizer factor, or 1 without a display list.
    int32_t antialiasFactor = 1;
    int32_t mode = 2;
    uint16_t styleValueA = 0;
    uint16_t styleValueB = 0;
    uint8_t done = 0;
    int32_t count = 0;
    uint8_t pending = 0;
    uint8_t passState[56] {};
};

// Constructs the record in memory (at least sizeof(ShapeStyleContext) bytes, suitably aligned) and
// answers it. The display-list code passes two values of the character record, the character
// renderer 0 and 0.
ShapeStyleContext* newShapeStyleContext(void* memory, CorePlayer* player, DisplayList* displayList,
    REdge** renderObjects, uint16_t valueA, uint16_t valueB);

} // namespace tapestry
