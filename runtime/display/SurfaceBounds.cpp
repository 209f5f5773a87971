#include "runtime/display/SurfaceBounds.h"

#include "runtime/display/Node3D.h"
#include "runtime/display/NodeMatrices.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/SObjectAuxiliaryData.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PerspectiveRecord.h"
#include "runtime/render/bitmaps/ProjectedSurface.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/RenderContext.h"
#include "runtime/render/raster/SPOINT.h"
#include "runtime/render/raster/SRECT.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

namespace {

// The surface a node renders through: its own with a requested mode (the layout that follows the
// walk makes it the current one), and never for a clip layer.
DisplaySurface* activeOwnSurface(const SObject* node)
{
    return node->surfaceNextModeActive() ? node->filterSurface() : nullptr;
}

// A cached sprite whose surface, subtree and linear matrix are as they were at the last walk keeps its
// bounds: they only move with the matrix's translation.
bool keepsItsBounds(const SObject* node, const DisplaySurface& surface, const MATRIX& device)
{
    const int32_t kind = node->kind();
    if ((kind != SCharacter::kSprite && kind != SCharacter::kMovieCopy) || !surface.enabled()
        || surface.contentChanged()
        || (surface.flags() & (DisplaySurface::kFiltersMustRun | DisplaySurface::kForceRedraw))
        || (node->flags() & (SObject::kIsMask | SObject::kNeedsRedraw | SObject::kChildNeedsRedraw))
        || node->maskPartner())
        return false;
    if (const DisplayList* list = node->getDisplayList(); list && list->layout3DPending())
        return false;
    const MATRIX& content = surface.contentMatrix;
    return content.getA() == device.getA() && content.getB() == device.getB() && content.getC() == device.getC()
        && content.getD() == device.getD();
}

void addTo(SRECT* out, const SRECT& rect)
{
    if (out)
        SRECT::unionOf(*out, *out, rect);
}

// A node whose surface has a 3-D record and asks for a surface mode (not a clip layer).
bool isActive3D(const SObject* node)
{
    const DisplaySurface* own = node->filterSurface();
    return own && own->record3D() && own->requestedMode().active() && !node->clipDepth();
}

// Bounds in raster units aligned outward to whole pixels and grown by two pixels on every side.
void alignAndGrow(SRECT& rect, int32_t k)
{
    if (rect.isEmpty())
        return;
    rect.alignOut(k);
    rect.outset(2 * k);
}

// Raster units back to twips at the supersample factor (truncated toward zero).
SRECT toTwips(const SRECT& rect, int32_t k)
{
    auto twips = [k](int32_t v) { return static_cast<int32_t>(int64_t { v } * 20 / k); };
    return { twips(rect.xmin), twips(rect.xmax), twips(rect.ymin), twips(rect.ymax) };
}

// Whole pixels (rounded up) of a length in raster units.
int32_t pixelsOf(const SRECT& rect, bool horizontal, int32_t k)
{
    if (rect.isEmpty())
        return 0;
    const int64_t length = horizontal ? int64_t { rect.xmax } - rect.xmin : int64_t { rect.ymax } - rect.ymin;
    return static_cast<int32_t>((length + k - 1) / k);
}

// Moves the record's polygon and projected bounds by (dx, dy) raster units.
void moveProjected(ProjectedSurfaceRecord& record, int32_t dx, int32_t dy)
{
    record.offsetOutline(dx, dy);
    SRECT& bounds = record.projectedBounds;
    if (!bounds.isEmpty()) {
        bounds.xmin += dx;
        bounds.xmax += dx;
        bounds.ymin += dy;
        bounds.ymax += dy;
    }
}

// The filter size of a 3-D surface from a rectangle in raster units; a new size invalidates the node
// unless it is locked.
void setFilterSizeFrom(SObject* node, DisplaySurface& surface, const SRECT& rect, int32_t k)
{
    const int32_t width = pixelsOf(rect, true, k);
    const int32_t height = pixelsOf(rect, false, k);
    if ((width != surface.filterWidth() || height != surface.filterHeight()) && !(node->flags() & 0x3))
        node->invalidate(1);
    surface.setFilterSize(width, height);
}

// The bounds walk's clip by the node's mask: the mask's device bounds taken into the space the walk
// bounds the node in (walk, the matrix its own bounds were taken under). False when the node keeps
// its bounds (no mask, a mask drawn through a surface of its own, or a mask that cannot be bounded).
bool maskClipInWalk(SObject* node, const MATRIX& walk, SRECT& clip)
{
    SObject* mask = (node->flags() & SObject::kIsMask) ? nullptr : node->maskPartner();
    if (!mask || activeOwnSurface(mask) || Node3D::is3D(node) || Node3D::find3DAncestor(node))
        return false;
    RenderContext maskParents;
    NodeMatrices::concatenatedMatrixTo(mask, mask, maskParents, false, false, false, false);
    SRECT maskBounds = SRECT::empty();
    if (!SurfaceBounds::calcDeviceBounds(mask, maskParents.matrix, maskBounds))
        return false;
    // The walk's matrix may differ from the node's device matrix (a cache-as-bitmap matrix, a node laid
    // out in its own space): the mask's bounds follow the node into the walk's space.
    RenderContext nodeParents;
    NodeMatrices::concatenatedMatrixTo(node, node, nodeParents, false, false, false, false);
    MATRIX own = node->matrix();
    MATRIX real;
    MATRIX::concat(own, nodeParents.matrix, real);
    const bool same = real.isFloat == walk.isFloat && real.tx == walk.tx && real.ty == walk.ty
        && real.getA() == walk.getA() && real.getB() == walk.getB() && real.getC() == walk.getC()
        && real.getD() == walk.getD();
    if (same || maskBounds.isEmpty()) {
        clip = maskBounds;
        return true;
    }
    MATRIX back;
    if (!MATRIX::invert(real, back, nullptr))
        return false;
    MATRIX into = walk;
    MATRIX toWalk;
    MATRIX::concat(back, into, toWalk);
    toWalk.transformRect(maskBounds, clip);
    return true;
}

} // namespace

void SurfaceBounds::calcSurfaceBounds(SObject* node, const MATRIX& parentMatrix, SRECT* out, const MATRIX* filterMatrix,
    SRECT* filterOut, const SPOINT* contentOffset)
{
    MATRIX own = node->matrix();
    MATRIX parent = parentMatrix;
    MATRIX device;
    MATRIX::concat(own, parent, device);

    // A node's own perspective is centred on a point of its content: the scroll rectangles above the
    // node move that point with it.
    if (PerspectiveRecord* own = node->perspectiveProjection();
        own && node->parent() && node->kind() != SCharacter::kMovieRoot) {
        own->scrollOffsetX = contentOffset ? contentOffset->x : 0;
        own->scrollOffsetY = contentOffset ? contentOffset->y : 0;
    }

    DisplaySurface* surface = activeOwnSurface(node);
    // A surface made before its node joined the list takes the list's stage scale from now on, and
    // the supersample factor of the target it draws into.
    if (surface) {
        if (surface->displayList() != node->getDisplayList())
            surface->setDisplayList(node->getDisplayList());
        surface->raster().factor = NodeMatrices::supersampleFactor(node);
    }
    // The surface a 3-D node draws into keeps its bitmaps while the node is laid out; its own bounds
    // computed again, it no longer needs to.
    if (surface && surface->record3D() && !node->clipDepth()) {
        if (PerspectiveRecord* projection = Node3D::findPerspectiveProjection(node)) {
            if (DisplaySurface* target = node->surface())
                target->setFlag(DisplaySurface::kHas3DDescendant, true);
            if (DisplayList* list = node->getDisplayList())
                list->setLayout3DPending();
            layout3DSurface(node, parentMatrix, out, nullptr, projection, contentOffset);
            return;
        }
    }
    const bool usedAsMask = node->flags() & SObject::kIsMask;
    const CacheAsBitmapMatrix* cacheRecord = node->cacheAsBitmapMatrix();
    const bool cacheMatrix = surface && cacheRecord && !surface->record3D() && !usedAsMask
        && (surface->requestedMode().bits & SurfaceMode::kCacheAsBitmap);
    // The correction from the cache matrix's space back to the device.
    MATRIX correction;
    bool corrected = false;
    if (cacheMatrix) {
        MATRIX scaled;
        surface->deviceScaleMatrix(cacheRecord->matrix, NodeMatrices::stageScale(surface), scaled);
        MATRIX inverse;
        MATRIX::invert(scaled, inverse, surface->raster().host);
        MATRIX::concat(inverse, device, correction);
        device = scaled;
        corrected = true;
    }

    if (!out && !filterOut && !surface && node->kind() != SCharacter::kEditText) {
        // Only the surfaces deeper down need their layout.
        for (SObject* child = node->firstChild(); child; child = child->nextSibling())
            calcSurfaceBounds(child, device, nullptr, nullptr, nullptr, contentOffset);
        return;
    }
    if (!surface && usedAsMask)
        return;
    if (surface && !filterMatrix && keepsItsBounds(node, *surface, device)) {
        SRECT bounds = surface->filterBounds;
        if (!bounds.isEmpty()) {
            bounds.xmin += device.tx;
            bounds.xmax += device.tx;
            bounds.ymin += device.ty;
            bounds.ymax += device.ty;
        }
        if (corrected) {
            SRECT moved;
            correction.transformRect(bounds, moved);
            bounds = moved;
        }
        addTo(out, bounds);
        return;
    }

    // A scrolling surface moves its subtree's content by its scroll position, on the device in whole
    // pixels (cut toward zero).
    SPOINT offset = contentOffset ? *contentOffset : SPOINT { 0, 0 };
    const SPOINT* childOffset = contentOffset;
    if (surface && (surface->requestedMode().bits & SurfaceMode::kScrollRect)) {
        const int32_t k = std::max(1, surface->raster().factor);
        const double sx = surface->requestedMode().scrollX;
        const double sy = surface->requestedMode().scrollY;
        auto wholePixels = [k](double v) {
            const double clamped = std::clamp(std::trunc(v), -1073741824.0, 1073741823.0);
            const auto units = static_cast<int32_t>(clamped);
            return units / k * k;
        };
        offset.x += wholePixels(device.getA() * sx + device.getC() * sy);
        offset.y += wholePixels(device.getB() * sx + device.getD() * sy);
        childOffset = &offset;
    }

    if (surface)
        surface->setFlag(DisplaySurface::kHas3DDescendant, false);
    MATRIX filter;
    if (filterMatrix) {
        MATRIX second = *filterMatrix;
        MATRIX::concat(own, second, filter);
    }

    // A rotated or skewed node over an opaque background lays out in its own space.
    const bool ownSpace = surface && (surface->requestedMode().bits & SurfaceMode::kOpaqueBackground)
        && !(surface->requestedMode().bits & SurfaceMode::kScrollRect) && DisplaySurface::rotatesOrSkews(device);
    MATRIX walk = device;
    if (ownSpace)
        walk.setIdentity(surface->raster().host);

    SRECT ownBounds;
    node->getBounds(1, ownBounds);
    SRECT bounds;
    walk.transformRect(ownBounds, bounds);
    SRECT filterBounds = SRECT::empty();
    if (filterMatrix)
        filter.transformRect(ownBounds, filterBounds);
    for (SObject* child = node->firstChild(); child; child = child->nextSibling()) {
        SRECT childBounds = SRECT::empty();
        SRECT childFilterBounds = SRECT::empty();
        calcSurfaceBounds(child, walk, &childBounds, filterMatrix ? &filter : nullptr,
            filterMatrix ? &childFilterBounds : nullptr, childOffset);
        SRECT::unionOf(bounds, bounds, childBounds);
        SRECT::unionOf(filterBounds, filterBounds, childFilterBounds);
    }
    // A node shows only inside its mask: its bounds stop at the mask's.
    SRECT maskClip;
    if (!filterMatrix && maskClipInWalk(node, walk, maskClip))
        intersectRect(bounds, maskClip, bounds);

    if (surface) {
        const FilterScale stageScale = NodeMatrices::stageScale(surface);
        if (filterMatrix)
            surface->setBounds(filter, filterBounds, cacheMatrix, stageScale);
        surface->setBounds(device, bounds, cacheMatrix, stageScale);
    }
    if (corrected) {
        SRECT moved;
        correction.transformRect(bounds, moved);
        bounds = moved;
    }
    addTo(out, bounds);
    addTo(filterOut, filterBounds);
}

namespace {

// A 3-D surface at the top of its subtree: the projection takes the stage's supersample factor and
// the device centre of this walk, and the surface's working matrix the parent's placement on the
// device (moved back by the scroll rectangles above), depth in the same units as its x and y.
void placeUnderProjection(SObject* node, const MATRIX& parentMatrix, const SPOINT* contentOffset, int32_t k,
    PerspectiveRecord* projection, ProjectedSurfaceRecord* record, MATRIX& placed)
{
    int32_t width, height;
    Node3D::stageSize(node, width, height);
    MATRIX device;
    Node3D::deviceMatrix(node, device);
    // The stage may have changed its quality or its place since the projection was built: it
    // takes the supersample factor and the device centre of this walk. The centre of a node's
    // own projection lies in that node's space.
    const float scale = static_cast<float>(k);
    double centreX, centreY;
    Node3D::projectionCentre(node, *projection, centreX, centreY);
    const float deviceX = static_cast<float>(centreX) * scale + static_cast<float>(device.tx)
        - static_cast<float>(projection->scrollOffsetX);
    const float deviceY = static_cast<float>(centreY) * scale + static_cast<float>(device.ty)
        - static_cast<float>(projection->scrollOffsetY);
    if (projection->scale != scale || projection->deviceCenterX != deviceX || projection->deviceCenterY != deviceY)
        projection->invalidate();
    projection->recompute(width, height, scale, device);
    projection->deviceCenterX = deviceX;
    projection->deviceCenterY = deviceY;
    // The parent's placement on the device, depth in the same units as its x and y.
    const double a = parentMatrix.getA(), b = parentMatrix.getB(), c = parentMatrix.getC(), d = parentMatrix.getD();
    const double area = std::fabs(a * d - b * c);
    // The scroll rectangles above move the subtree as they move their flat content.
    if (contentOffset) {
        placed.tx
            = static_cast<int32_t>(std::clamp<int64_t>(int64_t { placed.tx } - contentOffset->x, INT32_MIN, INT32_MAX));
        placed.ty
            = static_cast<int32_t>(std::clamp<int64_t>(int64_t { placed.ty } - contentOffset->y, INT32_MIN, INT32_MAX));
    }
    Matrix4x4 placement;
    Matrix4x4::fromMATRIX(placement, placed, static_cast<float>(std::isfinite(area) ? std::sqrt(area) : 0));
    multiplyMatrix4x4(record->working, record->working, placement);
    Matrix4x4::translation(
        record->working, -projection->deviceCenterX, -projection->deviceCenterY, projection->focalLength, false);
}

} // namespace

void SurfaceBounds::layout3DSurface(SObject* node, const MATRIX& parentMatrix, SRECT* out,
    const Matrix4x4* parentWorking, PerspectiveRecord* projection, const SPOINT* contentOffset)
{
    DisplaySurface* surface = node->filterSurface();
    ProjectedSurfaceRecord* record = surface ? surface->record3D() : nullptr;
    if (!record || !projection)
        return;
    if (surface->displayList() != node->getDisplayList())
        surface->setDisplayList(node->getDisplayList());
    const int32_t k = std::max(1, NodeMatrices::supersampleFactor(node));
    const float s = static_cast<float>(k) / 20;
    surface->raster().factor = k;
    record->surface = surface;
    record->working = record->matrix;
    // The parent's placement a 3-D container draws its own content under: at the top of a subtree
    // moved back by the scroll rectangles above, as its children's planes are.
    MATRIX placed = parentMatrix;

    if (parentWorking) {
        multiplyMatrix4x4(record->working, record->working, *parentWorking);
    } else {
        placeUnderProjection(node, parentMatrix, contentOffset, k, projection, record, placed);
    }
    record->projection = projection;

    bool has3DChild = false;
    for (SObject* child = node->firstChild(); child && !has3DChild; child = child->nextSibling())
        has3DChild = isActive3D(child);
    MATRIX flat;
    flat.setScaleFloat(s, s);
    MATRIX content = flat;
    bool projectsChildren = false;
    if (!has3DChild) {
        record->kind = ProjectedSurfaceRecord::kFlattened;
    } else if (surface->filters().empty() && node->blendMode() < 2) {
        record->kind = ProjectedSurfaceRecord::kFlattened;
        projectsChildren = true;
    } else {
        record->kind = ProjectedSurfaceRecord::kContainer;
        projectsChildren = true;
        content = placed;
    }
    record->projectsChildren = projectsChildren;

    SRECT projected = SRECT::empty();
    SRECT flatBounds = SRECT::empty();
    SRECT ownBounds;
    node->getBounds(1, ownBounds);
    content.transformRect(ownBounds, flatBounds);
    record->flattenedChildren
        = record->kind != ProjectedSurfaceRecord::kContainer && node->firstChild() && !flatBounds.isEmpty();
    alignAndGrow(flatBounds, k);
    for (SObject* child = node->firstChild(); child; child = child->nextSibling()) {
        if (projectsChildren && !isActive3D(child) && !child->clipDepth())
            Node3D::ensure3DSurface(child);
        SRECT childBounds = SRECT::empty();
        if (isActive3D(child)) {
            layout3DSurface(child, content, &childBounds, &record->working, projection, contentOffset);
            SRECT::unionOf(projected, projected, childBounds);
        } else {
            calcSurfaceBounds(child, content, &childBounds, nullptr, nullptr, contentOffset);
            alignAndGrow(childBounds, k);
            SRECT::unionOf(flatBounds, flatBounds, childBounds);
        }
    }

    record->projectedBounds = SRECT::empty();
    const FilterScale stageScale = surface->displayList() ? NodeMatrices::stageScale(surface) : FilterScale {};
    if (record->kind == ProjectedSurfaceRecord::kContainer || flatBounds.isEmpty()) {
        if (projected.isEmpty()) {
            surface->contentBounds = surface->filterBounds = { 0, 0, 0, 0 };
        } else {
            if (!flatBounds.isEmpty())
                SRECT::unionOf(projected, projected, flatBounds);
            record->layoutBounds = projected;
            surface->contentBounds = projected;
            if (surface->filters().empty())
                surface->filterBounds = projected;
            else
                record->growByFilters(static_cast<float>(k), projected, stageScale);
        }
    } else {
        surface->contentBounds = flatBounds.xmax > flatBounds.xmin && flatBounds.ymax > flatBounds.ymin
            ? flatBounds
            : SRECT { 0, 0, 0, 0 };
        if (!projectsChildren) {
            record->growByFilters(static_cast<float>(k), flatBounds, FilterScale {});
            setFilterSizeFrom(node, *surface, surface->filterBounds, k);
        } else {
            surface->filterBounds = surface->contentBounds;
            setFilterSizeFrom(node, *surface, surface->contentBounds, k);
        }
        SRECT drawn;
        record->project(projection, toTwips(flatBounds, k), drawn, true);
        SRECT::unionOf(projected, projected, record->projectedBounds);
        if (projectsChildren) {
            record->growByFilters(static_cast<float>(k), projected, stageScale);
            setFilterSizeFrom(node, *surface, surface->filterBounds, k);
        }
        record->layoutBounds = projected;
        // The new polygon lies in the device space of the stage: it takes the ancestors' offset of
        // the last placement at once (the surface's next placement moves it by a change of that
        // offset), so that a subtree the next dirty pass leaves alone keeps its planes in place.
        moveProjected(*record, -record->ancestorOffsetX, -record->ancestorOffsetY);
        if (record->pendingDraw) {
            for (SObject* above = node->parent(); above; above = above->parent())
                above->setFlags(SObject::kChildNeedsRedraw);
            node->setFlags(SObject::kNeedsRedraw);
        }
    }
    // The surface's content is drawn flat, the content bounds' top-left at pixel (0, 0): the node's
    // twips at the supersample factor, or, for a 3-D container, in its parent's space on the device
    // (its children's planes lie there too).
    surface->contentMatrix = content;
    surface->contentMatrix.tx = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t { content.tx } - surface->contentBounds.xmin, INT32_MIN, INT32_MAX));
    surface->contentMatrix.ty = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t { content.ty } - surface->contentBounds.ymin, INT32_MIN, INT32_MAX));
    if (!(node->flags() & SObject::kIsMask))
        addTo(out, projected);
}

namespace {

// Adds the node's own bounds, placed by its matrix under the given one, to the bounds; answers the
// node's concatenated matrix.
MATRIX addPlacedBounds(SObject* node, const MATRIX& matrix, SRECT& bounds)
{
    MATRIX own = node->matrix();
    MATRIX parent = matrix;
    MATRIX concatenated;
    MATRIX::concat(own, parent, concatenated);
    SRECT ownBounds;
    node->getBounds(1, ownBounds);
    SRECT placed;
    concatenated.transformRect(ownBounds, placed);
    SRECT::unionOf(bounds, bounds, placed);
    return concatenated;
}

} // namespace

void SurfaceBounds::flatLocalBounds(SObject* node, const MATRIX& matrix, SRECT& out)
{
    SRECT own;
    node->getBounds(1, own);
    SRECT placed;
    MATRIX m = matrix;
    m.transformRect(own, placed);
    SRECT::unionOf(out, out, placed);
    for (SObject* child = node->firstChild(); child; child = child->nextSibling()) {
        if (isActive3D(child))
            continue;
        MATRIX childOwn = child->matrix();
        MATRIX childMatrix;
        MATRIX::concat(childOwn, m, childMatrix);
        flatLocalBounds(child, childMatrix, out);
    }
}

bool SurfaceBounds::projectedDeviceBounds(SObject* node, const SRECT& local, SRECT& bounds)
{
    if (local.isEmpty())
        return true;
    const double xs[2] = { local.xmin / 20.0, local.xmax / 20.0 };
    const double ys[2] = { local.ymin / 20.0, local.ymax / 20.0 };
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int32_t i = 0; i < 4; ++i) {
        double x = 0, y = 0;
        if (!Node3D::projectPoint(node, xs[i & 1], ys[i >> 1], 0, x, y) || !std::isfinite(x) || !std::isfinite(y))
            return false;
        minX = i ? std::min(minX, x) : x;
        maxX = i ? std::max(maxX, x) : x;
        minY = i ? std::min(minY, y) : y;
        maxY = i ? std::max(maxY, y) : y;
    }
    constexpr double kLimit = 1 << 26;
    if (minX < -kLimit || maxX > kLimit || minY < -kLimit || maxY > kLimit)
        return false;
    const SRECT stage = { static_cast<int32_t>(std::floor(minX * 20)), static_cast<int32_t>(std::ceil(maxX * 20)),
        static_cast<int32_t>(std::floor(minY * 20)), static_cast<int32_t>(std::ceil(maxY * 20)) };
    MATRIX device;
    Node3D::deviceMatrix(node, device);
    SRECT onDevice;
    device.transformRect(stage, onDevice);
    SRECT::unionOf(bounds, bounds, onDevice);
    return true;
}

bool SurfaceBounds::calcDeviceBounds(SObject* node, const MATRIX& matrix, SRECT& bounds)
{
    if (isActive3D(node) && Node3D::findPerspectiveProjection(node)) {
        // A 3-D container's own content lies flat in its parent's space; only its 3-D children are
        // projected.
        const ProjectedSurfaceRecord* record = Node3D::record(node);
        const bool container = record && record->kind == ProjectedSurfaceRecord::kContainer;
        if (container)
            addPlacedBounds(node, matrix, bounds);
        bool bounded = container;
        if (!container) {
            MATRIX identity;
            identity.setIdentity(nullptr);
            SRECT local = SRECT::empty();
            flatLocalBounds(node, identity, local);
            bounded = projectedDeviceBounds(node, local, bounds);
        }
        for (SObject* child = node->firstChild(); child && bounded; child = child->nextSibling()) {
            if (isActive3D(child))
                bounded = calcDeviceBounds(child, matrix, bounds);
        }
        return bounded;
    }
    const MATRIX concatenated = addPlacedBounds(node, matrix, bounds);
    bool bounded = true;
    for (SObject* child = node->firstChild(); child && bounded; child = child->nextSibling())
        bounded = calcDeviceBounds(child, concatenated, bounds);
    return bounded;
}

} // namespace tapestry
