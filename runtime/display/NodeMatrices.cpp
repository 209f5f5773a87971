#include "runtime/display/NodeMatrices.h"

#include "runtime/display/DrawingCommandList.h"
#include "runtime/display/Node3D.h"
#include "runtime/display/SurfaceBounds.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/SObjectAuxiliaryData.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/Matrix4x4.h"
#include "runtime/render/bitmaps/ProjectedSurface.h"
#include "runtime/render/bitmaps/SurfaceMode.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tapestry {

namespace {

// The display list whose root the node is, or null.
DisplayList* listRootedAt(const SObject* node)
{
    DisplayList* list = node->getDisplayList();
    return list && list->getRoot() == node ? list : nullptr;
}

// out = out followed by the stage matrix and, with withDisplayScale, 1 / display scale.
void appendStage(DisplayList* list, MATRIX& out, bool withDisplayScale)
{
    MATRIX stage = list->stageMatrix();
    MATRIX::concat(out, stage, out);
    float scale = list->scaleFactors().pixelScale;
    if (withDisplayScale && scale != 1.0f && scale > 0.0f) {
        MATRIX inverse;
        inverse.setScaleFloat(1.0f / scale, 1.0f / scale);
        MATRIX::concat(out, inverse, out);
    }
}

// A raster-unit matrix in pixels at factor s: a to d times 20 / s, translations times 20 / s truncated.
FloatMatrix toPixelFloats(const MATRIX& m, int32_t s)
{
    FloatMatrix f = FloatMatrix::fromMatrix(m);
    float k = 20.0f / static_cast<float>(s);
    f.a *= k;
    f.b *= k;
    f.c *= k;
    f.d *= k;
    f.tx = static_cast<float>(static_cast<int64_t>(m.tx) * 20 / s);
    f.ty = static_cast<float>(static_cast<int64_t>(m.ty) * 20 / s);
    return f;
}

// The context above a node as the bounds queries take it: its parent chain, the stage matrix above
// a display list's root, nothing above a detached node.
void parentContextOf(SObject* node, RenderContext& context)
{
    if (SObject* parent = node->parent())
        NodeMatrices::accumulateParentContext(parent, context, nullptr, false);
    else if (DisplayList* list = listRootedAt(node))
        appendStage(list, context.matrix, false);
}

} // namespace

DisplaySurface* NodeMatrices::activeSurface(const SObject* node)
{
    // A surface whose mode is requested but which cannot draw yet leaves the node on its parent's.
    DisplaySurface* own = node->filterSurface();
    // Children projected one by one are planes of the target the node draws into, unless the node
    // is a 3-D container: they are planes of its own bitmap then.
    const ProjectedSurfaceRecord* record = own ? own->record3D() : nullptr;
    const bool planesAbove = record && record->projectsChildren && record->kind != ProjectedSurfaceRecord::kContainer;
    if (own && node->surfaceNextModeActive() && own->enabled() && !planesAbove)
        return own;
    return node->surface();
}

FilterScale NodeMatrices::stageScale(const DisplaySurface* surface)
{
    FilterScale scale;
    const DisplayList* list = surface ? surface->displayList() : nullptr;
    if (list && list->raster())
        list->getDeviceScale(scale.x, scale.y);
    return scale;
}

int32_t NodeMatrices::supersampleFactor(const SObject* node)
{
    return DisplayList::getRasterScale(node->getDisplayList());
}

bool NodeMatrices::parentRenderContext(SObject* node, RenderContext& out, SPOINT* point, bool withSurfaceMatrices)
{
    // The cached surfaces' matrices above the node are not applied (see the class comment).
    (void)withSurfaceMatrices;
    out = RenderContext();
    if (SObject* parent = node->parent())
        return accumulateParentContext(parent, out, point, false);
    // Above the display list's root there is only the stage matrix; a detached node has nothing.
    if (DisplayList* list = listRootedAt(node))
        appendStage(list, out.matrix, false);
    return true;
}

bool NodeMatrices::accumulateParentContext(SObject* node, RenderContext& context, SPOINT* point, bool withDisplayScale)
{
    if (DisplayList* list = listRootedAt(node)) {
        appendStage(list, context.matrix, withDisplayScale);
        return true;
    }
    if (SObject* parent = node->parent()) {
        if (!accumulateParentContext(parent, context, point, withDisplayScale))
            return false;
    }
    MATRIX matrix = node->matrix();
    context.concat(matrix, &node->colorTransform());
    return true;
}

void NodeMatrices::concatenatedMatrixTo(SObject* node, SObject* start, RenderContext& out, bool useSurfaceContentMatrix,
    bool useFilterMatrix, bool useCacheMatrix, bool withDisplayScale)
{
    // The surface matrices (content mapping, filter and compositing matrices, 3-D scale) of ancestors
    // drawn through cached surfaces are not applied: every ancestor gives its own matrix.
    (void)useSurfaceContentMatrix, (void)useFilterMatrix, (void)useCacheMatrix;
    out = RenderContext();
    SObject* top = start;
    for (SObject* q = start->parent(); q; q = q->parent()) {
        MATRIX matrix = q->matrix();
        MATRIX::concat(out.matrix, matrix, out.matrix);
        top = q;
    }
    DisplayList* list = listRootedAt(top);
    if (!list)
        list = node->getDisplayList();
    if (list && list->getRoot() == top)
        appendStage(list, out.matrix, withDisplayScale);
}

const MATRIX* NodeMatrices::getCacheAsBitmapMatrix(const SObject* node)
{
    const CacheAsBitmapMatrix* record = node->cacheAsBitmapMatrix();
    const DisplaySurface* own = node->filterSurface();
    if (!record || !own || !(own->requestedMode().bits & SurfaceMode::kCacheAsBitmap)
        || (node->flags() & SObject::kIsMask) || own->record3D())
        return nullptr;
    return &record->matrix;
}

void NodeMatrices::getConcatenatedMatrix(SObject* node, FloatMatrix& out, bool relativeToStage)
{
    RenderContext context;
    parentRenderContext(node, context, nullptr, false);
    MATRIX matrix = node->matrix();
    context.concat(matrix, nullptr);
    int32_t s = supersampleFactor(node);
    out = toPixelFloats(context.matrix, s);
    DisplayList* list = node->getDisplayList();
    if (!relativeToStage || !list)
        return;
    FloatMatrix inverse;
    FloatMatrix::invert(toPixelFloats(list->stageMatrix(), s), inverse);
    out = FloatMatrix::concat(out, inverse);
}

void NodeMatrices::getConcatenatedColorTransform(SObject* node, ColorTransform& out)
{
    RenderContext context;
    parentRenderContext(node, context, nullptr, false);
    ColorTransform::concat(node->colorTransform(), context.colorTransform, out);
}

void NodeMatrices::getPixelBounds(SObject* node, SRECT& out)
{
    RenderContext context;
    parentRenderContext(node, context, nullptr, false);
    MATRIX matrix = node->matrix();
    context.concat(matrix, nullptr);

    SRECT bounds = SRECT::empty();
    if (DrawingCommandList* list = DrawingCommandList::of(node))
        list->getBounds(node, true, bounds);
    for (SObject* child = node->firstChild(); child; child = child->nextSibling()) {
        SRECT childBounds;
        getGlobalBounds(child, childBounds, false, 0, true);
        SRECT::unionOf(bounds, bounds, childBounds);
    }
    if (bounds.isEmpty())
        bounds = { 0, 0, 0, 0 };
    context.matrix.transformRect(bounds, bounds);

    int32_t s = supersampleFactor(node);
    auto span = [s](int32_t lo, int32_t hi, int32_t& outLo, int32_t& outHi) {
        int32_t extent = hi - lo;
        int32_t width = extent / s + (extent % s > 0 ? 1 : 0);
        outLo = lo / s;
        outHi = outLo + width;
        if (width < 0)
            std::swap(outLo, outHi);
    };
    span(bounds.xmin, bounds.xmax, out.xmin, out.xmax);
    span(bounds.ymin, bounds.ymax, out.ymin, out.ymax);
}

namespace {

// The smallest rectangle holding the corners of rect under a 4x4 matrix (x and y only, each to the
// nearest integer).
void enclose4x4(const Matrix4x4& m, const SRECT& rect, SRECT& out)
{
    const double corners[12] = { double(rect.xmin), double(rect.ymin), 0, double(rect.xmax), double(rect.ymin), 0,
        double(rect.xmin), double(rect.ymax), 0, double(rect.xmax), double(rect.ymax), 0 };
    double mapped[12];
    Matrix4x4::transformPoints(m, corners, mapped, 4);
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int32_t i = 0; i < 4; ++i) {
        const double x = mapped[3 * i];
        const double y = mapped[3 * i + 1];
        if (!std::isfinite(x) || !std::isfinite(y))
            return;
        minX = i ? std::min(minX, x) : x;
        maxX = i ? std::max(maxX, x) : x;
        minY = i ? std::min(minY, y) : y;
        maxY = i ? std::max(maxY, y) : y;
    }
    auto twips
        = [](double v) { return static_cast<int32_t>(std::clamp(std::nearbyint(v), -2147483647.0, 2147483647.0)); };
    out = { twips(minX), twips(maxX), twips(minY), twips(maxY) };
}

// The bounds of a 3-D node's subtree in its parent's space: its flat content and its 3-D children
// (each in its own parent's space) through its record's placement.
void boundsInParent3D(SObject* node, SRECT& out)
{
    MATRIX identity;
    identity.setIdentity(nullptr);
    SRECT local = SRECT::empty();
    SurfaceBounds::flatLocalBounds(node, identity, local);
    for (SObject* child = node->firstChild(); child; child = child->nextSibling()) {
        if (!Node3D::is3D(child))
            continue;
        SRECT placed = SRECT::empty();
        boundsInParent3D(child, placed);
        SRECT::unionOf(local, local, placed);
    }
    out.setEmpty();
    if (!local.isEmpty())
        enclose4x4(Node3D::record(node)->matrix, local, out);
}

// A rectangle of a 3-D node's twips on the device: through its perspective, or without one (outside
// any stage) through its concatenated 4x4 matrix.
void rectOnDevice(SObject* plane, const SRECT& local, SRECT& out)
{
    out.setEmpty();
    if (local.isEmpty())
        return;
    if (Node3D::findPerspectiveProjection(plane)) {
        if (!SurfaceBounds::projectedDeviceBounds(plane, local, out))
            out.setEmpty();
        return;
    }
    Matrix4x4 m;
    if (Node3D::getConcatenatedMatrix3D(plane, m, nullptr, nullptr))
        enclose4x4(m, local, out);
}

// The device bounds of a 3-D node's subtree: its flat content through its plane, each 3-D child
// through its own.
void deviceBounds3D(SObject* node, SRECT& out)
{
    if (Node3D::findPerspectiveProjection(node)) {
        RenderContext context;
        parentContextOf(node, context);
        if (!SurfaceBounds::calcDeviceBounds(node, context.matrix, out))
            out.setEmpty();
        return;
    }
    MATRIX identity;
    identity.setIdentity(nullptr);
    SRECT local = SRECT::empty();
    SurfaceBounds::flatLocalBounds(node, identity, local);
    rectOnDevice(node, local, out);
    for (SObject* child = node->firstChild(); child; child = child->nextSibling()) {
        if (!Node3D::is3D(child))
            continue;
        SRECT projected = SRECT::empty();
        deviceBounds3D(child, projected);
        SRECT::unionOf(out, out, projected);
    }
}

} // namespace

void NodeMatrices::getGlobalBounds(SObject* node, SRECT& out, bool toStage, int32_t flags, bool withDisplayScale)
{
    // flags and withDisplayScale shape the bounds under a cached surface's matrices, which are not
    // applied here (see the class comment).
    (void)flags, (void)withDisplayScale;
    out.setEmpty();
    if (Node3D::is3D(node)) {
        if (toStage)
            deviceBounds3D(node, out);
        else
            boundsInParent3D(node, out);
        return;
    }
    // Flat content inside a 3-D node: its bounds in that node's space, shown through its plane.
    if (SObject* plane = toStage ? Node3D::find3DAncestor(node) : nullptr) {
        MATRIX toPlane;
        toPlane.setIdentity(nullptr);
        for (SObject* above = node->parent(); above != plane; above = above->parent()) {
            MATRIX step = above->matrix();
            MATRIX::concat(toPlane, step, toPlane);
        }
        SRECT local;
        node->calcBounds(toPlane, local, false, 0);
        rectOnDevice(plane, local, out);
        return;
    }
    RenderContext context;
    if (toStage)
        parentContextOf(node, context);
    node->calcBounds(context.matrix, out, false, 0);
}

void NodeMatrices::scrollOffsetSum(SObject* node, SPOINT& out)
{
    out = { 0, 0 };
    const DisplayList* list = node->getDisplayList();
    const SObject* root = list ? list->getRoot() : nullptr;
    for (SObject* above = node->parent(); above && above != root; above = above->parent()) {
        const DisplaySurface* surface = above->surfaceModeActive() ? above->filterSurface() : nullptr;
        if (surface && surface->enabled()) {
            out.x += surface->originX;
            out.y += surface->originY;
        }
        // A 3-D node's content is drawn flat into its own bitmap: nothing above it moves its children.
        if (Node3D::is3D(above))
            break;
    }
}

void NodeMatrices::stageToPixelPoint(SObject* node, SPOINT& point)
{
    // Only 3-D ancestors and enabled cache surfaces would move the point; nothing asks for it yet.
    (void)node, (void)point;
}

void NodeMatrices::updateBoundsCache(SObject* node, MATRIX& matrix)
{
    SRECT local;
    node->getBounds(1, local);
    SRECT device;
    matrix.transformRect(local, device);
    node->setBoundsCache(device);
}

Affine2D NodeMatrices::placement(const SObject* node)
{
    Affine2D placed = Affine2D::of(node->matrix());
    const DisplaySurface* surface = node->filterSurface();
    if (!surface || !(surface->requestedMode().bits & SurfaceMode::kScrollRect))
        return placed;
    Affine2D scroll;
    scroll.tx = -double(surface->requestedMode().scrollX);
    scroll.ty = -double(surface->requestedMode().scrollY);
    return scroll.then(placed);
}

} // namespace tapestry
