#include "runtime/api/natives/TransformObject.h"

#include "generated/api/ApiLibrary/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/PerspectiveProjection.h"
#include "generated/api/ApiLibrary/Ids/Transform.h"
#include "generated/api/ApiLibrary/Transform.h"
#include "generated/player/PlayerErrorIds.h"
#include "runtime/api/natives/ColorTransformClass.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/Matrix3DObject.h"
#include "runtime/api/natives/MatrixClass.h"
#include "runtime/api/natives/PerspectiveProjectionObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/TransformConversions.h"
#include "runtime/display/Node3D.h"
#include "runtime/display/NodeMatrices.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/PerspectiveRecord.h"
#include "runtime/render/raster/FloatMatrix.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"

namespace tapestry {

TransformObject::TransformObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

bool TransformObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_displayObject.get());
    return BaseObject::gcTrace(gc, cursor);
}

TransformObject* TransformObject::forDisplayObject(DisplayObject* displayObject)
{
    auto* toplevel = static_cast<PlayerToplevel*>(displayObject->toplevel());
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::Transform);
    mvmplus::Atom argv[2] = { cls->toAtom(), displayObject->toAtom() };
    return static_cast<TransformObject*>(mvmplus::atomObject(cls->construct(1, argv)));
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::DisplayObject;
using tapestry::Matrix3DObject;
using tapestry::Matrix4x4;
using tapestry::PlayerToplevel;
using tapestry::ProjectedSurfaceRecord;
using tapestry::SObject;
using tapestry::TransformObject;
namespace Node3D = tapestry::Node3D;
namespace TransformConversions = tapestry::TransformConversions;

namespace {

// The display object described; TypeError 2007 naming "displayObject" without one.
DisplayObject* described(TransformObject* self)
{
    DisplayObject* object = self->displayObject();
    if (!object)
        self->toplevel()->throwNullArgument("displayObject");
    return object;
}

// The described object's node, or null.
SObject* describedNode(TransformObject* self) { return described(self)->node(); }

// The node leaves 3-D: the bound Matrix3D lets go (keeping its values), the 3-D record goes, the
// surface's 3-D mode ends and the node is redrawn.
void leave3D(DisplayObject* object)
{
    SObject* node = object->node();
    object->bindMatrix3D(nullptr);
    if (tapestry::DisplaySurface* surface = node->filterSurface()) {
        surface->destroy3DRecord();
        surface->set3DMode(false);
        surface->setDirty(true);
    }
    node->invalidate(SObject::kNeedsRedraw);
}

// The content version of the running code: its security context's, else the player's.
int32_t callerVersion(DisplayObject* object)
{
    tapestry::CorePlayer* player = object->player();
    if (!player)
        return 0;
    if (const tapestry::SecurityContext* caller = player->securityContexts().current())
        return caller->contentVersion();
    return player->getContentVersion();
}

// After a node entered or left 3-D: every node between two 3-D nodes is 3-D again.
void rebuild3DLinks(SObject* node) { Node3D::propagate3D(node, Node3D::find3DAncestor(node)); }

Atom newMatrixOf(PlayerToplevel* toplevel, const tapestry::FloatMatrix& m)
{
    tapestry::NativeMatrix native;
    native.fixedForm = false;
    native.a = m.a;
    native.b = m.b;
    native.c = m.c;
    native.d = m.d;
    native.tx = static_cast<int32_t>(m.tx);
    native.ty = static_cast<int32_t>(m.ty);
    return toplevel->newMatrix(native);
}

} // namespace

void Transform_ctor(TransformObject* self, tapestry::DisplayObject* displayObject)
{
    if (!displayObject)
        self->toplevel()->throwNullArgument("displayObject");
    self->setDisplayObject(displayObject);
}

tapestry::MatrixObject* Transform_matrix_get(TransformObject* self)
{
    SObject* node = describedNode(self);
    if (!node || Node3D::record(node))
        return nullptr;
    return static_cast<tapestry::MatrixObject*>(
        atomObject(TransformConversions::nodeMatrix(tapestry::PlayerToplevel::of(self), node)));
}

void Transform_matrix_set(TransformObject* self, tapestry::MatrixObject* value)
{
    DisplayObject* object = described(self);
    SObject* node = object->node();
    if (!value) {
        if (callerVersion(object) <= 9)
            self->toplevel()->throwNullArgument("matrix");
        if (node)
            object->ensureTransform3D(true);
        return;
    }
    if (!node)
        return;
    if (Node3D::record(node))
        leave3D(object);
    TransformConversions::setNodeMatrix(node, value->m_slots);
    rebuild3DLinks(node);
}

tapestry::ColorTransformObject* Transform_colorTransform_get(TransformObject* self)
{
    SObject* node = describedNode(self);
    if (!node)
        return nullptr;
    return static_cast<tapestry::ColorTransformObject*>(
        atomObject(TransformConversions::nodeColorTransform(tapestry::PlayerToplevel::of(self), node)));
}

void Transform_colorTransform_set(TransformObject* self, tapestry::ColorTransformObject* value)
{
    SObject* node = describedNode(self);
    if (!value)
        self->toplevel()->throwNullArgument("colorTransform");
    if (node)
        TransformConversions::setNodeColorTransform(node, value->m_slots);
}

tapestry::MatrixObject* Transform_concatenatedMatrix_get(TransformObject* self)
{
    SObject* node = describedNode(self);
    if (!node || Node3D::record(node))
        return nullptr;
    tapestry::FloatMatrix m;
    tapestry::NodeMatrices::getConcatenatedMatrix(node, m, false);
    return static_cast<tapestry::MatrixObject*>(atomObject(newMatrixOf(tapestry::PlayerToplevel::of(self), m)));
}

tapestry::ColorTransformObject* Transform_concatenatedColorTransform_get(TransformObject* self)
{
    SObject* node = describedNode(self);
    if (!node)
        return nullptr;
    tapestry::ColorTransform product;
    tapestry::NodeMatrices::getConcatenatedColorTransform(node, product);
    return static_cast<tapestry::ColorTransformObject*>(
        atomObject(TransformConversions::newColorTransform(tapestry::PlayerToplevel::of(self), product)));
}

tapestry::RectangleObject* Transform_pixelBounds_get(TransformObject* self)
{
    SObject* node = describedNode(self);
    tapestry::SRECT bounds { 0, 0, 0, 0 };
    if (node)
        tapestry::NodeMatrices::getPixelBounds(node, bounds);
    return static_cast<tapestry::RectangleObject*>(atomObject(tapestry::PlayerToplevel::of(self)->newRectangle(
        bounds.xmin, bounds.ymin, bounds.xmax - bounds.xmin, bounds.ymax - bounds.ymin)));
}

Matrix3DObject* Transform_matrix3D_get(TransformObject* self)
{
    DisplayObject* object = described(self);
    SObject* node = object->node();
    if (!node)
        return nullptr;
    if (Matrix3DObject* bound = object->boundMatrix3D())
        return bound;
    if (!Node3D::record(node))
        return nullptr;
    Matrix3DObject* made = Matrix3DObject::fromFloats(self, Matrix4x4 {});
    object->bindMatrix3D(made);
    made->pullFromNode();
    return made;
}

void Transform_matrix3D_set(TransformObject* self, Matrix3DObject* m)
{
    DisplayObject* object = described(self);
    SObject* node = object->node();
    if (m) {
        if (node && m->boundNode() == node)
            return;
        if (m->boundNode())
            tapestry::PlayerToplevel::of(self)->throwPlayerError(
                kClassArgumentError, tapestry::kErrorMatrix3DShared, {});
        if (Matrix4x4::determinant(m->m) == 0)
            tapestry::PlayerToplevel::of(self)->throwPlayerError(
                kClassArgumentError, tapestry::kErrorMatrixNotInvertible, {});
    }
    if (!node)
        return;
    if (Node3D::record(node)) {
        if (m) {
            object->bindMatrix3D(m);
            m->pushToNode();
        } else {
            leave3D(object);
            rebuild3DLinks(node);
        }
    } else if (m) {
        object->ensureTransform3D(false);
        object->bindMatrix3D(m);
        m->pushToNode();
    } else {
        node->invalidate(SObject::kNeedsRedraw);
    }
    if (tapestry::DisplaySurface* surface = node->filterSurface())
        surface->setDirty(true);
    if (ProjectedSurfaceRecord* record = Node3D::record(node))
        record->productValid = false;
}

// A new projection bound to the object, showing its node's perspective: a node without one has
// none unless it is the root of its tree and a default can be made for it.
tapestry::PerspectiveProjectionObject* Transform_perspectiveProjection_get(TransformObject* self)
{
    DisplayObject* object = described(self);
    SObject* node = object->node();
    if (!node)
        return nullptr;
    if (!node->perspectiveProjection() && (node->parent() || !Node3D::makeDefaultPerspective(node)))
        return nullptr;
    mvmplus::ClassClosure* cls
        = tapestry::PlayerToplevel::of(self)->apiClass(mvmplus::api::ClassNumber::PerspectiveProjection);
    Atom argv[1] = { cls->toAtom() };
    auto* projection = static_cast<tapestry::PerspectiveProjectionObject*>(atomObject(cls->construct(0, argv)));
    projection->bindDisplayObject(object);
    return projection;
}

// The value's record is copied into the node's (made when missing); null removes the node's.
void Transform_perspectiveProjection_set(TransformObject* self, tapestry::PerspectiveProjectionObject* pm)
{
    SObject* node = describedNode(self);
    if (!node)
        return;
    if (!pm) {
        node->setPerspectiveProjection(nullptr);
    } else if (tapestry::PerspectiveRecord* own = node->perspectiveProjection()) {
        *own = pm->recordInUse(false);
        own->invalidate();
    } else {
        auto* copy = new tapestry::PerspectiveRecord(pm->recordInUse(false));
        tapestry::PerspectiveProjectionObject::recomputeFor(node, *copy);
        node->setPerspectiveProjection(copy);
    }
    node->invalidate(SObject::kNeedsRedraw);
}

// R⁻¹·M: the node's concatenated 3-D matrix M and relativeTo's R, both in pixels.
Matrix3DObject* Transform_getRelativeMatrix3D(TransformObject* self, tapestry::DisplayObject* relativeTo)
{
    SObject* node = describedNode(self);
    if (!relativeTo)
        self->toplevel()->throwNullArgument("relativeTo");
    SObject* other = relativeTo->node();
    if (!node || !other || !Node3D::is3D(node))
        return nullptr;
    auto inPixels = [](SObject* n, Matrix4x4& out) {
        float k = 20.0f / static_cast<float>(tapestry::NodeMatrices::supersampleFactor(n));
        Node3D::getConcatenatedMatrix3D(n, out, nullptr, nullptr);
        Matrix4x4::scaling(out, k, k, k, false);
        for (int i = 12; i < 15; ++i)
            out.m[i] *= 0.05f;
    };
    Matrix4x4 m;
    inPixels(node, m);
    Matrix4x4 r;
    if (Node3D::is3D(other)) {
        inPixels(other, r);
    } else {
        tapestry::FloatMatrix flat;
        tapestry::NodeMatrices::getConcatenatedMatrix(other, flat, false);
        tapestry::MATRIX stage;
        stage.setFloatIdentity();
        stage._fp = { flat.a, flat.b, flat.c, flat.d };
        stage.tx = static_cast<int32_t>(flat.tx);
        stage.ty = static_cast<int32_t>(flat.ty);
        Matrix4x4::fromMATRIX(r, stage, 1.0f);
        for (int i = 12; i < 15; ++i)
            r.m[i] *= 0.05f;
    }
    Matrix4x4::invert(r);
    Matrix4x4 result;
    tapestry::multiplyMatrix4x4(result, m, r); // row vectors: M applies first
    return Matrix3DObject::fromFloats(self, result);
}

TransformObject* DisplayObject_transform_get(tapestry::DisplayObject* self)
{
    return TransformObject::forDisplayObject(self);
}

// Copies the source's 2-D matrix, then its 3-D matrix (or else its own perspective), then its colour
// transform.
void DisplayObject_transform_set(tapestry::DisplayObject* self, TransformObject* value)
{
    if (!value)
        self->toplevel()->throwNullArgument("transform");
    DisplayObject* source = value->displayObject();
    SObject* node = self->node();
    SObject* from = source ? source->node() : nullptr;
    if (!from || !node || from == node)
        return;
    node->setMatrix(from->matrix());
    if (const ProjectedSurfaceRecord* record = Node3D::record(from)) {
        Matrix4x4 copied = record->matrix;
        ProjectedSurfaceRecord* own = self->ensureTransform3D(true);
        own->matrix = copied;
        own->productValid = false;
        if (Matrix3DObject* bound = self->boundMatrix3D())
            bound->pullFromNode();
    } else if (const tapestry::PerspectiveRecord* perspective = from->perspectiveProjection()) {
        node->setPerspectiveProjection(new tapestry::PerspectiveRecord(*perspective));
    }
    node->setColorTransform(from->colorTransform());
    node->invalidate(SObject::kNeedsRedraw);
}

} // namespace mvmplus::api::native
