#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/render/bitmaps/Matrix4x4.h"
#include "runtime/vm/core/BaseObject.h"

namespace tapestry {

class SObject;
struct ProjectedSurfaceRecord;

// The class object of lumen.geom::Matrix3D: its prototype is a new plain object.
class Matrix3DClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// The class object of lumen.geom::Utils3D, whose members are all static natives: scripts cannot
// construct it.
class Utils3DClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A lumen.geom::Matrix3D: 16 floats in raw data order (column by column for column vectors, which
// is the row-vector layout of Matrix4x4), and the display node whose 3-D transform it is, if any.
// A bound matrix is pushed into the node's 3-D record after every change (translation in twips
// there, in pixels here).
class Matrix3DObject final : public mvmplus::BaseObject {
public:
    Matrix3DObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);

    // A new unbound Matrix3D of the context's toplevel holding the given floats.
    static Matrix3DObject* fromFloats(mvmplus::BaseObject* context, const Matrix4x4& m);

    SObject* boundNode() const { return m_boundNode; }
    // Binding to the same node does nothing; leaving a node that still has a 3-D record first takes
    // its values, so the object keeps what it showed.
    void bindNode(SObject* node);
    // Forgets the node without reading it: for a node that is going away.
    void detachNode() { m_boundNode = nullptr; }
    // Copies the matrix into the bound node's 3-D record (translation times 20) and invalidates the
    // node; a node without a 3-D record any more unbinds the object instead.
    void pushToNode();
    // Takes the bound node's 3-D record (translation times 0.05); unbinds without one.
    void pullFromNode();

    Matrix4x4 m;

private:
    // The bound node's 3-D record; a node that lost it unbinds the object (null).
    ProjectedSurfaceRecord* boundRecord();

    SObject* m_boundNode = nullptr;
};

// Turns m about its position so that it faces target, then by the transposed look-at of (at, up)
// (null: (0, 1, 0) and (0, 0, 1)); false, m unchanged, when either look-at fails (the target at the
// position, or up along the direction).
bool turnMatrixTowards(Matrix4x4& m, const float target[3], const float* at, const float* up);

// The percent clamped to [0, 1] (NaN stays NaN) as the float Matrix4x4::interpolate takes.
float interpolationFraction(double percent);

} // namespace tapestry
