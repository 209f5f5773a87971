/*
 * Finds the display node nearest to a pointer within a tolerance. A NearCandidate's distance
 * shrinks as points of one node are considered, and offer() then keeps that node if it beats the
 * earlier ones.
 */
#include "runtime/movie/NearSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tapestry {

void NearCandidate::consider(SPOINT p)
{
    const int64_t dx = std::llabs(int64_t { p.x } - point.x);
    const int64_t dy = std::llabs(int64_t { p.y } - point.y);
    if (dx >= distance || dy >= distance)
        return;
    // Both are below an int32 distance: the sum of squares fits a float's range.
    const float squared = static_cast<float>(dx * dx + dy * dy);
    // The root is truncated: dx 3 and dy 3 give 4, which does not replace a current distance of 4.
    const auto d = static_cast<int32_t>(std::sqrt(squared));
    if (d < distance) {
        distance = d;
        nearest = p;
    }
}

NearSearch::NearSearch(SPOINT query, int32_t rx, int32_t ry, const SRECT& searchArea)
    : point(query)
    , radiusX(rx)
    , radiusY(ry)
    , area(searchArea)
    , limit(std::max(rx, ry))
    , bestDistance(std::max(rx, ry))
{
}

void NearSearch::reset()
{
    bestDistance = 0;
    container = nullptr;
    limit = 0;
    best = nullptr;
}

void NearSearch::offer(SObject* node, const NearCandidate& candidate)
{
    // A best distance of 0, from an exact hit or reset(), refuses further offers; on a tie the
    // earlier node stays.
    if (bestDistance <= 0 || candidate.distance >= bestDistance)
        return;
    const SPOINT p = candidate.nearest;
    if (area.isEmpty() || p.x < area.xmin || p.x > area.xmax || p.y < area.ymin || p.y > area.ymax)
        return;
    best = node;
    bestPoint = p;
    bestDistance = candidate.distance;
}

} // namespace tapestry
