#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayRenderer.h"
#include "runtime/movie/NearSearch.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/raster/SPOINT.h"

#include <algorithm>
#include <cstdint>

namespace tapestry {

namespace {

// The touch tolerance radius, in raster units per supersample step.
constexpr int32_t kToleranceUnits = 40;
// A candidate beyond this distance (raster units) never replaces a direct hit.
constexpr int32_t kCandidateDistanceLimit = 20;
// A direct hit at most this many times larger than the candidate stays the target.
constexpr int64_t kAreaRatio = 20;

int64_t areaOf(const SRECT& r) { return r.isEmpty() ? 0 : static_cast<int64_t>(r.xmax - r.xmin) * (r.ymax - r.ymin); }

bool rectContains(const SRECT& r, SPOINT p)
{
    return !r.isEmpty() && p.x >= r.xmin && p.x <= r.xmax && p.y >= r.ymin && p.y <= r.ymax;
}

bool inside(const SRECT& inner, const SRECT& outer)
{
    return !inner.isEmpty() && !outer.isEmpty() && inner.xmin >= outer.xmin && inner.xmax <= outer.xmax
        && inner.ymin >= outer.ymin && inner.ymax <= outer.ymax;
}

// Whether a's branch comes after b's among the children of their nearest common parent.
bool drawnAbove(SObject* a, SObject* b)
{
    for (SObject* pa = a; pa; pa = pa->parent()) {
        for (SObject* pb = b; pb; pb = pb->parent()) {
            if (pa->parent() && pa->parent() == pb->parent()) {
                for (SObject* s = pb->nextSibling(); s; s = s->nextSibling()) {
                    if (s == pa)
                        return true;
                }
                return false;
            }
        }
    }
    return false;
}

} // namespace

SObject* DisplayList::objectAtPoint(const SPOINT& pixelPoint)
{
    if (!m_root || !m_renderer)
        return nullptr;
    int32_t factor = getRasterScale(this);
    SPOINT point { pixelPoint.x * factor, pixelPoint.y * factor };
    return m_renderer->hitTestPoint(*this, point);
}

SObject* DisplayList::findPointerTarget(const SPOINT& pixelPoint, int32_t kind)
{
    if (!m_root)
        return nullptr;
    int32_t factor = getRasterScale(this);
    SPOINT point { pixelPoint.x * factor, pixelPoint.y * factor };
    const SRECT& surfaceBounds = m_mainSurface->bounds();
    if (!rectContains(surfaceBounds, point))
        return nullptr;
    if (m_hitCacheValid && m_hitCacheKind == static_cast<uint8_t>(kind) && m_hitCachePoint[0] == point.x
        && m_hitCachePoint[1] == point.y)
        return m_hitCacheObject;
    m_hitCacheObject = nullptr;
    m_hitCachePoint[0] = point.x;
    m_hitCachePoint[1] = point.y;
    m_hitCacheKind = static_cast<uint8_t>(kind);
    m_hitCacheValid = !m_boundsDirty;

    // The mouse-target traversal finds the direct hit and, within the tolerance radii and the
    // surface, the nearest candidate.
    int32_t radius = kToleranceUnits * factor;
    NearSearch search(point, radius, radius, surfaceBounds);
    SObject* hit = m_renderer ? m_renderer->findMouseTarget(*this, point, &search) : nullptr;
    SObject* candidate = search.best;

    SObject* target = hit;
    if (candidate && candidate != hit) {
        if (!hit) {
            target = candidate;
        } else {
            const SRECT& hitBounds = hit->boundsCache();
            const SRECT& candidateBounds = candidate->boundsCache();
            bool keepHit = !inside(candidateBounds, hitBounds)
                || areaOf(hitBounds) <= kAreaRatio * areaOf(candidateBounds)
                || search.bestDistance >= kCandidateDistanceLimit
                || (m_player && m_player->getContentVersion() > 16 && drawnAbove(hit, candidate));
            if (!keepHit)
                target = candidate;
        }
    }
    m_hitCacheObject = target;
    return target;
}

} // namespace tapestry
