#pragma once

#include "runtime/render/raster/SPOINT.h"
#include "runtime/render/raster/SRECT.h"

#include <cstdint>

namespace tapestry {

class SObject;

// One node's part of a touch-tolerance search: the nearest point of the node to the query point
// found so far and its distance (starting at the search limit). Lives for one node's test.
struct NearCandidate {
    SPOINT point { 0, 0 };
    int32_t limit = 0;
    SPOINT nearest { 0, 0 };
    int32_t distance = 0;

    NearCandidate() = default;
    NearCandidate(SPOINT query, int32_t searchLimit)
        : point(query)
        , limit(searchLimit)
        , distance(searchLimit)
    {
    }
    // Takes p as the nearest point when it is closer than the current distance; a point whose dx or
    // dy alone is not below the distance is ignored without computing its distance.
    void consider(SPOINT p);
};

// The touch-tolerance record of one pointer query, owned by the caller and threaded through the
// hit-test traversal: the query point, the search radii, the area candidates must lie in, and the
// best candidate offered so far (its node, point and distance) with the container credited for it.
struct NearSearch {
    SPOINT point { 0, 0 };
    int32_t radiusX = 0;
    int32_t radiusY = 0;
    SRECT area = SRECT::empty();
    int32_t limit = 0;
    SObject* container = nullptr;
    SObject* best = nullptr;
    SPOINT bestPoint { 0, 0 };
    int32_t bestDistance = 0;

    NearSearch() = default;
    // limit and bestDistance start at the larger radius.
    NearSearch(SPOINT query, int32_t rx, int32_t ry, const SRECT& searchArea);
    // Clears the best distance, the container, the limit and the best node.
    void reset();
    // Credits the candidate to node when it is closer than the best so far and its nearest point lies
    // inside the area (edges included).
    void offer(SObject* node, const NearCandidate& candidate);
};

} // namespace tapestry
