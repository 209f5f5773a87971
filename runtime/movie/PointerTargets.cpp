#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/raster/SPOINT.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tapestry {

namespace {

// The side of the touch tolerance square, in raster units per supersample step.
constexpr int32_t kToleranceUnits = 40;
// A candidate beyond this distance (raster units) never replaces a direct hit.
constexpr int32_t kCandidateDistanceLimit = 20;
// A direct hit at most this many times larger than the candidate stays the target.
constexpr int64_t kAreaRatio = 20;

int64_t areaOf(const SRECT& r) { return r.isEmpty() ? 0 : static_cast<int64_t>(r.xmax - r.xmin) * (r.ymax - r.ymin); }

bool contains(const SRECT& r, SPOINT p)
{
    return !r.isEmpty() && p.x >= r.xmin && p.x <= r.xmax && p.y >= r.ymin && p.y <= r.ymax;
}

bool inside(const SRECT& inner, const SRECT& outer)
{
    return !inner.isEmpty() && !outer.isEmpty() && inner.xmin >= outer.xmin && inner.xmax <= outer.xmax
        && inner.ymin >= outer.ymin && inner.ymax <= outer.ymax;
}

// The query over the tree by cached device bounds: the topmost node whose bounds hold the point, and
// the nearest other node whose bounds meet the tolerance square. Buttons answer for their whole
// subtree; other nodes are hit through their children, or by their own bounds without children.
struct HitQuery {
    SPOINT point;
    SRECT tolerance;
    SObject* hit = nullptr;
    SObject* candidate = nullptr;
    int32_t candidateDistance = 0;

    void visit(SObject* node)
    {
        if (!node->isVisible())
            return;
        bool unit = node->kind() == SCharacter::kButton || node->wantsButtonEvents() || !node->firstChild();
        if (!unit) {
            for (SObject* child = node->firstChild(); child; child = child->nextSibling())
                visit(child);
            return;
        }
        const SRECT& bounds = node->boundsCache();
        if (bounds.isEmpty())
            return;
        if (contains(bounds, point)) {
            // Later nodes are drawn above earlier ones.
            hit = node;
            return;
        }
        if (!SRECT::touches(bounds, tolerance))
            return;
        int64_t dx = point.x < bounds.xmin ? bounds.xmin - point.x : point.x > bounds.xmax ? point.x - bounds.xmax : 0;
        int64_t dy = point.y < bounds.ymin ? bounds.ymin - point.y : point.y > bounds.ymax ? point.y - bounds.ymax : 0;
        auto distance = static_cast<int32_t>(std::lround(std::sqrt(static_cast<double>(dx * dx + dy * dy))));
        if (!candidate || distance < candidateDistance) {
            candidate = node;
            candidateDistance = distance;
        }
    }
};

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
    if (!m_root)
        return nullptr;
    int32_t factor = getRasterScale(this);
    SPOINT point { pixelPoint.x * factor, pixelPoint.y * factor };
    HitQuery query { point, SRECT::empty() };
    query.visit(m_root);
    return query.hit;
}

SObject* DisplayList::findPointerTarget(const SPOINT& pixelPoint, int32_t kind)
{
    if (m_host->isGpuReady() || !m_root)
        return nullptr;
    int32_t factor = getRasterScale(this);
    SPOINT point { pixelPoint.x * factor, pixelPoint.y * factor };
    const SRECT& surfaceBounds = m_mainSurface->bounds();
    if (!contains(surfaceBounds, point))
        return nullptr;
    if (m_hitCacheValid && m_hitCacheKind == static_cast<uint8_t>(kind) && m_hitCachePoint[0] == point.x
        && m_hitCachePoint[1] == point.y)
        return m_hitCacheObject;
    m_hitCacheObject = nullptr;
    m_hitCachePoint[0] = point.x;
    m_hitCachePoint[1] = point.y;
    m_hitCacheKind = static_cast<uint8_t>(kind);
    m_hitCacheValid = !m_boundsDirty;

    int32_t half = kToleranceUnits * factor / 2;
    SRECT tolerance { point.x - half, point.x + half, point.y - half, point.y + half };
    tolerance.xmin = std::max(tolerance.xmin, surfaceBounds.xmin);
    tolerance.xmax = std::min(tolerance.xmax, surfaceBounds.xmax);
    tolerance.ymin = std::max(tolerance.ymin, surfaceBounds.ymin);
    tolerance.ymax = std::min(tolerance.ymax, surfaceBounds.ymax);
    HitQuery query { point, tolerance };
    query.visit(m_root);

    SObject* target = query.hit;
    if (query.candidate) {
        if (!query.hit) {
            target = query.candidate;
        } else {
            const SRECT& hitBounds = query.hit->boundsCache();
            const SRECT& candidateBounds = query.candidate->boundsCache();
            bool keepHit = !inside(candidateBounds, hitBounds)
                || areaOf(hitBounds) <= kAreaRatio * areaOf(candidateBounds)
                || query.candidateDistance >= kCandidateDistanceLimit
                || (m_player && m_player->getContentVersion() > 16 && drawnAbove(query.hit, query.candidate));
            if (!keepHit)
                target = query.candidate;
        }
    }
    m_hitCacheObject = target;
    return target;
}

} // namespace tapestry
