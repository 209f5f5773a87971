/*
 * Builds the record of one style pass in storage the caller supplies, keeping the player, list and
 * edge pointers without owning them.
 */
#include "runtime/movie/ShapeStyleContext.h"

#include "runtime/movie/DisplayList.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/raster/RRaster.h"

#include <new>

namespace tapestry {

BaseContextRecord::BaseContextRecord(CorePlayer* player, DisplayList* list, REdge** objects)
    : movieVersion(player ? player->rootMovieVersion() : 0)
    , player(player)
    , displayList(list)
    , renderObjects(objects)
{
    // The identity's number form follows the player's version rules; a null player gets fixed
    // point.
    if (player && player->usesVersion8Rules())
        matrix.setFloatIdentity();
    else
        matrix.setFixedIdentity();
}

// The factor is copied once, so later raster changes don't reach this record; a list without a
// raster also gives 1.
ShapeStyleContext::ShapeStyleContext(
    CorePlayer* player, DisplayList* list, REdge** objects, uint16_t valueA, uint16_t valueB)
    : BaseContextRecord(player, list, objects)
    , antialiasFactor(list && list->raster() ? list->raster()->factor : 1)
    , styleValueA(valueA)
    , styleValueB(valueB)
{
}

ShapeStyleContext* newShapeStyleContext(
    void* memory, CorePlayer* player, DisplayList* list, REdge** objects, uint16_t valueA, uint16_t valueB)
{
    // A failed allocation can be passed straight in: null comes back and no constructor runs.
    if (!memory)
        return nullptr;
    return new (memory) ShapeStyleContext(player, list, objects, valueA, valueB);
}

} // namespace tapestry
