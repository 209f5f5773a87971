/*
 * Keeps the chain between 3-D nodes unbroken by turning the 2-D nodes in between into 3-D ones.
 * mark3DSubtree works downwards and mark3DPath upwards; both convert through ensure3DSurface,
 * which leaves a node alone if it is 3-D already.
 */
#include "runtime/render/display/Node3D.h"

#include "runtime/movie/SObject.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/display/DisplayTreeMaintenance.h"

namespace tapestry::Node3D {

Surface3DRecord* record(const SObject* node)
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
    if (is3D(node))
        return;
    DisplaySurface* surface = DisplayTreeMaintenance::getSurface(node);
    Surface3DRecord& record = surface->create3DRecord();
    surface->set3DMode(true);
    node->invalidate(1);
    surface->setDirty(true);
    // From now on the node's placement lives in the 3-D record.
    Matrix4x4::fromMATRIX(record.matrix, node->matrix(), 1.0f);
    record.productValid = false;
    record.flags = 0;
    MATRIX& matrix = node->matrix();
    if (matrix.isFloatForm())
        matrix.setFloatIdentity();
    else
        matrix.setFixedIdentity();
}

bool mark3DSubtree(SObject* node, SObject* ancestor3D)
{
    bool has3D = is3D(node);
    SObject* handed = has3D ? node : ancestor3D;
    bool below = false;
    // The recursive call stands before "|| below" on purpose: the other way round, the first 3-D
    // child would short-circuit the calls for its later siblings and leave their subtrees
    // unmarked.
    for (SObject* child = node->firstChild(); child; child = child->nextSibling())
        below = mark3DSubtree(child, handed) || below;
    if (!has3D && ancestor3D && below)
        ensure3DSurface(node);
    return has3D || below;
}

void mark3DPath(SObject* node, SObject* ancestor3D)
{
    if (!is3D(node) || !ancestor3D || ancestor3D == node->parent())
        return;
    // With a chain A > B > C > D where A and D are 3-D, a call for D with ancestor A converts C,
    // then B, and stops at A.
    for (SObject* between = node->parent(); between && between != ancestor3D; between = between->parent())
        if (!is3D(between))
            ensure3DSurface(between);
}

void propagate3D(SObject* node, SObject* ancestor3D)
{
    mark3DSubtree(node, ancestor3D);
    mark3DPath(node, ancestor3D);
}

} // namespace tapestry::Node3D
