/*
 * Turns display nodes into planes in 3-D space and carries points between the stage and those
 * planes. ensure3DSurface moves a node's 2-D matrix into the 3-D record of its cache surface, and
 * the chain walks read the placement there from then on. For a point, findPerspectiveProjection
 * picks the perspective and getConcatenatedMatrix3D folds the parent chain into one 4x4 matrix;
 * projectPoint and unprojectPoint then use the two in opposite directions. Both steps must use the
 * same perspective record, because the matrix already has that record's centre moved to the
 * origin. Points enter and leave these two in pixels, while the matrices work in twips, 20 to the
 * pixel.
 */
#include "runtime/display/Node3D.h"

#include "runtime/display/Affine2D.h"
#include "runtime/display/DisplayTreeMaintenance.h"
#include "runtime/display/NodeMatrices.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PerspectiveRecord.h"
#include "runtime/render/raster/RenderContext.h"
#include "runtime/render/raster/SPOINT.h"
#include "runtime/render/raster/SRECT.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tapestry::Node3D {

// The record is returned whatever the surface mode, so a non-null result alone does not prove that
// the node is 3-D. The matrix code here pairs it with is3D.
ProjectedSurfaceRecord* record(const SObject* node)
{
    DisplaySurface* surface = node->filterSurface();
    return surface ? surface->record3D() : nullptr;
}

bool is3D(const SObject* node)
{
    DisplaySurface* surface = node->filterSurface();
    return surface && surface->record3D() && (surface->requestedMode().bits & SurfaceMode::kActiveMask);
}

SObject* find3DAncestor(const SObject* node)
{
    for (SObject* parent = node->parent(); parent; parent = parent->parent())
        if (is3D(parent))
            return parent;
    return nullptr;
}

void ensure3DSurface(SObject* node)
{
    // This return also protects the record: a second pass would overwrite its matrix with the
    // identity that the first pass left in the node.
    if (is3D(node))
        return;
    DisplaySurface* surface = DisplayTreeMaintenance::getSurface(node);
    ProjectedSurfaceRecord& record = surface->create3DRecord();
    if (DisplayList* list = node->getDisplayList())
        list->setContains3D();
    if (CorePlayer* player = node->player())
        player->setUses3D();
    surface->set3DMode(true);
    node->invalidate(1);
    surface->setDirty(true);
    // From now on the node's placement lives in the 3-D record.
    Matrix4x4::fromMATRIX(record.matrix, node->matrix(), 1.0f);
    record.productValid = false;
    record.flags = 0;
    // The reset has to follow the copy into the record, or the placement would be lost. It keeps
    // the matrix in the number form it already had, float or fixed.
    MATRIX& matrix = node->matrix();
    if (matrix.isFloatForm())
        matrix.setFloatIdentity();
    else
        matrix.setFixedIdentity();
}

bool mark3DSubtree(SObject* node, SObject* ancestor3D)
{
    bool has3D = is3D(node);
    // Children get the nearest 3-D node above them, which is this node if it is 3-D itself.
    SObject* handed = has3D ? node : ancestor3D;
    bool below = false;
    // The recursive call stands before the || so that a 3-D child already found does not
    // short-circuit the visit to its later siblings.
    for (SObject* child = node->firstChild(); child; child = child->nextSibling())
        below = mark3DSubtree(child, handed) || below;
    // Decided after the children, since only they tell whether something 3-D lies below. With A
    // (3-D) > B (2-D) > C (3-D), C answers true and B is converted; without C, B stays flat.
    if (!has3D && ancestor3D && below)
        ensure3DSurface(node);
    return has3D || below;
}

void mark3DPath(SObject* node, SObject* ancestor3D)
{
    if (!is3D(node) || !ancestor3D || ancestor3D == node->parent())
        return;
    // ancestor3D must lie on the node's parent chain. If it did not, the walk would run to the top
    // and convert each flat node on the way.
    for (SObject* between = node->parent(); between && between != ancestor3D; between = between->parent())
        if (!is3D(between))
            ensure3DSurface(between);
}

void propagate3D(SObject* node, SObject* ancestor3D)
{
    // The order matters: the subtree pass may make the node itself 3-D because of a descendant,
    // and mark3DPath does nothing for a node that is still 2-D.
    mark3DSubtree(node, ancestor3D);
    mark3DPath(node, ancestor3D);
}

void deviceMatrix(const SObject* node, MATRIX& out)
{
    if (DisplayList* list = node->getDisplayList())
        out = list->stageMatrix();
    else
        out.setFixedIdentity();
}

void stageSize(const SObject* node, int32_t& width, int32_t& height)
{
    width = PerspectiveRecord::kDefaultStageTwips;
    height = PerspectiveRecord::kDefaultStageTwips;
    // The walk does not stop at the first frame found. Each one higher up overwrites the size, so
    // the topmost non-empty frame wins.
    for (; node; node = node->parent()) {
        SCharacter* character = node->character();
        if (!character || !character->owner || character->owner->frameRect().isEmpty())
            continue;
        const SRECT& frame = character->owner->frameRect();
        width = frame.xmax - frame.xmin;
        height = frame.ymax - frame.ymin;
    }
}

PerspectiveRecord* makeDefaultPerspective(SObject* root)
{
    int32_t width, height;
    stageSize(root, width, height);
    MATRIX device;
    deviceMatrix(root, device);
    auto* record = new PerspectiveRecord(
        PerspectiveRecord::forStage(width, height, static_cast<float>(NodeMatrices::supersampleFactor(root)), device));
    root->setPerspectiveProjection(record);
    return record;
}

PerspectiveRecord* findPerspectiveProjection(SObject* node)
{
    // A node's own record is looked at before its kind, so a root builds a default only while it
    // has none. The lookup can therefore allocate a record and attach it to the root.
    for (; node; node = node->parent()) {
        if (PerspectiveRecord* record = node->perspectiveProjection())
            return record;
        if (node->kind() == SCharacter::kMovieRoot)
            return makeDefaultPerspective(node);
    }
    return nullptr;
}

void projectionCentre(SObject* node, const PerspectiveRecord& projection, double& x, double& y)
{
    // The record's own centre is set first, so each early return below leaves a usable result,
    // including when the stage matrix cannot be inverted or the mapped centre is not finite.
    x = projection.centerX;
    y = projection.centerY;
    SObject* holder = node;
    // The holder is recognised by the record's address, so callers must pass the record found on
    // the chain and not a copy of it.
    while (holder && holder->perspectiveProjection() != &projection)
        holder = holder->parent();
    if (!holder || !holder->parent() || holder->kind() == SCharacter::kMovieRoot)
        return;
    // The holder's twips through its place on the device, back to stage twips.
    RenderContext context;
    NodeMatrices::parentRenderContext(holder, context, nullptr, false);
    MATRIX own = holder->matrix();
    MATRIX placed;
    MATRIX::concat(own, context.matrix, placed);
    MATRIX device;
    deviceMatrix(holder, device);
    MATRIX inverse;
    if (!MATRIX::invert(device, inverse, nullptr))
        return;
    MATRIX toStage;
    // placed ends in device units, and the inverse stage matrix takes it back to stage twips. For
    // a holder moved right by 400 twips with no other transform, a centre of (100, 50) becomes
    // (2000, 1000) twips, then (2400, 1000), and is returned as (120, 50).
    MATRIX::concat(placed, inverse, toStage);
    const double px = double { projection.centerX } * 20;
    const double py = double { projection.centerY } * 20;
    const double sx = toStage.getA() * px + toStage.getC() * py + toStage.tx;
    const double sy = toStage.getB() * px + toStage.getD() * py + toStage.ty;
    if (!std::isfinite(sx) || !std::isfinite(sy))
        return;
    x = sx / 20;
    y = sy / 20;
}

namespace {

bool concatenateChain(SObject* node, Matrix4x4& out, const SPOINT* point, const PerspectiveRecord* projection,
    float centreX, float centreY)
{
    DisplaySurface* surface = node->filterSurface();
    // The recursion climbs to the first 2-D node before it multiplies anything, so out is filled
    // from the top down. It needs such a node: a 3-D node without a parent ends it with false.
    if (ProjectedSurfaceRecord* own = record(node); own && is3D(node)) {
        SObject* parent = node->parent();
        if (!parent || !concatenateChain(parent, out, point, projection, centreX, centreY))
            return false;
        // The node's placement applies before its ancestors'.
        multiplyMatrix4x4(out, own->matrix, out);
        // The same untransformed point is tested at each 3-D level, ancestors first, and empty
        // bounds count as a miss. On a miss out has already been changed, so it means nothing
        // after false.
        if (point && !node->clipDepth() && (surface->requestedMode().bits & SurfaceMode::kActiveMask)) {
            const SRECT& bounds = surface->bounds();
            return !bounds.isEmpty() && point->x >= bounds.xmin && point->x <= bounds.xmax && point->y >= bounds.ymin
                && point->y <= bounds.ymax;
        }
        return true;
    }
    // The first 2-D node ends the walk: its placement on the device, as a flat 4x4 matrix.
    int32_t s = surface ? surface->scale : 20;
    float zScale = static_cast<float>(s) / 20;
    RenderContext context;
    NodeMatrices::parentRenderContext(node, context, nullptr, true);
    MATRIX own = node->matrix();
    MATRIX placed;
    MATRIX::concat(own, context.matrix, placed);
    if (projection) {
        MATRIX device;
        deviceMatrix(node, device);
        MATRIX inverse;
        // If the stage matrix has no inverse, the placement stays in device units and the walk
        // goes on.
        if (MATRIX::invert(device, inverse, nullptr)) {
            MATRIX inStage;
            MATRIX::concat(placed, inverse, inStage);
            placed = inStage;
        }
        Matrix4x4::fromMATRIX(out, placed, zScale);
        // The projection centre to the origin and the plane at the focal length: projecting the
        // flat content then shows it where it lies.
        float twipsPerDeviceUnit = projection->scale != 0 ? static_cast<float>(s) / projection->scale : 0;
        // The centre is in pixels, so s takes it to the matrix's units. A projection scale of 0
        // gives a distance of 0 instead of a division by zero.
        Matrix4x4::translation(out, -centreX * static_cast<float>(s), -centreY * static_cast<float>(s),
            projection->focalLength * twipsPerDeviceUnit, false);
    } else {
        Matrix4x4::fromMATRIX(out, placed, zScale);
    }
    return true;
}

} // namespace

bool getConcatenatedMatrix3D(SObject* node, Matrix4x4& out, const SPOINT* point, const PerspectiveRecord* projection)
{
    Matrix4x4::setScaledIdentity(out, 1);
    if (node->parent()) {
        double centreX = 0, centreY = 0;
        if (projection)
            projectionCentre(node, *projection, centreX, centreY);
        return concatenateChain(node, out, point, projection, static_cast<float>(centreX), static_cast<float>(centreY));
    }
    // For a node without a parent, point and projection play no part. When it is not 3-D, out
    // keeps the identity set above.
    ProjectedSurfaceRecord* own = record(node);
    if (!own || !is3D(node))
        return false;
    out = own->matrix;
    float k = static_cast<float>(node->filterSurface()->scale) / 20;
    Matrix4x4::scaling(out, k, k, k, false);
    return true;
}

bool unprojectPoint(SObject* node, double stageX, double stageY, double& localX, double& localY)
{
    const PerspectiveRecord* projection = node ? findPerspectiveProjection(node) : nullptr;
    Matrix4x4 m;
    if (!node || !getConcatenatedMatrix3D(node, m, nullptr, projection))
        return false;
    // Without a projection the eye looks straight along z from the origin.
    double ray[3] = { 0, 0, 1 };
    if (projection) {
        double centreX, centreY;
        projectionCentre(node, *projection, centreX, centreY);
        // This is the direction (stage - centre, focalLength / scale) multiplied through by scale,
        // which avoids the division. Its length does not matter, because t makes up for it.
        ray[0] = projection->scale * (stageX - centreX);
        ray[1] = projection->scale * (stageY - centreY);
        ray[2] = projection->focalLength;
    }
    // The plane's origin and the images of a pixel along its two axes (twips).
    const double corners[9] = { 0, 0, 0, 20, 0, 0, 0, 20, 0 };
    double mapped[9];
    Matrix4x4::transformPoints(m, corners, mapped, 3);
    const double a[3] = { mapped[3] - mapped[0], mapped[4] - mapped[1], mapped[5] - mapped[2] };
    const double b[3] = { mapped[6] - mapped[0], mapped[7] - mapped[1], mapped[8] - mapped[2] };
    const double n[3] = { a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0] };
    const double along = n[0] * ray[0] + n[1] * ray[1] + n[2] * ray[2];
    // The product is zero when the ray runs parallel to the plane, and also when the matrix
    // squashes the plane to a line or a point, as the normal is then zero.
    if (along == 0 || !std::isfinite(along))
        return false;
    const double t = (n[0] * mapped[0] + n[1] * mapped[1] + n[2] * mapped[2]) / along;
    const double hit[3] = { t * ray[0], t * ray[1], t * ray[2] };
    // m is inverted in place, so the plane's points had to be mapped before this.
    if (!Matrix4x4::invert(m))
        return false;
    double local[3];
    Matrix4x4::transformPoints(m, hit, local, 1);
    if (!std::isfinite(local[0]) || !std::isfinite(local[1]))
        return false;
    localX = local[0] / 20;
    localY = local[1] / 20;
    return true;
}

namespace {

// The first 3-D node from the node up, and the flat placements below it (the node's twips to that
// node's twips); null when the chain is flat.
SObject* first3DNode(SObject* node, Affine2D& below)
{
    for (SObject* p = node; p; p = p->parent()) {
        if (is3D(p))
            return p;
        // Placements are appended from the node upwards, so the innermost applies first. The 3-D
        // node's own is left out, because its record holds it.
        below = below.then(NodeMatrices::placement(p));
    }
    return nullptr;
}

} // namespace

bool stageToLocal(SObject* node, double& x, double& y)
{
    Affine2D below;
    SObject* plane = first3DNode(node, below);
    double localX = 0, localY = 0;
    Affine2D inverse;
    if (!plane || !unprojectPoint(plane, x / 20, y / 20, localX, localY) || !below.invert(inverse))
        return false;
    // The two roundings differ: a hit at 100.03 pixels is 2000.6 twips and is rounded to 2001;
    // under a flat scale of 2 that gives 1000.5, truncated to 1000. x and y are written only once
    // each step has succeeded.
    inverse.apply(std::nearbyint(localX * 20), std::nearbyint(localY * 20), x, y);
    x = std::trunc(x);
    y = std::trunc(y);
    return true;
}

bool localToStage(SObject* node, double& x, double& y)
{
    Affine2D below;
    SObject* plane = first3DNode(node, below);
    double localX = 0, localY = 0;
    double stageX = 0, stageY = 0;
    if (!plane)
        return false;
    // Nothing is rounded on this way, so a trip through stageToLocal and back need not return the
    // exact starting point.
    below.apply(x, y, localX, localY);
    if (!projectPoint(plane, localX / 20, localY / 20, 0, stageX, stageY))
        return false;
    x = stageX * 20;
    y = stageY * 20;
    return true;
}

bool projectPoint(SObject* node, double localX, double localY, double localZ, double& stageX, double& stageY)
{
    const PerspectiveRecord* projection = node ? findPerspectiveProjection(node) : nullptr;
    Matrix4x4 m;
    // Writing the test as !(scale > 0) turns away NaN as well as zero and negative scales.
    if (!projection || !getConcatenatedMatrix3D(node, m, nullptr, projection) || !(projection->scale > 0))
        return false;
    const double local[3] = { localX * 20, localY * 20, localZ * 20 };
    double eye[3];
    Matrix4x4::transformPoints(m, local, eye, 1);
    if (!(eye[2] > 0) || !std::isfinite(eye[0]) || !std::isfinite(eye[1]))
        return false;
    // The eye space is in twips, the plane of flat content at the focal length: a pixel there is a
    // pixel of the stage.
    const double focal = double(projection->focalLength) / projection->scale;
    // Example with focal length 480, scale 1 and centre 250: a flat point at pixel 300 has eye x =
    // 6000 - 5000 = 1000 and z = 9600, so it shows at 250 + 1000 / 9600 * 480 = 300, where it
    // lies.
    double centreX, centreY;
    projectionCentre(node, *projection, centreX, centreY);
    stageX = centreX + eye[0] / eye[2] * focal;
    stageY = centreY + eye[1] / eye[2] * focal;
    return true;
}

bool mapPointThroughProjection(const ProjectedSurfaceRecord& record, SObject* node, MATRIX& matrixOut, SPOINT& pointOut,
    const SPOINT& pointIn, bool withinLayoutBounds)
{
    DisplaySurface* surface = node->filterSurface();
    if (!surface || !record.projection)
        return false;
    // Widened before adding, so that a point near the 32-bit limit cannot overflow with the
    // offset.
    const int64_t x = int64_t { pointIn.x } + record.ancestorOffsetX;
    const int64_t y = int64_t { pointIn.y } + record.ancestorOffsetY;
    const SRECT& bounds = record.layoutBounds;
    // Empty layout bounds switch this test off; they do not reject the point.
    if (withinLayoutBounds && !bounds.isEmpty()
        && (x < bounds.xmin || x > bounds.xmax || y < bounds.ymin || y > bounds.ymax))
        return false;
    double localX = 0, localY = 0;
    if (!record.unproject(*record.projection, static_cast<double>(x), static_cast<double>(y), localX, localY))
        return false;
    matrixOut = surface->contentMatrix;
    const double a = matrixOut.getA(), b = matrixOut.getB(), c = matrixOut.getC(), d = matrixOut.getD();
    const double px = a * localX + c * localY + matrixOut.tx;
    const double py = b * localX + d * localY + matrixOut.ty;
    // The negated comparison also catches NaN. Casting a value outside the 32-bit range would be
    // undefined. matrixOut is already set when this fails, so callers should use it only after
    // true.
    if (!(std::fabs(px) < 2147483647.0) || !(std::fabs(py) < 2147483647.0))
        return false;
    pointOut = { static_cast<int32_t>(std::trunc(px)), static_cast<int32_t>(std::trunc(py)) };
    return true;
}

void updateSurfacePixelSize(SObject* node, const SRECT& rect)
{
    DisplaySurface* surface = node->filterSurface();
    if (!surface)
        return;
    int32_t s = surface->scale > 0 ? surface->scale : 20;
    // Adding s - 1 before dividing rounds up: at s = 20, 100 twips give 5 pixels and 101 give 6.
    // Starting from the 64-bit s keeps the whole sum in 64 bits.
    int64_t width = (static_cast<int64_t>(s) + rect.xmax - rect.xmin - 1) / s;
    int64_t height = (static_cast<int64_t>(s) + rect.ymax - rect.ymin - 1) / s;
    auto w = static_cast<int32_t>(std::clamp<int64_t>(width, INT32_MIN, INT32_MAX));
    auto h = static_cast<int32_t>(std::clamp<int64_t>(height, INT32_MIN, INT32_MAX));
    // The comparison needs the old size, so it comes before the new one is stored. A locked node
    // still gets the new size, only without being invalidated.
    if (!(node->flags() & 3) && (w != surface->mainWidth() || h != surface->mainHeight()))
        node->invalidate(1);
    surface->setMainSize(w, h);
}

} // namespace tapestry::Node3D
